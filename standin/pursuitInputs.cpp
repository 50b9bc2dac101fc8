/*
 * Turns a PursuitProblem into the ordered argument list of one call and brings the written arrays
 * back into it afterwards. buildInputs copies the values into new host arrays, so a run leaves the
 * problem unchanged until readResults is called; sameResultBits can then compare two problems
 * after their runs. An array's place in the list is its input number, so the order in buildInputs
 * and the fixed indices in readResults have to change together.
 */
#include "pursuitInputs.h"

#include <cmath>
#include <cstring>

namespace standin {

namespace {

// The side is the rounded square root of the length: 9 values give a 3 x 3 matrix, while 8 values
// round to 3, fail the 3 * 3 test and become an 8 x 1 column.
mxArray* window(const Values& v) {
    const size_t n = static_cast<size_t>(std::llround(std::sqrt(static_cast<double>(v.size()))));
    return n * n == v.size() ? matrix(n, n, v) : matrix(v.size(), 1, v);
}

// A length other than rows * cols is not rejected but becomes a column, so a map of the wrong size
// can still be passed to a call.
mxArray* map(const PursuitProblem& p, const Values& v) {
    const size_t r = static_cast<size_t>(p.rows), c = static_cast<size_t>(p.cols);
    return r * c == v.size() ? matrix(r, c, v) : matrix(v.size(), 1, v);
}

mxArray* mapCell(const PursuitProblem& p, const std::vector<Values>& maps) {
    std::vector<mxArray*> e;
    for (const Values& v : maps) e.push_back(map(p, v));
    return cell(e.size(), 1, e);
}

mxArray* windowCell(const std::vector<Values>& windows) {
    std::vector<mxArray*> e;
    for (const Values& v : windows) e.push_back(window(v));
    return cell(e.size(), 1, e);
}

// The size of out decides how many elements are read, so it must not exceed the cell's length, and
// those elements must be set.
void readCell(const mxArray* c, std::vector<Values>& out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = values(c->cells[i]);
}

// Comparing bytes tells 0.0 from -0.0 and lets equal NaNs match, which == would not. The empty
// test keeps a possibly null data() away from memcmp.
bool sameBits(const Values& a, const Values& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool sameBits(const std::vector<Values>& a, const std::vector<Values>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) return false;
    return true;
}

}  // namespace

std::vector<mxArray*> buildInputs(const PursuitProblem& p) {
    return {scalar(p.numImages),
            scalar(p.numFilters),
            scalar(p.numOrientations),
            scalar(p.numSquareFilters),
            mapCell(p, p.sineResponses),
            mapCell(p, p.cosineResponses),
            mapCell(p, p.scoreMaps),
            windowCell(p.pairSinSin),
            windowCell(p.pairSinCos),
            windowCell(p.pairCosSin),
            windowCell(p.pairCosCos),
            matrix(p.halfSizes.size(), 1, p.halfSizes),
            scalar(p.rows),
            scalar(p.cols),
            windowCell(p.sineKernels),
            windowCell(p.cosineKernels),
            windowCell(p.sketchTemplates),
            map(p, p.commonSketch),
            mapCell(p, p.commonScaleSketches),
            mapCell(p, p.reconstructions),
            mapCell(p, p.imageScaleSketches),
            mapCell(p, p.imageSketches),
            scalar(p.lineHalfLength),
            scalar(p.orientationJitter),
            scalar(p.maxSelections),
            scalar(p.overlapThreshold),
            scalar(p.saturation),
            scalar(p.stopThreshold)};
}

// p needs the same table lengths as the problem the inputs were built from, because readCell takes
// its counts from p.
void readResults(const std::vector<mxArray*>& in, PursuitProblem& p) {
    readCell(in[4], p.sineResponses);
    readCell(in[5], p.cosineResponses);
    readCell(in[6], p.scoreMaps);
    p.commonSketch = values(in[17]);
    readCell(in[18], p.commonScaleSketches);
    readCell(in[19], p.reconstructions);
    readCell(in[20], p.imageScaleSketches);
    readCell(in[21], p.imageSketches);
}

bool sameResultBits(const PursuitProblem& a, const PursuitProblem& b) {
    return sameBits(a.sineResponses, b.sineResponses) && sameBits(a.cosineResponses, b.cosineResponses) &&
           sameBits(a.scoreMaps, b.scoreMaps) && sameBits(a.commonSketch, b.commonSketch) &&
           sameBits(a.commonScaleSketches, b.commonScaleSketches) &&
           sameBits(a.reconstructions, b.reconstructions) && sameBits(a.imageScaleSketches, b.imageScaleSketches) &&
           sameBits(a.imageSketches, b.imageSketches);
}

// Both counts are rounded to the nearest integer before the division: 31 filters and 16
// orientations give 32 / 16 = 2, and 30 filters give 31 / 16, which floors to 1. numOrientations
// must round to a nonzero value.
int numScalesOf(const PursuitProblem& p) {
    const int M = static_cast<int>(std::floor(p.numFilters + 0.5));
    const int N = static_cast<int>(std::floor(p.numOrientations + 0.5));
    return static_cast<int>(std::floor((1.0 + M) / N));
}

}  // namespace standin
