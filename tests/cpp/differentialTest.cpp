// The module's pursuit against the plain driver, which rescans every active
// candidate in every pass: on many seeded random problems across a table of
// regimes, and on one realistic workload, both must leave all 28 inputs
// identical bit for bit, return identical outputs and print identical text,
// with the module single-threaded and on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "callMutations.h"
#include "plainPursuit.h"
#include "problemFixtures.h"
#include "realisticWorkloads.h"
#include "syntheticWorkload.h"
#include "threadCount.h"

using namespace fixtures;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

enum class Scores { Smooth, Quantised, Special, MostlyNegative };
enum class Threshold { Random, Negative, EqualToScore, BelowNoScore };
enum class Overlap { Partial, Everything, Nothing };

// One family of random problems. Ranges are inclusive.
struct Regime {
    const char* name;
    int seeds;
    int minImages, maxImages;
    int minSide, maxSide;
    std::vector<int> orientations;  // choices of numOrientations
    int minGroups, maxGroups;       // complete orientation groups
    int minSquare, maxSquare;       // trailing square filters
    std::vector<double> halfSizes;  // choices, rounded by the module
    int maxL;
    bool jitterBeyond;              // J up to numOrientations, so 2J + 1 may exceed it
    Scores scores;
    Threshold threshold;
    Overlap overlap;
    std::vector<double> maxSelections;
    bool sameImages;                // every image gets the same score maps
};

// Shown by GoogleTest in place of the record's bytes.
void PrintTo(const Regime& g, std::ostream* os) { *os << g.name; }

const double quantisedLevels[] = {0.0, 0.5, 1.0, 1.5};

// The score transform, written out here for thresholds that must equal a
// candidate's average exactly.
double transform(double r, double T) { return T * (2.0 / (std::exp((-2.0 * r) / T) + 1.0) - 1.0); }

struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    int between(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
    bool chance(double p) { return uniform(0, 1) < p; }
    template <typename T>
    T pick(const std::vector<T>& v) { return v[static_cast<size_t>(between(0, static_cast<int>(v.size()) - 1))]; }

    double score(Scores kind) {
        switch (kind) {
            case Scores::Quantised:
                return quantisedLevels[between(0, 3)];
            case Scores::Special:
                if (chance(0.25)) {
                    const double special[] = {nan, -0.0, 0.0, -1e10, -2e10, inf, -inf, 1e-300, -0.25};
                    return special[between(0, 8)];
                }
                return uniform(-0.3, 1.5);
            case Scores::MostlyNegative:
                return chance(0.1) ? uniform(0.0, 0.5) : uniform(-1.5, -0.01);
            case Scores::Smooth:
            default:
                return uniform(-0.3, 1.5);
        }
    }
};

