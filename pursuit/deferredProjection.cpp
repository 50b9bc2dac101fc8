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

#include "pursuitOps.h"

namespace {

const int pendingBatch = 128;

// One column of a window: map -= a * coupling + b * otherCoupling, entry by
// entry. A plain loop over consecutive entries, which the compiler can run
// on several entries at once.
void subtractColumn(double* map, const double* coupling, const double* otherCoupling, int count, double a,
                    double b) {
    for (int i = 0; i < count; ++i) map[i] = map[i] - (a * coupling[i] + b * otherCoupling[i]);
}

// Subtracts the pending element n of image k from the responses of filter
// m2: explainAway's window, with the same expressions.
void applyOne(int k, int n, int m2) {
    const PursuitState& s = pursuitState;
    const ScanTables& t = scanTables;
    const int K = s.numImages, M = s.numFilters, R = s.rows;
    const int e = k * t.pendingCapacity + n;
    const int m = t.pendingFilter[e], x = t.pendingRow[e], y = t.pendingCol[e];
    const double a = t.pendingSine[e], b = t.pendingCosine[e];
    const int w = halfSizeOf(m) + halfSizeOf(m2), nw = 2 * w + 1;
    const double* SS = s.pairSinSin[m + m2 * M];
    const double* SC = s.pairSinCos[m + m2 * M];
    const double* CS = s.pairCosSin[m + m2 * M];
    const double* CC = s.pairCosCos[m + m2 * M];
    double* sinMap = s.sineResponses[k + m2 * K];
    double* cosMap = s.cosineResponses[k + m2 * K];
    const int i0 = std::max(1, x - w), i1 = std::min(R, x + w);
    if (i0 > i1) return;
    // Column by column; in each, the sine entries, then the cosine entries:
    // every entry still sees its subtractions in commit order.
    for (int j = std::max(1, y - w); j <= std::min(s.cols, y + w); ++j) {
        const int tw = (i0 - x + w) + (j - y + w) * nw;
        const int u = positionIndex(i0, j, R);
        subtractColumn(sinMap + u, SS + tw, CS + tw, i1 - i0 + 1, a, b);
        subtractColumn(cosMap + u, SC + tw, CC + tw, i1 - i0 + 1, a, b);
    }
}

}  // namespace

void buildPendingProjections() {
    ScanTables& t = scanTables;
    const size_t K = static_cast<size_t>(pursuitState.numImages);
    t.pendingCapacity = pendingBatch;
    t.pendingCount = static_cast<int*>(allocBlock(K, sizeof(int)));
    t.pendingFilter = static_cast<int*>(allocBlock(K * pendingBatch, sizeof(int)));
    t.pendingRow = static_cast<int*>(allocBlock(K * pendingBatch, sizeof(int)));
    t.pendingCol = static_cast<int*>(allocBlock(K * pendingBatch, sizeof(int)));
    t.pendingSine = static_cast<double*>(allocBlock(K * pendingBatch, sizeof(double)));
    t.pendingCosine = static_cast<double*>(allocBlock(K * pendingBatch, sizeof(double)));
    for (size_t k = 0; k < K; ++k) t.pendingCount[k] = 0;
}

void currentResponses(int k, int m, int x, int y, double* a, double* b) {
    const PursuitState& s = pursuitState;
    const ScanTables& t = scanTables;
    const int K = s.numImages, M = s.numFilters;
    const int p = positionIndex(x, y, s.rows);
    double sine = s.sineResponses[k + m * K][p], cosine = s.cosineResponses[k + m * K][p];
    for (int n = 0; n < t.pendingCount[k]; ++n) {
        const int e = k * t.pendingCapacity + n;
        const int me = t.pendingFilter[e];
        const int w = halfSizeOf(me) + halfSizeOf(m);
        const int di = x - t.pendingRow[e], dj = y - t.pendingCol[e];
        if (di < -w || di > w || dj < -w || dj > w) continue;
        const int tw = (di + w) + (dj + w) * (2 * w + 1);
        const double ae = t.pendingSine[e], be = t.pendingCosine[e];
        sine = sine - (ae * s.pairSinSin[me + m * M][tw] + be * s.pairCosSin[me + m * M][tw]);
        cosine = cosine - (ae * s.pairSinCos[me + m * M][tw] + be * s.pairCosCos[me + m * M][tw]);
    }
    *a = sine;
    *b = cosine;
}

void deferProjection(int k, int m, int x, int y, double a, double b) {
    ScanTables& t = scanTables;
    // Every commit queues one element per image, so all images fill up at
    // the same commit, in image 0 first.
    if (t.pendingCount[k] == t.pendingCapacity) applyPendingProjections();
    const int e = k * t.pendingCapacity + t.pendingCount[k]++;
    t.pendingFilter[e] = m;
    t.pendingRow[e] = x;
    t.pendingCol[e] = y;
    t.pendingSine[e] = a;
    t.pendingCosine[e] = b;
}

void applyPendingProjections() {
    ScanTables& t = scanTables;
    const int K = pursuitState.numImages;
    // Filter by filter: the windows of one filter's batch are shared by all
    // images and stay in the cache while each image's two maps are worked on.
    for (int m2 = 0; m2 < pursuitState.numFilters; ++m2)
        for (int k = 0; k < K; ++k)
            for (int n = 0; n < t.pendingCount[k]; ++n) applyOne(k, n, m2);
    for (int k = 0; k < K; ++k) t.pendingCount[k] = 0;
}
