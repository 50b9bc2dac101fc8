// The pursuit state: every size, parameter and table that one call of the
// module works on, gathered in one module-level record.
//
// The entry fills `pursuitState` from its 28 inputs before anything else runs;
// every pursuit procedure reads the fields it needs straight from it. All the
// data pointers belong to the caller's arrays and all the tables come from the
// host's call-scoped allocator, so nothing here outlives one call.
#ifndef SHAREDPURSUIT_HOST_PURSUITSTATE_H
#define SHAREDPURSUIT_HOST_PURSUITSTATE_H

#include <cmath>
#include <cstddef>

#include "mex.h"

// Data pointers to caller maps or windows, addressed by a linear index:
// k + m*K per image and filter, m + m2*M per filter pair, q per scale slot,
// q + k*(numScales + 1) per image and scale slot.
typedef double** MapTable;

// n rows of w ints, reached through an array of n row pointers.
typedef int** IntTable;

// ---- work tables of the fast driver -------------------------------------
//
// A candidate is a leaf: leaves are numbered filter by filter, and within a
// filter column by column (y outer, x inner, as the maps lie in memory). A
// row of the best-candidate index is one filter at one x, all its y.

// Scan ranges, leaf numbering and the cached state of every leaf.
struct CandidateTable {
    // x runs from scanFirst[m] over scanRows[m] rows, y from scanFirst[m]
    // over scanCols[m] columns (both 0 when the range is empty).
    int* scanFirst;     // c + L + 1
    int* scanRows;
    int* scanCols;
    int* leafBase;      // first leaf of filter m
    int* rowBase;       // first index row of filter m
    int* rowFilter;     // filter of each index row
    int numLeaves;
    int numIndexRows;

    // Per leaf: the current total and whether it is still active. Per leaf
    // active after the first pass, its slot in the winner table, and per
    // image, at winners[slot * K + k], the footprint entry that holds the
    // search's maximum once winnersKnown[leaf] is set (the first scan keeps
    // values only); noWinner when no value is above noScore or the footprint
    // is too wide to number, so the search always runs again.
    double* totals;
    unsigned char* active;
    unsigned char* winnersKnown;
    int* winnerSlot;
    unsigned short* winners;  // allocated after the first pass's pruning, before its commit
    unsigned char* changed;  // rescoring: the leaf got a new total in this round

    // Leaves rescored since the last selection: they compete in the next
    // pass and are pruned there if they fell below the threshold.
    int* rescored;
    int numRescored;
    int allRescored;  // after the first scan every leaf still active counts as rescored
};

// The search footprint of each filter, in the search's own order: entry e
// reads map filter[m][e] at position + delta[m][e].
struct FootprintTable {
    int* size;
    int width;         // the largest footprint
    IntTable filter;
    IntTable delta;
    IntTable box;      // per filter: min row step, max row step, min col step, max col step
    IntTable readers;  // readers[m2]: filters whose footprint reads map m2
    int* readerCount;
};

// Best-candidate index: a tournament tree over the index rows that keeps the
// first maximum in scan order; rows are recomputed when marked dirty.
struct BestIndex {
    int* dirtyRows;
    int numDirtyRows;
    unsigned char* rowDirty;
    int* tree;        // 2 * treeWidth nodes, node 1 the root; each a leaf or -1
    int treeWidth;    // power of two >= numIndexRows
};

// Score clearing of explaining away and the candidates it can change.
struct ClearingTable {
    // Per committed filter m (found on first use): for each other filter m2
    // the box of window displacements whose overlap test clears a score.
    IntTable overlapBox;  // overlapBox[m][4 * m2 + 0 ... 3]: di min, di max, dj min, dj max (min > max: none)
    unsigned char* overlapBoxKnown;
    int* dirtyBox;        // per filter, the box of candidates the current commit may have changed
};

// Pending projections per image: filter, row, column and coefficients of up
// to capacity committed elements, at [k * capacity + n].
struct PendingProjections {
    int capacity;
    int* count;
    int* filter;
    int* row;
    int* col;
    double* sine;
    double* cosine;
};

// Scratch of each worker thread w (0 the calling thread), allocated with the
// other tables for the thread count of the call.
struct WorkerScratch {
    int numWorkers;
    double** stage;          // per worker: a map-sized buffer of maxima over the variants
    double** unitValues;     // per worker: K x the leaves of one scan unit
    double** leafValues;     // per worker: K values
    unsigned long long** memoKeys;  // per worker: memo of saturate by the bits of its argument
    double** memoValues;
    // The first scan's units: filter and first leaf column of each.
    int* unitFilter;
    int* unitColumn;
    int numUnits;
    int* unitKept;           // per unit: leaves whose exact average is at least the threshold
    int* unitBounded;        // per unit: leaves pruned by the bound alone
    const double*** footprintMaps;  // per worker: K x footprint width map pointers, aimed at aimedFilter
    int* aimedFilter;        // per worker: the filter footprintMaps points at (-1: none yet)
    // The rescoring's units: a filter and the first of a run of columns of
    // its candidate box, per unit of the current commit.
    int* rescoreFilters;
    int* rescoreColumn;
    int numRescoreUnits;
    // The commit's matches, one per image.
    int* matchFilter;
    int* matchRow;
    int* matchCol;
};

