// libFuzzer target that checks results: every input is a byte string that
// steers a realistic call (tests/cpp/realisticCalls.cpp), run through the
// module and the plain driver. Any difference in the 28 inputs after the
// call, the outputs, the printed text or the error aborts, so libFuzzer
// keeps the input; crashes and sanitizer reports do the same.
#include <cstdio>
#include <cstdlib>

#include "realisticCalls.h"

// A small quarantine of freed blocks: each call frees some megabytes of maps,
// and the default quarantine kept 256 MB of them, so that every call's maps
// came on fresh pages. A use after free within the last 16 MB freed is still
// caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const callcheck::RealisticReport r = callcheck::runRealisticCall(data, size);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n%s", r.failure.c_str(), r.steps.c_str());
        std::abort();
    }
    return 0;
}
