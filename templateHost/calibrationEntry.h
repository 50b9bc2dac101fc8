// The calibration calls of spTemplateCore ('backgroundTable',
// 'backgroundHistogram', 'calibrate').
#ifndef SHAREDPURSUIT_TEMPLATEHOST_CALIBRATIONENTRY_H
#define SHAREDPURSUIT_TEMPLATEHOST_CALIBRATIONENTRY_H

#include "mex.h"

// Whether name is one of this entry's sub-calls.
bool isCalibrationCall(const char* name);

void calibrationEntry(const char* name, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
