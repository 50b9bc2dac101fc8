// The sub-calls of spTemplateCore, each named by its first input (the
// table in coreEntry.cpp); each checks the rest of its inputs.
#ifndef SHAREDPURSUIT_TEMPLATEHOST_SUBCALLS_H
#define SHAREDPURSUIT_TEMPLATEHOST_SUBCALLS_H

#include "mex.h"

typedef void SubCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

SubCall bankEntry;                                                      // 'filterBank'
SubCall backgroundTableEntry, backgroundHistogramEntry, calibrateEntry;  // calibrationEntry.cpp
SubCall evaluationEntry;                                                // 'evaluate'
SubCall filterImagesEntry;                                              // 'filterImages'
SubCall imageEntry;  // 'resize', 'cover' and 'normalise', told apart by the first input
SubCall negativesEntry, logisticEntry;  // 'negatives', 'logisticFit' (negativesEntry.cpp)
SubCall optionsEntry;                   // 'options'
SubCall pictureEntry, picturesEntry;    // 'picture', 'pictures' (pictureEntry.cpp)
SubCall sizesEntry;                     // 'sizes'
SubCall templateCheckEntry;             // 'checkTemplate'

#endif
