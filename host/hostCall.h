// What the entry asks of the host around one call of the module: the start
// and end of the call's host services, how a run that ended early is
// reported, releasing a work table early, and the optional outputs.
#ifndef SHAREDPURSUIT_HOST_HOSTCALL_H
#define SHAREDPURSUIT_HOST_HOSTCALL_H

#include <cstddef>

#include "mex.h"

// Ends the call with sharedPursuit:nestedCall when it was made while another
// call of the module is running (from a callback the host ran during it),
// before anything of the running call is touched.
void refuseNestedCall();

// Starts the host services of a call (once its inputs have passed the
// checks): marks a call as running, no interrupt taken yet, the progress
// clock at zero, and (MATLAB) the work tables a call ended by the host left
// behind are freed.
void beginHostCall();

// Shows every progress line printed so far, whatever the rate limit says.
void flushProgressNow();

// Ends a run that stopped early, once the caller's arrays hold every pass
// committed before the stop: raises sharedPursuit:interrupted or
// sharedPursuit:outOfMemory after clearing the host's pending interrupt, or
// passes on a request of the host itself (Octave: a signal that ends the
// session) that arrived while the module asked for interrupts. Returns
// normally after a completed run.
void reportRunEnd();

// Marks the call as ended and frees its work tables (MATLAB, where the module
// keeps them itself; elsewhere the host frees them when the call returns).
// Calling it again is harmless.
void endHostCall();

// Gives back one block of allocBlock before the call ends; null is ignored.
void releaseBlock(void* block);

// Builds the outputs from the commit log: plhs[0] the N x 4 selections,
// plhs[1] (when nlhs > 1) the N x 3 x K matches. Where creating them can
// fail in the module's hands (Octave, whose failure is caught; the stand-in,
// which hands back null) the call ends with sharedPursuit:outOfMemory. MATLAB
// never hands back null here: it ends the MEX-file with its own out-of-memory
// error (not sharedPursuit:outOfMemory), the caller's arrays holding every
// result of the completed run. Not tried here.
void returnSelections(int nlhs, mxArray* plhs[]);

#endif
