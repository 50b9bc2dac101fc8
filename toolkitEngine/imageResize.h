// Learning's resampling of grey images, for both front ends (the toolkit's
// spResize and spCommonSize, sharedpursuit.images' resize and fit_to,
// through spTemplateCore('resize', ...) and ('cover', ...)); no host
// header. Images are rows x cols column-major doubles.
//
// The blur before a shrink is separable: its cost grows with the kernel's
// width, not its area (the 2-D convolution it replaces cost about S^3.5 for
// an S x S image shrunk to a fixed size).
#ifndef SHAREDPURSUIT_TOOLKITENGINE_IMAGERESIZE_H
#define SHAREDPURSUIT_TOOLKITENGINE_IMAGERESIZE_H

#include <cstddef>
#include <vector>

// Below factor 0.75 (the new size over the old): a Gaussian blur of sigma =
// 0.4 / factor, down the rows and then across the columns, each value
// divided by the kernel's weight inside the image, so the borders keep
// their level; written to out (rows x cols). At 0.75 and above, a copy.
void shrinkSmooth(const double* in, int rows, int cols, double factor, double* out);

// Bilinear resampling to outRows x outCols at the centres of the target
// pixels (target pixel i samples (i - 0.5) * rows / outRows + 0.5 of the
// rows, clamped to the outer pixel centres; likewise for columns), rows
// first, then columns, smoothed first when shrinking by more than a
// quarter (shrinkSmooth at the smaller of the two factors). An image of
// the target size is copied as it is.
void resizeImage(const double* in, int rows, int cols, int outRows, int outCols, double* out);

// The image scaled by the smallest factor that covers outRows x outCols,
// to max(outRows, round(rows * factor)) x max(outCols, round(cols *
// factor)) (smoothed first below 0.75, then sampled at pixel centres:
// bilinear, or nearest when the image has one row or one column), then
// cropped about its centre to outRows x outCols.
void coverImage(const double* in, int rows, int cols, int outRows, int outCols, double* out);

// The image brought to zero mean and unit standard deviation (N - 1), as
// learning filters it: mean = the values' sum (in order) / n, sd = sqrt(the
// squared deviations' sum / (n - 1)); a flat image (or one value) keeps
// deviation 1. n values, in may be out.
void normaliseImage(const double* in, size_t n, double* out);

#endif
