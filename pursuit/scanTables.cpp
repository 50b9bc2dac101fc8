// The fast driver's work tables: leaf numbering and scan ranges, the search
// footprints, who reads which map, the first scan's units, and the scratch
// of every worker. Everything is allocated here, once per call, before the
// pursuit writes anything.
#include <algorithm>
#include <climits>
#include <cstring>

#include "scanInternals.h"

using scan::allocArray;
using scan::isOrientedFilter;
using scan::unitColumnCount;

namespace {

const int saturateMemoBits = 12;

void numberLeaves() {
    const PursuitState& s = pursuitState;
    CandidateTable& c = pursuitState.candidates;
    FootprintTable& f = pursuitState.footprints;
    const int M = s.numFilters, L = s.lineHalfLength, J = s.orientationJitter;
    c.scanFirst = allocArray<int>(M);
    c.scanRows = allocArray<int>(M);
    c.scanCols = allocArray<int>(M);
    c.leafBase = allocArray<int>(M);
    c.rowBase = allocArray<int>(M);
    f.size = allocArray<int>(M);
    int leaves = 0, indexRows = 0, widest = 1;
    for (int m = 0; m < M; ++m) {
        const long long h = halfSizeOf(m);
        // In long long: 2 (h + L) may pass the int range when L is huge.
        const long long nx = std::max(0LL, s.rows - 2 * h - 2LL * L), ny = std::max(0LL, s.cols - 2 * h - 2LL * L);
        c.scanFirst[m] = static_cast<int>(h + L + 1);
        c.scanRows[m] = ny > 0 ? static_cast<int>(nx) : 0;
        c.scanCols[m] = nx > 0 ? static_cast<int>(ny) : 0;
        c.leafBase[m] = leaves;
        c.rowBase[m] = indexRows;
        leaves += c.scanRows[m] * c.scanCols[m];
        indexRows += c.scanRows[m];
        // Only a filter with candidates is ever searched here, and then its
        // line or square fits in the map; a filter without keeps no
        // footprint, however large L is.
        long long size = 0;
        if (c.scanRows[m] > 0)
            size = isOrientedFilter(m) ? (2LL * L + 1) * (2LL * J + 1) : (2LL * L + 1) * (2LL * L + 1);
        if (size > INT_MAX)
            mexErrMsgIdAndTxt("sharedPursuit:tooLarge", "a search footprint of %lld entries, more than an int index reaches",
                              size);
        f.size[m] = static_cast<int>(size);
        widest = std::max(widest, f.size[m]);
    }
    c.numLeaves = leaves;
    c.numIndexRows = indexRows;
    f.width = widest;
    c.rowFilter = allocArray<int>(indexRows);
    for (int m = 0; m < M; ++m)
        for (int r = 0; r < c.scanRows[m]; ++r) c.rowFilter[c.rowBase[m] + r] = m;
}

// Footprints in the order the searches read them: line point i outer,
// orientation step j inner (oriented); row step outer, column step inner
// (square). Scan-range candidates never reach outside the map, so no point
// is skipped; a filter without candidates keeps an empty footprint.
void buildFootprints() {
    const PursuitState& s = pursuitState;
    const CandidateTable& c = pursuitState.candidates;
    FootprintTable& f = pursuitState.footprints;
    const int M = s.numFilters, N = s.numOrientations, L = s.lineHalfLength, J = s.orientationJitter, R = s.rows;
    f.filter = allocIntTable(M, f.width);
    f.delta = allocIntTable(M, f.width);
    f.box = allocIntTable(M, 4);
    for (int m = 0; m < M; ++m) {
        int* filter = f.filter[m];
        int* delta = f.delta[m];
        int* box = f.box[m];
        box[0] = box[2] = 0;
        box[1] = box[3] = 0;
        if (c.scanRows[m] == 0) continue;
        if (isOrientedFilter(m)) {
            const int q = m / N, o = m - q * N, reach = s.lineReach;
            box[0] = box[2] = L + 1;
            box[1] = box[3] = -L - 1;
            for (int i = -L; i <= L; ++i) {
                const int dx = s.rowOffsets[o][i + reach], dy = s.colOffsets[o][i + reach];
                box[0] = std::min(box[0], dx);
                box[1] = std::max(box[1], dx);
                box[2] = std::min(box[2], dy);
                box[3] = std::max(box[3], dy);
                for (int j = -J; j <= J; ++j) {
                    const int e = (i + L) * (2 * J + 1) + (j + J);
                    filter[e] = q * N + wrapOrientation(o + j, N);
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

    // Who reads which map: a commit that clears scores of filter m2 can
    // change only the searches of these filters.
    f.readers = allocIntTable(M, M);
    f.readerCount = allocArray<int>(M);
    for (int m = 0; m < M; ++m)
        for (int e = 0; e < f.size[m]; ++e) {
            const int m2 = f.filter[m][e];
            const int n = f.readerCount[m2];
            if (n == 0 || f.readers[m2][n - 1] != m) f.readers[m2][f.readerCount[m2]++] = m;
        }
}

// The first scan's units: per filter, runs of unitColumnCount leaf columns,
// in the order column run, then filter, so that the units running at one
// time read neighbouring maps of the same columns.
void buildScanUnits() {
    const PursuitState& s = pursuitState;
    const CandidateTable& c = pursuitState.candidates;
    WorkerScratch& w = pursuitState.scratch;
    const int M = s.numFilters;
    int runs = 0, units = 0;
    for (int m = 0; m < M; ++m) {
        const int n = (c.scanCols[m] + unitColumnCount - 1) / unitColumnCount;
        runs = std::max(runs, n);
        units += n;
    }
    w.numUnits = units;
    w.unitFilter = allocArray<int>(static_cast<size_t>(units));
    w.unitColumn = allocArray<int>(static_cast<size_t>(units));
    w.unitKept = allocArray<int>(static_cast<size_t>(units));
    w.unitBounded = allocArray<int>(static_cast<size_t>(units));
    int u = 0;
    for (int run = 0; run < runs; ++run)
        for (int m = 0; m < M; ++m)
            if (run * unitColumnCount < c.scanCols[m]) {
                w.unitFilter[u] = m;
                w.unitColumn[u] = run * unitColumnCount;
                ++u;
            }
}

void buildWorkerScratch(int numWorkers) {
    const PursuitState& s = pursuitState;
    WorkerScratch& w = pursuitState.scratch;
    const size_t K = static_cast<size_t>(s.numImages), R = static_cast<size_t>(std::max(s.rows, 1));
    const size_t mapSize = static_cast<size_t>(s.rows) * static_cast<size_t>(s.cols);
    const size_t width = static_cast<size_t>(pursuitState.footprints.width);
    const size_t memoSize = size_t(1) << saturateMemoBits;
    w.numWorkers = numWorkers;
    const size_t n = static_cast<size_t>(numWorkers);
    w.stage = allocArray<double*>(n);
    w.unitValues = allocArray<double*>(n);
    w.footprintMaps = allocArray<const double**>(n);
    w.leafValues = allocArray<double*>(n);
    w.memoKeys = allocArray<unsigned long long*>(n);
    w.memoValues = allocArray<double*>(n);
    const double zero = 0.0, zeroScore = saturate(zero);
    for (size_t t = 0; t < n; ++t) {
        w.stage[t] = allocArray<double>(mapSize);
        w.unitValues[t] = allocArray<double>(K * R * unitColumnCount);
        w.footprintMaps[t] = allocArray<const double*>(K * width);
        w.leafValues[t] = allocArray<double>(K);
        w.memoKeys[t] = allocArray<unsigned long long>(memoSize);
        w.memoValues[t] = allocArray<double>(memoSize);
        // Every slot starts as the entry for +0, whose key is all zero bits.
        for (size_t i = 0; i < memoSize; ++i) w.memoValues[t][i] = zeroScore;
    }
    w.aimedFilter = allocArray<int>(n);
    for (size_t t = 0; t < n; ++t) w.aimedFilter[t] = -1;
    // A rescoring unit per run of columns of a filter's scan range, at most.
    size_t units = 0;
    for (int m = 0; m < s.numFilters; ++m)
        units += (static_cast<size_t>(pursuitState.candidates.scanCols[m]) + scan::rescoreColumnCount - 1) /
                 scan::rescoreColumnCount;
    w.rescoreFilters = allocArray<int>(units);
    w.rescoreColumn = allocArray<int>(units);
    w.numRescoreUnits = 0;
    w.matchFilter = allocArray<int>(K);
    w.matchRow = allocArray<int>(K);
    w.matchCol = allocArray<int>(K);
}

}  // namespace

void buildScanTables(int numWorkers) {
    const PursuitState& s = pursuitState;
    CandidateTable& c = pursuitState.candidates;
    ClearingTable& cl = pursuitState.clearing;
    const int M = s.numFilters;

    numberLeaves();
    buildFootprints();
    const size_t leaves = static_cast<size_t>(c.numLeaves);
    c.totals = allocArray<double>(leaves);
    c.active = allocArray<unsigned char>(leaves);
    std::memset(c.active, 1, leaves);
    c.winnersKnown = allocArray<unsigned char>(leaves);
    c.winnerSlot = allocArray<int>(leaves);
    c.winners = nullptr;
    c.changed = allocArray<unsigned char>(leaves);
    c.rescored = allocArray<int>(leaves);
    c.numRescored = 0;
    c.allRescored = 1;

    cl.overlapBox = allocIntTable(M, 4 * M);
    cl.overlapBoxKnown = allocArray<unsigned char>(M);
    cl.dirtyBox = allocArray<int>(4 * static_cast<size_t>(M));

    buildScanUnits();
    // More workers than first-scan units would find nothing to do.
    buildWorkerScratch(std::max(1, std::min(numWorkers, pursuitState.scratch.numUnits)));
}

double cachedSaturate(double r, int worker) {
    const WorkerScratch& w = pursuitState.scratch;
    unsigned long long bits;
    std::memcpy(&bits, &r, sizeof bits);
    const size_t slot = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - saturateMemoBits));
    if (w.memoKeys[worker][slot] == bits) return w.memoValues[worker][slot];
    const double value = saturate(r);
    w.memoKeys[worker][slot] = bits;
    w.memoValues[worker][slot] = value;
    return value;
}

void leafPosition(int leaf, int* m, int* x, int* y) {
    const CandidateTable& c = pursuitState.candidates;
    // The last filter whose first leaf is not beyond this one: filters with
    // empty ranges share their successor's first leaf and are passed over.
    int lo = 0, hi = pursuitState.numFilters - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (c.leafBase[mid] <= leaf) lo = mid;
        else hi = mid - 1;
    }
    const int offset = leaf - c.leafBase[lo], nx = c.scanRows[lo];
    *m = lo;
    *x = c.scanFirst[lo] + offset % nx;
    *y = c.scanFirst[lo] + offset / nx;
}
