// The pursuit driver, observed only from outside a call: the printed
// progress lines, the arrays written in place and the optional outputs, on
// the hand-checked whole run and on small problems made for one rule each.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "problemFixtures.h"
#include "unpackedProblem.h"

using namespace fixtures;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// A finished call: what it printed, its outputs and the written arrays.
struct Finished {
    standin::CallResult call;
    PursuitProblem after;
};

Finished runModule(const PursuitProblem& p, int nlhs = 0) {
    std::vector<mxArray*> in = standin::buildInputs(p);
    Finished r;
    r.call = standin::callModule(in, nlhs);
    r.after = p;
    standin::readResults(in, r.after);
    return r;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) lines.push_back(line + "\n");
    return lines;
}

// One printed progress line, split into its values; the score stays text.
struct PrintedLine {
    int count, filter, row, col;
    std::string score;
};

PrintedLine parse(const std::string& line) {
    PrintedLine l{};
    char score[64] = {0};
    const int n = std::sscanf(line.c_str(), "%d:  (num = %d   x = %d   y = %d) --> %63s", &l.count, &l.filter,
                              &l.row, &l.col, score);
    EXPECT_EQ(n, 5) << line;
    l.score = score;
    return l;
}

std::string fixed6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

// The rows of `selections` are the lines of the committing passes (those
// whose count went up), with the score as printed.
void expectSelectionsAreTheCommittingLines(const standin::CallResult& call) {
    ASSERT_GE(call.outputs.size(), 1u);
    const Values sel = standin::values(call.outputs[0]);
    const size_t N = mxGetM(call.outputs[0]);
    ASSERT_EQ(mxGetN(call.outputs[0]), 4u);
    size_t n = 0;
    int previous = 0;
    for (const std::string& line : linesOf(call.printed)) {
        const PrintedLine l = parse(line);
        if (l.count == previous) continue;
        EXPECT_EQ(l.count, previous + 1) << line;
        previous = l.count;
        ASSERT_LT(n, N) << "more committing lines than selections";
        EXPECT_EQ(sel[n], l.filter) << line;
        EXPECT_EQ(sel[n + N], l.row) << line;
        EXPECT_EQ(sel[n + 2 * N], l.col) << line;
        EXPECT_EQ(fixed6(sel[n + 3 * N]), l.score) << line;
        ++n;
    }
    EXPECT_EQ(n, N);
}

// The whole run's eight lines: seven commits, then the pass that ends it.
const std::vector<std::string> wholeRunLines = {
    "1:  (num = 0   x = 1   y = 1) --> 0.716298\n", "2:  (num = 0   x = 2   y = 2) --> 0.716298\n",
    "3:  (num = 0   x = 3   y = 3) --> 0.716298\n", "4:  (num = 0   x = 1   y = 3) --> 0.462117\n",
    "5:  (num = 0   x = 3   y = 2) --> 0.379949\n", "6:  (num = 0   x = 2   y = 4) --> 0.291313\n",
    "7:  (num = 0   x = 2   y = 1) --> 0.197375\n", "7:  (num = 0   x = 2   y = 1) --> 0.000000\n",
};

std::string joinFirst(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += wholeRunLines[i];
    return s;
}

// ---- the whole run ---------------------------------------------------------

// One complete call on a problem small enough to follow by hand.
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
    const std::vector<std::pair<int, int>> committed = {{1, 1}, {2, 2}, {3, 3}, {1, 3}, {3, 2}, {2, 4}, {2, 1}};
    Values expectedScore = startScore, expectedSketch(12, 0.0), expectedRecon(12, 0.0);
    for (auto [x, y] : committed) {
        const int u = (x - 1) + (y - 1) * 3;
        expectedScore[u] = 0;
        expectedSketch[u] = 1;
        expectedRecon[u] = startScore[u];
    }
    EXPECT_EQ(out.scoreMaps[0], expectedScore);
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

