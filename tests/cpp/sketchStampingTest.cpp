// Sketch stamping and reconstruction: the window walk with its border
// clipping, the maximum rule of stampTemplate and the weights of
// addReconstruction, called directly on an unpacked state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>

#include "problemFixtures.h"
#include "plainPursuit.h"
#include "unpackedProblem.h"

using namespace fixtures;

namespace {

double fromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t bitsOf(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

std::vector<uint64_t> bitsOf(const Values& v) {
    std::vector<uint64_t> out;
    for (double d : v) out.push_back(bitsOf(d));
    return out;
}

const double inf = std::numeric_limits<double>::infinity();
const double nanA = fromBits(0x7ff8000000000001ull);
const double nanB = fromBits(0x7ff8000000000002ull);

// ---- stampTemplate: clipping ---------------------------------------------

// Two filters on 4 x 5 maps: filter 0 has half size 1.5 (rounded to 2, a
// 5 x 5 template holding 1 ... 25 in column-major order), filter 1 half size
// 0.4 (rounded to 0, the 1 x 1 template 50).
PursuitProblem clippingProblem() {
    PursuitProblem p = zeroProblem(1, 2, 2, 4, 5, {1.5, 0.4});
    for (size_t t = 0; t < 25; ++t) p.sketchTemplates[0][t] = static_cast<double>(t + 1);
    p.sketchTemplates[1] = {50};
    return p;
}

struct Centre {
    int filter, x, y;
};

std::ostream& operator<<(std::ostream& os, const Centre& c) {
    return os << "filter " << c.filter << " at (" << c.x << ", " << c.y << ")";
}

class StampClipping : public ::testing::TestWithParam<Centre> {};

TEST_P(StampClipping, WritesOnlyThePixelsOnTheMapWithTheirOwnWindowElements) {
    const Centre& c = GetParam();
    const PursuitProblem p = clippingProblem();
    UnpackedProblem u(p);
    const int rows = 4, cols = 5, h = c.filter == 0 ? 2 : 0, n = 2 * h + 1;
    Values V(rows * cols, -1.0);
    stampTemplate(V.data(), c.x, c.y, c.filter);

    // Every pixel of the map, looked up by its displacement from the centre.
    Values expected(rows * cols, -1.0);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const int dx = i - c.x, dy = j - c.y;
            if (std::abs(dx) <= h && std::abs(dy) <= h)
                expected[at(i, j, rows)] = p.sketchTemplates[c.filter][(dx + h) + (dy + h) * n];
        }
    EXPECT_EQ(V, expected);
}

INSTANTIATE_TEST_SUITE_P(Centres, StampClipping,
                         ::testing::Values(Centre{0, 1, 1}, Centre{0, 4, 5}, Centre{0, 2, 4}, Centre{0, 3, 3},
                                           Centre{0, 1, 5}, Centre{0, 4, 1}, Centre{1, 1, 1}, Centre{1, 4, 5},
                                           Centre{1, 2, 3}));

TEST(StampTemplate, CornerCentreWritesTheTopLeftThreeByThreeBlock) {
    UnpackedProblem u(clippingProblem());
    Values V(20, 0.0);
    stampTemplate(V.data(), 1, 1, 0);
    // Displacements 0 ... 2 in each direction: template elements
    // (dx + 2) + (dy + 2) * 5, holding that index plus 1.
    EXPECT_EQ(V, mapFromRows({{13, 18, 23, 0, 0}, {14, 19, 24, 0, 0}, {15, 20, 25, 0, 0}, {0, 0, 0, 0, 0}}));
}

// ---- stampTemplate: the maximum rule ---------------------------------------

TEST(StampTemplate, KeepsTheLargerValueAndStoresTheTemplateOnTiesAndNaN) {
    PursuitProblem p = zeroProblem(1, 1, 1, 3, 3, {1});
    // Pixel by pixel (column-major): map value, template value, result.
    const std::vector<std::array<double, 3>> cases = {
        {2, 1, 2},          {1, 2, 2},        {0.0, -0.0, -0.0}, {-0.0, 0.0, 0.0}, {nanA, 3, 3},
        {3, nanB, nanB},    {nanA, nanB, nanB}, {-inf, -5, -5},  {inf, 5, inf},
    };
    Values V, expected;
    for (size_t t = 0; t < cases.size(); ++t) {
        V.push_back(cases[t][0]);
        p.sketchTemplates[0][t] = cases[t][1];
        expected.push_back(cases[t][2]);
    }
    UnpackedProblem u(p);
    stampTemplate(V.data(), 2, 2, 0);
    EXPECT_EQ(bitsOf(V), bitsOf(expected));
}

TEST(StampTemplate, StampingTwiceLeavesTheMapAsAfterTheFirstStamp) {
    PursuitProblem p = zeroProblem(1, 1, 1, 4, 5, {1});
    p.sketchTemplates[0] = {0.5, nanB, -1, 2, 0.25, -0.0, 3, inf, 0.75};
    UnpackedProblem u(p);
    Values V = {0.5, 1, nanA, 2, -3, 0.0, 0, 4, 0.125, -inf, 1, 1, 1, 7, 0.25, 0.5, 2, -1, 0, 9};
    stampTemplate(V.data(), 2, 3, 0);
    const Values once = V;
    stampTemplate(V.data(), 2, 3, 0);
    EXPECT_EQ(bitsOf(V), bitsOf(once));
}

TEST(StampTemplate, LeavesAMapOfLargerValuesUnchanged) {
    UnpackedProblem u(clippingProblem());
    Values V(20);
    for (size_t e = 0; e < V.size(); ++e) V[e] = 26.0 + e;
    const Values before = V;
    stampTemplate(V.data(), 2, 3, 0);
    EXPECT_EQ(V, before);
}

// ---- addReconstruction --------------------------------------------------------

// Two images and two filters on 4 x 5 maps; filter 0 has half size 1. Every
// response map holds distinct values, so weights read anywhere but at the
// centre of image 1, filter 0 show.
PursuitProblem reconstructionProblem() {
    PursuitProblem p = zeroProblem(2, 2, 2, 4, 5, {1, 0});
    for (size_t e = 0; e < p.sineResponses.size(); ++e)
        for (size_t u = 0; u < 20; ++u) {
            p.sineResponses[e][u] = 100.0 * (e + 1) + u;
            p.cosineResponses[e][u] = -100.0 * (e + 1) - u;
        }
    for (size_t t = 0; t < 9; ++t) {
        p.sineKernels[0][t] = static_cast<double>(t + 1);
        p.cosineKernels[0][t] = (static_cast<double>(t) - 4) * 0.25;
    }
    p.sineKernels[1] = {1000};
    p.cosineKernels[1] = {1000};
    return p;
}

TEST(AddReconstruction, AddsTheKernelsWeightedByTheResponsesAtTheCentre) {
    const int rows = 4, cols = 5;
    for (const Centre& c : {Centre{0, 1, 4}, Centre{0, 4, 1}, Centre{0, 2, 3}, Centre{0, 4, 5}}) {
        PursuitProblem p = reconstructionProblem();
        const double a = 2, b = -3;
        p.sineResponses[1][at(c.x, c.y, rows)] = a;    // image 1, filter 0
        p.cosineResponses[1][at(c.x, c.y, rows)] = b;
        UnpackedProblem u(p);
        Values R(rows * cols);
        for (size_t e = 0; e < R.size(); ++e) R[e] = 0.5 * e;
        const Values before = R;
        addReconstruction(R.data(), c.x, c.y, 0, 1);

        Values expected = before;
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) {
                const int dx = i - c.x, dy = j - c.y;
                if (std::abs(dx) > 1 || std::abs(dy) > 1) continue;
                const int t = (dx + 1) + (dy + 1) * 3;
                expected[at(i, j, rows)] += a * p.sineKernels[0][t] + b * p.cosineKernels[0][t];
            }
        EXPECT_EQ(R, expected) << c;
        // The responses themselves are only read.
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(u.elementValues(4, e), p.sineResponses[e]);
            EXPECT_EQ(u.elementValues(5, e), p.cosineResponses[e]);
        }
    }
}

