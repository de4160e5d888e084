# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
JOBS ?= $(shell nproc)
# The Node.js that `make deps` fetched when the machine's is too old.
export PATH := $(CURDIR)/.cache/node/bin:$(PATH)

.PHONY: run test deps web build build-asan unit-asan clean format

run: deps web build
	./scripts/run.sh

test: deps web build build-asan
	./scripts/test.sh

deps:
	@./scripts/install-deps.sh

web:
	@if [ -f web/package.json ]; then cd web && npm run --silent build; fi

build:
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

build-asan:
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

clean:
	rm -rf build build-asan web/dist

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
