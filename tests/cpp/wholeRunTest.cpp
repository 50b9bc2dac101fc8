// One complete call on a problem small enough to follow by hand.
#include <gtest/gtest.h>

#include "problemFixtures.h"

using namespace fixtures;

namespace {

// The first three passes tie at tanh(0.9) and are printed as (1, 1), (2, 2), (3, 3), so the text
// also pins down which of several equal candidates wins. The maps are compared with == on doubles,
// without a tolerance.
TEST(WholeRun, PrintsEveryPassAndLeavesTheExpectedMaps) {
    standin::Workspace ws;
    PursuitProblem p = wholeRunProblem();
    const Values startScore = p.scoreMaps[0];
    auto in = standin::buildInputs(p);
    standin::CallResult r = standin::callModule(in);
    ASSERT_TRUE(r.ok) << r.errorMessage;

    // tanh(0.9), tanh(0.5), ... to six places, as %f prints them.
    EXPECT_EQ(r.printed,
              "1:  (num = 0   x = 1   y = 1) --> 0.716298\n"
              "2:  (num = 0   x = 2   y = 2) --> 0.716298\n"
              "3:  (num = 0   x = 3   y = 3) --> 0.716298\n"
              "4:  (num = 0   x = 1   y = 3) --> 0.462117\n"
              "5:  (num = 0   x = 3   y = 2) --> 0.379949\n"
              "6:  (num = 0   x = 2   y = 4) --> 0.291313\n"
              "7:  (num = 0   x = 2   y = 1) --> 0.197375\n"
              "7:  (num = 0   x = 2   y = 1) --> 0.000000\n");

    PursuitProblem out = p;
    standin::readResults(in, out);
    // The seven commits in the order of the printed lines. The eighth line repeats count 7 with an
    // average of 0: that pass commits nothing, so (2, 1) stands here once.
    const std::vector<std::pair<int, int>> committed = {{1, 1}, {2, 2}, {3, 3}, {1, 3}, {3, 2}, {2, 4}, {2, 1}};
    Values expectedScore = startScore, expectedSketch(12, 0.0), expectedRecon(12, 0.0);
    for (auto [x, y] : committed) {
        // Position from 1 to index from 0, column after column with 3 rows: (2, 4) becomes 1 + 3 *
        // 3 = 10.
        const int u = (x - 1) + (y - 1) * 3;
        expectedScore[u] = 0;
        expectedSketch[u] = 1;
        expectedRecon[u] = startScore[u];
    }
    EXPECT_EQ(out.scoreMaps[0], expectedScore);
    // Sine responses and scores must end equal: start values where nothing was committed, 0 at the
    // committed positions.
    EXPECT_EQ(out.sineResponses[0], expectedScore);
    EXPECT_EQ(out.cosineResponses[0], Values(12, 0.0));
    EXPECT_EQ(out.commonSketch, expectedSketch);
    EXPECT_EQ(out.commonScaleSketches[0], expectedSketch);
    EXPECT_EQ(out.imageScaleSketches[0], expectedSketch);
    EXPECT_EQ(out.imageSketches[0], expectedSketch);
    EXPECT_EQ(out.reconstructions[0], expectedRecon);
    // numScales is 2 here, so slots 1 and 2 exist and stay untouched.
    EXPECT_EQ(out.commonScaleSketches[1], Values(12, 0.0));
    EXPECT_EQ(out.imageScaleSketches[2], Values(12, 0.0));
}

}  // namespace
