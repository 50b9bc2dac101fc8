// Candidate scoring: the line-offset tables, the oriented and square local
// searches and the saturating score transform, each called directly on a
// state unpacked from a small problem.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "problemFixtures.h"
#include "unpackedProblem.h"

using namespace fixtures;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// ---- line offsets -------------------------------------------------------

struct OffsetCase {
    int numOrientations;
    int L;
    int orientation;
    std::vector<int> rowSteps;  // for i = -L ... L
    std::vector<int> colSteps;
};

std::ostream& operator<<(std::ostream& os, const OffsetCase& c) {
    return os << c.numOrientations << " orientations, L = " << c.L << ", orientation " << c.orientation;
}

class LineOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(LineOffsets, StepRowsByCosineAndColumnsBySine) {
    const OffsetCase& c = GetParam();
    PursuitProblem p = zeroProblem(1, c.numOrientations, c.numOrientations, 3, 3, Values(c.numOrientations, 0.0));
    p.lineHalfLength = c.L;
    UnpackedProblem u(p);
    buildLineOffsets();
    std::vector<int> rows, cols;
    for (int i = -c.L; i <= c.L; ++i) {
        rows.push_back(pursuitState.rowOffsets[c.orientation][i + c.L]);
        cols.push_back(pursuitState.colOffsets[c.orientation][i + c.L]);
    }
    EXPECT_EQ(rows, c.rowSteps);
    EXPECT_EQ(cols, c.colSteps);
}

// The angle is 3.1415926 * o / N. Orientation 4 of 8 lies just short of a
// right angle, so its cosine is a tiny positive number and every row step
// rounds to 0; orientations 1 and 5 of 6 have sines just below and just
// above 0.5, so only the second rounds its unit steps outwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineOffsets,
    ::testing::Values(OffsetCase{8, 2, 0, {-2, -1, 0, 1, 2}, {0, 0, 0, 0, 0}},
                      OffsetCase{8, 2, 2, {-1, -1, 0, 1, 1}, {-1, -1, 0, 1, 1}},
                      OffsetCase{8, 2, 4, {0, 0, 0, 0, 0}, {-2, -1, 0, 1, 2}},
                      OffsetCase{8, 2, 6, {1, 1, 0, -1, -1}, {-1, -1, 0, 1, 1}},
                      OffsetCase{6, 1, 1, {-1, 0, 1}, {0, 0, 0}},
                      OffsetCase{6, 1, 5, {1, 0, -1}, {-1, 0, 1}},
                      OffsetCase{1, 3, 0, {-3, -2, -1, 0, 1, 2, 3}, {0, 0, 0, 0, 0, 0, 0}},
                      OffsetCase{3, 0, 2, {0}, {0}}));

// ---- local searches ------------------------------------------------------

struct Placement {
    int image, filter, x, y;
    double value;
};

struct SearchCase {
    std::string name;
    bool square;
    int numOrientations, numFilters;
    int L, J;
    int rows, cols;
    int filter, x, y;               // the candidate, searched in image 1 of 2
    double background;              // every score map value before the placements
    std::vector<Placement> placements;
    LocalMatch expected;            // shift, row, col, filter, orientationShift
    double expectedBest;            // the winning map value, before saturation
};

std::ostream& operator<<(std::ostream& os, const SearchCase& c) { return os << c.name; }

class LocalSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(LocalSearch, ReportsTheFirstBestPerturbation) {
    const SearchCase& c = GetParam();
    const int K = 2, M = c.numFilters;
    PursuitProblem p = zeroProblem(K, M, c.numOrientations, c.rows, c.cols, Values(M, 0.0));
    p.numSquareFilters = c.square ? M : 0;
    p.lineHalfLength = c.L;
    p.orientationJitter = c.J;
    p.saturation = 2;
    for (Values& map : p.scoreMaps) map.assign(map.size(), c.background);
    for (const Placement& e : c.placements) p.scoreMaps[e.image + e.filter * K][at(e.x, e.y, c.rows)] = e.value;
    UnpackedProblem u(p);
    buildLineOffsets();

