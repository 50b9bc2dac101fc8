// The reference pursuit: the plain driver that rescans every active candidate
// in every pass, and an entry that runs it in place of the module's driver.
#ifndef SHAREDPURSUIT_TESTS_ORACLE_PLAINPURSUIT_H
#define SHAREDPURSUIT_TESTS_ORACLE_PLAINPURSUIT_H

#include <vector>

#include "pursuitOps.h"
#include "standinHost.h"

// The plain driver on pursuitState: same passes, prints and commit log as
// the module's runPursuit.
void runPursuitPlain();

// mexFunction with runPursuitPlain as its driver.
void plainMexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace standin {

// callModule through plainMexFunction.
CallResult callPlain(const std::vector<mxArray*>& inputs, int nlhs = 0);

}  // namespace standin

#endif
