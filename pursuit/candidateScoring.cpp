// Candidate scoring: the line-offset tables, the oriented and square local
// searches, and the saturating score transform.
#include <cmath>

#include "pursuitOps.h"

IntTable allocIntTable(int n, int w) {
    IntTable table = static_cast<IntTable>(allocBlock(static_cast<size_t>(n), sizeof(int*)));
    for (int r = 0; r < n; ++r) table[r] = static_cast<int*>(allocBlock(static_cast<size_t>(w), sizeof(int)));
    return table;
}

void buildLineOffsets() {
    PursuitState& s = pursuitState;
    const int L = s.lineHalfLength;
    s.colOffsets = allocIntTable(s.numOrientations, 2 * L + 1);
    s.rowOffsets = allocIntTable(s.numOrientations, 2 * L + 1);
    for (int o = 0; o < s.numOrientations; ++o) {
        // The decimal 3.1415926, not full-precision pi: the rounding of the
        // steps depends on it (orientations 1 and 5 of 6, for instance).
        const double theta = (3.1415926 * o) / s.numOrientations;
        for (int i = -L; i <= L; ++i) {
            s.colOffsets[o][i + L] = static_cast<int>(std::floor(i * std::sin(theta) + 0.5));
            s.rowOffsets[o][i + L] = static_cast<int>(std::floor(i * std::cos(theta) + 0.5));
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
    const int q = m / N, o = m - q * N;
    double best = noScore;
    // With no value above noScore the candidate itself is reported.
    LocalMatch winner = {0, x, y, m, 0};
    for (int i = -L; i <= L; ++i) {
        const int xs = x + s.rowOffsets[o][i + L], ys = y + s.colOffsets[o][i + L];
        if (xs < 1 || xs > s.rows || ys < 1 || ys > s.cols) continue;
        const int p = positionIndex(xs, ys, s.rows);
        for (int j = -J; j <= J; ++j) {
            const int w = o + j;
            int a = w;
            if (w < 0) a = w + N;
            if (w >= N) a = w - N;
            const int ms = q * N + a;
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
