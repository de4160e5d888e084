# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
JOBS ?= $(shell nproc)
# The Node.js that `make deps` fetched when the machine's is too old.
export PATH := $(CURDIR)/.cache/node/bin:$(PATH)

.PHONY: run test deps deps-program web build build-program build-asan unit-asan clean format FORCE

# The program only: none of the tests' packages, test programs or benchmarks.
run: deps-program web build-program
	./scripts/run.sh

test: deps web build build-asan
	./scripts/test.sh

deps:
	@./scripts/install-deps.sh

deps-program:
	@./scripts/install-deps.sh program

# The page is built again only when one of its inputs is newer than the built
# page: a build rewrites every file of web/dist, and the program embeds them.
ifneq ($(wildcard web/package.json),)
web: web/dist/index.html
else
web:
endif

WEB_INPUTS := $(shell find web/src web/public web/bench -type f 2>/dev/null) \
  $(wildcard web/index.html web/package.json web/package-lock.json web/tsconfig.json web/vite.config.ts \
    web/node_modules/.lock-stamp) .cache/page-env

web/dist/index.html: $(WEB_INPUTS)
	@cd web && npm run --silent build || { rm -f dist/index.html; exit 1; }
	@touch $@

# The VITE_ settings the page is built with; rewritten only when they change.
.cache/page-env: FORCE
	@mkdir -p .cache
	@env | grep '^VITE_' | sort > $@.new || true
	@cmp -s $@.new $@ && rm -f $@.new || mv $@.new $@

FORCE:

build:
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# The program and the headless runner, in the same build folder as `build`:
# one that has the tests already keeps them, a fresh one is made without.
build-program:
	@if grep -qs '^QL_TESTS:[A-Z]*=ON' build/CMakeCache.txt; then \
	  cmake --preset default >/dev/null; else cmake --preset program >/dev/null; fi
	@cmake --build build -j $(JOBS) --target quiplocker quipctl

build-asan:
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

clean:
	rm -rf build build-asan web/dist

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
