// The picture calls of spTemplateCore (the first input 'picture': a
// detection's picture; 'pictures': those of a learned sketch, the plots of
// an evaluation and the label font).
#ifndef SHAREDPURSUIT_TEMPLATEHOST_PICTUREENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_PICTUREENTRY_H

#include "mex.h"

void pictureEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void picturesEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