// ---- stopping rules ---------------------------------------------------------

struct StopCase {
    double maxSelections;
    size_t commits;
    size_t lines;
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) { return os << "maxSelections " << c.maxSelections; }

class MaxSelections : public ::testing::TestWithParam<StopCase> {};

TEST_P(MaxSelections, EndsAfterTheFirstCountNotBelowIt) {
    const StopCase& c = GetParam();
    standin::Workspace ws;
    PursuitProblem p = wholeRunProblem();
    p.maxSelections = c.maxSelections;
    const Finished r = runModule(p, 1);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    EXPECT_EQ(r.call.printed, joinFirst(c.lines));
    EXPECT_EQ(mxGetM(r.call.outputs[0]), c.commits);
    double stamped = 0;
    for (double v : r.after.commonSketch) stamped += v;
    EXPECT_EQ(stamped, static_cast<double>(c.commits));
}

INSTANTIATE_TEST_SUITE_P(Counts, MaxSelections,
                         ::testing::Values(StopCase{1, 1, 1}, StopCase{0, 1, 1}, StopCase{-3, 1, 1},
                                           StopCase{2, 2, 2}, StopCase{2.5, 3, 3}, StopCase{3, 3, 3},
                                           StopCase{6.01, 7, 7}, StopCase{7, 7, 7}, StopCase{100, 7, 8}));

TEST(RunPursuit, ThresholdAboveEveryScorePrintsOneUncommittedLine) {
    standin::Workspace ws;
    PursuitProblem p = wholeRunProblem();
    p.stopThreshold = 0.95;
    const Finished r = runModule(p, 1);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    EXPECT_EQ(r.call.printed, "0:  (num = 0   x = 1   y = 1) --> 0.716298\n");
    EXPECT_TRUE(standin::sameResultBits(r.after, p));
    EXPECT_EQ(mxGetM(r.call.outputs[0]), 0u);
}

// One square filter of half size h, L = J = 0, on a rows x cols map whose
// scores are also its sine responses; every commit clears the scores within
// h + h of its position (all-ones pair window, overlap threshold 0.5).
PursuitProblem squareProblem(int h, const std::vector<Values>& scoreRows) {
    const int rows = static_cast<int>(scoreRows.size()), cols = static_cast<int>(scoreRows[0].size());
    PursuitProblem p = zeroProblem(1, 1, 1, rows, cols, {static_cast<double>(h)});
    p.numSquareFilters = 1;
    p.scoreMaps[0] = mapFromRows(scoreRows);
    p.sineResponses[0] = p.scoreMaps[0];
    const size_t pair = (4 * h + 1) * (4 * h + 1), window = (2 * h + 1) * (2 * h + 1);
    p.pairSinSin[0].assign(pair, 1.0);
    p.pairCosCos[0].assign(pair, 1.0);
    p.sineKernels[0].assign(window, 1.0);
    p.sketchTemplates[0].assign(window, 1.0);
    p.overlapThreshold = 0.5;
    p.maxSelections = 10;
    return p;
}

TEST(RunPursuit, AverageEqualToTheThresholdIsNeitherCommittedNorPruned) {
    standin::Workspace ws;
    // (1, 1) scores saturate(0) = 0, exactly the threshold; the commit of
    // (2, 2) clears only its own position.
    PursuitProblem p = squareProblem(0, {{0, -0.5, -0.5}, {-0.5, 0.9, -0.5}, {-0.5, -0.5, -0.5}});
    p.stopThreshold = 0;
    const Finished r = runModule(p);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    // Still scored in the second pass, where it is the first best, and still
    // not committed.
    EXPECT_EQ(r.call.printed,
              "1:  (num = 0   x = 2   y = 2) --> 0.716298\n"
              "1:  (num = 0   x = 1   y = 1) --> 0.000000\n");
    EXPECT_EQ(r.after.commonSketch, mapFromRows({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}));
}

