# Thin front end over CMake for the commands in the README.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
JOBS ?= $(shell nproc)

IMAGES ?=
OUT ?= out

.PHONY: all build background test demo sanitize fuzz module bench bench-python bench-detect bench-heldout bench-accuracy bench-core python-install clean

all: build

build:
	@bash tools/setup.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@[ -e $(BUILD)/backgroundImages/SOURCES.tsv ] || bash tools/backgroundImages.sh $(BUILD)/backgroundImages >/dev/null \
	  || echo "could not fetch the background photographs that templates are fitted against; run: make background"

# The photographs without people that spTemplate (and Python's template)
# fit against by default, from Debian packages (downloaded, not installed),
# into BUILD/backgroundImages; make build fetches them when they are missing.
background:
	@bash tools/backgroundImages.sh $(BUILD)/backgroundImages

# Every test: the C++ tests against the stand-in host and the Octave tests
# against the built MEX-file.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The main job: build the module, learn a shared sketch from the bundled
# example set (or from the images in IMAGES=folder) and write its pictures
# into OUT (default out/).
demo: build
	@bash tools/demo.sh "$(IMAGES)" "$(OUT)" "$(BUILD)"

# The C++ tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@bash tools/setup.sh
	@cmake -S . -B $(SANITIZE_BUILD) -DSHAREDPURSUIT_SANITIZE=ON -DSHAREDPURSUIT_OCTAVE=OFF -DSHAREDPURSUIT_PYTHON=OFF >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Bounded libFuzzer runs (clang, with both sanitizers), FUZZ_SECONDS each:
# mutated calls checked for clean acceptance or rejection (on one thread,
# for many runs a second), then realistic calls whose results are compared
# bit for bit with the plain driver (on two threads; the differential tests
# cover more), then small template-core problems compared with the plain
# reference of its scores. The corpora and any crash input stay in the build
# directory; the template core's run also reads its committed seeds
# (tests/fuzz/templateCorpus, replayed by the C++ tests too).
fuzz:
	@bash tools/setup.sh --fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DSHAREDPURSUIT_FUZZ=ON -DSHAREDPURSUIT_OCTAVE=OFF -DSHAREDPURSUIT_PYTHON=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target sharedPursuitFuzz sharedPursuitResultFuzz templateCoreFuzz
	@mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/resultCorpus $(FUZZ_BUILD)/templateCorpus
	SHAREDPURSUIT_THREADS=1 $(FUZZ_BUILD)/tests/sharedPursuitFuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -max_len=256 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus
	SHAREDPURSUIT_THREADS=2 $(FUZZ_BUILD)/tests/sharedPursuitResultFuzz -max_total_time=$(FUZZ_SECONDS) -timeout=60 -rss_limit_mb=2048 \
	  -max_len=64 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/result- $(FUZZ_BUILD)/resultCorpus
	$(FUZZ_BUILD)/tests/templateCoreFuzz -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=2048 \
	  -max_len=64 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/template- $(FUZZ_BUILD)/templateCorpus \
	  tests/fuzz/templateCorpus

# The module alone, as a user without the test tools builds it: configured
# with BUILD_TESTING=OFF, so only a compiler and the host are needed.
MODULE_BUILD ?= build-module
module:
	@cmake -S . -B $(MODULE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(MODULE_BUILD) -j $(JOBS)

# The module, single-threaded and on all cores, against the plain driver on
# the standard workload with the toolkit's default options (SIZE=large for
# the large one, PRUNE_SHARE=S for a threshold that prunes the share S in the
# first pass, SWEEP=1 for the toolkit's threshold and three shares): times,
# ratios, first-scan share, peak memory, and a check that all gave identical
# results.
SIZE ?= standard
PRUNE_SHARE ?=
SWEEP ?= 0
bench: build
	@BUILD=$(abspath $(BUILD)) PRUNE_SHARE=$(PRUNE_SHARE) SWEEP=$(SWEEP) bash bench/runBench.sh $(SIZE)

# The Python package sharedpursuit from python/ into Debian's Python (as
# root; PEP 668 needs --break-system-packages there), or into the active
# virtual environment when PIP_FLAGS= is given.
PYTHON ?= /usr/bin/python3
PIP_FLAGS ?= --break-system-packages
python-install:
	@bash tools/setup.sh --pip
	$(PYTHON) -m pip install $(PIP_FLAGS) --no-build-isolation --no-deps ./python

# The engine called from Python against the Octave MEX-file on the standard
# workload prepared by the toolkit: call times side by side, as a ratio.
bench-python: build
	@BUILD=$(abspath $(BUILD)) PYTHON=$(PYTHON) bash bench/pythonBench.sh $(SIZE)

# Using a template on a real photograph: spDetect and spScore, compiled
# against the toolkit's reference code, one thread against all cores, peak
# memory, and OpenCV's cascade and HOG + SVM on the same photo (time and
# average precision). REFERENCE=0 skips the slow reference detection.
bench-detect: build
	@REFERENCE=$(or $(REFERENCE),1) bash bench/detectBench.sh $(abspath $(BUILD))

# The face template on the held-out photographs (bench/data/musicFaces.csv)
# beside OpenCV's cascade and HOG + linear SVM; NEGATIVES=folder also
# refits the template with photographs without faces.
bench-heldout: build
	@bash bench/heldOutBench.sh $(abspath $(BUILD)) $(NEGATIVES)

# The accuracy benchmark: face templates of several settings (the defaults
# and the variants measured) beside OpenCV's cascade and HOG + linear SVM on
# every labelled set of photographs, one table per set; what is missing
# under DATA (default BUILD/accuracyData) is fetched first. VARIANTS="a b"
# runs only those settings (names in bench/accuracyBench.m).
DATA ?=
VARIANTS ?=
bench-accuracy: build
	@bash bench/accuracyBench.sh $(abspath $(BUILD)) $(if $(DATA),$(abspath $(DATA)),$(abspath $(BUILD))/accuracyData) $(VARIANTS)

# The template core's detection benchmark: a synthetic 1280 x 960 photo, 16
# filters, 40 elements, 8 scales; one thread against all cores, peak memory,
# FFT against direct correlation.
bench-core: build
	@$(BUILD)/bench/templateBench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(MODULE_BUILD)
