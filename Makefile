# make run  — install what is missing, build, start Brivel (ARGS="--serve" etc. are passed on).
# make test — install what is missing, build, run the C++ suites (dev and sanitizer builds), the
#             interface suite and the end-to-end suite.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan run test test-cpp test-asan test-frontend test-e2e bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build
	./build/brivel $(ARGS)

test-cpp: build
	ctest --preset dev -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

# Interface unit tests (Vitest).
test-frontend: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm test; fi

# End-to-end tests (Playwright in Debian's Chromium against build/brivel --serve).
test-e2e: build
	@if [ -f e2e/package.json ]; then cd e2e && npm test; fi

test: test-cpp test-asan test-frontend test-e2e
	@echo "all test suites passed"

bench: build
	@for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build build-asan frontend/dist
