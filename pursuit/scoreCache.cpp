// Cached scores: the first full scan, and after each commit the rescoring of
// only those candidates whose searches the commit can have changed.
//
// Why this is exact. A search returns saturate of the largest score-map value
// over its footprint (or of noScore when none is larger); which entry holds
// that value matters only for the match the commit reports, and the commit
// runs the search itself. The score maps change only where explainAway writes
// 0. So if the entry that held a search's maximum still holds a value that is
// not +0 and not negative, every change in the footprint wrote a 0 no larger
// than it and the search's value is what it was; in every other case the
// search is run again. Totals are summed over the images in order k = 0 ...
// K - 1 from the cached winners, exactly as a fresh scan would add them.
#include <algorithm>
#include <cstring>

#include "pursuitOps.h"

ScanTables scanTables;

namespace {

const int saturateMemoBits = 12;

template <typename T>
T* allocArray(size_t n) {
    // Never ask the host for an empty block: some hosts return null for it.
    return static_cast<T*>(allocBlock(n == 0 ? 1 : n, sizeof(T)));
}

bool isOrientedFilter(int m) {
    const PursuitState& s = pursuitState;
    return m < s.numFilters - s.numSquareFilters;
}

// The footprint entry holding the largest value above noScore at map
// position p (-1 when there is none), reading the entries in the search's
// order so the first maximum is reported as the search reports it.
inline int searchWinner(const double* const* maps, int size, int p, double* best) {
    double top = noScore;
    int winner = -1;
    for (int e = 0; e < size; ++e) {
        const double D = maps[e][p];
        if (D > top) {
            top = D;
            winner = e;
        }
    }
    *best = top;
    return winner;
}

// Points footprintMaps at the maps that filter m's footprint reads in image k.
void aimFootprint(int k, int m) {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    for (int e = 0; e < t.footprintSize[m]; ++e)
        t.footprintMaps[e] = s.scoreMaps[k + t.footprintFilter[m][e] * s.numImages] + t.footprintDelta[m][e];
}

// The current value of a leaf's winner in image k, or noScore if it has none.
inline double winnerValue(int k, int m, int p, int winner) {
    const PursuitState& s = pursuitState;
    const ScanTables& t = scanTables;
    if (winner < 0) return noScore;
    return s.scoreMaps[k + t.footprintFilter[m][winner] * s.numImages][p + t.footprintDelta[m][winner]];
}

inline bool isPositiveZero(double v) {
    unsigned long long bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0;
}

void markRescored(int leaf) {
    ScanTables& t = scanTables;
    if (t.rescoredMark[leaf]) return;
    t.rescoredMark[leaf] = 1;
    t.rescored[t.numRescored++] = leaf;
}

// For committed filter m, the box of displacements (di, dj) at which the
// overlap test of explainAway passes, per other filter: the same test on the
// same pair windows, so no zeroed entry falls outside its box.
void findOverlapBoxes(int m) {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    const int M = s.numFilters, h = halfSizeOf(m);
    int* boxes = t.overlapBox[m];
    for (int m2 = 0; m2 < M; ++m2) {
        const int w = h + halfSizeOf(m2), n = 2 * w + 1;
        const double* SS = s.pairSinSin[m + m2 * M];
        const double* SC = s.pairSinCos[m + m2 * M];
        const double* CS = s.pairCosSin[m + m2 * M];
        const double* CC = s.pairCosCos[m + m2 * M];
        int* box = boxes + 4 * m2;
        box[0] = w + 1;
        box[1] = -w - 1;
        box[2] = w + 1;
        box[3] = -w - 1;
        for (int di = -w; di <= w; ++di) {
            for (int dj = -w; dj <= w; ++dj) {
                const int e = (di + w) + (dj + w) * n;
                if (((SS[e] * SS[e] + SC[e] * SC[e]) + CS[e] * CS[e]) + CC[e] * CC[e] > s.overlapThreshold) {
                    box[0] = std::min(box[0], di);
                    box[1] = std::max(box[1], di);
                    box[2] = std::min(box[2], dj);
                    box[3] = std::max(box[3], dj);
                }
            }
        }
    }
    t.overlapBoxKnown[m] = 1;
}

// One footprint entry over a column of leaves: the running maximum and the
// first entry that reached it. Written without branches (the winner is
// moved by 0 or 1 times the step, exact for these small whole numbers) so
// that the compiler can run it on several leaves at once.
void columnStep(const double* values, double* best, double* winner, int count, double entry) {
    for (int xi = 0; xi < count; ++xi) {
        const double b = best[xi];
        const double larger = values[xi] > b ? values[xi] : b;
        const double moved = static_cast<double>(larger != b);
        best[xi] = larger;
        winner[xi] = winner[xi] + moved * (entry - winner[xi]);
    }
}

}  // namespace

