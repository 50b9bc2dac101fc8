// Explaining away, its score part: after an element is committed in image k,
// every score of that image it overlaps too strongly is set to 0. Its
// projection is removed from the responses later, in deferred batches
// (deferredProjection.cpp).
#include <algorithm>

#include "explainingAway.h"

void clearOverlappedScores(int k, int m, int x, int y, const int* boxes) {
    const PursuitState& s = pursuitState;
    const int K = s.numImages, M = s.numFilters, R = s.rows;
    const double threshold = s.overlapThreshold;
    for (int m2 = 0; m2 < M; ++m2) {
        const int* box = boxes + 4 * m2;
        const PairWindows pw = pairWindowsOf(m, m2);
        const double *SS = pw.SS, *SC = pw.SC, *CS = pw.CS, *CC = pw.CC;
        double* scoreMap = s.scoreMaps[k + m2 * K];
        // Each pixel is its own map entry, so the box may be walked column
        // by column, as the maps lie in memory.
        const int i0 = std::max(1, x + box[0]), i1 = std::min(R, x + box[1]);
        const int j0 = std::max(1, y + box[2]), j1 = std::min(s.cols, y + box[3]);
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                if (overlapsStrongly(SS, SC, CS, CC, pw.entry(i - x, j - y), threshold)) scoreMap[positionIndex(i, j, R)] = 0;
            }
        }
    }
}
