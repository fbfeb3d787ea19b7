# make run  — install what is missing, build the program (not the tests), start Brivel
#             (ARGS="--serve" etc. are passed on).
# make test — install what is missing, build, run the C++ suites (dev and sanitizer builds), the
#             interface suite, the end-to-end suite and the package check. The sanitizer build
#             also replays the saved fuzz corpus.
# make package — build the program and the Debian package build/brivel_<version>_<arch>.deb.
# make fuzz — build the libFuzzer targets (clang-14) and run each for FUZZ_SECONDS (default 300);
#             new inputs go to build-fuzz/corpus/<target>, crashes to build-fuzz/findings/.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

FUZZ_SECONDS ?= 300
FUZZ_TARGETS := answer_decoding teacher_page range_text set_cookie text_decoding operation_decoders

.PHONY: all deps build build-app build-asan run package test test-cpp test-asan test-frontend \
	test-e2e test-package bench fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

# The program with its interface only: no tests, no benchmarks.
build-app: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS) --target brivel

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build-app
	./build/brivel $(ARGS)

test-cpp: build
	ctest --preset dev -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

# Interface unit tests (Vitest).
test-frontend: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm test; fi

# End-to-end tests (Playwright in Debian's Chromium against build/brivel --serve).
test-e2e: build-app
	@if [ -f e2e/package.json ]; then cd e2e && npm test; fi

# The Debian package of the dev build: lintian, contents, validators, the installed program.
test-package: build
	tests/check-package build

test: test-cpp test-asan test-frontend test-e2e test-package
	@echo "all test suites passed"

package: build-app
	cmake --build --preset dev --target brivel_package_files
	cd build && cpack

bench: build
	@for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@mkdir -p build-fuzz/findings
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  build-fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=build-fuzz/findings/$$t- \
	    build-fuzz/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

clean:
	rm -rf build build-asan build-fuzz frontend/dist
