// Learning's filtering of normalised images, for both front ends (the
// toolkit's spFilterScores and spPrepare, sharedpursuit.filters'
// filter_scores and learning.prepare, through spTemplateCore('filterImages',
// ...)); no host header. Images and maps are rows x cols column-major
// doubles; kernels (2h+1) x (2h+1), element (di + h) + (dj + h)(2h + 1) the
// weight of row offset di and column offset dj.
//
// Per image k and filter m:
//   sine, cosine  the correlation of the image with the filter's kernels,
//                 'same' size, zeros outside the image: by direct sums for
//                 kernels of at most 5 x 5 values, through the FFT (both
//                 kernels as one complex kernel cos + i sin, on a grid
//                 padded with zeros far enough that nothing wraps) above;
//   energy        sine^2 + cosine^2;
//   total         per group, the mean energy of its normalising filters,
//                 added in filter order;
//   level         the mean of the total over the positions at least the
//                 group's largest half size from the border (the whole
//                 image when none is left), 1 when not above 0;
//   score         energy / level ('image'), or energy / (the mean of the
//                 total over the (2 localHalfSize + 1)^2 box about the
//                 position, inside the image, + 0.1 level) ('local'); then
//                 ^ scorePower.
// Every map is made by one unit of work with a fixed order of operations,
// so the results are the same bits on any number of threads.
#ifndef SHAREDPURSUIT_TOOLKITENGINE_LEARNINGFILTERS_H
#define SHAREDPURSUIT_TOOLKITENGINE_LEARNINGFILTERS_H

#include <cstddef>
#include <vector>

#include "../templateCore/templateCore.h"

struct LearningFilterRequest {
    const double* images = nullptr;  // K images of rows x cols, one after another
    int rows = 0, cols = 0, numImages = 0;
    // Per filter m.
    std::vector<const double*> sineKernels, cosineKernels;
    std::vector<int> halfSizes;
    std::vector<int> group;                    // its normalisation group, from 0
    std::vector<unsigned char> normalising;    // its energy counts in its group's total
    bool local = false;                        // 'local' normalisation, else 'image'
    int localHalfSize = 12;
    double scorePower = 1;
    // The outputs, each at [m * K + k] (filter m, image k; totals: group g
    // at [g * K + k]): rows x cols maps to write, null where not wanted.
    // An energy or score asked for makes the group's total; a filter with
    // none of them is not filtered.
    std::vector<double*> sine, cosine, energy, score, totals;
};

struct LearningFilterResult {
    CoreRunEnd end = coreCompleted;
    size_t failedBytes = 0;  // with coreOutOfMemory: the block that could not be had (0: unknown)
};

// Kernels of more than this many values go through the FFT: measured on
// one thread with 8 filters of one size, direct / FFT 0.6 (64 x 64), 0.6
// (256 x 256), 0.65 (600 x 600) for 3 x 3 kernels, 1.1, 0.7, 0.8 for 5 x 5
// and 1.8, 1.0, 1.0 for 7 x 7.
constexpr int directKernelLimit = 25;

// The smallest n' >= n whose only prime factors are 2, 3 and 5.
int fastFftSize(int n);

// Fills the request's outputs on coreState.threads workers (the calling
// thread's coreState.threads may be lowered for a grid too large to give
// every worker its buffers); never raises.
LearningFilterResult filterLearningImages(const LearningFilterRequest& request);

#endif
