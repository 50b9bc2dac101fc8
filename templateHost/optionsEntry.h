// The options call of spTemplateCore (the first input 'options').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_OPTIONSENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_OPTIONSENTRY_H

#include "mex.h"

void optionsEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
