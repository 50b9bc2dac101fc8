// The pursuit operations: candidate scoring, drawing a selected element,
// explaining it away, and the driver that runs the passes.
//
// Every procedure works on the module-level `pursuitState` and reaches the
// host only through the services of pursuitState.h, mexPrintf and mexErrMsgIdAndTxt.
// Positions are 1-based (x the row, y the column); images and filters are
// numbered from 0.
#ifndef SHAREDPURSUIT_PURSUIT_PURSUITOPS_H
#define SHAREDPURSUIT_PURSUIT_PURSUITOPS_H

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

// ---- candidate scoring --------------------------------------------------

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

// ---- sketch stamping and reconstruction ---------------------------------

// Stamps the template of filter m centred at (x, y) into map V by maximum.
void stampTemplate(double* V, int x, int y, int m);

// Adds filter m's kernels, weighted by image k's responses at (x, y), into R.
void addReconstruction(double* R, int x, int y, int m, int k);

// The same with the two weights given: R += a * sine kernel + b * cosine kernel.
void addWeightedKernels(double* R, int x, int y, int m, double a, double b);

// ---- explaining away -----------------------------------------------------

// The overlap test of explaining away at pair-window entry t: strict, and
// false for NaN, so an overlap equal to the threshold keeps its score. The
// fast driver's clearing and its bounding boxes use the same test, so they
// clear exactly the entries explainAway clears.
inline bool overlapsStrongly(const double* SS, const double* SC, const double* CS, const double* CC, int t,
                             double threshold) {
    return ((SS[t] * SS[t] + SC[t] * SC[t]) + CS[t] * CS[t]) + CC[t] * CC[t] > threshold;
}

// Removes the element (filter m at (x, y)) from image k's responses and
// zeroes the scores it overlaps by more than overlapThreshold.
void explainAway(int k, int m, int x, int y);

// The score part of explainAway alone: zeroes the scores of image k that the
// element overlaps by more than overlapThreshold. boxes (from
// overlapBoxesOf(m)) bound, per other filter, the displacements where that
// can happen; nothing outside them is visited.
void clearOverlappedScores(int k, int m, int x, int y, const int* boxes);

// ---- deferred projections -----------------------------------------------
//
// The response part of explainAway, kept pending: the subtractions are the
// same, entry by entry in commit order, but run map by map when a batch is
// full or the pursuit ends, so that each map is brought into the cache once
// per batch instead of once per element. Until then a response is read
// through currentResponses, which adds the pending subtractions to it.

// Allocates the pending batches (once per call).
void buildPendingProjections();

// Image k's sine and cosine responses of filter m at (x, y) as explainAway
// would have left them after every commit so far.
void currentResponses(int k, int m, int x, int y, double* a, double* b);

// Queues the subtraction of element (m at (x, y), coefficients a and b)
// from image k's responses. The caller makes room first: a full queue is
// run with applyPendingProjections before the commit's images are queued.
void deferProjection(int k, int m, int x, int y, double a, double b);

// Runs every pending subtraction, map by map on the pool's workers; each
// map entry gets its subtractions in commit order.
void applyPendingProjections();

// ---- commit log ----------------------------------------------------------

// Allocates the log's first entries (only when logCommits is set), before
// anything is written.
void buildCommitLog();

// Room in the log for one more commit, asked at the start of a committing
// pass before anything of it is written: grows the log with tryAllocBlock
// when it is full. False when the host has no memory for it (failedBytes
// then holds the request).
bool reserveCommitLog();

// Appends a committed element to the log (only when logCommits is set).
void logCommit(int filter, int row, int col, double average);

// Records where the last logged element was matched in image k.
void logMatch(int k, const LocalMatch& match);

// ---- cached scores ---------------------------------------------------------
//
// The driver keeps every candidate's total from pass to pass and searches
// again only the candidates whose searches a commit can have changed. The
// tables live in pursuitState (candidates, footprints, bestIndex, clearing,
// pending, scratch); scanTables.cpp builds them, firstScan.cpp runs the first
// full scan, rescoring.cpp the searches after each commit.

const unsigned short noWinner = 0xFFFF;

// Numbers the leaves, builds the footprints and allocates every work table
// of the driver, the scratch of up to numWorkers threads included (no more
// than the first scan has units; scratch.numWorkers tells). Raises
// sharedPursuit:outOfMemory before anything is written.
void buildScanTables(int numWorkers);

// saturate(r), looked up in worker w's memo by the bits of r before it is
// computed.
double cachedSaturate(double r, int worker);

// The first full scan: every leaf's total, on the pool's workers. Leaves
// whose average a rigorous bound puts below stopThreshold are pruned without
// their exact total; the others get it exactly as a scan adds it. Returns
// false when interrupted (the totals are then incomplete).
bool scoreAllCandidates();

// Where the last run's time went, in seconds (for the benchmark): the first
// full scan, the commits (stamps, reconstruction, score clearing), the
// rescoring after them, and the deferred projections.
struct RunTimes {
    double setup;  // the work tables and the threads
    double firstScan;
    double commits;
    double rescoring;
    double projections;
    double whole;  // runPursuit from its start until every thread has joined
};
extern RunTimes lastRunTimes;

// Forgets the candidate boxes of the last commit.
void clearDirtyBoxes();

// For committed filter m: per other filter m2, the box of window
// displacements where the overlap test clears a score (4 ints per m2: di
// min, di max, dj min, dj max; min > max when none). Found on first use.
const int* overlapBoxesOf(int m);

// After the scores that element (m at (x, y)) overlaps were cleared in one
// image: widens the candidate boxes by the candidates whose footprint can
// meet one of them (the boxes cover every image).
void noteClearedScores(int m, int x, int y);

// Searches again, image by image, the active leaves in the candidate boxes
// whose winners were cleared (or are not known yet), and sums the totals of
// those that changed, on the pool's workers. Returns false when interrupted
// (the cache is then stale and the run must end).
bool rescoreChangedCandidates();

// The pruning of a pass, after its selection: every leaf rescored since the
// last pass (every active leaf in the first pass) whose average is below
// stopThreshold leaves the scan for the rest of the call.
void pruneRescored();

// After the first pass's pruning, before its commit writes anything: a
// winner slot for every leaf still active, and the winner table. False when
// the host has no memory for it (failedBytes then holds the request).
bool buildWinnerTable();

// The filter, x and y of a leaf.
void leafPosition(int leaf, int* m, int* x, int* y);

// ---- best-candidate index -----------------------------------------------

// Allocates the index; every row starts dirty.
void buildBestIndex();

// Marks an index row, or the row holding a leaf, for recomputation.
void markRowDirty(int row);
void markLeafRowDirty(int leaf);

// Recomputes the dirty rows and their paths in the tree.
void refreshBestIndex();

// The active leaf with the largest total above noScore, first in scan order
// on ties; -1 when there is none.
int bestLeaf();

// ---- driver --------------------------------------------------------------

// Runs the pursuit on pursuitState: passes of selection, pruning and
// committing, one progress line per pass. Totals are kept between passes
// and only the candidates a commit can have changed are searched again.
void runPursuit();

#endif
