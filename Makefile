# Thin front end over CMake for the commands in the README.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test bench clean

all: build

build:
	@bash tools/setup.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Every test: the C++ tests against the stand-in host and the Octave tests
# against the built MEX-file.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The module against the plain driver on the standard workload (SIZE=large
# for the large one): times, ratio, first-scan share, peak memory, and a
# check that both gave identical results.
SIZE ?= standard
bench: build
	@BUILD=$(abspath $(BUILD)) bash bench/runBench.sh $(SIZE)

clean:
	rm -rf $(BUILD)
