// The sizes calls of spTemplateCore (the first input 'sizes').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_SIZESENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_SIZESENTRY_H

#include "mex.h"

void sizesEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
