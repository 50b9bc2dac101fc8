// Explaining away: after an element is committed in image k, its projection
// is removed from that image's sine and cosine responses of every filter,
// and every score it overlaps too strongly is set to 0. Only image k changes.
#include <algorithm>

#include "pursuitOps.h"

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
