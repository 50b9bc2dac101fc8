// The evaluation calls of spTemplateCore (the first input 'evaluate').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_EVALUATIONENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_EVALUATIONENTRY_H

#include "mex.h"

void evaluationEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