    LocalMatch out = {99, 99, 99, 99, 99};
    const double score = c.square ? localMaxSquare(1, c.filter, c.x, c.y, &out)
                                  : localMaxOriented(1, c.filter, c.x, c.y, &out);
    EXPECT_EQ(out.shift, c.expected.shift);
    EXPECT_EQ(out.row, c.expected.row);
    EXPECT_EQ(out.col, c.expected.col);
    EXPECT_EQ(out.filter, c.expected.filter);
    EXPECT_EQ(out.orientationShift, c.expected.orientationShift);
    EXPECT_EQ(score, saturated(c.expectedBest, 2.0));
}

const double noValue = -1e10;

INSTANTIATE_TEST_SUITE_P(
    Oriented, LocalSearch,
    ::testing::Values(
        // Filter 4 is orientation 0 of scale slot 1 (4 orientations): the
        // vertical line through (4, 4), orientation step -1 wraps to filter 7.
        SearchCase{"wrapBelowOrientationZeroStaysInItsSlot", false, 4, 8, 1, 1, 7, 7, 4, 4, 4, 0,
                   {{1, 7, 5, 4, 0.9},
                    {1, 3, 5, 4, 5},    // orientation 3 of slot 0
                    {0, 7, 4, 4, 7},    // the other image
                    {1, 6, 4, 4, 6},    // two orientation steps away
                    {1, 4, 4, 5, 8}},   // beside the line
                   {1, 5, 4, 7, -1}, 0.9},
        SearchCase{"wrapAboveLastOrientationStaysInItsSlot", false, 4, 8, 0, 1, 7, 7, 7, 4, 4, 0,
                   {{1, 4, 4, 4, 0.6}, {1, 0, 4, 4, 3}},
                   {0, 4, 4, 4, 1}, 0.6},
        SearchCase{"firstMaximumAlongTheLineWins", false, 4, 4, 2, 0, 7, 7, 0, 4, 4, 0,
                   {{1, 0, 3, 4, 0.5}, {1, 0, 5, 4, 0.5}, {1, 0, 2, 4, 0.4}},
                   {-1, 3, 4, 0, 0}, 0.5},
        SearchCase{"firstMaximumOverOrientationsWins", false, 4, 4, 0, 1, 7, 7, 1, 4, 4, 0,
                   {{1, 0, 4, 4, 0.5}, {1, 2, 4, 4, 0.5}},
                   {0, 4, 4, 0, -1}, 0.5},
        SearchCase{"lineStepIsTheOuterLoop", false, 4, 4, 1, 1, 7, 7, 0, 4, 4, 0,
                   {{1, 1, 3, 4, 0.5}, {1, 3, 4, 4, 0.5}},
                   {-1, 3, 4, 1, 1}, 0.5},
        SearchCase{"lineHalfLengthZeroReadsOnlyThePosition", false, 4, 4, 0, 1, 7, 7, 0, 4, 4, 0,
                   {{1, 0, 3, 4, 0.9}, {1, 1, 4, 4, 0.2}},
                   {0, 4, 4, 1, 1}, 0.2},
        SearchCase{"jitterZeroReadsOnlyTheOwnFilter", false, 4, 4, 1, 0, 7, 7, 0, 4, 4, 0,
                   {{1, 1, 4, 4, 0.9}, {1, 3, 5, 4, 0.9}, {1, 0, 5, 4, 0.3}},
                   {1, 5, 4, 0, 0}, 0.3},
        // Orientation 2 of 8 visits (3, 3) twice and (5, 5) twice; the
        // unrounded line would reach (2, 2) and (6, 6).
        SearchCase{"diagonalLineOfOrientationTwoOfEight", false, 8, 8, 2, 0, 7, 7, 2, 4, 4, 0,
                   {{1, 2, 5, 5, 0.7}, {1, 2, 6, 6, 0.9}, {1, 2, 2, 2, 0.9}, {1, 2, 3, 3, 0.1}},
                   {1, 5, 5, 2, 0}, 0.7},
        // Two orientations, J = 2: orientation 0 is read at j = -2, 0 and 2.
        SearchCase{"repeatedOrientationReportsTheSmallerStep", false, 2, 2, 0, 2, 7, 7, 0, 4, 4, 0,
                   {{1, 0, 4, 4, 0.5}},
                   {0, 4, 4, 0, -2}, 0.5},
        SearchCase{"repeatedOtherOrientationReportsTheSmallerStep", false, 2, 2, 0, 2, 7, 7, 0, 4, 4, 0,
                   {{1, 1, 4, 4, 0.5}},
                   {0, 4, 4, 1, -1}, 0.5},
        // Rows 0 and -1 of column 3 would be elements (7, 2) and (6, 2) if
        // read; clamped, they would be (1, 3) at i = -2.
        SearchCase{"pointsAboveTheMapAreSkipped", false, 4, 4, 2, 0, 7, 7, 0, 1, 3, 0,
                   {{1, 0, 7, 2, 0.9}, {1, 0, 6, 2, 0.8}, {1, 0, 1, 3, 0.3}},
                   {0, 1, 3, 0, 0}, 0.3},
        // Rows 8 and 9 of column 3 would be elements (1, 4) and (2, 4).
        SearchCase{"pointsBelowTheMapAreSkipped", false, 4, 4, 2, 0, 7, 7, 0, 7, 3, 0,
                   {{1, 0, 1, 4, 0.9}, {1, 0, 2, 4, 0.8}, {1, 0, 6, 3, 0.2}},
                   {-1, 6, 3, 0, 0}, 0.2},
        SearchCase{"nanNeverWins", false, 4, 4, 1, 1, 7, 7, 0, 4, 4, -1,
                   {{1, 0, 3, 4, nan}, {1, 1, 3, 4, nan}, {1, 0, 4, 4, -0.5}, {1, 3, 5, 4, nan}},
                   {0, 4, 4, 0, 0}, -0.5},
        SearchCase{"nothingAboveNoScoreReportsTheCandidate", false, 4, 8, 1, 1, 7, 7, 5, 4, 4, noValue,
                   {{1, 5, 3, 3, nan}, {1, 4, 4, 4, -inf}, {1, 6, 5, 5, -2e10}, {0, 5, 4, 4, 0.9}},
                   {0, 4, 4, 5, 0}, noValue},
        SearchCase{"allNanReportsTheCandidate", false, 4, 4, 1, 1, 7, 7, 2, 4, 4, nan, {},
                   {0, 4, 4, 2, 0}, noValue}));

