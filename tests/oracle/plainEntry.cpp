// The entry of the reference build: the module's entry with the plain driver
// in place of runPursuit, so one test binary can call both through the
// stand-in host and compare every written array, output and printed line.
#include "plainPursuit.h"

namespace {

// The module's outputs, built from the commit log as mexFunction builds them.
void returnSelections(int nlhs, mxArray* plhs[]) {
    const PursuitState& s = pursuitState;
    const int N = s.commitCount, K = s.numImages, width = s.commitLogWidth;
    plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(N), 4, mxREAL);
    double* sel = mxGetPr(plhs[0]);
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < 4; ++c) sel[n + c * N] = s.commitLog[n * width + c];
    if (nlhs < 2) return;
    const mwSize dims[3] = {static_cast<mwSize>(N), 3, static_cast<mwSize>(K)};
    plhs[1] = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
    double* mat = mxGetPr(plhs[1]);
    for (int n = 0; n < N; ++n)
        for (int k = 0; k < K; ++k)
            for (int c = 0; c < 3; ++c) mat[n + c * N + k * 3 * N] = s.commitLog[n * width + 4 + 3 * k + c];
}

}  // namespace

void plainMexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nrhs;
    unpackInputs(prhs);
    pursuitState.logCommits = nlhs > 0;
    runPursuitPlain();
    if (nlhs > 0) returnSelections(nlhs, plhs);
}

namespace standin {

CallResult callPlain(const std::vector<mxArray*>& inputs, int nlhs) {
    return callEntry(plainMexFunction, std::vector<const mxArray*>(inputs.begin(), inputs.end()), nlhs);
}

}  // namespace standin
