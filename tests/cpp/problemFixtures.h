// Small pursuit problems shared by the C++ tests.
#ifndef SHAREDPURSUIT_TESTS_PROBLEMFIXTURES_H
#define SHAREDPURSUIT_TESTS_PROBLEMFIXTURES_H

#include <cmath>
#include <string>
#include <vector>

#include "pursuitInputs.h"

namespace fixtures {

using standin::PursuitProblem;
using standin::Values;

// A problem of K images, M filters and rows x cols maps with every array at
// the right size and zero, and the scale tables sized from numScales.
inline PursuitProblem zeroProblem(int K, int M, int numOrientations, int rows, int cols,
                                  const Values& halfSizes) {
    PursuitProblem p;
    p.numImages = K;
    p.numFilters = M;
    p.numOrientations = numOrientations;
    p.rows = rows;
    p.cols = cols;
    p.halfSizes = halfSizes;
    const size_t mapSize = static_cast<size_t>(rows) * cols;
    const Values zeroMap(mapSize, 0.0);
    p.sineResponses.assign(K * M, zeroMap);
    p.cosineResponses.assign(K * M, zeroMap);
    p.scoreMaps.assign(K * M, zeroMap);
    auto h = [&](int m) { return static_cast<int>(std::floor(halfSizes[m] + 0.5)); };
    for (int m2 = 0; m2 < M; ++m2)
        for (int m = 0; m < M; ++m) {
            const size_t n = 2 * (h(m) + h(m2)) + 1;
            for (auto* t : {&p.pairSinSin, &p.pairSinCos, &p.pairCosSin, &p.pairCosCos})
                t->push_back(Values(n * n, 0.0));
        }
    for (int m = 0; m < M; ++m) {
        const size_t n = 2 * h(m) + 1;
        p.sineKernels.push_back(Values(n * n, 0.0));
        p.cosineKernels.push_back(Values(n * n, 0.0));
        p.sketchTemplates.push_back(Values(n * n, 0.0));
    }
    const int S = standin::numScalesOf(p);
    p.commonSketch = zeroMap;
    p.commonScaleSketches.assign(S + 1, zeroMap);
    p.reconstructions.assign(K, zeroMap);
    p.imageScaleSketches.assign(K * (S + 1), zeroMap);
    p.imageSketches.assign(K, zeroMap);
    return p;
}

// A rows x cols map from its rows, written as rows of the matrix.
inline Values mapFromRows(const std::vector<Values>& rowsOfMap) {
    const size_t r = rowsOfMap.size(), c = rowsOfMap[0].size();
    Values v(r * c);
    for (size_t i = 0; i < r; ++i)
        for (size_t j = 0; j < c; ++j) v[i + j * r] = rowsOfMap[i][j];
    return v;
}

// One image, one square filter of half size 0 on a 3 x 4 map: each commit
// clears exactly its own position, so the run walks the scores downwards.
inline PursuitProblem wholeRunProblem() {
    PursuitProblem p = zeroProblem(1, 1, 1, 3, 4, {0.0});
    p.numSquareFilters = 1;
    const Values score = mapFromRows({{0.9, 0, 0.5, 0.05}, {0.2, 0.9, 0, 0.3}, {0, 0.4, 0.9, 0.08}});
    p.scoreMaps[0] = score;
    p.sineResponses[0] = score;
    p.pairSinSin[0] = {1};
    p.pairCosCos[0] = {1};
    p.sineKernels[0] = {1};
    p.cosineKernels[0] = {1};
    p.sketchTemplates[0] = {1};
    p.lineHalfLength = 0;
    p.orientationJitter = 0;
    p.maxSelections = 10;
    p.overlapThreshold = 0.5;
    p.saturation = 1;
    p.stopThreshold = 0.1;
    return p;
}

// Two images, two orientation groups of two filters and one square filter,
// half sizes 1, 0, 1 (from 0.6), 0, 1 on 6 x 7 maps: numScales is 3. Values
// from a fixed generator, so that the call commits.
inline PursuitProblem tableProblemOf(int M) {
    const Values halfSizes = {1, 0, 0.6, 0, 1};
    PursuitProblem p = zeroProblem(2, M, 2, 6, 7, Values(halfSizes.begin(), halfSizes.begin() + M));
    p.numSquareFilters = M % 2;
    p.lineHalfLength = 1;
    p.orientationJitter = 1;
    p.maxSelections = 3;
    p.overlapThreshold = 0.5;
    p.saturation = 1;
    p.stopThreshold = 0.2;
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 1000) / 1000.0;
    };
    for (auto* table : {&p.sineResponses, &p.cosineResponses, &p.scoreMaps, &p.pairSinSin, &p.pairSinCos,
                        &p.pairCosSin, &p.pairCosCos, &p.sineKernels, &p.cosineKernels, &p.sketchTemplates})
        for (Values& v : *table)
            for (double& x : v) x = next();
    return p;
}

inline PursuitProblem tableProblem() { return tableProblemOf(5); }

// The progress line as the module prints it.
inline std::string progressLine(int count, int filter, int row, int col, double score) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d:  (num = %d   x = %d   y = %d) --> %f\n", count, filter, row, col, score);
    return buf;
}

}  // namespace fixtures

#endif
