// Explaining away: the pair windows of two filters, the overlap test, and the
// clearing of the scores a committed element overlaps. The subtraction from
// the responses is deferred (deferredProjection.h).
#ifndef SHAREDPURSUIT_PURSUIT_EXPLAININGAWAY_H
#define SHAREDPURSUIT_PURSUIT_EXPLAININGAWAY_H

#include "../host/pursuitState.h"

// The four pair windows of filters m (committed) and m2 (explained away),
// of half size h(m) + h(m2): entry (di, dj) at entry(di, dj).
struct PairWindows {
    const double* SS;
    const double* SC;
    const double* CS;
    const double* CC;
    int halfSize;
    int entry(int di, int dj) const { return (di + halfSize) + (dj + halfSize) * (2 * halfSize + 1); }
    bool covers(int di, int dj) const {
        return di >= -halfSize && di <= halfSize && dj >= -halfSize && dj <= halfSize;
    }
};

inline PairWindows pairWindowsOf(int m, int m2) {
    const PursuitState& s = pursuitState;
    const int e = m + m2 * s.numFilters;
    return {s.pairSinSin[e], s.pairSinCos[e], s.pairCosSin[e], s.pairCosCos[e], halfSizeOf(m) + halfSizeOf(m2)};
}


// The overlap test of explaining away at pair-window entry t: strict, and
// false for NaN, so an overlap equal to the threshold keeps its score. The
// fast driver's clearing and its bounding boxes use the same test, so they
// clear exactly the entries a plain explaining away clears.
inline bool overlapsStrongly(const double* SS, const double* SC, const double* CS, const double* CC, int t,
                             double threshold) {
    return ((SS[t] * SS[t] + SC[t] * SC[t]) + CS[t] * CS[t]) + CC[t] * CC[t] > threshold;
}

// The score part of explaining away: zeroes the scores of image k that the
// element overlaps by more than overlapThreshold. boxes (from
// overlapBoxesOf(m)) bound, per other filter, the displacements where that
// can happen; nothing outside them is visited.
void clearOverlappedScores(int k, int m, int x, int y, const int* boxes);

#endif
