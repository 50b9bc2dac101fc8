// The filter-bank call of spTemplateCore (the first input 'filterBank').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_BANKENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_BANKENTRY_H

#include "mex.h"

void bankEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
