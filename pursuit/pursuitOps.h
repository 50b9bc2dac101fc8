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

// The score below every real one: where each search and each pass starts.
const double noScore = -1e10;

// ---- candidate scoring --------------------------------------------------

// n rows of w ints from the host allocator.
IntTable allocIntTable(int n, int w);

// Fills rowOffsets and colOffsets: the rounded steps of the 2L + 1 points on
// the line of each orientation.
void buildLineOffsets();

// T * tanh(r / T), evaluated as T * (2 / (exp(-2r / T) + 1) - 1).
double saturate(double r);

// Score of oriented filter m at (x, y) in image k: the best score map value
// along the filter's line, over orientation steps -J ... J of its scale slot.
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
// from image k's responses.
void deferProjection(int k, int m, int x, int y, double a, double b);

// Runs every pending subtraction, image by image and map by map.
void applyPendingProjections();

// ---- commit log ----------------------------------------------------------

// Appends a committed element to the log (only when logCommits is set).
void logCommit(int filter, int row, int col, double average);

// Records where the last logged element was matched in image k.
void logMatch(int k, const LocalMatch& match);

// ---- cached scores ---------------------------------------------------------
//
// The driver keeps every candidate's total from pass to pass and searches
// again only the candidates whose searches a commit can have changed. A
// candidate is a leaf: leaves are numbered filter by filter, and within a
// filter column by column (y outer, x inner, as the maps lie in memory). A
// row of the best-candidate index is one filter at one x, all its y.

// The driver's work tables, allocated once per call from the host.
struct ScanTables {
    // Scan range and leaf numbering per filter: x runs from scanFirst[m]
    // over scanRows[m] rows, y from scanFirst[m] over scanCols[m] columns.
    int* scanFirst;     // c + L + 1
    int* scanRows;      // number of x in the range (0 when the range is empty)
    int* scanCols;      // number of y in the range
    int* leafBase;      // first leaf of filter m
    int* rowBase;       // first index row of filter m
    int* rowFilter;     // filter of each index row
    int numLeaves;
    int numIndexRows;

    // The search footprint of each filter, in the search's own order:
    // entry e reads map footprintFilter[m][e] at position + footprintDelta[m][e].
    int* footprintSize;
    int footprintWidth;     // the largest footprint
    IntTable footprintFilter;
    IntTable footprintDelta;
    IntTable footprintBox;  // per filter: min row step, max row step, min col step, max col step
    IntTable readers;       // readers[m2]: filters whose footprint reads map m2
    int* readerCount;

    // Per leaf: the current total, whether it is still active, and per image
    // the footprint entry that holds the search's maximum, at
    // winners[leaf * K + k]; noWinner when no value is above noScore (or
    // the footprint is too wide to number, so the search always runs again).
    double* totals;
    unsigned char* active;
    unsigned short* winners;

    // Leaves rescored since the last selection: they compete in the next
    // pass and are pruned there if they fell below the threshold.
    int* rescored;
    int numRescored;
    int allRescored;  // before the first pass every leaf counts as rescored

    // Best-candidate index: the first maximum of each row, and a tournament
    // tree over the rows that keeps the first maximum in scan order.
    int* rowBest;
    int* dirtyRows;
    int numDirtyRows;
    unsigned char* rowDirty;
    int* tree;        // 2 * treeWidth nodes, node 1 the root; each a leaf or -1
    int treeWidth;    // power of two >= numIndexRows

    // Per committed filter m (found on first use): for each other filter m2
    // the box of window displacements whose overlap test clears a score.
    IntTable overlapBox;  // overlapBox[m][4 * m2 + 0 ... 3]: di min, di max, dj min, dj max (min > max: none)
    unsigned char* overlapBoxKnown;
    int* dirtyBox;        // per filter, the box of candidates the current commit may have changed

    // Pending projections per image: filter, row, column and coefficients of
    // up to pendingCapacity committed elements, at [k * pendingCapacity + n].
    int pendingCapacity;
    int* pendingCount;
    int* pendingFilter;
    int* pendingRow;
    int* pendingCol;
    double* pendingSine;
    double* pendingCosine;

    // Memo of saturate by the bits of its argument.
    unsigned long long* saturateKeys;
    double* saturateValues;

    // Scratch: per image, the map each footprint entry of one filter reads
    // (footprintMaps[k * footprintWidth + e], already moved by the entry's
    // step); the first scan's maxima over the variants of each map position
    // and over a column of leaves, with their entries; one leaf's values.
    const double** footprintMaps;
    double* stageBest;
    double* stageWinner;
    double* columnBest;
    double* columnWinner;
    double* leafValues;
};

extern ScanTables scanTables;

const unsigned short noWinner = 0xFFFF;

// Numbers the leaves, builds the footprints and allocates the work tables.
void buildScanTables();

// saturate(r), looked up by the bits of r before it is computed.
double cachedSaturate(double r);

// The first full scan: every leaf's winner in every image and its total.
void scoreAllCandidates();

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
// whose winners were cleared, and sums the totals of those that changed.
void rescoreChangedCandidates();

// The pruning of a pass, after its selection: every leaf rescored since the
// last pass (every leaf in the first pass) whose average is below
// stopThreshold leaves the scan for the rest of the call.
void pruneRescored();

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
