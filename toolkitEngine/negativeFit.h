// The refit of a calibrated template against images without the object,
// for both front ends (the toolkit's spTemplate and sharedpursuit.template,
// through spTemplateCore('negatives', ...)); no host header.
//
// From the grey negative photographs it cuts windows (at places and sizes
// drawn by seededUniform, so every host and platform cuts the same ones),
// prepares them as learning prepares crops, takes every element's saturated
// response in them through the template core's score mode, adds the
// candidate elements whose responses best part the learning images from
// the windows (Fisher's ratio), fits the weights by class-balanced L2
// logistic regression, and then, for each mining round, detects on every
// large photograph with the core's detect mode and refits with the boxes
// found as hard negatives. The template itself is what coreState holds
// when fitNegatives is called (the adaptor unpacks it there).
#ifndef SHAREDPURSUIT_TOOLKITENGINE_NEGATIVEFIT_H
#define SHAREDPURSUIT_TOOLKITENGINE_NEGATIVEFIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../templateCore/templateCore.h"

// (hash(seed, stream, index) + 0.5) / 2^32 in (0, 1): a 32-bit integer
// mixing of the three, so the numbers depend on them alone (the toolkit's
// spUniform gives the same numbers).
double seededUniform(uint32_t seed, uint32_t stream, uint32_t index);

// A grey photograph, rows x cols column-major.
struct GreyPhoto {
    const double* pixels = nullptr;
    int rows = 0, cols = 0;
};

// A window of photo `source`: rows top .. top + rows - 1 and columns left ..
// left + cols - 1 (from 0). whole: the photo is no more than 1.5 times the
// template's image size on a side and is its own one window.
struct WindowCut {
    int source = 0;
    int top = 0, left = 0, rows = 0, cols = 0;
    bool whole = false;
};

// perImage windows of every photo with a side at least 1.5 times the image
// size's: of the image size's aspect, at sizes from the image size up to
// the photo's shorter side spread evenly in log, at uniform places; three
// draws a window (size, top, left), numbered on across the photos.
std::vector<WindowCut> negativeWindows(const std::vector<GreyPhoto>& photos, int imageRows, int imageCols,
                                       int perImage, uint32_t seed);

// Window `cut` prepared as learning prepares a crop: brought to the image
// size (scaled to cover it and cropped about the centre), resampled to the
// working size, and brought to zero mean and unit deviation (N - 1; a flat
// window keeps deviation 1). out holds workRows x workCols values.
void prepareWindow(const GreyPhoto& photo, const WindowCut& cut, int imageRows, int imageCols, int workRows,
                   int workCols, double* out);

// The fit of logisticFit: weights beta (D) and the bias.
struct LogisticResult {
    std::vector<double> beta;
    double bias = 0;
};

// Minimises the class-balanced mean log loss (each class weighs half) of
// the D x n samples X (column-major, one column a sample) with labels y (0
// or 1, both present), plus strength / 2 |beta - prior|^2 (the bias is not
// pulled and starts at bias0): Newton's method on the convex objective,
// where a step that would raise the objective is retried with a growing
// multiple of the identity added to the Hessian (Levenberg), at most 100
// steps, each system solved by a Cholesky factorisation.
LogisticResult logisticFit(const std::vector<double>& X, const std::vector<double>& y, int D,
                           const std::vector<double>& prior, double strength, double bias0);

// Fisher's ratio of every candidate (rows of pos, K samples, and of neg,
// W samples; both column-major, candidate-fastest): the squared difference
// of the means over the sum of the variances (N - 1) and 1e-9.
std::vector<double> fisherRatios(const std::vector<double>& pos, int K, const std::vector<double>& neg, int W,
                                 size_t candidates);

// The order the candidates join in: by ratio, largest first (ties in
// candidate order), skipping one whose filter some element already taken
// (the taken list grows with each pick) has within 3 rows and 3 columns;
// at most `count`. Elements as (filter, row, column).
std::vector<size_t> pickCandidates(const std::vector<double>& ratio, const std::vector<int>& candFilter,
                                   const std::vector<int>& candRow, const std::vector<int>& candCol,
                                   std::vector<int> takenFilter, std::vector<int> takenRow,
                                   std::vector<int> takenCol, int count);

// The search of every filter of the bank (as the module searches): an
// oriented filter m (the first numOriented) reads orientations o - J .. o
// + J of its scale at the points -L .. L of its line, a square filter its
// own map over a (2L + 1)^2 square. Written to coreState.filters.
void setSearchGeometry(int numOrientations, int numOriented, int L, int J);

struct NegativeFitRequest {
    const double* positives = nullptr;  // the learning images, prepared: window-sized, one after another
    int positiveCount = 0;
    std::vector<GreyPhoto> photos;
    int imageRows = 0, imageCols = 0;   // the template's image size (the window is its working size)
    int numOrientations = 8, numOriented = 0, L = 0, J = 0;
    double regularisation = 1;
    int addElements = 100, miningRounds = 0, negWindows = 20;
    uint32_t seed = 7;
    double threshold = -1, maxOverlap = 0.3;  // of the detections that become hard negatives
};

struct NegativeFitResult {
    // The elements added: filter (from 0), row, column (from 1) and the
    // mean response over the learning images.
    std::vector<int> addedFilter, addedRow, addedCol;
    std::vector<double> addedScore;
    std::vector<double> weights, offsets;  // of every element, the template's first
    int windows = 0, hard = 0;             // negatives in the last fit, and the hard ones among them
    CoreRunEnd end = coreCompleted;
    size_t failedBytes = 0;
};

// The whole refit (see the top of this file); coreState holds the template
// (its filters, elements, weights, offsets and options, threads and memory
// limit) and is left in an unspecified state.
NegativeFitResult fitNegatives(const NegativeFitRequest& request);

#endif
