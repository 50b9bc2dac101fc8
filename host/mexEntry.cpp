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
#include "../pursuit/pursuitOps.h"
#include "pursuitState.h"
#include "validateInputs.h"

namespace {

void returnSelections(int nlhs, mxArray* plhs[]) {
    const PursuitState& s = pursuitState;
    // Indices in size_t: N x 3 x K values can exceed the int range.
    const size_t N = static_cast<size_t>(s.commitCount), K = static_cast<size_t>(s.numImages);
    const size_t width = static_cast<size_t>(s.commitLogWidth);
    plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(N), 4, mxREAL);
    double* sel = mxGetPr(plhs[0]);
    for (size_t n = 0; n < N; ++n)
        for (size_t c = 0; c < 4; ++c) sel[n + c * N] = s.commitLog[n * width + c];
    if (nlhs < 2) return;
    const mwSize dims[3] = {static_cast<mwSize>(N), 3, static_cast<mwSize>(K)};
    plhs[1] = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
    double* mat = mxGetPr(plhs[1]);
    for (size_t n = 0; n < N; ++n)
        for (size_t k = 0; k < K; ++k)
            for (size_t c = 0; c < 3; ++c) mat[n + c * N + k * 3 * N] = s.commitLog[n * width + 4 + 3 * k + c];
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    validateInputs(nlhs, nrhs, prhs);
    unpackInputs(prhs);
    pursuitState.logCommits = nlhs > 0;
    pursuitState.runEnd = runCompleted;
    pursuitState.failedBytes = 0;
    runPursuit();
    if (pursuitState.runEnd == runInterrupted)
        mexErrMsgIdAndTxt("sharedPursuit:interrupted",
                          "interrupted: the arrays hold every pass committed before the interrupt");
    if (pursuitState.runEnd == runOutOfMemory)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate %zu bytes",
                          pursuitState.failedBytes);
    if (nlhs > 0) returnSelections(nlhs, plhs);
}
