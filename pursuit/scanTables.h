// Cached scores: the driver keeps every candidate's total from pass to pass
// and searches again only the candidates whose searches a commit can have
// changed. The tables (workTables.h) live in pursuitState; scanTables.cpp
// builds them, firstScan.cpp runs the first full scan, rescoring.cpp the
// searches after each commit.
#ifndef SHAREDPURSUIT_PURSUIT_SCANTABLES_H
#define SHAREDPURSUIT_PURSUIT_SCANTABLES_H

#include "../host/pursuitState.h"

// A kept winner that names no footprint entry.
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

#endif
