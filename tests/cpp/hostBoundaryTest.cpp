// The host boundary: how the 28 inputs land in pursuitState.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "problemFixtures.h"
#include "unpackedProblem.h"

using namespace fixtures;

namespace {

// Unpacks the given host arrays into pursuitState.
void unpack(const std::vector<mxArray*>& in) {
    std::vector<const mxArray*> prhs(in.begin(), in.end());
    unpackInputs(prhs.data());
}

// Frees the host blocks of a direct unpack when the test ends.
struct BlockGuard {
    // Declared after the Workspace in each test, the guard is destroyed before it, also when a
    // failed ASSERT returns early.
    ~BlockGuard() { standin::releaseBlocks(); }
};

// A problem whose every size and parameter differs from every other one, and
// whose every map and window holds its own tag value, so a field read from
// the wrong input or a table filled in the wrong order shows.
PursuitProblem distinctProblem() {
    // K = 3, M = 7, 2 orientations: numScales = floor(8 / 2) = 4.
    PursuitProblem p = zeroProblem(3, 7, 2, 6, 8, {0, 1, 0, 2, 1, 0, 1});
    p.numSquareFilters = 1;
    p.lineHalfLength = 5;
    p.orientationJitter = 0;
    p.maxSelections = 2.5;
    p.overlapThreshold = 0.75;
    p.saturation = 3.5;
    p.stopThreshold = -0.25;
    // Tags start at 1, so none equals 0, and run on from table to table: the sine responses take 1
    // to 21, the cosine responses 22 to 42, and the common sketch ends the series with 307. Only
    // the first value of each array is tagged.
    int tag = 1;
    for (auto* t : {&p.sineResponses, &p.cosineResponses, &p.scoreMaps, &p.pairSinSin, &p.pairSinCos,
                    &p.pairCosSin, &p.pairCosCos, &p.sineKernels, &p.cosineKernels, &p.sketchTemplates,
                    &p.commonScaleSketches, &p.reconstructions, &p.imageScaleSketches, &p.imageSketches})
        for (Values& v : *t) v[0] = tag++;
    p.commonSketch[0] = tag++;
    return p;
}

TEST(UnpackInputs, EverySizeAndParameterComesFromItsOwnInput) {
    UnpackedProblem u(distinctProblem());
    const PursuitState& s = pursuitState;
    EXPECT_EQ(s.numImages, 3);
    EXPECT_EQ(s.numFilters, 7);
    EXPECT_EQ(s.numOrientations, 2);
    EXPECT_EQ(s.numScales, 4);
    EXPECT_EQ(s.numSquareFilters, 1);
    EXPECT_EQ(s.rows, 6);
    EXPECT_EQ(s.cols, 8);
    EXPECT_EQ(s.lineHalfLength, 5);
    EXPECT_EQ(s.orientationJitter, 0);
    EXPECT_EQ(s.maxSelections, 2.5);
    EXPECT_EQ(s.overlapThreshold, 0.75);
    EXPECT_EQ(s.saturation, 3.5);
    EXPECT_EQ(s.stopThreshold, -0.25);
    EXPECT_EQ(s.halfSizes, mxGetPr(u.inputs()[11]));
    EXPECT_EQ(s.commonSketch, mxGetPr(u.inputs()[17]));
}

TEST(UnpackInputs, EveryTableEntryPointsAtItsCellElement) {
    const PursuitProblem p = distinctProblem();
    UnpackedProblem u(p);
    const PursuitState& s = pursuitState;
    const int K = 3, M = 7, S = 4;
    for (int k = 0; k < K; ++k)
        for (int m = 0; m < M; ++m) {
            // Images run fastest: image 2 of filter 1 is entry 2 + 1 * 3 = 5. As K and M differ, a
            // table filled filter first would have it at 1 + 2 * 7 = 15.
            const int e = k + m * K;
            EXPECT_EQ(s.sineResponses[e], u.element(4, e)) << "image " << k << " filter " << m;
            EXPECT_EQ(s.cosineResponses[e], u.element(5, e)) << "image " << k << " filter " << m;
            EXPECT_EQ(s.scoreMaps[e], u.element(6, e)) << "image " << k << " filter " << m;
            // The pointer checks lean on u.element, so a value is also read through the table;
            // entry 5 of the score maps holds tag 42 + 6 = 48.
            EXPECT_EQ(s.scoreMaps[e][0], p.scoreMaps[e][0]);
        }
    for (int m = 0; m < M; ++m)
        for (int m2 = 0; m2 < M; ++m2) {
            // The first filter runs fastest. The table is square, so a swapped index would stay in
            // range and shows only by what it points at: pair (1, 2) is entry 1 + 2 * 7 = 15, pair
            // (2, 1) entry 9.
            const int e = m + m2 * M;
            EXPECT_EQ(s.pairSinSin[e], u.element(7, e)) << "pair " << m << ", " << m2;
            EXPECT_EQ(s.pairSinCos[e], u.element(8, e)) << "pair " << m << ", " << m2;
            EXPECT_EQ(s.pairCosSin[e], u.element(9, e)) << "pair " << m << ", " << m2;
            EXPECT_EQ(s.pairCosCos[e], u.element(10, e)) << "pair " << m << ", " << m2;
            EXPECT_EQ(s.pairCosCos[e][0], p.pairCosCos[e][0]);
        }
    for (int m = 0; m < M; ++m) {
        EXPECT_EQ(s.sineKernels[m], u.element(14, m));
        EXPECT_EQ(s.cosineKernels[m], u.element(15, m));
        EXPECT_EQ(s.sketchTemplates[m], u.element(16, m));
    }
    for (int q = 0; q <= S; ++q) EXPECT_EQ(s.commonScaleSketches[q], u.element(18, q)) << "slot " << q;
    for (int k = 0; k < K; ++k) {
        EXPECT_EQ(s.reconstructions[k], u.element(19, k));
        EXPECT_EQ(s.imageSketches[k], u.element(21, k));
        for (int q = 0; q <= S; ++q) {
            // Slots run fastest within an image: slot 4 of image 2 is 4 + 2 * 5 = 14, the last of
            // the 15.
            EXPECT_EQ(s.imageScaleSketches[q + k * (S + 1)], u.element(20, q + k * (S + 1)))
                << "image " << k << " slot " << q;
            EXPECT_EQ(s.imageScaleSketches[q + k * (S + 1)][0], p.imageScaleSketches[q + k * (S + 1)][0]);
        }
    }
}

// Each cell input with the table it fills and the number of elements read.
struct CellInput {
    int input;
    MapTable PursuitState::*table;
    int count;  // for distinctProblem: K = 3, M = 7, numScales = 4
};

// Counts: 21 = K * M, 49 = M * M, 7 = M, 5 = numScales + 1, 3 = K and 15 = (numScales + 1) * K. A
// change to the sizes in distinctProblem must be carried over here.
const std::vector<CellInput> cellInputs = {
    {4, &PursuitState::sineResponses, 21},     {5, &PursuitState::cosineResponses, 21},
    {6, &PursuitState::scoreMaps, 21},         {7, &PursuitState::pairSinSin, 49},
    {8, &PursuitState::pairSinCos, 49},        {9, &PursuitState::pairCosSin, 49},
    {10, &PursuitState::pairCosCos, 49},       {14, &PursuitState::sineKernels, 7},
    {15, &PursuitState::cosineKernels, 7},     {16, &PursuitState::sketchTemplates, 7},
    {18, &PursuitState::commonScaleSketches, 5}, {19, &PursuitState::reconstructions, 3},
    {20, &PursuitState::imageScaleSketches, 15}, {21, &PursuitState::imageSketches, 3},
};

TEST(UnpackInputs, ReadsEachCellOnlyUpToTheListedCount) {
    standin::Workspace ws;
    BlockGuard guard;
    std::vector<mxArray*> in = standin::buildInputs(distinctProblem());
    // Every cell grows by unset elements: reading one of them would hand a
    // null array to mxGetPr.
    for (const CellInput& c : cellInputs) {
        // Checks the listed count against the built cell first; with a wrong count the null
        // elements would not begin where the reading should end.
        ASSERT_EQ(in[c.input]->cells.size(), static_cast<size_t>(c.count)) << "input " << c.input;
        std::vector<mxArray*> elements = in[c.input]->cells;
        elements.resize(elements.size() + 3, nullptr);
        in[c.input] = standin::cell(1, elements.size(), elements);
    }
    unpack(in);
    for (const CellInput& c : cellInputs)
        for (int e = 0; e < c.count; ++e)
            EXPECT_EQ((pursuitState.*c.table)[e], mxGetPr(in[c.input]->cells[e])) << "input " << c.input;
}

// One input replaced by a value that must be rounded half up.
struct RoundedCase {
    int input;
    double value;
    int PursuitState::*field;
    int expected;
};

class RoundedInput : public ::testing::TestWithParam<RoundedCase> {};

TEST_P(RoundedInput, IsReadHalfUp) {
    const RoundedCase& c = GetParam();
    standin::Workspace ws;
    BlockGuard guard;
    // 1 image, 2 filters of 2 orientations, 3 x 4 maps, L = J = 1.
    PursuitProblem p = zeroProblem(1, 2, 2, 3, 4, {0, 0});
    p.lineHalfLength = 1;
    p.orientationJitter = 1;
    std::vector<mxArray*> in = standin::buildInputs(p);
    // Just this input changes; the cells keep the sizes of the problem above. The cases for
    // images, filters, orientations, rows and columns therefore round to those same sizes, so the
    // unpacking finds the elements it counts on.
    in[c.input] = standin::scalar(c.value);
    unpack(in);
    EXPECT_EQ(pursuitState.*c.field, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundedInput,
    ::testing::Values(RoundedCase{0, 1.4, &PursuitState::numImages, 1},
                      RoundedCase{0, 0.5, &PursuitState::numImages, 1},
                      RoundedCase{1, 1.5, &PursuitState::numFilters, 2},
                      RoundedCase{2, 2.4999, &PursuitState::numOrientations, 2},
                      RoundedCase{2, 1.5, &PursuitState::numOrientations, 2},
                      RoundedCase{3, 0.5, &PursuitState::numSquareFilters, 1},
                      RoundedCase{3, -0.5, &PursuitState::numSquareFilters, 0},
                      RoundedCase{12, 2.5, &PursuitState::rows, 3},
                      RoundedCase{13, 3.5, &PursuitState::cols, 4},
                      RoundedCase{13, 4.4, &PursuitState::cols, 4},
                      RoundedCase{22, 0.5, &PursuitState::lineHalfLength, 1},
                      RoundedCase{22, 1.49, &PursuitState::lineHalfLength, 1},
                      RoundedCase{23, 0.5, &PursuitState::orientationJitter, 1}));

TEST(UnpackInputs, ParametersAreNotRounded) {
    standin::Workspace ws;
    BlockGuard guard;
    std::vector<mxArray*> in = standin::buildInputs(zeroProblem(1, 1, 1, 2, 2, {0}));
    // Rounding half up would turn these four into 2, 1, 1 and 2, so each value shows whether it
    // was left alone.
    in[24] = standin::scalar(2.4);
    in[25] = standin::scalar(0.6);
    in[26] = standin::scalar(0.5);
    in[27] = standin::scalar(1.5);
    unpack(in);
    EXPECT_EQ(pursuitState.maxSelections, 2.4);
    EXPECT_EQ(pursuitState.overlapThreshold, 0.6);
    EXPECT_EQ(pursuitState.saturation, 0.5);
    EXPECT_EQ(pursuitState.stopThreshold, 1.5);
}

// Ties go up, not away from zero: -2.5 + 0.5 is -2 and its floor stays -2, where std::round gives
// -3.
TEST(RoundHalfUp, IsFloorOfValuePlusOneHalf) {
    const std::vector<std::pair<double, int>> cases = {
        {2.5, 3}, {-2.5, -2}, {2.4999999, 2}, {-0.5, 0}, {-0.51, -1}, {0.0, 0}, {-0.0, 0},
        {7.5, 8}, {-7.5, -7}, {3.0, 3}, {-3.0, -3}, {0.49, 0},
        // 0.5 - 2^-54 plus 0.5 rounds to 1.0 in double arithmetic, so the
        // floor is 1 (a correctly rounding helper would give 0).
        {0.49999999999999994, 1},
    };
    for (auto [v, expected] : cases) EXPECT_EQ(roundHalfUp(v), expected) << v;
}

struct ScalesCase {
    double numFilters;
    double numOrientations;
    int expected;
};

class NumScales : public ::testing::TestWithParam<ScalesCase> {};

TEST_P(NumScales, IsFloorOfOnePlusFiltersOverOrientations) {
    const ScalesCase& c = GetParam();
    // The map lists need whole sizes, so the problem is built from the rounded counts; the raw
    // values go in afterwards for the unpacking to round itself.
    const int M = roundHalfUp(c.numFilters), N = roundHalfUp(c.numOrientations);
    PursuitProblem p = zeroProblem(1, M, N, 1, 1, Values(M, 0.0));
    p.numFilters = c.numFilters;
    p.numOrientations = c.numOrientations;
    // 13 filters of 6 orientations leave 13 % 6 = 1 square filter and two groups; with 4 filters
    // all 4 are square and no group remains.
    p.numSquareFilters = M % N;  // complete orientation groups
    UnpackedProblem u(p);
    EXPECT_EQ(pursuitState.numScales, c.expected);
}

// The 1 is added before the division: 11 filters of 6 orientations give 12 / 6 = 2 and 10 give
// floor(11 / 6) = 1. In the last two cases the unrounded counts would give floor(5.5 / 6) = 0 and
// 3 / 0.6 = 5.
INSTANTIATE_TEST_SUITE_P(Cases, NumScales,
                         ::testing::Values(ScalesCase{12, 6, 2}, ScalesCase{13, 6, 2}, ScalesCase{17, 6, 3},
                                           ScalesCase{4, 6, 0}, ScalesCase{11, 6, 2}, ScalesCase{10, 6, 1},
                                           ScalesCase{5, 1, 6}, ScalesCase{1, 1, 2},
                                           // from the rounded counts: 5 filters, 1 orientation
                                           ScalesCase{4.5, 6, 1}, ScalesCase{2, 0.6, 3}));

TEST(MexFunction, IgnoresInputsBeyondThe28th) {
    standin::Workspace ws;
    const PursuitProblem p = wholeRunProblem();
    std::vector<mxArray*> plain = standin::buildInputs(p);
    // Each call gets its own arrays, because a run leaves its results in its inputs, where
    // readResults finds them below.
    std::vector<mxArray*> longer = standin::buildInputs(p);
    longer.push_back(standin::scalar(7));
    longer.push_back(standin::cell(2, 1, {standin::scalar(1), standin::matrix(3, 4)}));
    ASSERT_EQ(longer.size(), 30u);

    const standin::CallResult a = standin::callModule(plain);
    const standin::CallResult b = standin::callModule(longer);
    ASSERT_TRUE(a.ok) << a.errorMessage;
    ASSERT_TRUE(b.ok) << b.errorMessage;
    EXPECT_EQ(b.printed, a.printed);
    // Rules out two equal but empty logs: this problem prints one line more than its 7 committed
    // passes.
    EXPECT_EQ(std::count(a.printed.begin(), a.printed.end(), '\n'), 8);
    PursuitProblem outA = p, outB = p;
    standin::readResults(plain, outA);
    standin::readResults(longer, outB);
    EXPECT_TRUE(standin::sameResultBits(outA, outB));
}

}  // namespace
