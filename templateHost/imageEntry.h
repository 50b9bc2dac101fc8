// The image preparation calls of spTemplateCore (the first input 'resize', 'cover' or 'normalise').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_IMAGEENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_IMAGEENTRY_H

#include "mex.h"

// Whether name is one of the calls imageEntry makes.
bool isImageCall(const char* name);

void imageEntry(const char* name, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
