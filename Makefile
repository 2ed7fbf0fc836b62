# The two commands of the quick start, and a few more. Each installs what is missing first.
JOBS := $(shell nproc 2>/dev/null || echo 2)
# When make began, so that `make test` can say how long it took from set-up to the last test.
STARTED := $(shell date +%s)

.PHONY: all setup build build-native test demo screenshot bench conformance dist fuzz clean

all: build

setup:
	@tools/setup-debian.sh

build: setup
	@cmake --preset mingw >/dev/null
	@cmake --build --preset mingw -j $(JOBS)

# The core, the console plugin and the sub-script writer built natively as well: with g++, with
# g++ and the sanitizers, and with clang (which also builds the fuzzers).
build-native: setup
	@for preset in native native-asan native-clang; do \
	    cmake --preset $$preset >/dev/null && cmake --build --preset $$preset -j $(JOBS) || exit 1; \
	done

# The native builds are made by the test run itself, beside the tests of the cross build.
test: build
	@CDX_MAKE_STARTED=$(STARTED) tools/run-tests.sh --build-native

demo: build
	@tools/run-demo.sh

screenshot: build
	@tools/screenshot.sh

# A zip of the 32-bit Windows install (the kit and the programs), named with the project's version.
dist: build
	@cd build/mingw && cpack --config CPackConfig.cmake >/dev/null && ls -1 $$PWD/dist/*.zip

# The host bench's conformance suite on the three programs.
conformance: build
	@tools/run-conformance.sh

bench: build
	@cmake --preset native >/dev/null && cmake --build --preset native -j $(JOBS) --target cycle_bench plugin
	@bench/run.sh

FUZZ_SECONDS ?= 120
# Each fuzzer from the seed corpus of real runs; ends with the coverage each reached.
fuzz: setup
	@cmake --preset native-clang >/dev/null && cmake --build --preset native-clang -j $(JOBS) \
	    --target copy_block_text_fuzz conformance_fuzz trace_check_fuzz fuzz_seed_corpus
	@tools/run-fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
