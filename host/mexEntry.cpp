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
// sharedPursuit:interrupted or sharedPursuit:outOfMemory.
#include "../pursuit/pursuitOps.h"
#include "hostCall.h"
#include "pursuitState.h"
#include "validateInputs.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    beginHostCall();
    validateInputs(nlhs, nrhs, prhs);
    unpackInputs(prhs);
    pursuitState.logCommits = nlhs > 0;
    pursuitState.runEnd = runCompleted;
    pursuitState.failedBytes = 0;
    runPursuit();
    flushProgressNow();
    reportRunEnd();
    if (nlhs > 0) returnSelections(nlhs, plhs);
    endHostCall();
}