TEST(RunPursuit, APrunedCandidateStaysPrunedWhenItsScoreRises) {
    standin::Workspace ws;
    // Half size 1 on 5 x 5: candidates (2 ... 4, 2 ... 4). (2, 2) falls below
    // the threshold in the first pass; the commit at (3, 3) then clears the
    // whole map, raising it from -0.5 to 0 like every other candidate.
    PursuitProblem p = squareProblem(1, {{-0.05, -0.05, -0.05, -0.05, -0.05},
                                         {-0.05, -0.5, -0.05, -0.05, -0.05},
                                         {-0.05, -0.05, 0.9, -0.05, -0.05},
                                         {-0.05, -0.05, -0.05, -0.05, -0.05},
                                         {-0.05, -0.05, -0.05, -0.05, -0.05}});
    p.stopThreshold = -0.1;
    p.maxSelections = 2;
    const Finished r = runModule(p);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    EXPECT_EQ(r.call.printed,
              "1:  (num = 0   x = 3   y = 3) --> 0.716298\n"
              "2:  (num = 0   x = 2   y = 3) --> 0.000000\n");
}

TEST(RunPursuit, PruningHappensWhenACandidateIsScoredNotWhenItsMapChanges) {
    standin::Workspace ws;
    // Half size 1 on 3 x 5: candidates (2, 2), (2, 3), (2, 4). The commit of
    // (2, 3) clears every score; (2, 2) is rescored in the next pass, where
    // it is both that pass's best and pruned.
    PursuitProblem p = squareProblem(1, {{0, 0, 0, 0, 0}, {0, 0.5, 0.9, 0.2, 0}, {0, 0, 0, 0, 0}});
    p.stopThreshold = 0.3;
    const Finished r = runModule(p);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    EXPECT_EQ(r.call.printed,
              "1:  (num = 0   x = 2   y = 3) --> 0.716298\n"
              "1:  (num = 0   x = 2   y = 2) --> 0.000000\n");
}

// ---- which search commits, and where ---------------------------------------------

TEST(RunPursuit, WithNoSquareFiltersEveryFilterIsScoredAndCommittedByTheOrientedSearch) {
    standin::Workspace ws;
    // Two orientations of one scale slot, L = J = 1, 5 x 5 maps. Orientation 0
    // walks rows, and its orientation steps -1 and +1 both read filter 1.
    // Only filter 1 scores, at (3, 4): filter 0 at (2, 4) is the first
    // candidate to reach it (i = 1, j = -1). A square search of filter 0
    // would see only zeros.
    PursuitProblem p = zeroProblem(1, 2, 2, 5, 5, {0, 0});
    p.numSquareFilters = 0;
    p.lineHalfLength = 1;
    p.orientationJitter = 1;
    p.scoreMaps[1][at(3, 4, 5)] = 0.9;
    p.sineResponses[1][at(3, 4, 5)] = 0.5;
    p.cosineResponses[1][at(3, 4, 5)] = 0.25;
    p.sineKernels = {{1}, {3}};
    p.cosineKernels = {{0}, {5}};
    p.sketchTemplates = {{1}, {2}};
    for (auto* t : {&p.pairSinSin, &p.pairCosCos})
        for (Values& w : *t) w = {1};
    p.overlapThreshold = 0.5;
    p.stopThreshold = 0.1;
    p.maxSelections = 10;
    const Finished r = runModule(p, 2);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    // The commit clears the one score; every candidate that never reached it
    // was pruned in the first pass, so the second pass's first best is
    // (2, 4) again, at 0.
    EXPECT_EQ(r.call.printed,
              "1:  (num = 0   x = 2   y = 4) --> 0.716298\n"
              "1:  (num = 0   x = 2   y = 4) --> 0.000000\n");

    Values commonAt24(25, 0.0), filter1At34(25, 0.0), recon(25, 0.0);
    commonAt24[at(2, 4, 5)] = 1;   // filter 0's template at the selected position
    filter1At34[at(3, 4, 5)] = 2;  // filter 1's template where the image matched
    recon[at(3, 4, 5)] = 0.5 * 3 + 0.25 * 5;
    EXPECT_EQ(r.after.commonSketch, commonAt24);
    EXPECT_EQ(r.after.commonScaleSketches[0], commonAt24);
    EXPECT_EQ(r.after.imageSketches[0], filter1At34);
    EXPECT_EQ(r.after.imageScaleSketches[0], filter1At34);
    EXPECT_EQ(r.after.reconstructions[0], recon);
    // Explained away as filter 1 at (3, 4): its own responses drop to 0,
    // filter 0's by the same coefficients, and both scores there are cleared.
    EXPECT_EQ(r.after.sineResponses[1][at(3, 4, 5)], 0);
    EXPECT_EQ(r.after.cosineResponses[1][at(3, 4, 5)], 0);
    EXPECT_EQ(r.after.sineResponses[0][at(3, 4, 5)], -0.5);
    EXPECT_EQ(r.after.cosineResponses[0][at(3, 4, 5)], -0.25);
    EXPECT_EQ(r.after.scoreMaps[1], Values(25, 0.0));

    expectSelectionsAreTheCommittingLines(r.call);
    EXPECT_EQ(standin::values(r.call.outputs[1]), Values({1, 3, 4}));
}

