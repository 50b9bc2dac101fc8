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
// K - 1, exactly as a fresh scan adds them.
#include <algorithm>
#include <climits>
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

// Points footprintMaps at the maps that filter m's footprint reads, for
// every image.
void aimFootprint(int m) {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    for (int k = 0; k < s.numImages; ++k)
        for (int e = 0; e < t.footprintSize[m]; ++e)
            t.footprintMaps[static_cast<size_t>(k) * t.footprintWidth + e] =
                s.scoreMaps[k + t.footprintFilter[m][e] * s.numImages] + t.footprintDelta[m][e];
}

// A search's winner as it is kept: noWinner for none, or when the
// footprint has more entries than the kept numbers can name.
inline unsigned short keptWinner(int winner) {
    return winner < 0 || winner >= noWinner ? noWinner : static_cast<unsigned short>(winner);
}

inline bool isPositiveZero(double v) {
    unsigned long long bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0;
}

// The running maximum down a column, one source at a time, and the first
// source that reached it: written without branches (the winner moves by 0 or
// 1 times the step, exact for these small whole numbers) so the compiler can
// work on several positions at once. In columnStepFrom the source's entry
// differs per position: base plus the winner of an earlier step.
void columnStep(const double* values, double* best, double* winner, int count, double entry) {
    for (int x = 0; x < count; ++x) {
        const double b = best[x];
        const double larger = values[x] > b ? values[x] : b;
        const double moved = static_cast<double>(larger != b);
        best[x] = larger;
        winner[x] = winner[x] + moved * (entry - winner[x]);
    }
}

void columnStepFrom(const double* values, const double* valueWinners, double base, double* best, double* winner,
                    int count) {
    for (int x = 0; x < count; ++x) {
        const double b = best[x];
        const double larger = values[x] > b ? values[x] : b;
        const double moved = static_cast<double>(larger != b);
        best[x] = larger;
        winner[x] = winner[x] + moved * ((base + valueWinners[x]) - winner[x]);
    }
}

void startColumn(double* best, double* winner, int count) {
    for (int x = 0; x < count; ++x) {
        best[x] = noScore;
        winner[x] = -1;
    }
}

// The first scan of filter m in image k. A footprint is a grid: line points
// (or row steps) i outer, and for each point 2J + 1 maps (or 2L + 1 column
// steps) j inner, entry e = i * variants + j. The search's first maximum in
// that order is the first point i whose best variant is largest, with that
// point's first best variant j; so the maxima over j are taken once per map
// position (stage 1) and shared by every leaf whose line passes there
// (stage 2).
void scanFilterImage(int m, int k) {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    const int K = s.numImages, R = s.rows, L = s.lineHalfLength;
    const int nx = t.scanRows[m], ny = t.scanCols[m], first = t.scanFirst[m];
    const int variants = t.footprintSize[m] / (2 * L + 1);
    const int* filter = t.footprintFilter[m];
    const int* delta = t.footprintDelta[m];
    // Entry (i, j) reads at a step that is the sum of the point's own step
    // and the variant's: the variant steps are those of point 0 (0 for the
    // oriented search, the column step for the square one).
    const int pointZero = delta[L * variants];
    // Stage 1 over the positions the points reach: the line's rows and
    // columns (oriented), the square's rows (square).
    const bool oriented = isOrientedFilter(m);
    const int* box = t.footprintBox[m];
    const int rx0 = first + (oriented ? box[0] : -L), rx1 = first + nx - 1 + (oriented ? box[1] : L);
    const int ry0 = first + (oriented ? box[2] : 0), ry1 = first + ny - 1 + (oriented ? box[3] : 0);
    for (int y = ry0; y <= ry1; ++y) {
        const int column = positionIndex(rx0, y, R);
        double* best = t.stageBest + column;
        double* winner = t.stageWinner + column;
        startColumn(best, winner, rx1 - rx0 + 1);
        for (int j = 0; j < variants; ++j) {
            const int e = L * variants + j;
            columnStep(s.scoreMaps[k + filter[e] * K] + column + delta[e], best, winner, rx1 - rx0 + 1, j);
        }
    }
    // Stage 2 along the line, per column of leaves.
    unsigned short* winners = t.winners + static_cast<size_t>(t.leafBase[m]) * K;
    double* totals = t.totals + t.leafBase[m];
    for (int yi = 0; yi < ny; ++yi) {
        const int column = positionIndex(first, first + yi, R);
        startColumn(t.columnBest, t.columnWinner, nx);
        for (int i = 0; i < 2 * L + 1; ++i) {
            const int step = delta[i * variants] - pointZero;
            columnStepFrom(t.stageBest + column + step, t.stageWinner + column + step, i * variants, t.columnBest,
                           t.columnWinner, nx);
        }
        for (int xi = 0; xi < nx; ++xi) {
            const int leaf = yi * nx + xi;
            winners[static_cast<size_t>(leaf) * K + k] = keptWinner(static_cast<int>(t.columnWinner[xi]));
            totals[leaf] = (k == 0 ? 0.0 : totals[leaf]) + cachedSaturate(t.columnBest[xi]);
        }
    }
}

