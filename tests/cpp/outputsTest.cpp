// The optional outputs on the hand-checked whole run: one row per commit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "problemFixtures.h"

using namespace fixtures;

namespace {

TEST(Outputs, SelectionsAndMatchesOfTheWholeRun) {
    standin::Workspace ws;
    auto in = standin::buildInputs(wholeRunProblem());
    const standin::CallResult r = standin::callModule(in, 2);
    ASSERT_TRUE(r.ok) << r.errorMessage;
    ASSERT_EQ(r.outputs.size(), 2u);

    // Committed positions and the score each one started with.
    const std::vector<std::array<double, 3>> commits = {{1, 1, 0.9}, {2, 2, 0.9}, {3, 3, 0.9}, {1, 3, 0.5},
                                                        {3, 2, 0.4}, {2, 4, 0.3}, {2, 1, 0.2}};
    const size_t N = commits.size();
    const mxArray* selections = r.outputs[0];
    ASSERT_EQ(mxGetM(selections), N);
    ASSERT_EQ(mxGetN(selections), 4u);
    const Values sel = standin::values(selections);
    const mxArray* matches = r.outputs[1];
    ASSERT_EQ(mxGetNumberOfElements(matches), N * 3);
    const Values mat = standin::values(matches);
    for (size_t n = 0; n < N; ++n) {
        EXPECT_EQ(sel[n], 0) << n;
        EXPECT_EQ(sel[n + N], commits[n][0]) << n;
        EXPECT_EQ(sel[n + 2 * N], commits[n][1]) << n;
        // saturate with T = 1 is tanh, up to the rounding of its formula.
        EXPECT_NEAR(sel[n + 3 * N], std::tanh(commits[n][2]), 1e-15) << n;
        // One image and L = 0: the match is the selected element itself.
        EXPECT_EQ(mat[n], 0) << n;
        EXPECT_EQ(mat[n + N], commits[n][0]) << n;
        EXPECT_EQ(mat[n + 2 * N], commits[n][1]) << n;
    }
}

}  // namespace
