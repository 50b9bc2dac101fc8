// The realistic workloads of the C++ tests: scaled-down synthetic problems
// with a real filter bank, smooth score maps and elements shared by the
// images, for the differential runs, the interrupts and the failed
// allocations.
#ifndef SHAREDPURSUIT_TESTS_REALISTICWORKLOADS_H
#define SHAREDPURSUIT_TESTS_REALISTICWORKLOADS_H

#include "syntheticWorkload.h"

namespace fixtures {

// The standard workload scaled down to K images of rows x cols, N
// orientations at half sizes h0 and h1 plus its square filters, with
// `shared` elements placed in every image.
inline standin::PursuitProblem scaledWorkload(int K, int rows, int cols, int N, double h0, double h1,
                                              double maxSelections, int shared, unsigned seed) {
    workload::WorkloadSize size = workload::standardSize();
    size.numImages = K;
    size.rows = rows;
    size.cols = cols;
    size.numOrientations = N;
    size.halfSizes[0] = h0;
    size.halfSizes[1] = h1;
    size.maxSelections = maxSelections;
    size.sharedElements = shared;
    return workload::syntheticWorkload(size, seed);
}

// 4 images of 56 x 48, 8 orientations at half sizes 3 and 5 plus 2 square
// filters: 25 commits whose cleared regions overlap, and a first pass that
// prunes part of the background.
inline standin::PursuitProblem realisticProblem() { return scaledWorkload(4, 56, 48, 8, 3, 5, 25, 20, 11); }

// 13 images of 40 x 36, 6 orientations at half sizes 2 and 4: enough images
// that a commit's images run on several threads at once; 15 commits.
inline standin::PursuitProblem manyImageWorkload() { return scaledWorkload(13, 40, 36, 6, 2, 4, 15, 12, 3); }

}  // namespace fixtures

#endif