INSTANTIATE_TEST_SUITE_P(
    Square, LocalSearch,
    ::testing::Values(
        SearchCase{"firstMaximumInRowThenColumnOrderWins", true, 4, 4, 1, 0, 7, 7, 3, 4, 4, 0,
                   {{1, 3, 3, 5, 0.5}, {1, 3, 4, 3, 0.5}, {1, 3, 5, 3, 0.5}, {1, 3, 3, 3, 0.4}},
                   {-1, 3, 5, 3, 1}, 0.5},
        SearchCase{"bothStepsUseTheLineHalfLength", true, 4, 4, 1, 2, 7, 7, 3, 4, 4, 0,
                   {{1, 3, 4, 6, 0.9}, {1, 3, 2, 4, 0.9}, {1, 3, 5, 5, 0.4}},
                   {1, 5, 5, 3, 1}, 0.4},
        SearchCase{"keepsItsOwnFilter", true, 4, 4, 1, 1, 7, 7, 3, 4, 4, 0,
                   {{1, 2, 4, 4, 0.9}, {1, 0, 4, 4, 0.9}, {0, 3, 4, 4, 0.9}, {1, 3, 4, 4, 0.1}},
                   {0, 4, 4, 3, 0}, 0.1},
        SearchCase{"lineHalfLengthZeroReadsOnlyThePosition", true, 4, 4, 0, 0, 7, 7, 1, 4, 4, 0,
                   {{1, 1, 4, 5, 0.9}, {1, 1, 3, 4, 0.9}, {1, 1, 4, 4, 0.2}},
                   {0, 4, 4, 1, 0}, 0.2},
        // Row 0 of columns 2 ... 4 would be elements (7, 1) ... (7, 3);
        // clamped, row 0 would be row 1 at i = -1.
        SearchCase{"rowsAboveTheMapAreSkipped", true, 4, 4, 1, 0, 7, 7, 0, 1, 3, 0,
                   {{1, 0, 7, 1, 0.9}, {1, 0, 7, 2, 0.9}, {1, 0, 7, 3, 0.9}, {1, 0, 1, 2, 0.5}},
                   {0, 1, 2, 0, -1}, 0.5},
        // Row 8 of columns 2 ... 4 would be elements (1, 3) ... (1, 5).
        SearchCase{"rowsBelowTheMapAreSkipped", true, 4, 4, 1, 0, 7, 7, 0, 7, 3, 0,
                   {{1, 0, 1, 3, 0.9}, {1, 0, 1, 4, 0.9}, {1, 0, 1, 5, 0.9}, {1, 0, 6, 3, 0.2}},
                   {-1, 6, 3, 0, 0}, 0.2},
        SearchCase{"nanNeverWins", true, 4, 4, 1, 0, 7, 7, 0, 4, 4, -1,
                   {{1, 0, 3, 3, nan}, {1, 0, 3, 4, -0.25}, {1, 0, 5, 5, nan}},
                   {-1, 3, 4, 0, 0}, -0.25},
        SearchCase{"nothingAboveNoScoreReportsTheCandidate", true, 4, 4, 1, 0, 7, 7, 2, 4, 4, noValue,
                   {{1, 2, 3, 3, nan}, {1, 2, 5, 5, -inf}, {0, 2, 4, 4, 0.9}},
                   {0, 4, 4, 2, 0}, noValue}));

