// The pursuit state: every size, parameter and table that one call of the
// module works on, gathered in one module-level record, and the host services
// the pursuit calls. The engine's work tables are declared beside the engine
// (pursuit/workTables.h); this record only holds them.
//
// The entry fills `pursuitState` from its 28 inputs before anything else runs;
// every pursuit procedure reads the fields it needs straight from it. All the
// data pointers belong to the caller's arrays and all the tables come from the
// host's call-scoped allocator, so nothing here outlives one call.
#ifndef SHAREDPURSUIT_HOST_PURSUITSTATE_H
#define SHAREDPURSUIT_HOST_PURSUITSTATE_H

#include <cmath>
#include <cstddef>

#include "../pursuit/workTables.h"
#include "mex.h"

// Data pointers to caller maps or windows, addressed by a linear index:
// k + m*K per image and filter, m + m2*M per filter pair, q per scale slot,
// q + k*(numScales + 1) per image and scale slot.
typedef double** MapTable;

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

    // The engine's work tables (pursuit/workTables.h), allocated once per
    // call before anything is written.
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

// The number of threads a call uses: SHAREDPURSUIT_THREADS when it holds a
// whole number of at least 1 (capped at platformMaxThreads), otherwise every
// online core (platformThreadCount, which the template core reads too).
int configuredThreadCount();

// Shows what has been printed so far on the host console at once, so each
// progress line appears when its pass ends, also when output goes to a file
// or a pipe.
void flushProgress();

// Fills pursuitState from the 28 inputs, strictly by position.
void unpackInputs(const mxArray* prhs[]);

#endif