void buildScanTables() {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    const int K = s.numImages, M = s.numFilters, N = s.numOrientations, L = s.lineHalfLength,
              J = s.orientationJitter, R = s.rows;

    t.scanFirst = allocArray<int>(M);
    t.scanRows = allocArray<int>(M);
    t.scanCols = allocArray<int>(M);
    t.leafBase = allocArray<int>(M);
    t.rowBase = allocArray<int>(M);
    t.footprintSize = allocArray<int>(M);
    int leaves = 0, indexRows = 0, widest = 1;
    for (int m = 0; m < M; ++m) {
        const int c = halfSizeOf(m);
        const int nx = std::max(0, R - 2 * c - 2 * L), ny = std::max(0, s.cols - 2 * c - 2 * L);
        t.scanFirst[m] = c + L + 1;
        t.scanRows[m] = ny > 0 ? nx : 0;
        t.scanCols[m] = nx > 0 ? ny : 0;
        t.leafBase[m] = leaves;
        t.rowBase[m] = indexRows;
        leaves += t.scanRows[m] * t.scanCols[m];
        indexRows += t.scanRows[m];
        t.footprintSize[m] = isOrientedFilter(m) ? (2 * L + 1) * (2 * J + 1) : (2 * L + 1) * (2 * L + 1);
        widest = std::max(widest, t.footprintSize[m]);
    }
    t.numLeaves = leaves;
    t.numIndexRows = indexRows;
    t.rowFilter = allocArray<int>(indexRows);
    for (int m = 0; m < M; ++m)
        for (int r = 0; r < t.scanRows[m]; ++r) t.rowFilter[t.rowBase[m] + r] = m;

    // Footprints in the order the searches read them: line point i outer,
    // orientation step j inner (oriented); row step outer, column step
    // inner (square). Scan-range candidates never reach outside the map.
    t.footprintFilter = allocIntTable(std::max(M, 1), widest);
    t.footprintDelta = allocIntTable(std::max(M, 1), widest);
    t.footprintBox = allocIntTable(std::max(M, 1), 4);
    for (int m = 0; m < M; ++m) {
        int* filter = t.footprintFilter[m];
        int* delta = t.footprintDelta[m];
        int* box = t.footprintBox[m];
        if (isOrientedFilter(m)) {
            const int q = m / N, o = m - q * N;
            box[0] = box[2] = L + 1;
            box[1] = box[3] = -L - 1;
            for (int i = -L; i <= L; ++i) {
                const int dx = s.rowOffsets[o][i + L], dy = s.colOffsets[o][i + L];
                box[0] = std::min(box[0], dx);
                box[1] = std::max(box[1], dx);
                box[2] = std::min(box[2], dy);
                box[3] = std::max(box[3], dy);
                for (int j = -J; j <= J; ++j) {
                    const int w = o + j;
                    int a = w;
                    if (w < 0) a = w + N;
                    if (w >= N) a = w - N;
                    const int e = (i + L) * (2 * J + 1) + (j + J);
                    filter[e] = q * N + a;
                    delta[e] = dx + dy * R;
                }
            }
        } else {
            box[0] = box[2] = -L;
            box[1] = box[3] = L;
            for (int i = -L; i <= L; ++i)
                for (int j = -L; j <= L; ++j) {
                    const int e = (i + L) * (2 * L + 1) + (j + L);
                    filter[e] = m;
                    delta[e] = i + j * R;
                }
        }
    }

    // Who reads which map: a commit that zeroes scores of filter m2 can
    // change only the searches of these filters.
    t.readers = allocIntTable(std::max(M, 1), std::max(M, 1));
    t.readerCount = allocArray<int>(M);
    for (int m = 0; m < M; ++m)
        for (int e = 0; e < t.footprintSize[m]; ++e) {
            const int m2 = t.footprintFilter[m][e];
            int* list = t.readers[m2];
            int n = t.readerCount[m2];
            if (n == 0 || list[n - 1] != m) list[t.readerCount[m2]++] = m;
        }

    t.totals = allocArray<double>(static_cast<size_t>(leaves));
    t.active = allocArray<unsigned char>(static_cast<size_t>(leaves));
    std::memset(t.active, 1, static_cast<size_t>(leaves));
    t.winners = allocArray<int>(static_cast<size_t>(K) * static_cast<size_t>(leaves));
    t.rescored = allocArray<int>(static_cast<size_t>(leaves));
    t.rescoredMark = allocArray<unsigned char>(static_cast<size_t>(leaves));
    t.numRescored = 0;
    t.allRescored = 1;

    t.overlapBox = allocIntTable(std::max(M, 1), 4 * std::max(M, 1));
    t.overlapBoxKnown = allocArray<unsigned char>(M);
    t.dirtyBox = allocArray<int>(4 * static_cast<size_t>(M));

    const size_t memoSize = size_t(1) << saturateMemoBits;
    t.saturateKeys = allocArray<unsigned long long>(memoSize);
    t.saturateValues = allocArray<double>(memoSize);
    const double zero = 0.0;
    const double zeroScore = saturate(zero);
    for (size_t i = 0; i < memoSize; ++i) {
        std::memcpy(&t.saturateKeys[i], &zero, sizeof zero);
        t.saturateValues[i] = zeroScore;
    }
    t.footprintMaps = allocArray<const double*>(static_cast<size_t>(widest));
    t.columnBest = allocArray<double>(static_cast<size_t>(std::max(R, 1)));
    t.columnWinner = allocArray<double>(static_cast<size_t>(std::max(R, 1)));
}

