// The plain primitives of the reference driver, which the module does in
// other ways: explaining away in one step (the module clears the scores at
// once and defers the subtractions), and a reconstruction that reads its
// weights from the responses (the module reads them through the pending
// subtractions).
#include <algorithm>

#include "plainPursuit.h"

void explainAway(int k, int m, int x, int y) {
    const PursuitState& s = pursuitState;
    const int K = s.numImages, M = s.numFilters;
    const int p = positionIndex(x, y, s.rows);
    // The element's coefficients, read before its own maps are corrected.
    const double a = s.sineResponses[k + m * K][p];
    const double b = s.cosineResponses[k + m * K][p];
    for (int m2 = 0; m2 < M; ++m2) {
        const PairWindows pw = pairWindowsOf(m, m2);
        const double *SS = pw.SS, *SC = pw.SC, *CS = pw.CS, *CC = pw.CC;
        const int w = pw.halfSize;
        double* sinMap = s.sineResponses[k + m2 * K];
        double* cosMap = s.cosineResponses[k + m2 * K];
        double* scoreMap = s.scoreMaps[k + m2 * K];
        for (int i = std::max(1, x - w); i <= std::min(s.rows, x + w); ++i) {
            for (int j = std::max(1, y - w); j <= std::min(s.cols, y + w); ++j) {
                const int t = pw.entry(i - x, j - y);
                const int u = positionIndex(i, j, s.rows);
                sinMap[u] = sinMap[u] - (a * SS[t] + b * CS[t]);
                cosMap[u] = cosMap[u] - (a * SC[t] + b * CC[t]);
                if (overlapsStrongly(SS, SC, CS, CC, t, s.overlapThreshold)) scoreMap[u] = 0;
            }
        }
    }
}

void addReconstruction(double* R, int x, int y, int m, int k) {
    const PursuitState& s = pursuitState;
    const int p = positionIndex(x, y, s.rows);
    // Weights read once, before any pixel is written.
    addWeightedKernels(R, x, y, m, s.sineResponses[k + m * s.numImages][p], s.cosineResponses[k + m * s.numImages][p]);
}

void logPlainCommit(int filter, int row, int col, double average) {
    if (!reserveCommitLog())
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate %zu bytes",
                          pursuitState.failedBytes);
    logCommit(filter, row, col, average);
}