PursuitProblem randomProblem(const Regime& g, unsigned seed) {
    Generator r(seed);
    const int K = r.between(g.minImages, g.maxImages);
    const int N = r.pick(g.orientations);
    const int groups = r.between(g.minGroups, g.maxGroups), square = r.between(g.minSquare, g.maxSquare);
    const int M = groups * N + square;
    const int rows = r.between(g.minSide, g.maxSide), cols = r.between(g.minSide, g.maxSide);
    Values halfSizes;
    for (int m = 0; m < M; ++m) halfSizes.push_back(r.pick(g.halfSizes));
    PursuitProblem p = zeroProblem(K, M, N, rows, cols, halfSizes);
    p.numSquareFilters = square;
    p.lineHalfLength = r.between(0, g.maxL);
    p.orientationJitter = r.between(0, g.jitterBeyond ? N : std::max(0, (N - 1) / 2));
    p.saturation = r.pick(std::vector<double>{1.0, 0.7, 3.0, -1.0});
    p.maxSelections = r.pick(g.maxSelections);

    for (size_t e = 0; e < p.scoreMaps.size(); ++e) {
        if (g.sameImages && e % K != 0) {
            p.scoreMaps[e] = p.scoreMaps[e - e % K];
            continue;
        }
        for (double& v : p.scoreMaps[e]) v = r.score(g.scores);
    }
    for (auto* maps : {&p.sineResponses, &p.cosineResponses})
        for (Values& map : *maps)
            for (double& v : map) v = r.uniform(-1, 1);
    // Pair windows fall off with the displacement, so the overlap test
    // clears a patch around the element and keeps the rest.
    const int n = static_cast<int>(M);
    for (int m2 = 0; m2 < n; ++m2)
        for (int m = 0; m < n; ++m) {
            const size_t e = m + m2 * M;
            const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(p.pairSinSin[e].size()))));
            const int w = (side - 1) / 2;
            for (auto* t : {&p.pairSinSin, &p.pairSinCos, &p.pairCosSin, &p.pairCosCos})
                for (int dj = -w; dj <= w; ++dj)
                    for (int di = -w; di <= w; ++di)
                        (*t)[e][(di + w) + (dj + w) * side] =
                            r.uniform(-1, 1) / (1.0 + 0.5 * (di * di + dj * dj));
            if (g.scores == Scores::Special && r.chance(0.2)) p.pairSinSin[e][0] = nan;
        }
    for (auto* windows : {&p.sineKernels, &p.cosineKernels, &p.sketchTemplates})
        for (Values& window : *windows)
            for (double& v : window) v = r.uniform(-1, 1);
    for (auto* maps : {&p.commonScaleSketches, &p.reconstructions, &p.imageScaleSketches, &p.imageSketches})
        for (Values& map : *maps)
            for (double& v : map) v = r.chance(0.05) ? nan : r.uniform(-0.5, 0.5);
    for (double& v : p.commonSketch) v = r.uniform(-0.5, 0.5);

    switch (g.overlap) {
        case Overlap::Partial: p.overlapThreshold = r.uniform(0.0, 1.5); break;
        case Overlap::Everything: p.overlapThreshold = -1; break;
        case Overlap::Nothing: p.overlapThreshold = r.chance(0.5) ? nan : 1e300; break;
    }
    switch (g.threshold) {
        case Threshold::Random: p.stopThreshold = r.uniform(-0.2, 0.9); break;
        case Threshold::Negative: p.stopThreshold = r.uniform(-1.5, -0.01); break;
        case Threshold::EqualToScore:
            p.stopThreshold = transform(quantisedLevels[r.between(0, 3)], p.saturation);
            break;
        case Threshold::BelowNoScore: p.stopThreshold = -1e11; break;
    }
    // Counts of square filters outside 0 ... M: beyond M every filter uses
    // the square search, below 0 (complete groups only) every one the
    // oriented search. Drawn last, so the rest of the problem stays as seeded.
    if (r.chance(0.15)) p.numSquareFilters = square == 0 ? -r.between(1, 3) : M + r.between(0, 2);
    // A saturation of NaN or Inf makes every score NaN: one pass, no commit.
    if (r.chance(0.05)) p.saturation = r.pick(std::vector<double>{nan, inf, -inf});
    return p;
}

// What one call left behind.
struct Outcome {
    standin::CallResult call;
    PursuitProblem results;
    std::vector<Values> outputs;
};

Outcome run(const PursuitProblem& p, bool plain, int nlhs) {
    standin::Workspace ws;
    std::vector<mxArray*> in = standin::buildInputs(p);
    Outcome o;
    o.call = plain ? standin::callPlain(in, nlhs) : standin::callModule(in, nlhs);
    o.results = p;
    standin::readResults(in, o.results);
    for (mxArray* out : o.call.outputs) o.outputs.push_back(standin::values(out));
    o.call.outputs.clear();
    return o;
}

