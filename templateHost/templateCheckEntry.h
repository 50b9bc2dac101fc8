// The template check of spTemplateCore (the first input 'checkTemplate').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_TEMPLATECHECKENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_TEMPLATECHECKENTRY_H

#include "mex.h"

void templateCheckEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
