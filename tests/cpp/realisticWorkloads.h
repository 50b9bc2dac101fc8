// The realistic workloads of the C++ tests: scaled-down synthetic problems
// with a real filter bank, smooth score maps and elements shared by the
// images, for the differential runs, the interrupts and the failed
// allocations.
#ifndef SHAREDPURSUIT_TESTS_REALISTICWORKLOADS_H
#define SHAREDPURSUIT_TESTS_REALISTICWORKLOADS_H

#include "syntheticWorkload.h"

namespace fixtures {

// 4 images of 56 x 48, 8 orientations at half sizes 3 and 5 plus 2 square
// filters: 25 commits whose cleared regions overlap, and a first pass that
// prunes part of the background.
inline standin::PursuitProblem realisticProblem() {
    workload::WorkloadSize size = workload::standardSize();
    size.numImages = 4;
    size.rows = 56;
    size.cols = 48;
    size.numOrientations = 8;
    size.halfSizes[0] = 3;
    size.halfSizes[1] = 5;
    size.maxSelections = 25;
    size.sharedElements = 20;
    return workload::syntheticWorkload(size, 11);
}

// 13 images of 40 x 36, 6 orientations at half sizes 2 and 4: enough images
// that a commit's images run on several threads at once; 15 commits.
inline standin::PursuitProblem manyImageWorkload() {
    workload::WorkloadSize size = workload::standardSize();
    size.numImages = 13;
    size.rows = 40;
    size.cols = 36;
    size.numOrientations = 6;
    size.halfSizes[0] = 2;
    size.halfSizes[1] = 4;
    size.maxSelections = 15;
    size.sharedElements = 12;
    return workload::syntheticWorkload(size, 3);
}

}  // namespace fixtures

#endif