TEST(RunPursuit, OnlyTheTrailingSquareFiltersUseTheSquareSearch) {
    standin::Workspace ws;
    // Filters 0 and 1 are the two orientations of slot 0, filter 2 the one
    // square filter; L = 1, J = 0, 5 x 5 maps. Filter 1 walks a row: its
    // first candidate reaching (3, 4) is (3, 3), where a square search would
    // have reached it from (2, 3) already. Filter 2 searches the square: its
    // first candidate reaching (3, 3) is (2, 2), where a line of orientation
    // 0 would have started at (2, 3).
    PursuitProblem p = zeroProblem(1, 3, 2, 5, 5, {0, 0, 0});
    p.numSquareFilters = 1;
    p.lineHalfLength = 1;
    p.orientationJitter = 0;
    p.scoreMaps[1][at(3, 4, 5)] = 0.8;
    p.scoreMaps[2][at(3, 3, 5)] = 0.7;
    p.sketchTemplates = {{1}, {2}, {3}};
    for (Values& w : p.pairSinSin) w = {1};
    p.overlapThreshold = 0.5;
    p.stopThreshold = 0.1;
    p.maxSelections = 10;
    const Finished r = runModule(p, 2);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    // tanh(0.8) = 0.6640367..., tanh(0.7) = 0.6043677...
    EXPECT_EQ(r.call.printed,
              "1:  (num = 1   x = 3   y = 3) --> 0.664037\n"
              "2:  (num = 2   x = 2   y = 2) --> 0.604368\n"
              "2:  (num = 2   x = 2   y = 2) --> 0.000000\n");
    // Committed by the same searches: filter 1 matched at (3, 4) (i = 1),
    // filter 2 at (3, 3) (steps 1, 1).
    EXPECT_EQ(standin::values(r.call.outputs[1]), Values({1, 2, 3, 3, 4, 3}));
    // numScales = floor(4 / 2) = 2: filter 2 is in slot 1.
    Values slot0(25, 0.0), slot1(25, 0.0);
    slot0[at(3, 4, 5)] = 2;
    slot1[at(3, 3, 5)] = 3;
    EXPECT_EQ(r.after.imageScaleSketches[0], slot0);
    EXPECT_EQ(r.after.imageScaleSketches[1], slot1);
    EXPECT_EQ(r.after.imageScaleSketches[2], Values(25, 0.0));
}