struct PursuitState {
    // Sizes and parameters.
    int numImages;          // K
    int numFilters;         // M
    int numOrientations;    // size of an orientation group
    int numScales;          // floor((1 + M) / numOrientations); scale tables hold numScales + 1 slots
    int numSquareFilters;   // the last numSquareFilters filters use the square search
    double* halfSizes;      // M values, always used through roundHalfUp
    int rows;
    int cols;
    int lineHalfLength;     // L
    int orientationJitter;  // J
    double maxSelections;   // compared as a double with the selection count
    double overlapThreshold;
    double saturation;      // T of the score transform
    double stopThreshold;

    // Tables of caller data.
    MapTable sineResponses;        // K*M maps, k + m*K
    MapTable cosineResponses;      // K*M maps
    MapTable scoreMaps;            // K*M maps
    MapTable pairSinSin;           // M*M windows of half size h(m) + h(m2), m + m2*M
    MapTable pairSinCos;
    MapTable pairCosSin;
    MapTable pairCosCos;
    MapTable sineKernels;          // M windows of half size h(m)
    MapTable cosineKernels;
    MapTable sketchTemplates;
    double* commonSketch;          // one map
    MapTable commonScaleSketches;  // numScales + 1 maps
    MapTable reconstructions;      // K maps
    MapTable imageScaleSketches;   // K*(numScales + 1) maps, q + k*(numScales + 1)
    MapTable imageSketches;        // K maps

    // Line steps of the oriented searches: rowOffsets[o][i + lineReach] and
    // colOffsets[o][i + lineReach] for point i of orientation o, |i| <=
    // lineReach = min(L, the farthest step that can stay inside a map). Rows
    // exist only for the orientations of oriented filters (none without).
    IntTable rowOffsets;
    IntTable colOffsets;
    int lineReach;
    IntTable activeFlags;  // the plain driver's M x (rows*cols) flags

    // Work tables of the fast driver (pursuit/), allocated once per call
    // before anything is written.
    CandidateTable candidates;
    FootprintTable footprints;
    BestIndex bestIndex;
    ClearingTable clearing;
    PendingProjections pending;
    WorkerScratch scratch;

    // Log of committed elements, kept only when the caller asks for outputs.
    // Entry n holds filter, row, column and average score of the n-th commit,
    // then filter, row and column as matched in each image k = 0 ... K - 1.
    int logCommits;        // nonzero: the driver records every commit
    double* commitLog;     // commitCapacity entries of commitLogWidth doubles
    int commitLogWidth;    // 4 + 3*K
    int commitCapacity;
    int commitCount;

    // How the run ended (RunEnd); the entry turns an early end into an error
    // once the caller's arrays hold every pass committed so far.
    int runEnd;
    size_t failedBytes;    // the request that failed, for runOutOfMemory
};

// The ways a run can end. An early end leaves the caller's arrays exactly as
// a run stopped by maxSelections after the last committed pass would.
enum RunEnd { runCompleted = 0, runInterrupted = 1, runOutOfMemory = 2 };

extern PursuitState pursuitState;

// floor(v + 0.5) as an int: how every count and size that arrives as a
// double is read. 2.5 gives 3 and -2.5 gives -2.
inline int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Element of the 1-based position (x, y) in a column-major map of `rows` rows.
inline int positionIndex(int x, int y, int rows) { return (x - 1) + (y - 1) * rows; }

// Rounded half size of filter m.
inline int halfSizeOf(int m) { return roundHalfUp(pursuitState.halfSizes[m]); }

// A zeroed block of n x size bytes from the host's call-scoped allocator,
// released when the call returns. A failed allocation ends the call with
// sharedPursuit:outOfMemory (the bytes in the message) rather than handing
// back a null pointer, on every host.
void* allocBlock(size_t n, size_t size);

// The same, but a failure hands back null instead of ending the call, so a
// run that has begun writing can first finish what it has committed.
void* tryAllocBlock(size_t n, size_t size);

// True once the user has asked the host to stop the call (Ctrl-C). Called on
// the calling thread only, between passes and now and then inside long scans;
// it also shows a progress line that flushProgress held back, once the flush
// interval has passed.
bool interruptPending();

// Shows what has been printed so far on the host console at once, so each
// progress line appears when its pass ends, also when output goes to a file
// or a pipe.
void flushProgress();

// Fills pursuitState from the 28 inputs, strictly by position.
void unpackInputs(const mxArray* prhs[]);

#endif
