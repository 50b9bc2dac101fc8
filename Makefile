# Thin front end over CMake for the commands in the README.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test clean

all: build

build:
	@bash tools/setup.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Every test: the C++ tests against the stand-in host and the Octave tests
# against the built MEX-file.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