TEST(RunPursuit, ImageScaleSketchOfImageOneIsSlotPlusNumScalesPlusOne) {
    standin::Workspace ws;
    // One orientation, two filters: numScales = 3, four slots per image.
    // Filter 1 (slot 1) wins in both images.
    PursuitProblem p = zeroProblem(2, 2, 1, 3, 3, {0, 0});
    ASSERT_EQ(p.imageScaleSketches.size(), 8u);
    for (int k = 0; k < 2; ++k) p.scoreMaps[k + 1 * 2][at(2, 2, 3)] = 0.9;
    p.sketchTemplates = {{1}, {2}};
    for (Values& w : p.pairSinSin) w = {1};
    p.overlapThreshold = 0.5;
    p.stopThreshold = 0.1;
    p.maxSelections = 10;
    const Finished r = runModule(p);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    // Only the committed candidate survives the first pass's pruning.
    EXPECT_EQ(r.call.printed,
              "1:  (num = 1   x = 2   y = 2) --> 0.716298\n"
              "1:  (num = 1   x = 2   y = 2) --> 0.000000\n");
    Values stamped(9, 0.0);
    stamped[at(2, 2, 3)] = 2;
    for (int e = 0; e < 8; ++e)
        EXPECT_EQ(r.after.imageScaleSketches[e], (e == 1 || e == 5) ? stamped : Values(9, 0.0)) << "entry " << e;
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(r.after.commonScaleSketches[q], q == 1 ? stamped : Values(9, 0.0)) << "slot " << q;
}

// ---- passes without a candidate ---------------------------------------------------

struct EmptyCase {
    int K;
    double halfSize, L;
    int size;  // rows = cols
    double stopThreshold;
    std::string line;
};

std::ostream& operator<<(std::ostream& os, const EmptyCase& c) {
    return os << "K " << c.K << ", half size " << c.halfSize << ", L " << c.L << ", stop " << c.stopThreshold;
}

