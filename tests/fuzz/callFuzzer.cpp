// libFuzzer target: every input is a byte string that steers a valid call
// and its mutations (tests/cpp/callMutations.cpp). A broken promise (a valid
// call rejected, a broken one accepted, an error that wrote into the inputs,
// results that differ where the mutation kept the call's meaning) aborts,
// so libFuzzer keeps the input; crashes and sanitizer reports do the same.
#include <cstdio>
#include <cstdlib>

#include "callMutations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const callcheck::CaseReport r = callcheck::runMutatedCall(data, size);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n%s", r.failure.c_str(), r.steps.c_str());
        std::abort();
    }
    return 0;
}