double cachedSaturate(double r) {
    ScanTables& t = scanTables;
    unsigned long long bits;
    std::memcpy(&bits, &r, sizeof bits);
    const size_t slot = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - saturateMemoBits));
    if (t.saturateKeys[slot] == bits) return t.saturateValues[slot];
    const double value = saturate(r);
    t.saturateKeys[slot] = bits;
    t.saturateValues[slot] = value;
    return value;
}

void scoreAllCandidates() {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    const int K = s.numImages, M = s.numFilters, R = s.rows;
    double* best = t.columnBest;
    double* winner = t.columnWinner;
    for (int m = 0; m < M; ++m) {
        const int nx = t.scanRows[m], ny = t.scanCols[m], first = t.scanFirst[m], size = t.footprintSize[m];
        double* totals = t.totals + t.leafBase[m];
        // Image by image, so each total is summed in the order k = 0 ... K - 1.
        for (int k = 0; k < K; ++k) {
            aimFootprint(k, m);
            int* winners = t.winners + static_cast<size_t>(k) * t.numLeaves + t.leafBase[m];
            for (int yi = 0; yi < ny; ++yi) {
                // A whole column of leaves at once, footprint entry by entry
                // in the search's order: the same first maximum per leaf, read
                // from consecutive map entries.
                const int column = (first + yi - 1) * R + (first - 1);
                for (int xi = 0; xi < nx; ++xi) {
                    best[xi] = noScore;
                    winner[xi] = -1;
                }
                for (int e = 0; e < size; ++e) columnStep(t.footprintMaps[e] + column, best, winner, nx, e);
                double* columnTotals = totals + yi * nx;
                int* columnWinners = winners + yi * nx;
                for (int xi = 0; xi < nx; ++xi) {
                    columnWinners[xi] = static_cast<int>(winner[xi]);
                    columnTotals[xi] = (k == 0 ? 0.0 : columnTotals[xi]) + cachedSaturate(best[xi]);
                }
            }
        }
    }
}

