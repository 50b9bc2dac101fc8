// The module's 28 inputs as ordinary C++ data, and their conversion to and
// from stand-in host arrays.
#ifndef SHAREDPURSUIT_STANDIN_PURSUITINPUTS_H
#define SHAREDPURSUIT_STANDIN_PURSUITINPUTS_H

#include <vector>

#include "standinHost.h"

namespace standin {

typedef std::vector<double> Values;

// Every input of one call, by role. Maps are rows x cols values, windows
// (2w + 1)^2 values, all column-major; tables are in the module's linear
// order (k + m*K, m + m2*M, q, q + k*(numScales + 1)).
struct PursuitProblem {
    double numImages = 1, numFilters = 1, numOrientations = 1, numSquareFilters = 0;
    std::vector<Values> sineResponses, cosineResponses, scoreMaps;  // inputs 4-6
    std::vector<Values> pairSinSin, pairSinCos, pairCosSin, pairCosCos;  // inputs 7-10
    Values halfSizes;                                               // input 11
    double rows = 1, cols = 1;                                      // inputs 12, 13
    std::vector<Values> sineKernels, cosineKernels, sketchTemplates;  // inputs 14-16
    Values commonSketch;                                            // input 17
    std::vector<Values> commonScaleSketches, reconstructions, imageScaleSketches, imageSketches;  // 18-21
    double lineHalfLength = 0, orientationJitter = 0;               // inputs 22, 23
    double maxSelections = 1, overlapThreshold = 0, saturation = 1, stopThreshold = 0;  // 24-27
};

// 28 host arrays, each with its own data. Maps are rows x cols matrices,
// windows square when their length is a square; cells are n x 1.
std::vector<mxArray*> buildInputs(const PursuitProblem& p);

// Copies the arrays the module writes (inputs 4, 5, 6 and 17 to 21) back
// into p, so two runs can be compared field by field.
void readResults(const std::vector<mxArray*>& inputs, PursuitProblem& p);

// True when the written fields of a and b are equal bit for bit (NaNs with
// the same payload count as equal).
bool sameResultBits(const PursuitProblem& a, const PursuitProblem& b);

// numScales as the module derives it.
int numScalesOf(const PursuitProblem& p);

}  // namespace standin

#endif
