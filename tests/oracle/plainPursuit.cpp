// The plain pursuit driver, kept outside the module as the reference the
// differential tests and the benchmark compare the module against: pass after
// pass it rescores every active candidate over all images from scratch,
// commits the best one while its average beats the stop threshold, and prints
// one progress line per pass.
#include "plainPursuit.h"

void runPursuitPlain() {
    PursuitState& s = pursuitState;
    const int K = s.numImages, M = s.numFilters, L = s.lineHalfLength, R = s.rows;

    // Per filter and position: still scanned.
    const IntTable activeFlags = allocIntTable(M, R * s.cols);
    for (int m = 0; m < M; ++m)
        for (int p = 0; p < R * s.cols; ++p) activeFlags[m][p] = 1;
    buildLineOffsets();
    int selectionCount = 0;

    // The holders keep the last candidate that improved a pass; before the
    // first improvement they hold filter 0 at (0, 0).
    int bestFilter = 0, bestRow = 0, bestCol = 0;
    LocalMatch match;
    for (;;) {
        double bestTotal = noScore;
        bool found = false;
        for (int m = 0; m < M; ++m) {
            const int c = halfSizeOf(m);
            int* flags = activeFlags[m];
            for (int x = c + L + 1; x <= R - c - L; ++x) {
                for (int y = c + L + 1; y <= s.cols - c - L; ++y) {
                    const int p = positionIndex(x, y, R);
                    if (flags[p] == 0) continue;
                    double total = 0.0;
                    for (int k = 0; k < K; ++k) total = total + searchCandidate(k, m, x, y, &match);
                    if (total > bestTotal) {
                        bestTotal = total;
                        bestFilter = m;
                        bestRow = x;
                        bestCol = y;
                        found = true;
                    }
                    if (total / K < s.stopThreshold) flags[p] = 0;
                }
            }
        }

        // A pass that found no candidate above noScore selected nothing, so
        // it commits nothing, whatever the threshold.
        const bool commit = found && bestTotal / K > s.stopThreshold;
        if (commit) {
            const int q = bestFilter / s.numOrientations;
            stampTemplate(s.commonSketch, bestRow, bestCol, bestFilter);
            stampTemplate(s.commonScaleSketches[q], bestRow, bestCol, bestFilter);
            logPlainCommit(bestFilter, bestRow, bestCol, bestTotal / K);
            for (int k = 0; k < K; ++k) {
                searchCandidate(k, bestFilter, bestRow, bestCol, &match);
                logMatch(k, match);
                addReconstruction(s.reconstructions[k], match.row, match.col, match.filter, k);
                stampTemplate(s.imageScaleSketches[q + k * (s.numScales + 1)], match.row, match.col, match.filter);
                stampTemplate(s.imageSketches[k], match.row, match.col, match.filter);
                explainAway(k, match.filter, match.row, match.col);
            }
            selectionCount = selectionCount + 1;
        }
        mexPrintf("%d:  (num = %d   x = %d   y = %d) --> %f\n", selectionCount, bestFilter, bestRow, bestCol,
                  bestTotal / K);
        if (!(commit && selectionCount < s.maxSelections)) return;
    }
}
