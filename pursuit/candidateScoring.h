// Candidate scoring: the line steps of the oriented searches, the score
// transform, and the two local searches that score a filter at a position in
// one image.
//
// Positions are 1-based (x the row, y the column); images and filters are
// numbered from 0. Every procedure reads the sizes and tables it needs from
// the module-level pursuitState.
#ifndef SHAREDPURSUIT_PURSUIT_CANDIDATESCORING_H
#define SHAREDPURSUIT_PURSUIT_CANDIDATESCORING_H

#include "../host/pursuitState.h"

// The winner of one local search.
struct LocalMatch {
    int shift;             // point i on the line (oriented) or row step (square), -L ... L
    int row;               // matched row x'
    int col;               // matched column y'
    int filter;            // matched filter m'
    int orientationShift;  // orientation step j (oriented) or column step (square)
};

// Wide-vector copies of a hot loop, chosen at load time where the processor
// has them (GCC on x86-64 Linux): the same operations in the same order on
// each element, without fused multiply-add, so every result has the same
// bits as the plain loop's.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define SP_WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SP_WIDE_VECTORS
#endif

// The score below every real one: where each search and each pass starts.
const double noScore = -1e10;


// n rows of w ints from the host allocator.
IntTable allocIntTable(int n, int w);

// Fills rowOffsets, colOffsets and lineReach: the rounded steps of the points
// i = -lineReach ... lineReach on the line of each orientation, for the
// orientations that oriented filters use. A point beyond lineReach of a
// position inside the map lies outside it, so the table is no longer than
// the map allows, whatever L is.
void buildLineOffsets();

// min(L, the farthest line step that can stay inside a rows x cols map).
int lineReachOf(int L, int rows, int cols);

// The number of filters that use the oriented search.
int orientedFilterCount();

// Orientation w of a group of N, wrapped once into 0 ... N - 1: the
// orientation steps -J ... J with J <= N never leave the group by more.
inline int wrapOrientation(int w, int N) { return w < 0 ? w + N : (w >= N ? w - N : w); }


// T * tanh(r / T), evaluated as T * (2 / (exp(-2r / T) + 1) - 1).
double saturate(double r);

// Score of oriented filter m at (x, y) in image k: the best score map value
// along the filter's line, over orientation steps -J ... J of its scale slot.
// (x, y) lies inside the map.
double localMaxOriented(int k, int m, int x, int y, LocalMatch* out);

// Score of square filter m at (x, y) in image k: the best value of its own
// score map over the (2L + 1) x (2L + 1) square around the position.
double localMaxSquare(int k, int m, int x, int y, LocalMatch* out);

// The search that scores filter m: square for the trailing square filters.
inline double searchCandidate(int k, int m, int x, int y, LocalMatch* out) {
    const PursuitState& s = pursuitState;
    return m < s.numFilters - s.numSquareFilters ? localMaxOriented(k, m, x, y, out)
                                                 : localMaxSquare(k, m, x, y, out);
}

#endif