bool sameBits(const Values& a, const Values& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The selection count of the last progress line: the number of commits.
int finalCount(const std::string& text) {
    if (text.size() < 2) return -1;
    const size_t start = text.rfind('\n', text.size() - 2);
    return std::atoi(text.c_str() + (start == std::string::npos ? 0 : start + 1));
}

// Runs the plain driver once and the module at every compared thread
// count, and reports every difference: all 28 inputs after the call (read
// only and written alike), the outputs and the printed text. Returns the
// number of commits of the plain driver.
int expectSameRun(const PursuitProblem& p, int nlhs, const std::string& label) {
    standin::Workspace ws;
    const std::vector<mxArray*> plainInputs = standin::buildInputs(p);
    standin::CallResult plain = standin::callPlain(plainInputs, nlhs);
    EXPECT_TRUE(plain.ok) << label << ": " << plain.errorMessage;
    for (const int threads : comparedThreadCounts) {
        const std::string where = label + ", " + std::to_string(threads) + " threads, " + std::to_string(nlhs) +
                                  " outputs";
        const std::vector<mxArray*> inputs = standin::buildInputs(p);
        standin::CallResult fast;
        {
            ThreadCount count(threads);
            fast = standin::callModule(inputs, nlhs);
        }
        EXPECT_TRUE(fast.ok) << where << ": " << fast.errorMessage;
        EXPECT_EQ(fast.printed, plain.printed) << where;
        EXPECT_TRUE(callcheck::sameInputs(inputs, plainInputs)) << where << ": inputs differ after the call";
        EXPECT_EQ(fast.outputs.size(), plain.outputs.size()) << where;
        for (size_t i = 0; i < std::min(fast.outputs.size(), plain.outputs.size()); ++i)
            EXPECT_TRUE(sameBits(standin::values(fast.outputs[i]), standin::values(plain.outputs[i])))
                << where << ": output " << i << " differs";
        if (::testing::Test::HasFailure()) break;
    }
    return finalCount(plain.printed);
}

const std::vector<double> fewSelections = {0, 1, 2.5, 4, 8};

const Regime regimes[] = {
    // name, seeds, K, side, orientations, groups, square, half sizes, L, J beyond N, scores, threshold, overlap,
    // max selections, same images
    {"tiny maps, often empty scan ranges", 60, 1, 3, 1, 6, {1, 2, 3}, 0, 2, 0, 2, {0, 0.49, 1, 1.5, 2}, 3, true,
     Scores::Smooth, Threshold::Random, Overlap::Partial, fewSelections, false},
    {"oriented filters", 40, 1, 4, 8, 18, {1, 2, 3, 4, 6, 8}, 1, 2, 0, 0, {0, 0.49, 0.5, 1, 1.5}, 3, false,
     Scores::Smooth, Threshold::Random, Overlap::Partial, {3, 6, 12}, false},
    {"square filters", 30, 1, 4, 8, 18, {1, 2, 4}, 0, 0, 1, 3, {0, 1, 1.5, 2}, 3, false, Scores::Smooth,
     Threshold::Random, Overlap::Partial, {3, 6, 12}, false},
    {"2J + 1 beyond the orientations", 40, 1, 3, 8, 16, {1, 2, 3, 4}, 1, 2, 0, 1, {0, 1, 1.5}, 2, true,
     Scores::Smooth, Threshold::Random, Overlap::Partial, {4, 10}, false},
    {"quantised scores: ties everywhere", 50, 1, 4, 6, 16, {1, 2, 4, 6}, 0, 2, 0, 2, {0, 0.49, 1, 1.5}, 3, true,
     Scores::Quantised, Threshold::Random, Overlap::Partial, {4, 10, 1000}, false},
    {"NaN, -0.0, -1e10 and infinite scores", 50, 1, 4, 6, 16, {1, 2, 3, 4}, 0, 2, 0, 2, {0, 1, 1.5}, 3, true,
     Scores::Special, Threshold::Random, Overlap::Partial, {4, 10}, false},
    {"thresholds equal to averages", 40, 1, 2, 5, 12, {1, 2, 4}, 0, 1, 0, 2, {0, 1}, 2, true, Scores::Quantised,
     Threshold::EqualToScore, Overlap::Partial, {6, 1000}, true},
    {"negative thresholds, long runs", 20, 1, 3, 6, 12, {1, 2, 4}, 0, 1, 0, 1, {0, 1, 1.5}, 2, true,
     Scores::Smooth, Threshold::Negative, Overlap::Partial, {30, 2.5}, false},
    {"mostly negative scores: clearing raises maxima to 0", 40, 1, 3, 6, 14, {1, 2, 4}, 0, 2, 0, 2, {0, 1}, 2,
     true, Scores::MostlyNegative, Threshold::Negative, Overlap::Partial, {5, 12}, false},
    {"runs of hundreds of commits", 6, 1, 2, 8, 12, {1, 2}, 0, 1, 0, 1, {0, 1}, 1, true, Scores::Smooth,
     Threshold::Negative, Overlap::Partial, {300}, false},
    {"every overlapping score cleared", 30, 1, 4, 6, 14, {1, 2, 4}, 0, 2, 0, 2, {0, 1, 2}, 3, true,
     Scores::Smooth, Threshold::Random, Overlap::Everything, {5, 12}, false},
    {"no score ever cleared", 20, 1, 3, 6, 12, {1, 2, 4}, 0, 1, 0, 1, {0, 1}, 2, true, Scores::Quantised,
     Threshold::Random, Overlap::Nothing, {3, 7}, false},
    {"NaN, -0.0 and ties over five to nine images: searches side by side", 30, 5, 9, 4, 12, {1, 2, 4}, 0, 2, 0,
     1, {0, 1, 1.5}, 2, true, Scores::Special, Threshold::Random, Overlap::Partial, {4, 10}, false},
    {"quantised scores over 60 to 70 images: searches in batches", 6, 60, 70, 3, 8, {1, 2}, 0, 1, 0, 1, {0, 1},
     1, true, Scores::Quantised, Threshold::Random, Overlap::Partial, {6}, false},
    {"threshold below the no-score mark", 30, 1, 3, 1, 8, {1, 2}, 0, 1, 0, 1, {0, 1, 2}, 3, true, Scores::Special,
     Threshold::BelowNoScore, Overlap::Partial, {1, 4}, false},
};

class Differential : public ::testing::TestWithParam<Regime> {};

TEST_P(Differential, SameArraysOutputsAndTextAsThePlainDriver) {
    const Regime& g = GetParam();
    int committedRuns = 0, multiCommitRuns = 0;
    for (int seed = 1; seed <= g.seeds; ++seed) {
        const PursuitProblem p = randomProblem(g, static_cast<unsigned>(seed * 7919 + g.seeds));
        const std::string label = std::string(g.name) + ", seed " + std::to_string(seed);
        // The commit log only exists when outputs are asked for; cycle
        // through none, one and two.
        const int commits = expectSameRun(p, seed % 3, label);
        committedRuns += commits > 0;
        multiCommitRuns += commits > 1;
        if (::testing::Test::HasFailure()) return;
    }
    // A regime whose problems never commit, or never commit twice, would
    // compare nothing but the first scan.
    EXPECT_GT(committedRuns, g.seeds / 4) << g.name;
    EXPECT_GT(multiCommitRuns, 0) << g.name;
}

INSTANTIATE_TEST_SUITE_P(Regimes, Differential, ::testing::ValuesIn(regimes),
                         [](const ::testing::TestParamInfo<Regime>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// The first scan prunes most candidates by a bound of their average: at a
// threshold equal to a candidate's exact average, and one step of the
// doubles either side of it, the candidates on the edge must be kept or
// pruned exactly as the plain driver keeps or prunes them.
TEST(DifferentialThresholds, AtAndNextToExactAverages) {
    int kept = 0;
    for (int seed = 1; seed <= 30; ++seed) {
        const Regime& g = regimes[seed % 2 == 0 ? 1 : 2];  // oriented filters, square filters
        PursuitProblem p = randomProblem(g, static_cast<unsigned>(seed * 104729));
        // Large |T| makes the score nearly the value itself, where an
        // upper bound has the least room.
        const double saturations[] = {0.7, 3.0, -1.0, 30.0, -1000.0};
        p.saturation = saturations[seed % 5];
        p.maxSelections = 4;
        const std::vector<double> averages = workload::firstPassAverages(p);
        if (averages.empty()) continue;
        std::vector<double> sorted = averages;
        std::sort(sorted.begin(), sorted.end());
        // Mostly high in the distribution, as the toolkit's threshold lies.
        const size_t percent = seed % 4 == 0 ? 10 + 7 * (seed % 9) : 80 + seed % 19;
        const double a = sorted[std::min(sorted.size() - 1, sorted.size() * percent / 100)];
        for (const double threshold : {a, std::nextafter(a, inf), std::nextafter(a, -inf)}) {
            p.stopThreshold = threshold;
            const std::string label = "seed " + std::to_string(seed) + ", threshold " + std::to_string(threshold);
            kept += expectSameRun(p, 2, label) > 0;
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(kept, 30);
}

// The realistic workload: long runs of commits whose cleared regions
// overlap, and a first pass that prunes part of the background.
TEST(DifferentialRealistic, SharedElementsOverManyCommits) {
    const PursuitProblem p = realisticProblem();
    const int commits = expectSameRun(p, 2, "realistic workload");
    EXPECT_EQ(commits, 25);
}

// Enough images that a commit's images run on several threads at once.
TEST(DifferentialRealistic, ManyImagesCommittedAtOnce) {
    const PursuitProblem p = manyImageWorkload();
    EXPECT_EQ(expectSameRun(p, 1, "many images"), 15);
}

// The first pass of a problem can end the run with a candidate that was
// rescored below the threshold after the last commit: it still competes in
// the next pass and is printed, though never committed.
TEST(DifferentialEdges, RescoredBelowThresholdStillCompetesInTheNextPass) {
    // One image, one square filter of half size 0, L = 1 on a 5 x 5 map:
    // candidates (2..4, 2..4) read 3 x 3 squares. Committing the peak clears
    // only itself, so its neighbours are rescored to lower values.
    PursuitProblem p = zeroProblem(1, 1, 1, 5, 5, {0.0});
    p.numSquareFilters = 1;
    p.lineHalfLength = 1;
    p.scoreMaps[0] = mapFromRows({{0, 0, 0, 0, 0},
                                  {0, 0.1, 0.1, 0.1, 0},
                                  {0, 0.1, 0.9, 0.1, 0},
                                  {0, 0.1, 0.1, 0.1, 0},
                                  {0, 0, 0, 0, 0.05}});
    p.pairSinSin[0] = {1};
    p.sketchTemplates[0] = {1};
    p.overlapThreshold = 0.5;
    p.stopThreshold = 0.2;
    p.maxSelections = 5;
    const Outcome fast = run(p, false, 2);
    // Pass 1 commits the peak (every candidate reads it); pass 2 sees
    // every candidate at tanh(0.1) < 0.2 and prints the first of them,
    // (2, 2), without committing.
    EXPECT_EQ(fast.call.printed, progressLine(1, 0, 2, 2, std::tanh(0.9)) + progressLine(1, 0, 2, 2, std::tanh(0.1)));
    expectSameRun(p, 2, "rescored below threshold");
}

}  // namespace

// A search half range far beyond the map leaves every filter without a
// candidate: one pass, nothing selected, and no footprint is built for a
// search that never runs (a 60001 x 60001 square would not fit in an int).
TEST(DifferentialEdges, LineHalfLengthFarBeyondTheMap) {
    for (const int squares : {0, 2}) {
        PursuitProblem p = zeroProblem(2, 2, 2, 5, 5, {0.0, 1.0});
        p.numSquareFilters = squares;
        p.orientationJitter = 2;
        p.maxSelections = 3;
        p.stopThreshold = -1;
        for (Values& map : p.scoreMaps) map.assign(map.size(), 0.5);
        for (const double L : {2.0, 200.0, 30000.0}) {
            p.lineHalfLength = L;
            const std::string label = "squares " + std::to_string(squares) + ", L " + std::to_string(L);
            // L = 2 still leaves the centre of filter 0 (half size 0), which
            // commits up to maxSelections; the larger ones leave nothing.
            EXPECT_EQ(expectSameRun(p, 2, label), L == 2.0 ? 3 : 0) << label;
        }
    }
}
