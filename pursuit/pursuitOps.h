// The pursuit operations: candidate scoring, drawing a selected element,
// explaining it away, and the driver that runs the passes.
//
// Every procedure works on the module-level `pursuitState` and reaches the
// host only through mxGetScalar, mxGetPr, mxGetCell, mxCalloc and mexPrintf.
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

// ---- explaining away -----------------------------------------------------

// Removes the element (filter m at (x, y)) from image k's responses and
// zeroes the scores it overlaps by more than overlapThreshold.
void explainAway(int k, int m, int x, int y);

// ---- commit log ----------------------------------------------------------

// Appends a committed element to the log (only when logCommits is set).
void logCommit(int filter, int row, int col, double average);

// Records where the last logged element was matched in image k.
void logMatch(int k, const LocalMatch& match);

// ---- driver --------------------------------------------------------------

// Runs the pursuit on pursuitState: passes of scoring, pruning and
// committing, one progress line per pass.
void runPursuit();

#endif
