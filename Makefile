# The two commands of the quick start, and a few more. Each installs what is missing first.
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build test demo screenshot bench clean

all: build

setup:
	@tools/setup-debian.sh

build: setup
	@cmake --preset mingw >/dev/null
	@cmake --build --preset mingw -j $(JOBS)

test: build
	@tools/run-tests.sh

demo: build
	@tools/run-demo.sh

screenshot: build
	@tools/screenshot.sh

bench: build
	@bench/run.sh

clean:
	rm -rf build
