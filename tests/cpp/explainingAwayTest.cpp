// Explaining away: the projection of a committed element is subtracted from
// one image's responses and the scores it overlaps too strongly are cleared.
// explainAway is called directly on an unpacked state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "problemFixtures.h"
#include "plainPursuit.h"
#include "unpackedProblem.h"

using namespace fixtures;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// ---- responses and scores over the clipped windows -------------------------

// Two images, two filters of half sizes 0 and 1 on 5 x 6 maps. The element
// is filter 1 in image 1, so the pair windows it uses are entries 1 (with
// filter 0, half size 1) and 3 (with itself, half size 2); entries 0 and 2
// belong to filter 0 as the selected one and hold values that would show if
// read. All values are multiples of 1/8, so every sum is exact.
const int rows = 5, cols = 6, K = 2, M = 2;

PursuitProblem explainProblem() {
    PursuitProblem p = zeroProblem(K, M, 2, rows, cols, {0, 1});
    for (int e = 0; e < K * M; ++e)
        for (int u = 0; u < rows * cols; ++u) {
            p.sineResponses[e][u] = 1 + 0.25 * u + 8 * e;
            p.cosineResponses[e][u] = -2 + 0.125 * u - 8 * e;
            p.scoreMaps[e][u] = 0.5 + 0.125 * u + e;
        }
    for (int e : {1, 3})
        for (size_t t = 0; t < p.pairSinSin[e].size(); ++t) {
            p.pairSinSin[e][t] = 0.25 * (t % 5 + 1);
            p.pairSinCos[e][t] = -0.125 * (t % 3 + 1);
            p.pairCosSin[e][t] = 0.5 - 0.25 * (t % 4);
            p.pairCosCos[e][t] = 0.25 * ((t + 1) % 3) + (e == 3 ? 0.125 : 0);
        }
    for (int e : {0, 2})
        for (auto* table : {&p.pairSinSin, &p.pairSinCos, &p.pairCosSin, &p.pairCosCos})
            (*table)[e].assign((*table)[e].size(), 1000);
    p.overlapThreshold = 1.0;
    return p;
}

struct Position {
    int x, y;
};

std::ostream& operator<<(std::ostream& os, const Position& c) { return os << "(" << c.x << ", " << c.y << ")"; }

class ExplainAwayAt : public ::testing::TestWithParam<Position> {};

TEST_P(ExplainAwayAt, CorrectsEveryFilterOverItsClippedWindowOfImageKOnly) {
    const Position& c = GetParam();
    const PursuitProblem p = explainProblem();
    UnpackedProblem u(p);
    const int k = 1, m = 1;
    explainAway(k, m, c.x, c.y);

    // The element's coefficients as they were before the call.
    const double a = p.sineResponses[k + m * K][at(c.x, c.y, rows)];
    const double b = p.cosineResponses[k + m * K][at(c.x, c.y, rows)];
    PursuitProblem expected = p;
    for (int m2 = 0; m2 < M; ++m2) {
        const int w = 1 + m2, n = 2 * w + 1, pair = m + m2 * M, e = k + m2 * K;
        // Every pixel of the map, by its displacement from the element.
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) {
                const int dx = i - c.x, dy = j - c.y;
                if (std::abs(dx) > w || std::abs(dy) > w) continue;
                const int t = (dx + w) + (dy + w) * n;
                const double SS = p.pairSinSin[pair][t], SC = p.pairSinCos[pair][t];
                const double CS = p.pairCosSin[pair][t], CC = p.pairCosCos[pair][t];
                expected.sineResponses[e][at(i, j, rows)] -= a * SS + b * CS;
                expected.cosineResponses[e][at(i, j, rows)] -= a * SC + b * CC;
                if (SS * SS + SC * SC + CS * CS + CC * CC > 1.0) expected.scoreMaps[e][at(i, j, rows)] = 0;
            }
    }
    for (int e = 0; e < K * M; ++e) {
        EXPECT_EQ(u.elementValues(4, e), expected.sineResponses[e]) << "sine responses, entry " << e;
        EXPECT_EQ(u.elementValues(5, e), expected.cosineResponses[e]) << "cosine responses, entry " << e;
        EXPECT_EQ(u.elementValues(6, e), expected.scoreMaps[e]) << "scores, entry " << e;
    }
    // Image 0 (entries 0 and 2) is untouched, and some scores of image 1 were
    // cleared and some kept, so both outcomes of the overlap test occur.
    EXPECT_EQ(expected.sineResponses[0], p.sineResponses[0]);
    EXPECT_EQ(expected.scoreMaps[2], p.scoreMaps[2]);
    const Values& own = expected.scoreMaps[3];
    EXPECT_GT(std::count(own.begin(), own.end(), 0.0), 0);
    EXPECT_LT(std::count(own.begin(), own.end(), 0.0), 25);
}

INSTANTIATE_TEST_SUITE_P(Positions, ExplainAwayAt,
                         ::testing::Values(Position{3, 3}, Position{1, 1}, Position{5, 6}, Position{2, 5},
                                           Position{1, 6}, Position{4, 2}));

// ---- the overlap test -----------------------------------------------------------

struct OverlapCase {
    std::string name;
    double SS, SC, CS, CC;  // the same in every window element
    double threshold;
    bool zeroes;
};