// For committed filter m, the box of displacements (di, dj) at which the
// overlap test of explainAway passes, per other filter: the same test on the
// same pair windows, so no cleared entry falls outside its box.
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
        for (int dj = -w; dj <= w; ++dj) {
            for (int di = -w; di <= w; ++di) {
                const int e = (di + w) + (dj + w) * n;
                if (overlapsStrongly(SS, SC, CS, CC, e, s.overlapThreshold)) {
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
        // Only a filter with candidates is ever searched here, and then its
        // line or square fits in the map; a filter without keeps no
        // footprint, however large L is.
        long long size = 0;
        if (t.scanRows[m] > 0)
            size = isOrientedFilter(m) ? (2LL * L + 1) * (2LL * J + 1) : (2LL * L + 1) * (2LL * L + 1);
        if (size > INT_MAX)
            mexErrMsgIdAndTxt("sharedPursuit:tooLarge", "a search footprint of %lld entries, more than an int index reaches", size);
        t.footprintSize[m] = static_cast<int>(size);
        widest = std::max(widest, t.footprintSize[m]);
    }
    t.numLeaves = leaves;
    t.numIndexRows = indexRows;
    t.footprintWidth = widest;
    t.rowFilter = allocArray<int>(indexRows);
    for (int m = 0; m < M; ++m)
        for (int r = 0; r < t.scanRows[m]; ++r) t.rowFilter[t.rowBase[m] + r] = m;

    // Footprints in the order the searches read them: line point i outer,
    // orientation step j inner (oriented); row step outer, column step
    // inner (square). Scan-range candidates never reach outside the map, so
    // no point is skipped.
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
                if (t.footprintSize[m] == 0) continue;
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
            if (t.footprintSize[m] == 0) continue;
            for (int i = -L; i <= L; ++i)
                for (int j = -L; j <= L; ++j) {
                    const int e = (i + L) * (2 * L + 1) + (j + L);
                    filter[e] = m;
                    delta[e] = i + j * R;
                }
        }
    }

    // Who reads which map: a commit that clears scores of filter m2 can
    // change only the searches of these filters.
    t.readers = allocIntTable(std::max(M, 1), std::max(M, 1));
    t.readerCount = allocArray<int>(M);
    for (int m = 0; m < M; ++m)
        for (int e = 0; e < t.footprintSize[m]; ++e) {
            const int m2 = t.footprintFilter[m][e];
            const int n = t.readerCount[m2];
            if (n == 0 || t.readers[m2][n - 1] != m) t.readers[m2][t.readerCount[m2]++] = m;
        }

    t.totals = allocArray<double>(static_cast<size_t>(leaves));
    t.active = allocArray<unsigned char>(static_cast<size_t>(leaves));
    std::memset(t.active, 1, static_cast<size_t>(leaves));
    t.winners = allocArray<unsigned short>(static_cast<size_t>(K) * static_cast<size_t>(leaves));
    t.rescored = allocArray<int>(static_cast<size_t>(leaves));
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
    t.footprintMaps = allocArray<const double*>(static_cast<size_t>(K) * widest);
    t.stageBest = allocArray<double>(static_cast<size_t>(R) * s.cols);
    t.stageWinner = allocArray<double>(static_cast<size_t>(R) * s.cols);
    t.columnBest = allocArray<double>(static_cast<size_t>(std::max(R, 1)));
    t.columnWinner = allocArray<double>(static_cast<size_t>(std::max(R, 1)));
    t.leafValues = allocArray<double>(static_cast<size_t>(K));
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
    // Filter by filter, image by image, so that each total is summed in the
    // order k = 0 ... K - 1.
    for (int m = 0; m < s.numFilters; ++m)
        if (scanTables.scanRows[m] > 0)
            for (int k = 0; k < s.numImages; ++k) scanFilterImage(m, k);
}

