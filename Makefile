# make run  — install what is missing, build the program (not the tests), start Brivel
#             (ARGS="--serve" etc. are passed on).
# make test — install what is missing, build, run the C++ suites (dev and sanitizer builds), the
#             interface suite, the end-to-end suite and the package check.
# make package — build the program and the Debian package build/brivel_<version>_<arch>.deb.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all deps build build-app build-asan run package test test-cpp test-asan test-frontend \
	test-e2e test-package bench clean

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

clean:
	rm -rf build build-asan frontend/dist
