// Synthetic pursuit workloads: realistic filter banks and pair windows, score
// maps of smooth random background with elements shared by all images, for
// the benchmark and the realistic differential test when the toolkit's
// preparation is not at hand.
#ifndef SHAREDPURSUIT_BENCH_SYNTHETICWORKLOAD_H
#define SHAREDPURSUIT_BENCH_SYNTHETICWORKLOAD_H

#include <string>
#include <vector>

#include "pursuitInputs.h"

namespace workload {

struct WorkloadSize {
    std::string name;
    int numImages;
    int rows, cols;
    int numOrientations;
    int numScales;        // orientation groups, one per half size
    double halfSizes[2];  // of the two scales; the square filters take them in turn
    int numSquareFilters;
    int lineHalfLength, orientationJitter;
    double maxSelections;
    int sharedElements;   // elements placed in every image
    double stopThreshold; // prunes about 60 % of the candidates in the first pass
};

// K = 20 images of 128 x 128, 16 orientations at 2 scales plus 2 square
// filters, half sizes 5 and 8, L = 3, J = 1, 60 selections.
WorkloadSize standardSize();
// K = 40 images of 200 x 200, J = 2, 80 selections.
WorkloadSize largeSize();

// The 28 inputs of one workload, the same for the same size and seed.
standin::PursuitProblem syntheticWorkload(const WorkloadSize& size, unsigned seed);

// The first-pass average score of every candidate of a problem, in scan
// order, from the module's own searches summed over the images in order as
// the plain driver sums them: what a stop threshold prunes in the first pass.
std::vector<double> firstPassAverages(const standin::PursuitProblem& p);

}  // namespace workload

#endif