// ---- score transform ------------------------------------------------------

struct SaturateCase {
    double T, r;
    double expected;
    double tolerance;  // 0: exact
};

class Saturate : public ::testing::TestWithParam<SaturateCase> {};

TEST_P(Saturate, IsTTimesTanhOfROverT) {
    const SaturateCase& c = GetParam();
    PursuitProblem p = zeroProblem(1, 1, 1, 1, 1, {0});
    p.saturation = c.T;
    UnpackedProblem u(p);
    const double s = saturate(c.r);
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(s)) << s;
    else if (c.tolerance == 0)
        EXPECT_EQ(s, c.expected);
    else
        EXPECT_NEAR(s, c.expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Saturate,
    ::testing::Values(
        // exp(2e10 / T) overflows for every positive T below about 2.8e7,
        // leaving exactly -T.
        SaturateCase{1, -1e10, -1, 0}, SaturateCase{0.5, -1e10, -0.5, 0}, SaturateCase{1e7, -1e10, -1e7, 0},
        SaturateCase{2.7e7, -1e10, -2.7e7, 0}, SaturateCase{1, -inf, -1, 0},
        // and exp(-2r / T) underflows to 0 for large r, leaving exactly T.
        SaturateCase{1, 1e10, 1, 0}, SaturateCase{3, 1e300, 3, 0}, SaturateCase{1, 800, 1, 0},
        SaturateCase{1, inf, 1, 0},
        // near r for small r
        SaturateCase{1, 0, 0, 0}, SaturateCase{1, 1e-8, 1e-8, 1e-15}, SaturateCase{1, -1e-3, std::tanh(-1e-3), 1e-15},
        SaturateCase{1, 0.5, std::tanh(0.5), 1e-15}, SaturateCase{2, 1, 2 * std::tanh(0.5), 1e-15},
        // a negative T gives T * tanh(r / T) = |T| * tanh(r / |T|)
        SaturateCase{-2, 1, 2 * std::tanh(0.5), 1e-15}, SaturateCase{-3, -1e10, -3, 0},
        SaturateCase{-3, 1e10, 3, 0}, SaturateCase{1, nan, nan, 0}));

}  // namespace
