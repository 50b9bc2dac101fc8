# Thin front end over CMake for the commands in the README.
BUILD ?= build
JOBS ?= $(shell nproc)

IMAGES ?=
OUT ?= out

.PHONY: all build test demo clean

all: build

build:
	@bash tools/setup.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Every test: the C++ tests against the stand-in host and the Octave tests
# against the built MEX-file.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The main job: build the module, learn a shared sketch from the bundled
# example set (or from the images in IMAGES=folder) and write its pictures
# into OUT (default out/).
demo: build
	@bash tools/demo.sh "$(IMAGES)" "$(OUT)" "$(BUILD)"

clean:
	rm -rf $(BUILD)
