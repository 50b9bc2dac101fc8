// The pursuit operations, one header per component: candidate scoring,
// drawing a committed element, explaining it away (scores now, responses in
// deferred batches), the commit log, the cached scores and their index, and
// the driver that runs the passes.
//
// Every procedure works on the module-level `pursuitState` and reaches the
// host only through the services of pursuitState.h, mexPrintf and
// mexErrMsgIdAndTxt.
#ifndef SHAREDPURSUIT_PURSUIT_PURSUITOPS_H
#define SHAREDPURSUIT_PURSUIT_PURSUITOPS_H

#include "bestCandidateIndex.h"
#include "candidateScoring.h"
#include "commitLog.h"
#include "deferredProjection.h"
#include "explainingAway.h"
#include "pursuitDriver.h"
#include "scanTables.h"
#include "sketchStamping.h"

#endif
