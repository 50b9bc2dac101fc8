// The reference pursuit: the plain driver that rescans every active candidate
// in every pass, its plain primitives, and an entry that runs it in place of
// the module's driver.
#ifndef SHAREDPURSUIT_TESTS_ORACLE_PLAINPURSUIT_H
#define SHAREDPURSUIT_TESTS_ORACLE_PLAINPURSUIT_H

#include <vector>

#include "pursuitOps.h"
#include "standinHost.h"

// The plain driver on pursuitState: same passes, prints and commit log as
// the module's runPursuit.
void runPursuitPlain();

// Removes the element (filter m at (x, y)) from image k's responses and
// zeroes the scores it overlaps by more than overlapThreshold.
void explainAway(int k, int m, int x, int y);

// Adds filter m's kernels, weighted by image k's responses at (x, y), into R.
void addReconstruction(double* R, int x, int y, int m, int k);

// logCommit after making room in the log; a host without memory for it
// ends the call with sharedPursuit:outOfMemory.
void logPlainCommit(int filter, int row, int col, double average);

// mexFunction with runPursuitPlain as its driver.
void plainMexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace standin {

// callModule through plainMexFunction.
CallResult callPlain(const std::vector<mxArray*>& inputs, int nlhs = 0);

}  // namespace standin

#endif
