// The options call of spTemplateCore (the first input 'options').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_OPTIONSENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_OPTIONSENTRY_H

#include "../toolkitEngine/optionsTable.h"
#include "mex.h"

void optionsEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// A host value as the checks see it: its class, shape and numbers or text
// (every numeric class read as doubles; a complex value's numbers unread).
OptionValue valueOf(const mxArray* a);

#endif
