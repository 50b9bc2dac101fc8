// The stand-in host's array interface: the host operations that the module
// calls (mxInterface.h), for a small in-process host so that the module's
// sources build and run unchanged in the C++ tests and benchmarks.
//
// Arrays are column-major with real double data (other classes exist so that
// a wrong argument can be built), cell arrays hold handles that may be unset
// (null), mxCalloc blocks live until the entry returns, mexPrintf is
// captured, mexErrMsgIdAndTxt ends the call, and interrupts come from a test
// hook. standinHost.h has the builders and the call wrapper.
#ifndef SHAREDPURSUIT_STANDIN_MEX_H
#define SHAREDPURSUIT_STANDIN_MEX_H

// Marks the stand-in build for sources that choose per host.
#define SHAREDPURSUIT_STANDIN_HOST 1

#include "mxInterface.h"

extern "C" {

// A call-scoped block whose contents are not set: the stand-in fills it
// with NaN bytes, so a value read before it is written shows in the results.
void* mxMalloc(mwSize n);

// Where a real host has its own pending-interrupt query and console flush,
// the stand-in has test hooks (standinHost.h says how tests steer them).
bool standinInterruptQuery(void);
void standinFlushConsole(void);
}

#endif
