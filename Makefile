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

test: build build-native
	@CDX_MAKE_STARTED=$(STARTED) tools/run-tests.sh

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
fuzz: setup
	@cmake --preset native-clang >/dev/null && cmake --build --preset native-clang -j $(JOBS) \
	    --target copy_block_text_fuzz conformance_fuzz
	@for target in copy_block_text_fuzz conformance_fuzz; do \
	    mkdir -p build/native-clang/fuzz-corpus/$$target && \
	    build/native-clang/bin/$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=build/native-clang/$$target- build/native-clang/fuzz-corpus/$$target \
	        || exit 1; \
	done

clean:
	rm -rf build
