// Problems for the template core: a filter bank of oriented pairs (and
// optionally square centre-surround filters), a template of elements, an
// image or a stack of crops and a request, as plain C++ data; and the
// spTemplateCore inputs built from them for the stand-in host. The
// benchmark, the tests, the reference and the fuzzer share them.
#ifndef SHAREDPURSUIT_BENCH_TEMPLATEWORKLOAD_H
#define SHAREDPURSUIT_BENCH_TEMPLATEWORKLOAD_H

#include <limits>
#include <string>
#include <vector>

#include "standinHost.h"

namespace workload {

struct TemplateProblem {
    // The bank: per filter its half size, kernels (column-major), group,
    // whether it normalises, and (for used filters) its search.
    std::vector<int> halfSizes;
    std::vector<std::vector<double>> sineKernels, cosineKernels;
    std::vector<int> group;
    std::vector<bool> normalising;
    std::vector<int> groupHalfSize;
    std::vector<std::vector<int>> searchFilters, searchRows, searchCols;
    // The template: filter (from 0), row and column (from 1) per element.
    std::vector<int> elementFilter, elementRow, elementCol;
    std::vector<double> weights, offsets;  // empty: 1 and 0
    double saturation = 6, scorePower = 1;
    bool local = false;
    int localHalfSize = 12;
    double levelFloor = 0;  // 'image': least window level, a share of the image's
    int windowRows = 64, windowCols = 64;
    // The request: detection on one image, or scoring a stack of crops.
    bool detect = true;
    std::vector<double> images;
    int rows = 0, cols = 0, count = 1;
    std::vector<int> targetRows, targetCols;
    std::vector<double> scales;
    double threshold = -std::numeric_limits<double>::infinity();
    double maxDetections = std::numeric_limits<double>::infinity();
    double maxOverlap = 0.3;
};

struct BankShape {
    int numOrientations = 8;
    std::vector<int> halfSizes{5, 8};  // one group of orientations each
    int numSquareFilters = 0;          // half sizes taken in turn from halfSizes
    int L = 3, J = 1;
};

// Gabor-like pairs and centre-surround filters, searches as the toolkit's
// (line points floor(i cos + 0.5), floor(i sin + 0.5); the square), groups
// by half size with the oriented members normalising.
void makeBank(TemplateProblem& p, const BankShape& shape);

// numElements elements on random filters and positions inside the window.
void placeElements(TemplateProblem& p, int numElements, unsigned seed);

// The small template of the tests: a bank of 4 orientations at half sizes
// 2 and 3 with lines of 2 points either side, a 16 x 16 window and
// numElements elements placed from seed (no photo, no scales yet).
TemplateProblem smallTemplate(int numElements, unsigned seed);

// A smooth random grey image with a few bright bars, rows x cols.
std::vector<double> syntheticPhoto(int rows, int cols, unsigned seed);

// The benchmark's problem: a 1280 x 960 photo (960 rows), 16 filters (8
// orientations x half sizes 5 and 8), 40 elements, window 64 x 64, 8 scales
// with targets 0.8x to 1.83x of the photo, 200 detections, maxOverlap 0.3.
TemplateProblem benchmarkProblem();

// The three inputs of spTemplateCore.
std::vector<mxArray*> coreInputs(const TemplateProblem& p);
mxArray* coreStruct(const TemplateProblem& p);
mxArray* requestStruct(const TemplateProblem& p);

// The problem's inputs built, checked and unpacked into the core's state
// with the thread count and the filtering forced (1 the FFT, 2 direct), so
// that runTemplateCore runs the core alone; the arrays stay in the stand-in's
// store, the core's blocks until releaseTemplateCore and releaseBlocks.
void unpackForced(const TemplateProblem& p, int filtering, int threads);

}  // namespace workload

// The adaptor's entry in the stand-in build.
extern "C" void templateCoreEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