void rescoreAfterExplainAway(int k, int m, int x, int y) {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    const int M = s.numFilters, R = s.rows;
    if (!t.overlapBoxKnown[m]) findOverlapBoxes(m);

    // The candidate box of every filter whose footprint can meet a zeroed
    // entry: each zeroed box, clipped to the map, widened by the reverse
    // footprint steps of every filter that reads that map.
    for (int r = 0; r < M; ++r) {
        int* box = t.dirtyBox + 4 * r;
        box[0] = box[2] = 1 << 30;
        box[1] = box[3] = -(1 << 30);
    }
    for (int m2 = 0; m2 < M; ++m2) {
        const int* zeroed = t.overlapBox[m] + 4 * m2;
        const int r0 = std::max(1, x + zeroed[0]), r1 = std::min(R, x + zeroed[1]);
        const int c0 = std::max(1, y + zeroed[2]), c1 = std::min(s.cols, y + zeroed[3]);
        if (r0 > r1 || c0 > c1) continue;
        for (int n = 0; n < t.readerCount[m2]; ++n) {
            const int reader = t.readers[m2][n];
            const int* steps = t.footprintBox[reader];
            int* box = t.dirtyBox + 4 * reader;
            box[0] = std::min(box[0], r0 - steps[1]);
            box[1] = std::max(box[1], r1 - steps[0]);
            box[2] = std::min(box[2], c0 - steps[3]);
            box[3] = std::max(box[3], c1 - steps[2]);
        }
    }

    for (int r = 0; r < M; ++r) {
        const int* box = t.dirtyBox + 4 * r;
        const int first = t.scanFirst[r], nx = t.scanRows[r], ny = t.scanCols[r];
        const int x0 = std::max(box[0], first), x1 = std::min(box[1], first + nx - 1);
        const int y0 = std::max(box[2], first), y1 = std::min(box[3], first + ny - 1);
        if (x0 > x1 || y0 > y1) continue;
        aimFootprint(k, r);
        int* winners = t.winners + static_cast<size_t>(k) * t.numLeaves;
        for (int yc = y0; yc <= y1; ++yc) {
            for (int xc = x0; xc <= x1; ++xc) {
                const int leaf = t.leafBase[r] + (yc - first) * nx + (xc - first);
                if (!t.active[leaf]) continue;
                const int p = positionIndex(xc, yc, R);
                const double held = winnerValue(k, r, p, winners[leaf]);
                if (winners[leaf] >= 0 && held >= 0 && !isPositiveZero(held)) continue;
                double best;
                winners[leaf] = searchWinner(t.footprintMaps, t.footprintSize[r], p, &best);
                markRescored(leaf);
            }
        }
    }
}

void refreshRescoredTotals() {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    for (int n = 0; n < t.numRescored; ++n) {
        const int leaf = t.rescored[n];
        int m, x, y;
        leafPosition(leaf, &m, &x, &y);
        const int p = positionIndex(x, y, s.rows);
        double total = 0.0;
        for (int k = 0; k < s.numImages; ++k)
            total = total + cachedSaturate(winnerValue(k, m, p, t.winners[static_cast<size_t>(k) * t.numLeaves + leaf]));
        t.totals[leaf] = total;
        markLeafRowDirty(leaf);
    }
}

void pruneRescored() {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    const int K = s.numImages;
    if (t.allRescored) {
        for (int leaf = 0; leaf < t.numLeaves; ++leaf)
            if (t.totals[leaf] / K < s.stopThreshold) {
                t.active[leaf] = 0;
                markLeafRowDirty(leaf);
            }
        t.allRescored = 0;
    }
    for (int n = 0; n < t.numRescored; ++n) {
        const int leaf = t.rescored[n];
        t.rescoredMark[leaf] = 0;
        if (t.totals[leaf] / K < s.stopThreshold) {
            t.active[leaf] = 0;
            markLeafRowDirty(leaf);
        }
    }
    t.numRescored = 0;
}

void leafPosition(int leaf, int* m, int* x, int* y) {
    const ScanTables& t = scanTables;
    // The last filter whose first leaf is not beyond this one: filters with
    // empty ranges share their successor's first leaf and are passed over.
    int lo = 0, hi = pursuitState.numFilters - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (t.leafBase[mid] <= leaf) lo = mid;
        else hi = mid - 1;
    }
    const int offset = leaf - t.leafBase[lo], nx = t.scanRows[lo];
    *m = lo;
    *x = t.scanFirst[lo] + offset % nx;
    *y = t.scanFirst[lo] + offset / nx;
}