void clearDirtyBoxes() {
    ScanTables& t = scanTables;
    for (int r = 0; r < pursuitState.numFilters; ++r) {
        int* box = t.dirtyBox + 4 * r;
        box[0] = box[2] = 1 << 30;
        box[1] = box[3] = -(1 << 30);
    }
}

const int* overlapBoxesOf(int m) {
    if (!scanTables.overlapBoxKnown[m]) findOverlapBoxes(m);
    return scanTables.overlapBox[m];
}

void noteClearedScores(int m, int x, int y) {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    overlapBoxesOf(m);
    // Each cleared box, cut to the map, widened by the reverse footprint
    // steps of every filter that reads that map.
    for (int m2 = 0; m2 < s.numFilters; ++m2) {
        const int* cleared = t.overlapBox[m] + 4 * m2;
        const int r0 = std::max(1, x + cleared[0]), r1 = std::min(s.rows, x + cleared[1]);
        const int c0 = std::max(1, y + cleared[2]), c1 = std::min(s.cols, y + cleared[3]);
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
}

void rescoreChangedCandidates() {
    const PursuitState& s = pursuitState;
    ScanTables& t = scanTables;
    const int K = s.numImages, R = s.rows, W = t.footprintWidth;
    double* values = t.leafValues;
    for (int r = 0; r < s.numFilters; ++r) {
        const int* box = t.dirtyBox + 4 * r;
        const int first = t.scanFirst[r], nx = t.scanRows[r], ny = t.scanCols[r], size = t.footprintSize[r];
        const int x0 = std::max(box[0], first), x1 = std::min(box[1], first + nx - 1);
        const int y0 = std::max(box[2], first), y1 = std::min(box[3], first + ny - 1);
        if (x0 > x1 || y0 > y1) continue;
        aimFootprint(r);
        for (int yc = y0; yc <= y1; ++yc) {
            for (int xc = x0; xc <= x1; ++xc) {
                const int leaf = t.leafBase[r] + (yc - first) * nx + (xc - first);
                if (!t.active[leaf]) continue;
                const int p = positionIndex(xc, yc, R);
                unsigned short* winners = t.winners + static_cast<size_t>(leaf) * K;
                bool searched = false;
                for (int k = 0; k < K; ++k) {
                    const double* const* maps = t.footprintMaps + static_cast<size_t>(k) * W;
                    const unsigned short e = winners[k];
                    // Unchanged unless the winner itself was cleared (or held
                    // +0 already), or every value was below 0: then a cleared
                    // entry may now be the largest.
                    if (e != noWinner) {
                        const double held = maps[e][p];
                        if (held >= 0 && !isPositiveZero(held)) {
                            values[k] = held;
                            continue;
                        }
                    }
                    winners[k] = keptWinner(searchWinner(maps, size, p, &values[k]));
                    searched = true;
                }
                if (!searched) continue;
                double total = 0.0;
                for (int k = 0; k < K; ++k) total = total + cachedSaturate(values[k]);
                t.totals[leaf] = total;
                t.rescored[t.numRescored++] = leaf;
                markRowDirty(t.rowBase[r] + (xc - first));
            }
        }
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