TEST(AddReconstruction, ReadsTheWeightsOnceBeforeWritingAnyPixel) {
    // The reconstruction handed in is the element's own sine response map,
    // so a weight read again after the centre pixel is written would change
    // every later pixel of the walk.
    const int rows = 4;
    PursuitProblem p = reconstructionProblem();
    const double a = 2, b = -3;
    p.sineResponses[1][at(2, 3, rows)] = a;
    p.cosineResponses[1][at(2, 3, rows)] = b;
    UnpackedProblem u(p);
    double* R = pursuitState.sineResponses[1];
    addReconstruction(R, 2, 3, 0, 1);

    Values expected = p.sineResponses[1];
    for (int i = 1; i <= 3; ++i)
        for (int j = 2; j <= 4; ++j) {
            const int t = (i - 1) + (j - 2) * 3;
            expected[at(i, j, rows)] += a * p.sineKernels[0][t] + b * p.cosineKernels[0][t];
        }
    EXPECT_EQ(u.elementValues(4, 1), expected);
}

TEST(AddReconstruction, ZeroResponsesLeaveTheMapUnchanged) {
    PursuitProblem p = reconstructionProblem();
    p.sineResponses[1][at(3, 2, 4)] = 0;
    p.cosineResponses[1][at(3, 2, 4)] = 0;
    UnpackedProblem u(p);
    Values R = {0.5, -1, 3, 1e300, -2.5, 7, 0.125, -9, 4, 4, 1e-300, 6, -6, 2, 8, 0.75, 1, -1, 5, 3};
    const Values before = R;
    addReconstruction(R.data(), 3, 2, 0, 1);
    EXPECT_EQ(bitsOf(R), bitsOf(before));
}

}  // namespace
