// The adaptor's checks of a call of spTemplateCore and the unpacking of its
// inputs into coreState.
#ifndef SHAREDPURSUIT_TEMPLATEHOST_CHECKCOREINPUTS_H
#define SHAREDPURSUIT_TEMPLATEHOST_CHECKCOREINPUTS_H

#include "entryArguments.h"
#include "mex.h"

// Raises sharedPursuit:badCoreInput (naming the input or field and what was
// expected) unless the call is sound; reads only.
void checkCoreInputs(int nlhs, int nrhs, const mxArray* prhs[]);

// Fills coreState from a call that passed the checks.
void unpackCoreInputs(const mxArray* prhs[]);

// The same for a template alone (core) and a stack of prepared images, as
// a scoring call would take them (no request).
void checkCoreModel(const mxArray* images, const mxArray* core);
void unpackCoreModel(const mxArray* images, const mxArray* core);

#endif
