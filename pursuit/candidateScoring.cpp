// Candidate scoring: the line-offset tables, the oriented and square local
// searches, and the saturating score transform.
#include <algorithm>
#include <cmath>

#include "candidateScoring.h"

IntTable allocIntTable(int n, int w) {
    // One block of row pointers and one of the rows, however many rows.
    const size_t rows = static_cast<size_t>(std::max(n, 1)), width = static_cast<size_t>(std::max(w, 1));
    IntTable table = static_cast<IntTable>(allocBlock(rows, sizeof(int*)));
    int* data = static_cast<int*>(allocBlock(rows * width, sizeof(int)));
    for (size_t r = 0; r < rows; ++r) table[r] = data + r * width;
    return table;
}

int lineReachOf(int L, int rows, int cols) {
    // A step i moves at least |i| / sqrt(2) - 1/2 rows or columns, so beyond
    // twice the longer side no point of a line through the map is inside it.
    const long long far = 2LL * std::max(rows, cols);
    return static_cast<int>(std::min<long long>(L, far));
}

int orientedFilterCount() {
    const PursuitState& s = pursuitState;
    const int square = std::min(std::max(s.numSquareFilters, 0), s.numFilters);
    return s.numFilters - square;
}

void buildLineOffsets() {
    PursuitState& s = pursuitState;
    const int reach = lineReachOf(s.lineHalfLength, s.rows, s.cols), width = 2 * reach + 1;
    s.lineReach = reach;
    // Oriented filters fill whole orientation groups, so with any of them
    // every orientation is used and numOrientations <= M; without them no
    // search reads a line step.
    const int used = orientedFilterCount() > 0 ? s.numOrientations : 0;
    s.rowOffsets = static_cast<IntTable>(allocBlock(static_cast<size_t>(std::max(used, 1)), sizeof(int*)));
    s.colOffsets = static_cast<IntTable>(allocBlock(static_cast<size_t>(std::max(used, 1)), sizeof(int*)));
    int* rowSteps = static_cast<int*>(allocBlock(static_cast<size_t>(std::max(used, 1)) * width, sizeof(int)));
    int* colSteps = static_cast<int*>(allocBlock(static_cast<size_t>(std::max(used, 1)) * width, sizeof(int)));
    for (int o = 0; o < used; ++o) {
        s.rowOffsets[o] = rowSteps + static_cast<size_t>(o) * width;
        s.colOffsets[o] = colSteps + static_cast<size_t>(o) * width;
        // The decimal 3.1415926, not full-precision pi: the rounding of the
        // steps depends on it (orientations 1 and 5 of 6, for instance).
        const double theta = (3.1415926 * o) / s.numOrientations;
        for (int i = -reach; i <= reach; ++i) {
            s.colOffsets[o][i + reach] = static_cast<int>(std::floor(i * std::sin(theta) + 0.5));
            s.rowOffsets[o][i + reach] = static_cast<int>(std::floor(i * std::cos(theta) + 0.5));
        }
    }
}

double saturate(double r) {
    const double T = pursuitState.saturation;
    const double u = std::exp((-2.0 * r) / T);
    return T * (2.0 / (u + 1.0) - 1.0);
}

double localMaxOriented(int k, int m, int x, int y, LocalMatch* out) {
    const PursuitState& s = pursuitState;
    const int N = s.numOrientations, K = s.numImages, L = s.lineHalfLength, J = s.orientationJitter;
    const int q = m / N, o = m - q * N, reach = s.lineReach;
    double best = noScore;
    // With no value above noScore the candidate itself is reported.
    LocalMatch winner = {0, x, y, m, 0};
    // Points beyond the line reach lie outside the map.
    for (int i = -std::min(L, reach); i <= std::min(L, reach); ++i) {
        const int xs = x + s.rowOffsets[o][i + reach], ys = y + s.colOffsets[o][i + reach];
        if (xs < 1 || xs > s.rows || ys < 1 || ys > s.cols) continue;
        const int p = positionIndex(xs, ys, s.rows);
        for (int j = -J; j <= J; ++j) {
            const int ms = q * N + wrapOrientation(o + j, N);
            const double D = s.scoreMaps[k + ms * K][p];
            if (D > best) {
                best = D;
                winner = {i, xs, ys, ms, j};
            }
        }
    }
    *out = winner;
    return saturate(best);
}

double localMaxSquare(int k, int m, int x, int y, LocalMatch* out) {
    const PursuitState& s = pursuitState;
    const int L = s.lineHalfLength;
    const double* map = s.scoreMaps[k + m * s.numImages];
    double best = noScore;
    LocalMatch winner = {0, x, y, m, 0};
    for (int i = -L; i <= L; ++i) {
        for (int j = -L; j <= L; ++j) {
            const int xs = x + i, ys = y + j;
            if (xs < 1 || xs > s.rows || ys < 1 || ys > s.cols) continue;
            const double D = map[positionIndex(xs, ys, s.rows)];
            if (D > best) {
                best = D;
                winner = {i, xs, ys, m, j};
            }
        }
    }
    *out = winner;
    return saturate(best);
}
