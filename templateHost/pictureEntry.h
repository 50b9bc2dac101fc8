// The picture call of spTemplateCore (the first input 'picture').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_PICTUREENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_PICTUREENTRY_H

#include "mex.h"

void pictureEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
