// The engine's work tables: what the pursuit builds for itself in each call
// from the host's call-scoped allocator, beside the caller's data in the
// pursuit state. Each table is filled by the component named above it.
#ifndef SHAREDPURSUIT_PURSUIT_WORKTABLES_H
#define SHAREDPURSUIT_PURSUIT_WORKTABLES_H

// n rows of w ints, reached through an array of n row pointers.
typedef int** IntTable;

// A candidate is a leaf: leaves are numbered filter by filter, and within a
// filter column by column (y outer, x inner, as the maps lie in memory). A
// row of the best-candidate index is one filter at one x, all its y.

// Scan ranges, leaf numbering and the cached state of every leaf
// (scanTables.cpp; totals from firstScan.cpp and rescoring.cpp).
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

// The search footprint of each filter (scanTables.cpp), in the search's own order: entry e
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

// Best-candidate index (bestCandidateIndex.cpp): a tournament tree over the index rows that keeps the
// first maximum in scan order; rows are recomputed when marked dirty.
struct BestIndex {
    int* dirtyRows;
    int numDirtyRows;
    unsigned char* rowDirty;
    int* tree;        // 2 * treeWidth nodes, node 1 the root; each a leaf or -1
    int treeWidth;    // power of two >= numIndexRows
};

// Score clearing of explaining away and the candidates it can change
// (rescoring.cpp).
struct ClearingTable {
    // Per committed filter m (found on first use): for each other filter m2
    // the box of window displacements whose overlap test clears a score.
    IntTable overlapBox;  // overlapBox[m][4 * m2 + 0 ... 3]: di min, di max, dj min, dj max (min > max: none)
    unsigned char* overlapBoxKnown;
    int* dirtyBox;        // per filter, the box of candidates the current commit may have changed
};

// Pending projections per image (deferredProjection.cpp): filter, row, column and coefficients of up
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
// other tables for the thread count of the call (scanTables.cpp).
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

#endif
