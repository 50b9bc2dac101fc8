// Drawing a committed element: template stamps into sketch maps and
// weighted kernels into a reconstruction.
#ifndef SHAREDPURSUIT_PURSUIT_SKETCHSTAMPING_H
#define SHAREDPURSUIT_PURSUIT_SKETCHSTAMPING_H

#include "../host/pursuitState.h"

// Stamps the template of filter m centred at (x, y) into map V by maximum.
void stampTemplate(double* V, int x, int y, int m);

// Adds filter m's kernels, weighted by a and b, into R centred at (x, y):
// R += a * sine kernel + b * cosine kernel.
void addWeightedKernels(double* R, int x, int y, int m, double a, double b);

#endif