class EmptyScan : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyScan, PrintsTheUnsetHoldersAndCommitsNothing) {
    const EmptyCase& c = GetParam();
    standin::Workspace ws;
    PursuitProblem p = zeroProblem(c.K, 1, 1, c.size, c.size, {c.halfSize});
    p.numSquareFilters = 1;
    p.lineHalfLength = c.L;
    p.stopThreshold = c.stopThreshold;
    p.maxSelections = 10;
    const size_t n = (2 * static_cast<size_t>(c.halfSize) + 1) * (2 * static_cast<size_t>(c.halfSize) + 1);
    p.sketchTemplates[0].assign(n, 1.0);
    for (Values& v : p.scoreMaps) v.assign(v.size(), 0.9);
    const Finished r = runModule(p, 1);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    EXPECT_EQ(r.call.printed, c.line);
    EXPECT_TRUE(standin::sameResultBits(r.after, p));
    EXPECT_EQ(mxGetM(r.call.outputs[0]), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyScan,
    ::testing::Values(
        // Half size 1 on 2 x 2: rows 2 ... 1.
        EmptyCase{1, 1, 0, 2, 0.1, "0:  (num = 0   x = 0   y = 0) --> -10000000000.000000\n"},
        // The same with a threshold the empty pass would pass.
        EmptyCase{1, 1, 0, 2, -1e11, "0:  (num = 0   x = 0   y = 0) --> -10000000000.000000\n"},
        // L = 2 on 3 x 3: rows 3 ... 1.
        EmptyCase{1, 0, 2, 3, -1e11, "0:  (num = 0   x = 0   y = 0) --> -10000000000.000000\n"},
        EmptyCase{2, 1, 0, 2, -1e11, "0:  (num = 0   x = 0   y = 0) --> -5000000000.000000\n"}));

// saturate(-1e10) is exactly -T for T = 2e7, so 500 images whose searches
// find nothing sum to exactly -1e10, which no total has to beat.
PursuitProblem manyImageProblem(int K, int M, int N) {
    PursuitProblem p = zeroProblem(K, M, N, 1, 1, Values(M, 0.0));
    for (Values& v : p.scoreMaps) v = {-1e10};
    p.saturation = 2e7;
    p.stopThreshold = -1e11;
    p.maxSelections = 10;
    for (Values& w : p.sketchTemplates) w = {1};
    return p;
}

TEST(RunPursuit, AFirstPassWithNoTotalAboveNoScoreCommitsNothing) {
    standin::Workspace ws;
    PursuitProblem p = manyImageProblem(500, 1, 1);
    p.numSquareFilters = 1;
    for (int k = 0; k < 500; k += 3) p.scoreMaps[k] = {nan};
    const Finished r = runModule(p, 1);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    EXPECT_EQ(r.call.printed, "0:  (num = 0   x = 0   y = 0) --> -20000000.000000\n");
    EXPECT_TRUE(standin::sameResultBits(r.after, p));
    EXPECT_EQ(mxGetM(r.call.outputs[0]), 0u);
}

TEST(RunPursuit, ALaterPassWithNoTotalAboveNoScoreEndsTheRunWithTheHeldElement) {
    standin::Workspace ws;
    // 501 images, one position, two orientations with J = 1. Image 0 scores
    // 5 on filter 1; every other value is -1e10. Filter 0 is selected and
    // matched in image 0 as filter 1, whose pair windows clear both scores
    // there; the other 500 images match filter 0 itself, whose pair windows
    // are zero, so their -1e10 stay. The next pass then sums 0 and 500 times
    // -2e7: exactly -1e10, no candidate.
    const int K = 501;
    PursuitProblem p = manyImageProblem(K, 2, 2);
    p.numSquareFilters = 0;
    p.orientationJitter = 1;
    p.scoreMaps[0 + 1 * K] = {5};
    p.pairSinSin[1] = {1};
    p.pairSinSin[3] = {1};
    p.overlapThreshold = 0.5;
    p.sketchTemplates = {{1}, {2}};
    const Finished r = runModule(p, 2);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;

    double total = 0.0 + saturated(5, 2e7);
    for (int k = 1; k < K; ++k) total = total + -2e7;
    EXPECT_EQ(r.call.printed, progressLine(1, 0, 1, 1, total / K) + progressLine(1, 0, 1, 1, -1e10 / K));
    EXPECT_EQ(linesOf(r.call.printed).back(), "1:  (num = 0   x = 1   y = 1) --> -19960079.840319\n");
    expectSelectionsAreTheCommittingLines(r.call);
    EXPECT_EQ(r.after.imageSketches[0], Values({2}));
    EXPECT_EQ(r.after.imageSketches[1], Values({1}));
    EXPECT_EQ(r.after.scoreMaps[0], Values({0}));
    EXPECT_EQ(r.after.scoreMaps[0 + 1 * K], Values({0}));
    for (int k = 1; k < K; ++k) ASSERT_EQ(r.after.scoreMaps[k + 1 * K], Values({-1e10})) << "image " << k;
}

// ---- the optional outputs ------------------------------------------------------

TEST(RunPursuit, SelectionsAndMatchesOfTheWholeRun) {
    standin::Workspace ws;
    const PursuitProblem p = wholeRunProblem();
    const Finished r = runModule(p, 2);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    EXPECT_EQ(r.call.printed, joinFirst(8));
    expectSelectionsAreTheCommittingLines(r.call);

    const std::vector<std::array<int, 2>> committed = {{1, 1}, {2, 2}, {3, 3}, {1, 3}, {3, 2}, {2, 4}, {2, 1}};
    const size_t N = committed.size();
    ASSERT_EQ(r.call.outputs.size(), 2u);
    ASSERT_EQ(mxGetM(r.call.outputs[0]), N);
    ASSERT_EQ(mxGetN(r.call.outputs[0]), 4u);
    const Values sel = standin::values(r.call.outputs[0]);
    const Values mat = standin::values(r.call.outputs[1]);
    ASSERT_EQ(sel.size(), N * 4);
    ASSERT_EQ(mxGetNumberOfElements(r.call.outputs[1]), N * 3);
    for (size_t n = 0; n < N; ++n) {
        const auto [x, y] = committed[n];
        EXPECT_EQ(sel[n], 0);
        EXPECT_EQ(sel[n + N], x);
        EXPECT_EQ(sel[n + 2 * N], y);
        EXPECT_NEAR(sel[n + 3 * N], std::tanh(p.scoreMaps[0][at(x, y, 3)]), 1e-15);
        EXPECT_EQ(mat[n], 0);
        EXPECT_EQ(mat[n + N], x);
        EXPECT_EQ(mat[n + 2 * N], y);
    }
}

TEST(RunPursuit, MatchesRecordWhereEachImageFoundTheSelectedElement) {
    standin::Workspace ws;
    // One scale slot of 4 orientations, L = J = 1, two images on 5 x 5 maps.
    // Filter 0 at (3, 3) walks rows 2 ... 4 of column 3 and reads filters 3,
    // 0 and 1. Image 0 scores 0.9 for filter 1 at (4, 3) (i = 1, j = 1),
    // image 1 scores 0.7 for filter 3 at (2, 3) (i = -1, j = -1); no other
    // candidate reaches both.
    const int K = 2;
    PursuitProblem p = zeroProblem(K, 4, 4, 5, 5, {0, 0, 0, 0});
    p.lineHalfLength = 1;
    p.orientationJitter = 1;
    p.scoreMaps[0 + 1 * K][at(4, 3, 5)] = 0.9;
    p.scoreMaps[1 + 3 * K][at(2, 3, 5)] = 0.7;
    p.sineResponses = p.scoreMaps;
    p.sineKernels = {{1}, {1}, {1}, {1}};
    p.sketchTemplates = {{1}, {2}, {3}, {4}};
    for (Values& w : p.pairSinSin) w = {1};
    p.overlapThreshold = 0.5;
    p.stopThreshold = 0.1;
    p.maxSelections = 10;
    const Finished r = runModule(p, 2);
    ASSERT_TRUE(r.call.ok) << r.call.errorMessage;
    // (tanh(0.9) + tanh(0.7)) / 2 = 0.6603328... The second pass finds every
    // score cleared; its first candidate still active is filter 0 at (2, 3),
    // which reaches image 1's score (average tanh(0.7) / 2 in the first pass).
    EXPECT_EQ(r.call.printed,
              "1:  (num = 0   x = 3   y = 3) --> 0.660333\n"
              "1:  (num = 0   x = 2   y = 3) --> 0.000000\n");
    expectSelectionsAreTheCommittingLines(r.call);
    ASSERT_EQ(mxGetNumberOfDimensions(r.call.outputs[1]), 3u);
    // matches(1, :, k) in column-major order: filter, row, col per image.
    EXPECT_EQ(standin::values(r.call.outputs[1]), Values({1, 4, 3, 3, 2, 3}));

    Values common(25, 0.0), image0(25, 0.0), image1(25, 0.0), recon0(25, 0.0), recon1(25, 0.0);
    common[at(3, 3, 5)] = 1;
    image0[at(4, 3, 5)] = 2;
    image1[at(2, 3, 5)] = 4;
    recon0[at(4, 3, 5)] = 0.9;
    recon1[at(2, 3, 5)] = 0.7;
    EXPECT_EQ(r.after.commonSketch, common);
    EXPECT_EQ(r.after.imageSketches[0], image0);
    EXPECT_EQ(r.after.imageSketches[1], image1);
    // numScales = floor(5 / 4) = 1: image 1's slot 0 is entry 2.
    EXPECT_EQ(r.after.imageScaleSketches[0], image0);
    EXPECT_EQ(r.after.imageScaleSketches[2], image1);
    EXPECT_EQ(r.after.reconstructions[0], recon0);
    EXPECT_EQ(r.after.reconstructions[1], recon1);
}

}  // namespace
