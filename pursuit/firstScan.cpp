// The first full scan: every candidate's total over all images, split into
// units (one filter, a run of leaf columns) that the workers take in turn.
//
// A unit takes, image by image, the largest score-map value of every leaf's
// search with two separable stages (see scanUnit) and keeps these values
// only: which footprint entry won matters only for candidates that survive
// the first pruning, and the rescoring finds those winners on first use.
//
// Pruning needs only to know whether total / K < stopThreshold. saturate is
// increasing and bounded by |T|, so an upper bound of each image's score from
// a small table, summed in the same order, bounds the total from above
// (rounding to nearest is monotone, so the floating-point sums keep the
// order). A leaf whose bound already lies below the threshold is pruned
// without exp; every other leaf gets its exact total, summed over k = 0 ...
// K - 1 as a scan adds it. A leaf pruned by its bound cannot be the first
// pass's best as long as some exact total reaches the threshold; when none
// does, the scan is run again with exact totals everywhere.
#include <algorithm>
#include <cmath>

#include "scanInternals.h"
#include "../workers/workerPool.h"

using scan::unitColumnCount;

namespace {

// The bound table: cells of saturate's argument over [-20|T|, 20|T|] (beyond
// it tanh is 1 to double precision).
const int boundCells = 4096;

struct ScoreBound {
    bool usable;
    double size;     // |T|
    double margin;   // larger than the rounding of saturate
    double low;      // left end of cell 0
    double perCell;  // cells per unit of the argument
    // bound[j]: saturate at the left end of cell j, plus a margin larger than
    // the rounding of saturate; bound[boundCells + 1] = |T| plus the margin.
    double bound[boundCells + 2];
};

ScoreBound scoreBound;

void buildScoreBound() {
    ScoreBound& b = scoreBound;
    const double T = pursuitState.saturation, size = std::fabs(T);
    // A NaN, infinite, tiny or huge saturation, or a threshold that prunes
    // nothing: every total is computed exactly.
    const double thr = pursuitState.stopThreshold;
    b.usable = std::isfinite(T) && size > 1e-150 && size < 1e150 && thr > -1e300;
    if (!b.usable) return;
    const double span = 20.0 * size, step = 2.0 * span / boundCells;
    b.low = -span;
    b.perCell = boundCells / (2.0 * span);
    const double margin = 1e-12 * size;
    b.size = size;
    b.margin = margin;
    for (int j = 0; j <= boundCells; ++j) b.bound[j] = saturate(b.low + j * step) + margin;
    b.bound[boundCells + 1] = size + margin;
    // saturate is increasing: a computed table that is not (a broken exp)
    // cannot serve as a bound.
    for (int j = 0; j <= boundCells; ++j)
        if (!(b.bound[j] <= b.bound[j + 1])) b.usable = false;
}

// An upper bound of saturate(r) for r >= noScore: r lies before the left
// end of cell floor(u) + 1 (u the cell coordinate), and one more cell
// covers the rounding of u.
inline double boundOf(double r) {
    const ScoreBound& b = scoreBound;
    double u = (r - b.low) * b.perCell;
    u = u < -1.0 ? -1.0 : u;
    u = u > boundCells - 1.0 ? boundCells - 1.0 : u;
    return b.bound[static_cast<int>(u) + 2];
}

// A coarser bound that needs no table: T tanh(r / T) <= min(r, |T|) for
// r >= 0 and < 0 for r < 0. The sums over the images of this bound, plus
// the margin per image, run on whole columns at once.
SP_WIDE_VECTORS void addCoarseBounds(double* totals, const double* values, int count, double size, double margin,
                                     bool first) {
    for (int n = 0; n < count; ++n) {
        const double r = values[n] > 0.0 ? values[n] : 0.0;
        const double bound = (r < size ? r : size) + margin;
        totals[n] = (first ? 0.0 : totals[n]) + bound;
    }
}

struct ScanJob {
    bool bounded;  // prune by the bound where it decides
};

// The running maximum of a column of positions over one more source,
// `v > b`, so NaN never wins and every value starts below noScore.
SP_WIDE_VECTORS void maxInto(double* best, const double* values, int count) {
    for (int x = 0; x < count; ++x) best[x] = values[x] > best[x] ? values[x] : best[x];
}

inline void fillNoScore(double* best, int count) {
    for (int x = 0; x < count; ++x) best[x] = noScore;
}

// Unit u: filter m, leaf columns yi0 ... yi1 - 1. A footprint is a grid:
// line points (or row steps) i outer, and for each point 2J + 1 maps (or
// 2L + 1 column steps) j inner, entry e = i * variants + j, entry (i, j) at
// the sum of point i's step and variant j's step at point 0. So the maxima
// over j are taken once per map position (stage 1) and shared by every leaf
// whose line passes there (stage 2).
void scanUnit(int unit, int worker, void* context) {
    const bool bounded = static_cast<ScanJob*>(context)->bounded;
    const PursuitState& s = pursuitState;
    CandidateTable& c = pursuitState.candidates;
    const FootprintTable& f = pursuitState.footprints;
    WorkerScratch& w = pursuitState.scratch;
    const int K = s.numImages, R = s.rows, L = s.lineHalfLength;
    const int m = w.unitFilter[unit], yi0 = w.unitColumn[unit];
    const int nx = c.scanRows[m], ny = c.scanCols[m], first = c.scanFirst[m];
    const int yi1 = std::min(ny, yi0 + unitColumnCount), width = yi1 - yi0, count = nx * width;
    const int variants = f.size[m] / (2 * L + 1);
    const int* filter = f.filter[m];
    const int* delta = f.delta[m];
    const int pointZero = delta[L * variants];
    const bool oriented = scan::isOrientedFilter(m);
    const int* box = f.box[m];
    // Stage 1 covers the positions the points reach: the line's rows and
    // columns (oriented), the square's rows (square).
    const int rx0 = first + (oriented ? box[0] : -L), rx1 = first + nx - 1 + (oriented ? box[1] : L);
    const int ry0 = first + yi0 + (oriented ? box[2] : 0), ry1 = first + yi1 - 1 + (oriented ? box[3] : 0);
    const int stageRows = rx1 - rx0 + 1;
    double* stage = w.stage[worker];
    double* values = w.unitValues[worker];
    double* totals = c.totals + c.leafBase[m] + static_cast<size_t>(yi0) * nx;

    for (int k = 0; k < K; ++k) {
        for (int y = ry0; y <= ry1; ++y) {
            const int at = positionIndex(rx0, y, R);
            double* best = stage + at;
            fillNoScore(best, stageRows);
            for (int j = 0; j < variants; ++j) {
                const int e = L * variants + j;
                maxInto(best, s.scoreMaps[k + filter[e] * K] + at + delta[e], stageRows);
            }
        }
        double* kept = values + static_cast<size_t>(k) * count;
        for (int yi = yi0; yi < yi1; ++yi) {
            const int at = positionIndex(first, first + yi, R);
            double* out = kept + (yi - yi0) * nx;
            fillNoScore(out, nx);
            for (int i = 0; i < 2 * L + 1; ++i) maxInto(out, stage + at + (delta[i * variants] - pointZero), nx);
        }
        if (bounded) addCoarseBounds(totals, kept, count, scoreBound.size, scoreBound.margin, k == 0);
    }

    // Where the coarse bound does not prune, the bound of the table; exact
    // totals where neither does.
    int kept = 0, prunedByBound = 0;
    unsigned char* active = c.active + c.leafBase[m] + static_cast<size_t>(yi0) * nx;
    for (int n = 0; n < count; ++n) {
        if (bounded && totals[n] / K < s.stopThreshold) {
            active[n] = 0;
            ++prunedByBound;
            continue;
        }
        if (bounded) {
            double bound = 0.0;
            for (int k = 0; k < K; ++k) bound = bound + boundOf(values[static_cast<size_t>(k) * count + n]);
            if (bound / K < s.stopThreshold) {
                active[n] = 0;
                ++prunedByBound;
                continue;
            }
        }
        active[n] = 1;
        double total = 0.0;
        for (int k = 0; k < K; ++k) total = total + cachedSaturate(values[static_cast<size_t>(k) * count + n], worker);
        totals[n] = total;
        kept += total / K >= s.stopThreshold;
    }
    w.unitKept[unit] = kept;
    w.unitBounded[unit] = prunedByBound;
}

}  // namespace

bool scoreAllCandidates() {
    WorkerScratch& w = pursuitState.scratch;
    buildScoreBound();
    ScanJob job = {scoreBound.usable};
    bool complete = runUnits(w.numUnits, scanUnit, &job, w.numWorkers, interruptPending);
    if (complete && job.bounded) {
        long long kept = 0, bounded = 0;
        for (int u = 0; u < w.numUnits; ++u) {
            kept += w.unitKept[u];
            bounded += w.unitBounded[u];
        }
        // No exact total reaches the threshold: the best of the first pass
        // may be a leaf pruned by its bound, so every total is made exact.
        if (kept == 0 && bounded > 0) {
            job.bounded = false;
            complete = runUnits(w.numUnits, scanUnit, &job, w.numWorkers, interruptPending);
        }
    }
    return complete;
}
