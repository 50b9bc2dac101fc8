// Learning's filtering call of spTemplateCore (the first input 'filterImages').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_FILTERIMAGESENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_FILTERIMAGESENTRY_H

#include "mex.h"

void filterImagesEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
