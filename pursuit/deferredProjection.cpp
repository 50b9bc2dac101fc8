// Deferred projections: the subtraction of committed elements from the sine
// and cosine responses, run in batches map by map.
//
// explainAway subtracts an element from the responses of every filter in a
// window around it, which for one commit touches a small window in each of
// 2 * K * M maps: little work per map, and nearly all of it waiting for
// memory. The scores do not depend on the responses, so the subtractions
// can wait: each map entry still receives the same subtractions in the same
// order, just later, and all the windows of a batch are applied to one map
// while it is in the cache. The only responses read during the pursuit are
// the coefficients at each matched position; currentResponses computes them
// from the stored value and the pending subtractions in commit order, which
// is what the map would hold.
#include <algorithm>

#include "candidateScoring.h"
#include "deferredProjection.h"
#include "explainingAway.h"
#include "../workers/workerPool.h"

namespace {

const int pendingBatch = 128;

// One column of a window: map -= a * coupling + b * otherCoupling, entry by
// entry. A plain loop over consecutive entries, which the compiler can run
// on several entries at once.
SP_WIDE_VECTORS void subtractColumn(double* map, const double* coupling, const double* otherCoupling, int count, double a,
                    double b) {
    for (int i = 0; i < count; ++i) map[i] = map[i] - (a * coupling[i] + b * otherCoupling[i]);
}

// Subtracts the pending element n of image k from the responses of filter
// m2: explainAway's window, with the same expressions.
void applyOne(int k, int n, int m2) {
    const PursuitState& s = pursuitState;
    const PendingProjections& t = pursuitState.pending;
    const int K = s.numImages, R = s.rows;
    const int e = k * t.capacity + n;
    const int m = t.filter[e], x = t.row[e], y = t.col[e];
    const double a = t.sine[e], b = t.cosine[e];
    const PairWindows pw = pairWindowsOf(m, m2);
    const int w = pw.halfSize;
    double* sinMap = s.sineResponses[k + m2 * K];
    double* cosMap = s.cosineResponses[k + m2 * K];
    const int i0 = std::max(1, x - w), i1 = std::min(R, x + w);
    if (i0 > i1) return;
    // Column by column; in each, the sine entries, then the cosine entries:
    // every entry still sees its subtractions in commit order.
    for (int j = std::max(1, y - w); j <= std::min(s.cols, y + w); ++j) {
        const int tw = pw.entry(i0 - x, j - y);
        const int u = positionIndex(i0, j, R);
        subtractColumn(sinMap + u, pw.SS + tw, pw.CS + tw, i1 - i0 + 1, a, b);
        subtractColumn(cosMap + u, pw.SC + tw, pw.CC + tw, i1 - i0 + 1, a, b);
    }
}

// Unit m2: every pending element of every image on filter m2's two maps per
// image. The units write disjoint maps, and within one each entry gets its
// subtractions in commit order. The windows of one filter's batch are shared
// by all images and stay in the cache while each image's maps are worked on.
void applyFilter(int m2, int, void*) {
    const PendingProjections& t = pursuitState.pending;
    for (int k = 0; k < pursuitState.numImages; ++k)
        for (int n = 0; n < t.count[k]; ++n) applyOne(k, n, m2);
}

}  // namespace

void buildPendingProjections() {
    PendingProjections& t = pursuitState.pending;
    const size_t K = static_cast<size_t>(pursuitState.numImages);
    t.capacity = pendingBatch;
    t.count = static_cast<int*>(allocBlock(K, sizeof(int)));
    t.filter = static_cast<int*>(allocBlock(K * pendingBatch, sizeof(int)));
    t.row = static_cast<int*>(allocBlock(K * pendingBatch, sizeof(int)));
    t.col = static_cast<int*>(allocBlock(K * pendingBatch, sizeof(int)));
    t.sine = static_cast<double*>(allocBlock(K * pendingBatch, sizeof(double)));
    t.cosine = static_cast<double*>(allocBlock(K * pendingBatch, sizeof(double)));
    for (size_t k = 0; k < K; ++k) t.count[k] = 0;
}

void currentResponses(int k, int m, int x, int y, double* a, double* b) {
    const PursuitState& s = pursuitState;
    const PendingProjections& t = pursuitState.pending;
    const int K = s.numImages;
    const int p = positionIndex(x, y, s.rows);
    double sine = s.sineResponses[k + m * K][p], cosine = s.cosineResponses[k + m * K][p];
    for (int n = 0; n < t.count[k]; ++n) {
        const int e = k * t.capacity + n;
        const PairWindows pw = pairWindowsOf(t.filter[e], m);
        const int di = x - t.row[e], dj = y - t.col[e];
        if (!pw.covers(di, dj)) continue;
        const int tw = pw.entry(di, dj);
        const double ae = t.sine[e], be = t.cosine[e];
        sine = sine - (ae * pw.SS[tw] + be * pw.CS[tw]);
        cosine = cosine - (ae * pw.SC[tw] + be * pw.CC[tw]);
    }
    *a = sine;
    *b = cosine;
}

void deferProjection(int k, int m, int x, int y, double a, double b) {
    PendingProjections& t = pursuitState.pending;
    // The driver runs full queues before a commit hands out its images
    // (every image's queue fills at the same commit), so there is room here.
    const int e = k * t.capacity + t.count[k]++;
    t.filter[e] = m;
    t.row[e] = x;
    t.col[e] = y;
    t.sine[e] = a;
    t.cosine[e] = b;
}

void applyPendingProjections() {
    PendingProjections& t = pursuitState.pending;
    // Not interruptible: once started, every queued subtraction is applied.
    runUnits(pursuitState.numFilters, applyFilter, nullptr, pursuitState.scratch.numWorkers, nullptr);
    for (int k = 0; k < pursuitState.numImages; ++k) t.count[k] = 0;
}