std::ostream& operator<<(std::ostream& os, const OverlapCase& c) { return os << c.name; }

class OverlapTest : public ::testing::TestWithParam<OverlapCase> {};

// One filter of half size 1 (pair windows of half size 2) on 4 x 6 maps,
// element in image 0 at (2, 2): the clipped window covers rows 1 ... 4 and
// columns 1 ... 4.
TEST_P(OverlapTest, ZeroesTheClippedWindowOnlyWhenTheSquareSumExceedsTheThreshold) {
    const OverlapCase& c = GetParam();
    PursuitProblem p = zeroProblem(2, 1, 1, 4, 6, {1});
    p.pairSinSin[0].assign(25, c.SS);
    p.pairSinCos[0].assign(25, c.SC);
    p.pairCosSin[0].assign(25, c.CS);
    p.pairCosCos[0].assign(25, c.CC);
    p.overlapThreshold = c.threshold;
    for (Values& map : p.scoreMaps)
        for (size_t e = 0; e < map.size(); ++e) map[e] = 1.0 + e;
    UnpackedProblem u(p);
    explainAway(0, 0, 2, 2);

    Values expected = p.scoreMaps[0];
    if (c.zeroes)
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j) expected[at(i, j, 4)] = 0;
    EXPECT_EQ(u.elementValues(6, 0), expected);
    EXPECT_EQ(u.elementValues(6, 1), p.scoreMaps[1]);
}

const double justBelowOne = std::nextafter(1.0, 0.0);
const double tiny = std::ldexp(1.0, -27);  // its square is 2^-54, a quarter of 1's spacing

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlapTest,
    ::testing::Values(
        OverlapCase{"sumEqualToThresholdKeeps", 0.5, 0.5, 0.5, 0.5, 1.0, false},
        OverlapCase{"sumAboveThresholdZeroes", 0.5, 0.5, 0.5, 0.5, justBelowOne, true},
        OverlapCase{"sineSineAlone", 1, 0, 0, 0, 0.99, true},
        OverlapCase{"sineCosineAlone", 0, 1, 0, 0, 0.99, true},
        OverlapCase{"cosineSineAlone", 0, 0, 1, 0, 0.99, true},
        OverlapCase{"cosineCosineAlone", 0, 0, 0, -1, 0.99, true},
        OverlapCase{"oneAloneEqualToThresholdKeeps", 0, 0, -1, 0, 1.0, false},
        // Summed left to right, 1 + 2^-54 + 2^-54 + 2^-54 stays 1; the three
        // small squares summed first would round the total up.
        OverlapCase{"sumIsTakenLeftToRight", 1, tiny, tiny, tiny, 1.0, false},
        OverlapCase{"nanPairValueNeverZeroes", nan, 0, 0, 0, -1, false},
        OverlapCase{"nanInLastPairValueNeverZeroes", 1, 1, 1, nan, 0, false},
        OverlapCase{"nanThresholdNeverZeroes", 1, 1, 1, 1, nan, false},
        OverlapCase{"negativeThresholdZeroesEvenZeroOverlap", 0, 0, 0, 0, -1e-300, true},
        OverlapCase{"zeroOverlapKeepsAtZeroThreshold", 0, 0, 0, 0, 0, false},
        OverlapCase{"infiniteOverlapZeroes", inf, 0, 0, 0, 1e308, true},
        OverlapCase{"overflowingSquareZeroes", 0, 1e200, 0, 0, 1e308, true}));

TEST(ExplainAway, ZeroCoefficientsLeaveTheResponsesButStillClearScores) {
    PursuitProblem p = explainProblem();
    const int k = 1, m = 1, x = 3, y = 4;
    p.sineResponses[k + m * K][at(x, y, rows)] = 0;
    p.cosineResponses[k + m * K][at(x, y, rows)] = 0;
    UnpackedProblem u(p);
    explainAway(k, m, x, y);
    for (int e = 0; e < K * M; ++e) {
        EXPECT_EQ(u.elementValues(4, e), p.sineResponses[e]) << e;
        EXPECT_EQ(u.elementValues(5, e), p.cosineResponses[e]) << e;
    }
    // Filter 1 with itself, window element for displacement (0, 1): t = 2 +
    // 3 * 5 = 17, SS = 0.75, SC = -0.375, CS = 0.25, CC = 0.125: square sum
    // 0.78125, kept. Displacement (-1, -1): t = 6, SS = 0.5, SC = -0.125,
    // CS = 0, CC = 0.375: 0.40625, kept. Displacement (2, 2): t = 24,
    // SS = 1.25, zeroed.
    const Values scores = u.elementValues(6, 3);
    EXPECT_EQ(scores[at(3, 5, rows)], p.scoreMaps[3][at(3, 5, rows)]);
    EXPECT_EQ(scores[at(2, 3, rows)], p.scoreMaps[3][at(2, 3, rows)]);
    EXPECT_EQ(scores[at(5, 6, rows)], 0);
    // Image 0 keeps its scores.
    EXPECT_EQ(u.elementValues(6, 0), p.scoreMaps[0]);
    EXPECT_EQ(u.elementValues(6, 2), p.scoreMaps[2]);
}

}  // namespace
