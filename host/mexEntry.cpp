// The module's entry: check the call, unpack the 28 inputs, run the pursuit,
// and, when the caller asks for them, return the committed elements. A call
// that breaks the caller's contract ends with a host error before anything
// is written (validateInputs.h).
//
//   sharedPursuit(in0, ..., in27)                       results in place only
//   [selections, matches] = sharedPursuit(in0, ..., in27)
//
// selections: N x 4, per commit the filter (0-based), row, column and the
//             average score printed for it;
// matches:    N x 3 x K, matches(n, :, k) the filter, row and column of the
//             n-th element as matched in image k.
//
// An interrupt (Ctrl-C) or a work table that cannot be allocated once the
// run has begun ends it after the last committed pass, with every array as
// maxSelections would have left it there, and then raises
// sharedPursuit:interrupted or sharedPursuit:outOfMemory. A call made while
// another is running (from a callback the host ran during it) is refused
// with sharedPursuit:nestedCall.
#include "../pursuit/pursuitOps.h"
#include "hostCall.h"
#include "pursuitState.h"
#include "validateInputs.h"

namespace {

// Ends the host services of the call also when it unwinds through an
// exception, so no call is left marked as running.
struct HostCallScope {
    HostCallScope() { beginHostCall(); }
    ~HostCallScope() { endHostCall(); }
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;
};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // A call made from a callback while another runs (MATLAB's drawnow may
    // run callbacks) would overwrite that call's state: refused first.
    refuseNestedCall();
    validateInputs(nlhs, nrhs, prhs);
    HostCallScope hostCall;
    unpackInputs(prhs);
    pursuitState.logCommits = nlhs > 0;
    pursuitState.runEnd = runCompleted;
    pursuitState.failedBytes = 0;
    runPursuit();
    flushProgressNow();
    reportRunEnd();
    if (nlhs > 0) returnSelections(nlhs, plhs);
}
