// The refit calls of spTemplateCore (the first input 'negatives' or 'logisticFit').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_NEGATIVESENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_NEGATIVESENTRY_H

#include "mex.h"

// Whether name is one of the calls negativesCallEntry makes.
bool isNegativesCall(const char* name);

void negativesCallEntry(const char* name, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
