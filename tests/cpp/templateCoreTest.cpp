// The template core against its plain reference (tests/oracle/plainTemplate),
// on one to five threads, and its adaptor's refusals, interrupts and
// allocation failures, through the stand-in host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "../../templateCore/coreSteps.h"
#include "../../templateCore/detectionPicture.h"
#include "../../templateCore/templateCore.h"
#include "helperHeapCount.h"
#include "plainTemplate.h"
#include "interruptSweep.h"
#include "standinHost.h"
#include "templateWorkload.h"
#include "threadCount.h"

namespace {

using workload::TemplateProblem;

// A photo of rows x cols with a bank of 4 orientations at half sizes 2 and 3
// and a 16 x 16 window; scales given as target factors.
TemplateProblem smallDetection(int rows, int cols, const std::vector<double>& factors, int elements, unsigned seed) {
    TemplateProblem p = workload::smallTemplate(elements, seed);
    p.rows = rows;
    p.cols = cols;
    p.images = workload::syntheticPhoto(rows, cols, seed + 1);
    for (double f : factors) {
        p.targetRows.push_back(static_cast<int>(std::round(rows * f)));
        p.targetCols.push_back(static_cast<int>(std::round(cols * f)));
        p.scales.push_back(1 / f);
    }
    p.maxDetections = 12;
    return p;
}

// Scoring `count` synthetic crops of 16 x 16 with an 8-element template.
TemplateProblem cropBatch(int count, unsigned seed) {
    TemplateProblem p = smallDetection(16, 16, {1.0}, 8, seed);
    p.detect = false;
    p.count = count;
    p.images = workload::syntheticPhoto(16, 16 * count, seed + 1);
    return p;
}

// The default bank (kernels up to 17 x 17) with 12 elements in a 40 x 40
// window on a 150 x 180 photo at two scales: windows over several tiles.
TemplateProblem largeKernelsProblem(unsigned seed) {
    TemplateProblem p;
    workload::makeBank(p, workload::BankShape());
    p.windowRows = p.windowCols = 40;
    workload::placeElements(p, 12, seed);
    p.rows = 150;
    p.cols = 180;
    p.images = workload::syntheticPhoto(p.rows, p.cols, seed + 1);
    p.targetRows = {150, 205};
    p.targetCols = {180, 246};
    p.scales = {1, 0.73};
    return p;
}

// The bank of smallDetection with kernel pairs of no symmetry (each even
// filter: cos and sin tilted across the window), and filter 1's pair
// swapped (an odd cosine and an even sine): their spectra are not real, the
// others' are.
TemplateProblem unevenKernelsProblem() {
    TemplateProblem p = smallDetection(40, 44, {1.0, 1.2}, 9, 15);
    for (size_t m = 0; m < p.halfSizes.size(); m += 2) {
        const int h = p.halfSizes[m], side = 2 * h + 1;
        for (int dj = -h; dj <= h; ++dj)
            for (int di = -h; di <= h; ++di) {
                const size_t k = static_cast<size_t>(dj + h) * side + static_cast<size_t>(di + h);
                p.cosineKernels[m][k] *= 1 + 0.4 * di / h;
                p.sineKernels[m][k] *= 1 - 0.3 * dj / h;
            }
    }
    std::swap(p.cosineKernels[1], p.sineKernels[1]);
    return p;
}

bool unevenFilter(size_t m) { return m % 2 == 0 || m == 1; }

// What the core gave: the same shape as the reference's result.
PlainTemplateResult resultOf(const standin::CallResult& r, const TemplateProblem& p) {
    PlainTemplateResult out;
    if (!p.detect) {
        out.scores = standin::values(r.outputs[0]);
        out.terms = standin::values(r.outputs[2]);
        return out;
    }
    const mxArray* maps = r.outputs[0];
    for (size_t s = 0; s < p.scales.size(); ++s) {
        const mxArray* m = mxGetCell(maps, s);
        out.maps.push_back(standin::values(m));
        out.mapRows.push_back(static_cast<int>(mxGetM(m)));
        out.mapCols.push_back(static_cast<int>(mxGetN(m)));
    }
    const std::vector<double> d = standin::values(r.outputs[1]);
    const size_t D = mxGetM(r.outputs[1]);
    for (size_t i = 0; i < D; ++i)
        out.detections.push_back({d[i], d[i + D], d[i + 2 * D], d[i + 3 * D], d[i + 4 * D], d[i + 5 * D]});
    out.terms = standin::values(r.outputs[2]);
    return out;
}

standin::CallResult callCore(const TemplateProblem& p, int threads) {
    fixtures::ThreadCount t(threads);
    std::vector<mxArray*> in = workload::coreInputs(p);
    return standin::callEntry(templateCoreEntry, {in[0], in[1], in[2]}, 3);
}

// What a finished core run left in coreState (its maps when `maps`), its blocks released.
PlainTemplateResult finishedRun(const TemplateProblem& p, bool maps) {
    PlainTemplateResult out;
    out.scores = coreState.scores;
    out.terms = coreState.terms;
    for (size_t s = 0; s < coreState.maps.size() && maps; ++s) {
        const size_t n = static_cast<size_t>(coreState.numTops[s]) * coreState.numLefts[s];
        out.maps.push_back(n ? std::vector<double>(coreState.maps[s], coreState.maps[s] + n) : std::vector<double>());
        out.mapRows.push_back(n ? coreState.numTops[s] : 0);
        out.mapCols.push_back(n ? coreState.numLefts[s] : 0);
    }
    for (const CoreDetection& d : coreState.detections)
        out.detections.push_back({d.score, static_cast<double>(d.top), static_cast<double>(d.left),
                                  static_cast<double>(d.height), static_cast<double>(d.width), p.scales[static_cast<size_t>(d.scale)]});
    releaseTemplateCore();
    standin::releaseBlocks();
    return out;
}

// The core alone with the filtering forced (1 the FFT, 2 direct).
PlainTemplateResult coreForced(const TemplateProblem& p, int filtering, int threads) {
    workload::unpackForced(p, filtering, threads);
    runTemplateCore();
    EXPECT_EQ(coreState.runEnd, coreCompleted);
    return finishedRun(p, true);
}

::testing::AssertionResult closeValues(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << what << ": " << a.size() << " values against " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-9 * std::max(1.0, std::fabs(b[i]))))
            return ::testing::AssertionFailure() << what << "[" << i << "]: " << a[i] << " against " << b[i];
    return ::testing::AssertionSuccess();
}

void expectMatches(const PlainTemplateResult& core, const PlainTemplateResult& plain) {
    EXPECT_TRUE(closeValues(core.scores, plain.scores, "scores"));
    ASSERT_EQ(core.maps.size(), plain.maps.size());
    for (size_t s = 0; s < plain.maps.size(); ++s) {
        EXPECT_EQ(core.mapRows[s], plain.mapRows[s]) << "scale " << s;
        EXPECT_EQ(core.mapCols[s], plain.mapCols[s]) << "scale " << s;
        EXPECT_TRUE(closeValues(core.maps[s], plain.maps[s], ("map of scale " + std::to_string(s)).c_str()));
    }
    ASSERT_EQ(core.detections.size(), plain.detections.size());
    for (size_t d = 0; d < plain.detections.size(); ++d) {
        EXPECT_NEAR(core.detections[d][0], plain.detections[d][0], 1e-9 * std::max(1.0, std::fabs(plain.detections[d][0])));
        for (int c = 1; c < 6; ++c) EXPECT_EQ(core.detections[d][c], plain.detections[d][c]) << "detection " << d << " column " << c;
    }
    EXPECT_TRUE(closeValues(core.terms, plain.terms, "terms"));
}

// Each listed detection's terms (scalar code), added in element order, give
// its score in the map (vector code) bit for bit.
void expectTermsSumToScores(const PlainTemplateResult& r, const TemplateProblem& p) {
    const size_t N = p.elementFilter.size();
    ASSERT_EQ(r.terms.size(), N * r.detections.size());
    for (size_t d = 0; d < r.detections.size(); ++d) {
        double sum = 0;
        for (size_t n = 0; n < N; ++n) sum += r.terms[d * N + n];
        EXPECT_EQ(sum, r.detections[d][0]) << "detection " << d;
    }
}

struct Fixture {
    const char* name;
    std::function<TemplateProblem()> make;
};

const std::vector<Fixture>& fixturesTable() {
    static const std::vector<Fixture> table = {
        // Scales that shrink (smoothing below 0.75), keep and enlarge the
        // photo; the last one is smaller than the window.
        {"shrinkKeepEnlarge", [] { return smallDetection(40, 48, {0.5, 1.0, 1.45, 0.3}, 10, 1); }},
        {"oneElement", [] { return smallDetection(36, 40, {1.0, 1.2}, 1, 2); }},
        {"squareElements",
         [] {
             TemplateProblem p;
             workload::BankShape shape;
             shape.numOrientations = 4;
             shape.halfSizes = {2, 3};
             shape.numSquareFilters = 2;
             workload::makeBank(p, shape);
             p.windowRows = p.windowCols = 14;
             p.elementFilter = {8, 9, 8, 1};
             p.elementRow = {2, 7, 14, 5};
             p.elementCol = {3, 8, 1, 14};
             p.rows = 34;
             p.cols = 30;
             p.images = workload::syntheticPhoto(34, 30, 5);
             p.targetRows = {34, 41};
             p.targetCols = {30, 36};
             p.scales = {1, 0.8};
             p.maxDetections = 6;
             return p;
         }},
        {"localPower",
         [] {
             TemplateProblem p = smallDetection(38, 44, {0.8, 1.0, 1.3}, 9, 3);
             p.local = true;
             p.localHalfSize = 4;
             p.scorePower = 0.7;
             return p;
         }},
        {"imagePower",
         [] {
             TemplateProblem p = smallDetection(38, 44, {1.0, 1.3}, 9, 4);
             p.scorePower = 1.6;
             return p;
         }},
        // Every placement scores the same, at both scales (one size, two
        // names; resampling would turn the constant into rounding noise
        // that the normalisation blows up): the list follows the tie order.
        {"constantImageTies",
         [] {
             TemplateProblem p = smallDetection(30, 34, {1.0, 1.0}, 6, 5);
             p.scales = {1, 0.999};
             std::fill(p.images.begin(), p.images.end(), 0.5);
             p.maxOverlap = 0;
             p.maxDetections = 20;
             return p;
         }},
        {"overlapOneThresholdCap",
         [] {
             TemplateProblem p = smallDetection(32, 36, {1.0, 1.2}, 7, 6);
             p.maxOverlap = 1;
             p.maxDetections = 9;
             p.threshold = -1;
             return p;
         }},
        {"thresholdStopsList",
         [] {
             TemplateProblem p = smallDetection(40, 40, {1.0}, 7, 7);
             p.maxDetections = std::numeric_limits<double>::infinity();
             p.maxOverlap = 0.2;
             p.threshold = 2.0;
             return p;
         }},
        {"weightsAndOffsets",
         [] {
             TemplateProblem p = smallDetection(34, 38, {1.0, 1.15}, 5, 8);
             p.weights = {0.5, -1, 2, 1, 0.25};
             p.offsets = {0.1, 0, -0.3, 1, 0};
             return p;
         }},
        // A dark, nearly flat band beside textured ground: without the
        // floor its windows' noise is scaled up to full strength.
        {"levelFloorFlatBand",
         [] {
             TemplateProblem p = smallDetection(36, 40, {1.0, 1.25}, 8, 13);
             for (int c = 0; c < 24; ++c)
                 for (int r = 0; r < p.rows; ++r) {
                     double& v = p.images[static_cast<size_t>(c) * p.rows + r];
                     v = 0.01 * v;
                 }
             p.levelFloor = 0.5;
             p.maxDetections = 12;
             return p;
         }},
        // Whole enlargements (placements 2, 3 and 4 rows apart) beside a
        // shrink just below 0.51.
        {"wholeEnlargements", [] {
             TemplateProblem p = smallDetection(37, 41, {3.0, 4.0, 2.0, 0.51}, 8, 26);
             p.maxDetections = 30;
             return p;
         }},
        // Photos of one row or one column enlarged to hold the window, and
        // a photo with one row of placements.
        {"oneRowPhoto", [] { TemplateProblem p = smallDetection(1, 30, {20.0, 25.0}, 6, 31); p.maxDetections = 5; return p; }},
        {"oneColumnPhoto", [] { TemplateProblem p = smallDetection(30, 1, {20.0, 18.0}, 6, 32); p.maxDetections = 5; return p; }},
        {"oneRowOfPlacements", [] { return smallDetection(16, 200, {1.0, 1.5, 1.03}, 6, 24); }},
        // Filters through the complex spectra beside others through real ones.
        {"unevenKernels", [] { return unevenKernelsProblem(); }},
        {"cropsLevelFloor",
         [] {
             TemplateProblem p = cropBatch(4, 14);
             p.levelFloor = 1;
             return p;
         }},
        {"crops", [] { return cropBatch(5, 9); }},
        {"cropsLocal",
         [] {
             TemplateProblem p = cropBatch(4, 11);
             p.local = true;
             p.localHalfSize = 3;
             return p;
         }},
    };
    return table;
}

class TemplateCoreAgainstPlain : public ::testing::TestWithParam<size_t> {};

TEST_P(TemplateCoreAgainstPlain, SameScoresAndListOnAnyThreadsAndFiltering) {
    standin::Workspace ws;
    const Fixture& f = fixturesTable()[GetParam()];
    SCOPED_TRACE(f.name);
    const TemplateProblem p = f.make();
    const PlainTemplateResult plain = plainTemplateScores(p);
    if (p.detect) {
        ASSERT_FALSE(plain.detections.empty());
    }
    std::vector<mxArray*> first;
    for (int threads : fixtures::comparedThreadCounts) {
        standin::CallResult r = callCore(p, threads);
        ASSERT_TRUE(r.ok) << r.errorId << ": " << r.errorMessage;
        expectMatches(resultOf(r, p), plain);
        if (first.empty()) {
            first = r.outputs;
            if (p.detect) expectTermsSumToScores(resultOf(r, p), p);
            continue;
        }
        // Bit for bit the same as on one thread.
        for (size_t o = 0; o < 3; ++o) {
            if (mxIsCell(first[o])) {
                for (size_t s = 0; s < mxGetNumberOfElements(first[o]); ++s)
                    EXPECT_EQ(standin::values(mxGetCell(first[o], s)), standin::values(mxGetCell(r.outputs[o], s)));
            } else {
                EXPECT_EQ(standin::values(first[o]), standin::values(r.outputs[o])) << "output " << o << " on " << threads << " threads";
            }
        }
    }
    for (int filtering : {1, 2}) {
        SCOPED_TRACE(filtering == 1 ? "FFT" : "direct");
        expectMatches(coreForced(p, filtering, 3), plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TemplateCoreAgainstPlain, ::testing::Range<size_t>(0, fixturesTable().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(fixturesTable()[info.param].name); });

// Only a kernel pair whose spectrum is real (an even cosine kernel with an
// odd sine kernel) keeps its real part alone; uneven and swapped pairs keep
// the complex spectrum.
TEST(TemplateCore, RealSpectraOnlyForEvenOddPairs) {
    standin::Workspace ws;
    struct BankCase {
        const char* name;
        TemplateProblem problem;
        std::function<bool(size_t)> complexSpectrum;
    };
    const BankCase cases[] = {
        {"benchmark bank", largeKernelsProblem(3), [](size_t) { return false; }},
        {"uneven bank", unevenKernelsProblem(), unevenFilter},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.name);
        workload::unpackForced(c.problem, 1, 1);
        for (CoreFilter& f : coreState.filters) f.used = f.searched = true;
        prepareFiltering(tileGeometry(0, 0, true));
        for (size_t m = 0; m < coreState.filters.size(); ++m)
            EXPECT_EQ(realSpectrum(static_cast<int>(m)), !c.complexSpectrum(m)) << "filter " << m;
        releaseTemplateCore();
        standin::releaseBlocks();
    }
}

// The bank of the benchmark (half sizes 5 and 8, 8 orientations) on a photo
// of several FFT tiles a scale: the tiles' seams, and the threads.
// The floor acts on nearly flat windows only: in the dark band their
// scores drop, while windows on the textured ground keep theirs.
TEST(TemplateCore, LevelFloorLowersNearlyFlatWindowsOnly) {
    standin::Workspace ws;
    const Fixture* f = nullptr;
    for (const Fixture& x : fixturesTable())
        if (std::string(x.name) == "levelFloorFlatBand") f = &x;
    ASSERT_NE(f, nullptr);
    TemplateProblem p = f->make();
    p.scales = {1};
    p.targetRows = {p.rows};
    p.targetCols = {p.cols};
    const PlainTemplateResult floored = resultOf(callCore(p, 2), p);
    p.levelFloor = 0;
    const PlainTemplateResult plain = resultOf(callCore(p, 2), p);
    const int rows = plain.mapRows[0], cols = plain.mapCols[0];
    // Placements at lefts 0 .. 8 lie in the band (24 columns, windows of 16).
    double bandPlain = -1e300, bandFloored = -1e300;
    int keptOutside = 0, outside = 0;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const size_t i = static_cast<size_t>(c) * rows + r;
            if (c <= 8) {
                bandPlain = std::max(bandPlain, plain.maps[0][i]);
                bandFloored = std::max(bandFloored, floored.maps[0][i]);
            } else if (c >= 24) {
                ++outside;
                keptOutside += floored.maps[0][i] == plain.maps[0][i];
            }
        }
    EXPECT_LT(bandFloored, 0.5 * bandPlain);
    EXPECT_EQ(keptOutside, outside);
}

TEST(TemplateCore, LargeKernelsOverSeveralTilesMatchPlain) {
    standin::Workspace ws;
    TemplateProblem p = largeKernelsProblem(21);
    p.maxDetections = 15;
    const PlainTemplateResult plain = plainTemplateScores(p);
    standin::CallResult one = callCore(p, 1), five = callCore(p, 5);
    ASSERT_TRUE(one.ok && five.ok);
    expectMatches(resultOf(one, p), plain);
    for (size_t s = 0; s < 2; ++s)
        EXPECT_EQ(standin::values(mxGetCell(one.outputs[0], s)), standin::values(mxGetCell(five.outputs[0], s)));
    EXPECT_EQ(standin::values(one.outputs[1]), standin::values(five.outputs[1]));
    EXPECT_EQ(standin::values(one.outputs[2]), standin::values(five.outputs[2]));
}

// The integral images are made tile by tile as the tile pass finishes each
// tile's totals (a tile by the worker that meets its last of its totals, the
// tile above and the tile left of it), and the smoothing of a shrink by
// blocks of columns a worker: photos of one column of tiles, one row of
// tiles and a grid of clipped tiles, on 1, 2 and 3 threads, against the
// plain scores and bit for bit the same on each.
TEST(TemplateCore, IntegralImagesTileByTileOnFewThreads) {
    standin::Workspace ws;
    const struct {
        const char* name;
        int rows, cols;
    } photos[] = {{"tall", 250, 27}, {"wide", 27, 250}, {"grid", 230, 240}};
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.name);
        TemplateProblem p = smallDetection(photo.rows, photo.cols, {1.1, 0.6}, 8, 41);
        p.maxDetections = 20;
        const PlainTemplateResult plain = plainTemplateScores(p);
        std::vector<mxArray*> first;
        for (int threads : {1, 2, 3}) {
            SCOPED_TRACE(threads);
            standin::CallResult r = callCore(p, threads);
            ASSERT_TRUE(r.ok) << r.errorId << ": " << r.errorMessage;
            expectMatches(resultOf(r, p), plain);
            if (first.empty()) {
                first = r.outputs;
                continue;
            }
            for (size_t s = 0; s < p.scales.size(); ++s)
                EXPECT_EQ(standin::values(mxGetCell(first[0], s)), standin::values(mxGetCell(r.outputs[0], s)));
            EXPECT_EQ(standin::values(first[1]), standin::values(r.outputs[1]));
        }
    }
}

// The integral images made tile by tile: the pass takes its tiles in order,
// but its workers finish them in any order. Whatever the order, each tile is
// integrated once, after the tile above and the tile left of it, and the
// tables are cumsum(cumsum(total, 1), 2) bit for bit (values of many
// magnitudes, so that another order of additions shows). Photos smaller
// than a tile, of one row or column of tiles, of one photo row or column,
// clipped last tiles and unequal tile sides; tiles done in order,
// backwards, by columns, shuffled, and shuffled over four threads.
TEST(TemplateCore, IntegralTilesInAnyOrderAreTheCumulativeSums) {
    const struct {
        const char* name;
        int rows, cols, coreRows, coreCols;
    } cases[] = {{"smaller than a tile", 7, 5, 16, 16}, {"one tile exactly", 16, 16, 16, 16},
                 {"one row of tiles", 10, 53, 16, 12},  {"one column of tiles", 53, 10, 12, 16},
                 {"clipped grid", 37, 45, 8, 12},       {"one photo row", 1, 40, 6, 7},
                 {"one photo column", 40, 1, 7, 6},     {"tiles of one value", 5, 4, 1, 1}};
    enum Order { inOrder, backwards, byColumns, shuffled, fourThreads };
    const char* orderNames[] = {"in order", "backwards", "by columns", "shuffled", "four threads"};
    const int workers = 4;
    unsigned seed = 61;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int tilesDown = (c.rows + c.coreRows - 1) / c.coreRows, tilesAcross = (c.cols + c.coreCols - 1) / c.coreCols;
        for (Order order : {inOrder, backwards, byColumns, shuffled, fourThreads}) {
            SCOPED_TRACE(orderNames[order]);
            std::mt19937 random(seed++);
            std::uniform_real_distribution<double> exponent(-8, 8);
            const size_t n = static_cast<size_t>(c.rows) * c.cols;
            std::vector<std::vector<double>> tables(2, std::vector<double>(n)), expected;
            for (std::vector<double>& t : tables)
                for (double& v : t) v = std::exp(exponent(random));
            // The plain cumulative sums, down the columns then across the rows.
            expected = tables;
            for (std::vector<double>& e : expected) {
                for (int col = 0; col < c.cols; ++col)
                    for (int r = 1; r < c.rows; ++r)
                        e[static_cast<size_t>(col) * c.rows + r] = e[static_cast<size_t>(col) * c.rows + r - 1] + e[static_cast<size_t>(col) * c.rows + r];
                for (int col = 1; col < c.cols; ++col)
                    for (int r = 0; r < c.rows; ++r)
                        e[static_cast<size_t>(col) * c.rows + r] = e[static_cast<size_t>(col - 1) * c.rows + r] + e[static_cast<size_t>(col) * c.rows + r];
            }
            std::vector<int> tiles;
            if (order == byColumns) {
                for (int a = 0; a < tilesAcross; ++a)
                    for (int d = 0; d < tilesDown; ++d) tiles.push_back(d * tilesAcross + a);
            } else {
                for (int t = 0; t < tilesDown * tilesAcross; ++t) tiles.push_back(t);
            }
            if (order == backwards) std::reverse(tiles.begin(), tiles.end());
            if (order == shuffled || order == fourThreads) std::shuffle(tiles.begin(), tiles.end(), random);
            const std::vector<double*> totals = {tables[0].data(), tables[1].data()};
            IntegralTiles integral;
            prepareIntegralTiles(integral, totals, c.rows, c.cols, c.coreRows, c.coreCols, workers);
            if (order == fourThreads) {
                std::atomic<size_t> next{0};
                std::vector<std::thread> threads;
                for (int w = 0; w < workers; ++w)
                    threads.emplace_back([&, w] {
                        for (size_t i; (i = next.fetch_add(1)) < tiles.size();) tileTotalsDone(integral, tiles[i], w);
                    });
                for (std::thread& t : threads) t.join();
            } else {
                for (int t : tiles) tileTotalsDone(integral, t, 0);
            }
            EXPECT_EQ(tables[0], expected[0]);
            EXPECT_EQ(tables[1], expected[1]);
        }
    }
}

// The workers take no memory of their own (an allocation failing on a helper
// thread could not end the call cleanly): detection with either
// normalisation and the terms, and a batch of crops, on 4 threads.
TEST(TemplateCore, WorkersAllocateNothing) {
    standin::Workspace ws;
    std::vector<TemplateProblem> problems;
    for (bool local : {false, true}) {
        TemplateProblem p = smallDetection(96, 120, {1.0, 0.8}, 8, 23);
        p.local = local;
        p.localHalfSize = 3;
        p.levelFloor = local ? 0 : 0.5;
        problems.push_back(p);
    }
    problems.push_back(cropBatch(12, 29));
    for (const TemplateProblem& p : problems) {
        fixtures::startHelperHeapCount();
        const standin::CallResult r = callCore(p, 4);
        const long count = fixtures::stopHelperHeapCount();
        ASSERT_TRUE(r.ok) << r.errorMessage;
        EXPECT_EQ(count, 0) << (p.detect ? (p.local ? "detection, 'local'" : "detection, 'image'") : "crops");
    }
}

// Lists that go through many placements: batches chosen by the workers from
// runs of each map (the first), then the rest ordered on the calling thread.
// Batches after the first have a least score from the maps' block maxima; a
// threshold at a map value cuts a batch short (ties at it are listed).
TEST(TemplateCore, ListsThroughManyPlacementsMatchPlain) {
    standin::Workspace ws;
    const TemplateProblem large = largeKernelsProblem(23);
    // A strip: a block for each of thousands of columns, so that batches have least scores.
    const TemplateProblem wide = smallDetection(19, 3000, {1.0}, 8, 31);
    // The same shrunk: runs of two columns at one left share a block's maximum.
    const TemplateProblem wideShrunk = smallDetection(30, 2000, {0.64}, 8, 33);
    struct ListCase {
        const TemplateProblem* problem;
        double maxDetections, maxOverlap;
        int thresholdRank;  // the threshold is the map value of this rank from the top (0: none)
    };
    const ListCase cases[] = {{&large, 1e6, 0, 0}, {&large, 300, 0.05, 0}, {&wide, 80, 0.02, 0}, {&wide, 150, 0.1, 5000},
                              {&wideShrunk, 80, 0.02, 0},  {&wideShrunk, 150, 0.1, 3000}};
    for (const ListCase& c : cases) {
        TemplateProblem q = *c.problem;
        q.maxDetections = c.maxDetections;
        q.maxOverlap = c.maxOverlap;
        q.threshold = -std::numeric_limits<double>::infinity();
        if (c.thresholdRank > 0) {
            std::vector<double> all;
            for (const std::vector<double>& m : plainTemplateScores(q).maps) all.insert(all.end(), m.begin(), m.end());
            std::sort(all.begin(), all.end(), std::greater<double>());
            ASSERT_GT(all.size(), static_cast<size_t>(c.thresholdRank));
            q.threshold = all[static_cast<size_t>(c.thresholdRank)];
        }
        SCOPED_TRACE(testing::Message() << "cap " << c.maxDetections << ", overlap " << c.maxOverlap << ", threshold "
                                        << q.threshold);
        const PlainTemplateResult plain = plainTemplateScores(q);
        ASSERT_GT(plain.detections.size(), 10u);
        standin::CallResult one = callCore(q, 1), five = callCore(q, 5);
        ASSERT_TRUE(one.ok && five.ok);
        expectMatches(resultOf(one, q), plain);
        EXPECT_EQ(standin::values(one.outputs[1]), standin::values(five.outputs[1]));
    }
}

// The core alone on a photo cut into bands of `bandBytes` (1: a tile row a
// band), with or without maps, the list's pool `listPool` per worker; the
// tile grid's core rows in *coreRows.
PlainTemplateResult coreInBands(const TemplateProblem& p, int threads, size_t bandBytes, bool maps, size_t listPool,
                                int* coreRows = nullptr) {
    workload::unpackForced(p, 0, threads);
    coreState.bandBytes = bandBytes;
    coreState.wantMaps = maps;
    coreState.listPool = listPool;
    runTemplateCore();
    EXPECT_EQ(coreState.runEnd, coreCompleted);
    if (coreRows) *coreRows = tileGeometry(0, 0, true).coreRows;
    return finishedRun(p, maps);
}

// A photo many bands tall (a tile row a band at every scale), made band by
// band, gives every map value, the list and the terms of the whole-photo
// run bit for bit, with maps or straight into the list (also with a pool so
// small that the list needs several passes over the scales), with and
// without the level floor (whose image level then takes a pass of its
// own), on one and four threads, and a list long enough to take more than
// a chunk of one worker's candidates; the whole-photo run itself matches
// the plain reference. Some listed windows cross a band's boundary.
TEST(TemplateCore, PhotoInBandsGivesTheWholePhotosScoresAndList) {
    standin::Workspace ws;
    struct BandCase {
        const char* name;
        double levelFloor;
        double maxOverlap;
        int threads;
    };
    const BandCase cases[] = {{"no floor", 0, 0.3, 1}, {"level floor", 0.5, 0.3, 4}, {"no overlap, floor", 0.5, 0, 3}};
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateProblem p = smallDetection(500, 120, {1.0, 1.37, 0.62}, 10, 61);
        p.levelFloor = c.levelFloor;
        p.maxOverlap = c.maxOverlap;
        p.maxDetections = 40;
        standin::CallResult whole = callCore(p, c.threads);
        ASSERT_TRUE(whole.ok);
        const PlainTemplateResult reference = resultOf(whole, p);
        if (&c == &cases[0]) expectMatches(reference, plainTemplateScores(p));
        ASSERT_GT(reference.detections.size(), 20u);

        int coreRows = 0;
        const PlainTemplateResult withMaps = coreInBands(p, c.threads, 1, true, 65536, &coreRows);
        ASSERT_EQ(withMaps.maps.size(), reference.maps.size());
        for (size_t s = 0; s < reference.maps.size(); ++s) EXPECT_EQ(withMaps.maps[s], reference.maps[s]) << "scale " << s;
        EXPECT_EQ(withMaps.detections, reference.detections);
        EXPECT_EQ(withMaps.terms, reference.terms);
        for (size_t pool : {size_t(65536), size_t(40)}) {
            SCOPED_TRACE(pool);
            const PlainTemplateResult listed = coreInBands(p, c.threads, 1, false, pool);
            EXPECT_TRUE(listed.maps.empty());
            EXPECT_EQ(listed.detections, reference.detections);
            EXPECT_EQ(listed.terms, reference.terms);
        }
        // A long list, on one worker: the pool's candidates are taken in
        // order a chunk of a few thousand at a time, past the first chunk.
        if (&c == &cases[0]) {
            TemplateProblem longer = p;
            longer.maxDetections = 4096;
            standin::CallResult all = callCore(longer, 1);
            ASSERT_TRUE(all.ok);
            const PlainTemplateResult expected = resultOf(all, longer);
            const PlainTemplateResult pooled = coreInBands(longer, 1, 1, false, 65536);
            EXPECT_GT(expected.detections.size(), 200u);
            EXPECT_EQ(pooled.detections, expected.detections);
        }
        // Windows across a boundary of the bands (a tile row each) at their scale.
        int crossing = 0;
        for (const auto& d : reference.detections) {
            const size_t s = static_cast<size_t>(std::find(p.scales.begin(), p.scales.end(), d[5]) - p.scales.begin());
            const double f = static_cast<double>(p.targetRows[s]) / p.rows;
            const int top = static_cast<int>(std::round((d[1] - 1) * f));
            crossing += top / coreRows != (top + p.windowRows - 1) / coreRows;
        }
        EXPECT_GT(crossing, 0);
    }
}

// A long detection says how far it is: within a scale made in bands a
// line a band (both passes' bands with the level floor), in order, then the
// scale's own line, each with a time left; a short call prints nothing.
TEST(TemplateCore, BandsOfALongDetectionPrintTheirProgress) {
    standin::Workspace ws;
    for (double floor : {0.0, 0.5}) {
        SCOPED_TRACE(floor);
        TemplateProblem p = smallDetection(500, 120, {1.0, 0.62}, 10, 61);
        p.levelFloor = floor;
        standin::takePrinted();
        coreInBands(p, 2, 1, false, 65536);
        EXPECT_EQ(standin::takePrinted(), "");
        int coreRows = 0;
        workload::unpackForced(p, 0, 2);
        coreState.bandBytes = 1;
        coreState.wantMaps = false;
        coreState.progressAfter = 0;
        coreState.progressGap = 0;
        runTemplateCore();
        ASSERT_EQ(coreState.runEnd, coreCompleted);
        coreRows = tileGeometry(0, 0, true).coreRows;
        finishedRun(p, false);
        std::istringstream printed(standin::takePrinted());
        std::vector<std::string> lines;
        for (std::string line; std::getline(printed, line);) lines.push_back(line);
        std::vector<std::string> expected;
        for (int s = 0; s < 2; ++s) {
            const int bands = (p.targetRows[static_cast<size_t>(s)] + coreRows - 1) / coreRows * (floor > 0 ? 2 : 1);
            ASSERT_GT(bands, 2);
            for (int b = 1; b < bands; ++b)
                expected.push_back("Detecting: scale " + std::to_string(s + 1) + " of 2, band " + std::to_string(b) + " of " +
                                   std::to_string(bands) + ",");
            expected.push_back("Detecting: scale " + std::to_string(s + 1) + " of 2 done,");
        }
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]);
            EXPECT_NE(lines[i].find(" s left"), std::string::npos) << lines[i];
        }
    }
}

// A band's placements are scored in the job that filters its tiles, each
// run of columns once the tiles under it are integrated: on a band many
// tiles wide, on 2 to 15 threads, every map value, the list and the terms
// are the whole run's bits. A value read before its tile wrote it would
// show: the stand-in fills a fresh table with NaN bytes, and a kept one
// holds what the other photo's run, just before, left in it.
TEST(TemplateCore, WideBandsScoredAsTheirTilesAreDoneGiveTheWholeRun) {
    standin::Workspace ws;
    auto photo = [](unsigned seed) {
        TemplateProblem p = smallDetection(230, 1100, {1.3, 1.0}, 10, 23);
        p.images = workload::syntheticPhoto(p.rows, p.cols, seed);
        p.levelFloor = 0.5;
        p.maxDetections = 40;
        return p;
    };
    const TemplateProblem p = photo(5), other = photo(6);
    const PlainTemplateResult whole = coreInBands(p, 1, size_t(1) << 40, true, 65536);
    ASSERT_GT(whole.detections.size(), 30u);
    int coreRows = 0;
    coreInBands(p, 1, 1, false, 65536, &coreRows);
    ASSERT_GT(p.targetCols[1], 8 * coreRows);  // (tiles are as wide as they are tall)
    for (int threads : {2, 7, 15}) {
        for (bool maps : {true, false}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << (maps ? "maps" : "list"));
            coreInBands(other, threads, 1, maps, 65536);
            const PlainTemplateResult banded = coreInBands(p, threads, 1, maps, 65536);
            if (maps) {
                EXPECT_EQ(banded.maps, whole.maps);
            }
            EXPECT_EQ(banded.detections, whole.detections);
            EXPECT_EQ(banded.terms, whole.terms);
        }
    }
}

// Photos whose height sits on the bands' edges (a tile row a band): exactly
// the window, one tile row, one row more, two tile rows and one row less or
// more, made in bands with and without maps, give the whole run's maps,
// list and terms bit for bit, with the level floor, on one and three
// threads.
TEST(TemplateCore, PhotoHeightsOnTheBandsEdgesGiveTheWholeRun) {
    standin::Workspace ws;
    int coreRows = 0;
    coreInBands(smallDetection(64, 40, {1.0}, 6, 81), 1, 1, true, 65536, &coreRows);
    ASSERT_GT(coreRows, 16);
    for (int rows : {16, coreRows, coreRows + 1, 2 * coreRows - 1, 2 * coreRows + 1}) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << rows << " rows, " << threads << " threads");
            TemplateProblem p = smallDetection(rows, 40, {1.0}, 6, 81);
            p.levelFloor = 0.5;
            p.maxDetections = 30;
            const standin::CallResult whole = callCore(p, threads);
            ASSERT_TRUE(whole.ok) << whole.errorMessage;
            const PlainTemplateResult reference = resultOf(whole, p);
            ASSERT_FALSE(reference.detections.empty());
            int banded = 0;
            const PlainTemplateResult withMaps = coreInBands(p, threads, 1, true, 65536, &banded);
            EXPECT_EQ(banded, coreRows);
            ASSERT_EQ(withMaps.maps.size(), reference.maps.size());
            EXPECT_EQ(withMaps.maps[0], reference.maps[0]);
            EXPECT_EQ(withMaps.detections, reference.detections);
            EXPECT_EQ(withMaps.terms, reference.terms);
            const PlainTemplateResult listed = coreInBands(p, threads, 1, false, 65536);
            EXPECT_EQ(listed.detections, reference.detections);
            EXPECT_EQ(listed.terms, reference.terms);
        }
    }
}

// The tables a detection holds at once are bounded by bandBytes, not by the
// photo: photos many tile rows tall and several tile columns wide (a band
// is a run of whole tile rows, so one tile row of the widest scale must fit
// in the budget), at a scale
// that enlarges them, one that keeps them and one that shrinks them (its
// smoothed copy of the photo counts in the budget), hold no more than the
// budget beside what a small photo's detection takes (the filters' spectra
// and the workers' tiles), which the same photos held whole exceed; the
// list and the terms are the whole runs' bits.
TEST(TemplateCore, BandsBoundTheTablesHeldAtOnce) {
    standin::Workspace ws;
    const size_t budget = size_t(12) << 20;
    coreInBands(smallDetection(60, 60, {1.6, 1.0, 0.62}, 10, 71), 3, budget, false, 4096);
    const size_t small = coreHeldPeak();
    for (const auto& size : {std::pair<int, int>{900, 150}, std::pair<int, int>{150, 450}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        TemplateProblem p = smallDetection(size.first, size.second, {1.6, 1.0, 0.62}, 10, 71);
        p.levelFloor = 0.5;
        p.maxDetections = 30;
        const PlainTemplateResult whole = coreInBands(p, 3, size_t(1) << 50, false, 4096);
        const size_t wholePeak = coreHeldPeak();
        const PlainTemplateResult banded = coreInBands(p, 3, budget, false, 4096);
        const size_t bandedPeak = coreHeldPeak();
        EXPECT_LE(bandedPeak, budget + small);
        EXPECT_GT(wholePeak, budget + small);
        EXPECT_EQ(banded.detections, whole.detections);
        EXPECT_EQ(banded.terms, whole.terms);
        ASSERT_GT(whole.detections.size(), 10u);
    }
}

// Tables from a megabyte on are kept while this lives (8 MB in use), so
// that the tests' small photos have some.
struct KeptFromAMegabyte {
    size_t before = keptTableBytes();
    KeptFromAMegabyte() { setKeptTableBytes(size_t(1) << 20); }
    ~KeptFromAMegabyte() { setKeptTableBytes(before); }
};

// The large tables a detection leaves are kept for the next call at the
// same sizes and taken again there, without any of the last call's values
// showing: a photo run over the blocks another photo filled gives the bits
// of its run over fresh ones (maps, list, terms; with and without maps,
// banded and whole). A call at other sizes frees what it did not use, a
// failed one keeps nothing; the memory limit and the estimate count only
// what is not kept, and spTemplateCore('release') unmaps them all, telling
// how many bytes there were.
TEST(TemplateCore, KeptTablesServeTheNextCallWithoutItsValues) {
    standin::Workspace ws;
    const KeptFromAMegabyte from;
    coreReleaseKept();
    ASSERT_EQ(coreKeptBytes(), 0u);
    auto photoOf = [](unsigned seed, int rows, int cols) {
        TemplateProblem p = smallDetection(rows, cols, {1.0, 0.8}, 10, 41);
        p.images = workload::syntheticPhoto(p.rows, p.cols, seed);
        p.levelFloor = 0.5;
        p.maxDetections = 25;
        return p;
    };
    auto photo = [&](unsigned seed) { return photoOf(seed, 420, 360); };
    // (A band's tables of the wide photo, a tile row and the window's rows
    // of 1400 columns, are over a megabyte each.)
    struct KeptCase {
        const char* name;
        bool maps;
        size_t bandBytes;
        int rows, cols;
    };
    const KeptCase cases[] = {{"maps, whole", true, size_t(1) << 40, 420, 360},
                              {"list, whole", false, size_t(1) << 40, 420, 360},
                              {"list, in bands", false, size_t(12) << 20, 300, 1400}};
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TemplateProblem first = photoOf(7, c.rows, c.cols), second = photoOf(8, c.rows, c.cols);
        coreReleaseKept();
        const PlainTemplateResult fresh = coreInBands(second, 3, c.bandBytes, c.maps, 65536);
        ASSERT_FALSE(fresh.detections.empty());
        coreReleaseKept();
        const PlainTemplateResult other = coreInBands(first, 3, c.bandBytes, c.maps, 65536);
        const size_t kept = coreKeptBytes();
        ASSERT_GT(kept, size_t(4) << 20);
        ASSERT_NE(other.detections, fresh.detections);
        const PlainTemplateResult again = coreInBands(second, 3, c.bandBytes, c.maps, 65536);
        EXPECT_GE(coreReusedBytes(), kept);
        EXPECT_EQ(coreKeptBytes(), kept);
        EXPECT_EQ(again.maps, fresh.maps);
        EXPECT_EQ(again.detections, fresh.detections);
        EXPECT_EQ(again.terms, fresh.terms);
    }
    // Another size: the blocks of the last one are unmapped (the list's
    // pools, whose size is not the photo's, may serve it), and this call keeps
    // what it alone keeps.
    TemplateProblem wider = smallDetection(300, 520, {1.0}, 10, 41);
    coreReleaseKept();
    coreInBands(wider, 3, size_t(1) << 40, false, 65536);
    const size_t widerAlone = coreKeptBytes();
    coreInBands(photo(7), 3, size_t(1) << 40, false, 65536);
    ASSERT_GT(coreKeptBytes(), 0u);
    coreInBands(wider, 3, size_t(1) << 40, false, 65536);
    EXPECT_EQ(coreKeptBytes(), widerAlone);
    // Kept blocks were taken from the memory of an earlier call: a call at
    // their sizes needs less than the limit of a call that has none.
    coreReleaseKept();
    coreInBands(photo(8), 3, size_t(1) << 40, false, 65536);
    const size_t peak = coreHeldPeak(), keptNow = coreKeptBytes();
    ASSERT_GT(keptNow, peak / 2);
    for (bool withKept : {true, false}) {
        SCOPED_TRACE(withKept ? "kept" : "none kept");
        if (!withKept) coreReleaseKept();
        workload::unpackForced(photo(7), 0, 3);
        coreState.bandBytes = size_t(1) << 40;  // as coreInBands made the call before
        coreState.wantMaps = false;
        coreState.memoryLimit = peak - keptNow / 2;
        runTemplateCore();
        EXPECT_EQ(coreState.runEnd, withKept ? coreCompleted : coreOutOfMemory);
        releaseTemplateCore();
        standin::releaseBlocks();
    }
    // A call that runs out of memory keeps nothing.
    workload::unpackForced(photo(7), 0, 3);
    coreState.memoryLimit = size_t(3) << 20;
    runTemplateCore();
    EXPECT_EQ(coreState.runEnd, coreOutOfMemory);
    releaseTemplateCore();
    standin::releaseBlocks();
    EXPECT_EQ(coreKeptBytes(), 0u);
    // Through the adaptor: a detection keeps its tables, and the estimate
    // of the next one leaves them out; 'release' unmaps them and says how
    // many bytes they took; it takes no other input.
    const TemplateProblem sized = photo(7);
    auto estimate = [&]() {
        std::vector<mxArray*> in = workload::coreInputs(sized);
        mxArray* request = standin::withField(in[2], "imageSize",
                                              standin::matrix(1, 2, {static_cast<double>(sized.rows), static_cast<double>(sized.cols)}));
        standin::CallResult r = standin::callEntry(templateCoreEntry, {standin::text("detectionBytes"), in[1], request}, 1);
        EXPECT_TRUE(r.ok) << r.errorMessage;
        return r.ok ? standin::values(r.outputs[0])[0] : -1.0;
    };
    const double before = estimate();
    ASSERT_TRUE(callCore(sized, 3).ok);
    const size_t held = coreKeptBytes();
    ASSERT_GT(held, 0u);
    ASSERT_GT(before, static_cast<double>(held));
    EXPECT_EQ(estimate(), before - static_cast<double>(held));
    standin::CallResult released = standin::callEntry(templateCoreEntry, {standin::text("release")}, 1);
    ASSERT_TRUE(released.ok) << released.errorMessage;
    EXPECT_EQ(standin::values(released.outputs[0]), std::vector<double>{static_cast<double>(held)});
    EXPECT_EQ(coreKeptBytes(), 0u);
    standin::CallResult refused =
        standin::callEntry(templateCoreEntry, {standin::text("release"), standin::text("all")}, 1);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorId, "sharedPursuit:badCoreInput");
}

// The tables kept from the last call are pages the system counted as in
// use when the call measured its memory: a call at other sizes unmaps them
// before it starts, and what they held is then the call's to use. A
// detection that needs its own peak, begun with less than that free beside
// the last call's kept tables, runs as it would with none kept; short of
// its peak even with them, it still fails.
TEST(TemplateCore, KeptTablesOfAnotherSizeLeaveTheirMemoryToTheCall) {
    standin::Workspace ws;
    const KeptFromAMegabyte from;
    TemplateProblem last = smallDetection(420, 360, {1.0, 0.8}, 10, 41), next = smallDetection(300, 520, {1.0}, 10, 41);
    last.images = workload::syntheticPhoto(last.rows, last.cols, 7);
    coreReleaseKept();
    const PlainTemplateResult alone = coreInBands(next, 3, size_t(1) << 40, false, 65536);
    const size_t peak = coreHeldPeak();
    ASSERT_FALSE(alone.detections.empty());
    struct LimitCase {
        const char* name;
        double keptShare;  // the limit: the peak less this share of what the last call kept
        bool completes;
    };
    const LimitCase cases[] = {{"short of the peak by half the kept tables", 0.5, true},
                               {"short of the peak by more than the kept tables", 1.25, false}};
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        coreReleaseKept();
        coreInBands(last, 3, size_t(1) << 40, false, 65536);
        const size_t kept = coreKeptBytes();
        ASSERT_GT(kept, size_t(4) << 20);
        ASSERT_GT(static_cast<double>(peak), c.keptShare * static_cast<double>(kept));
        workload::unpackForced(next, 0, 3);
        coreState.bandBytes = size_t(1) << 40;
        coreState.wantMaps = false;
        coreState.memoryLimit = peak - static_cast<size_t>(c.keptShare * static_cast<double>(kept));
        runTemplateCore();
        EXPECT_EQ(coreState.runEnd, c.completes ? coreCompleted : coreOutOfMemory);
        if (c.completes) {
            EXPECT_EQ(finishedRun(next, false).detections, alone.detections);
        }
        releaseTemplateCore();
        standin::releaseBlocks();
    }
    coreReleaseKept();
}

// Many scales, from one of about 70 tiles down to one of a single tile
// (the smaller ones shrink the photo, smoothing it first): on two and on
// fifteen threads the small scales are made together, in runs that fit in
// the largest scale's tables (here more than one run), and every map value,
// the list and the terms are the bits of one thread; with maps, straight
// into the list (also with a pool so small that the list needs more passes),
// and with the largest scales in bands beside small ones made together.
TEST(TemplateCore, ManyScalesOnOneTwoAndFifteenThreadsGiveTheSameBits) {
    standin::Workspace ws;
    std::vector<double> factors;
    for (int k = 0; k <= 10; ++k) factors.push_back(3.0 * std::pow(2.0, -k / 3.0));
    TemplateProblem p = smallDetection(330, 290, factors, 10, 91);
    p.levelFloor = 0.5;
    p.maxOverlap = 0.3;
    p.maxDetections = 60;
    struct ScalesCase {
        const char* name;
        size_t bandBytes;
        bool maps;
        size_t listPool;
    };
    const size_t whole = size_t(768) << 20;
    const ScalesCase cases[] = {{"maps", whole, true, 65536},
                                {"into the list", whole, false, 65536},
                                {"into a small pool", whole, false, 50},
                                {"large scales in bands", size_t(12) << 20, false, 65536}};
    // The tile grids: scales of fewer tiles than four a worker are made with others.
    const TileGeometry g = [&] {
        workload::unpackForced(p, 0, 1);
        return tileGeometry(0, 0, true);
    }();
    std::vector<size_t> tiles;
    for (size_t s = 0; s < factors.size(); ++s)
        tiles.push_back(static_cast<size_t>((p.targetRows[s] + g.coreRows - 1) / g.coreRows) *
                        static_cast<size_t>((p.targetCols[s] + g.coreCols - 1) / g.coreCols));
    EXPECT_GE(tiles.front(), 60u);
    EXPECT_EQ(tiles.back(), 1u);
    EXPECT_GE(std::count_if(tiles.begin(), tiles.end(), [](size_t t) { return t < 8; }), 3);
    for (const ScalesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PlainTemplateResult one = coreInBands(p, 1, c.bandBytes, c.maps, c.listPool);
        ASSERT_GT(one.detections.size(), 40u);
        for (int threads : {2, 15}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            const PlainTemplateResult many = coreInBands(p, threads, c.bandBytes, c.maps, c.listPool);
            ASSERT_EQ(many.maps.size(), one.maps.size());
            for (size_t s = 0; s < one.maps.size(); ++s) EXPECT_EQ(many.maps[s], one.maps[s]) << "scale " << s;
            EXPECT_EQ(many.detections, one.detections);
            EXPECT_EQ(many.terms, one.terms);
        }
    }
}

// The core's estimate of a detection (what the front ends check against
// the free memory) against the most its blocks held in the run, the photo
// it is handed aside: within 10% (it is 0.96 to 1.06 here) with the maps
// and without, whole scales and scales in bands (also a photo that
// shrinks, whose smoothed copy counts), 'local' normalisation held whole,
// on 1 and 6 threads.
TEST(TemplateCore, DetectionEstimateIsWithinATenthOfTheBlocksHeld) {
    standin::Workspace ws;
    struct EstimateCase {
        const char* name;
        int rows, cols;
        std::vector<double> factors;
        size_t bandBytes;
        bool maps, local;
        int threads;
    };
    const size_t whole = size_t(768) << 20;
    const EstimateCase cases[] = {
        {"whole scales, maps", 300, 260, {2.0, 1.41, 1.0, 0.71, 0.5, 0.35}, whole, true, false, 6},
        {"whole scales, into the list", 300, 260, {2.0, 1.41, 1.0, 0.71, 0.5, 0.35}, whole, false, false, 1},
        {"in bands, shrinking", 1400, 1000, {1.0, 0.6, 0.3}, size_t(48) << 20, false, false, 6},
        {"in bands, maps", 900, 700, {1.5, 1.0}, size_t(24) << 20, true, false, 1},
        {"local, whole", 300, 260, {1.6, 1.0, 0.6}, size_t(24) << 20, false, true, 6},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateProblem p = smallDetection(c.rows, c.cols, c.factors, 10, 97);
        p.levelFloor = c.local ? 0 : 0.5;
        p.local = c.local;
        p.localHalfSize = 5;
        p.maxDetections = 50;
        workload::unpackForced(p, 0, c.threads);
        coreState.bandBytes = c.bandBytes;
        coreState.wantMaps = c.maps;
        coreState.wantTerms = false;
        const double estimate = static_cast<double>(detectionBytes()) - 8.0 * c.rows * c.cols;
        runTemplateCore();
        ASSERT_EQ(coreState.runEnd, coreCompleted);
        const double held = static_cast<double>(coreHeldPeak());
        finishedRun(p, c.maps);
        EXPECT_GT(held, 0.0);
        EXPECT_LE(estimate, 1.1 * held) << estimate / 1048576 << " MB estimated, " << held / 1048576 << " MB held";
        EXPECT_GE(estimate, 0.9 * held) << estimate / 1048576 << " MB estimated, " << held / 1048576 << " MB held";
    }
}

// Shrunk scales repeat tops and lefts (round(i f) with f below 1): each
// distinct placement is scored once and copied to its repeats. With every
// placement listed (overlap 1, no cap, no threshold) each one's terms, made
// alone at its own top and left from the kept levels, add up to its map
// value bit for bit; the maps and the lists match the plain reference, and
// are the same bits on any number of threads. Both normalisations, a score
// power, unequal row and column factors (also one shrunk and one enlarged), a
// factor just below 1, and columns of several blocks.
TEST(TemplateCore, RepeatedPlacementsOfShrunkScalesAreTheirOwnScores) {
    standin::Workspace ws;
    struct ShrinkCase {
        const char* name;
        TemplateProblem problem;
        bool repeatedTops = true, repeatedLefts = true;
    };
    std::vector<ShrinkCase> cases;
    cases.push_back({"image", smallDetection(40, 48, {0.5, 0.64, 0.9}, 9, 41)});
    {
        TemplateProblem p = smallDetection(40, 48, {0.64}, 9, 42);
        p.targetCols = {static_cast<int>(std::round(48 * 0.9))};
        p.levelFloor = 0.5;
        cases.push_back({"rows 0.64, columns 0.9, level floor", p});
    }
    {
        TemplateProblem p = smallDetection(38, 44, {0.55, 0.8}, 9, 43);
        p.local = true;
        p.localHalfSize = 4;
        p.scorePower = 0.7;
        cases.push_back({"local, power 0.7", p});
    }
    {
        TemplateProblem p = smallDetection(38, 44, {0.64, 0.9}, 9, 44);
        p.scorePower = 1.6;
        cases.push_back({"image, power 1.6", p});
    }
    cases.push_back({"tall: columns of two blocks", smallDetection(120, 30, {0.64, 0.9}, 8, 45)});
    // One dimension shrunk, the other enlarged: repeated tops with every
    // left its own, and runs of lefts with every top its own (the kept
    // levels then written in place and copied along the run).
    {
        TemplateProblem p = smallDetection(40, 48, {0.7}, 9, 46);
        p.targetCols = {static_cast<int>(std::round(48 * 1.3))};
        cases.push_back({"rows 0.7, columns 1.3", p, true, false});
    }
    {
        TemplateProblem p = smallDetection(40, 48, {1.3}, 9, 47);
        p.targetCols = {static_cast<int>(std::round(48 * 0.7))};
        p.levelFloor = 0.5;
        cases.push_back({"rows 1.3, columns 0.7, level floor", p, false, true});
    }
    // Just below 1: a single repeated top and left.
    cases.push_back({"0.97", smallDetection(40, 48, {0.97}, 9, 48)});
    for (ShrinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateProblem& p = c.problem;
        p.maxOverlap = 1;
        p.maxDetections = std::numeric_limits<double>::infinity();
        p.threshold = -std::numeric_limits<double>::infinity();
        const PlainTemplateResult plain = plainTemplateScores(p);
        std::vector<mxArray*> first;
        for (int threads : fixtures::comparedThreadCounts) {
            standin::CallResult r = callCore(p, threads);
            ASSERT_TRUE(r.ok) << r.errorId << ": " << r.errorMessage;
            const PlainTemplateResult core = resultOf(r, p);
            expectMatches(core, plain);
            size_t placements = 0;
            for (size_t s = 0; s < p.scales.size(); ++s) {
                // More placement rows (columns) than distinct tops (lefts) where they repeat.
                const int distinctTops = p.targetRows[s] - p.windowRows + 1, distinctLefts = p.targetCols[s] - p.windowCols + 1;
                if (c.repeatedTops) EXPECT_GT(core.mapRows[s], distinctTops) << "scale " << s;
                else EXPECT_LE(core.mapRows[s], distinctTops) << "scale " << s;
                if (c.repeatedLefts) EXPECT_GT(core.mapCols[s], distinctLefts) << "scale " << s;
                else EXPECT_LE(core.mapCols[s], distinctLefts) << "scale " << s;
                placements += core.maps[s].size();
            }
            ASSERT_EQ(core.detections.size(), placements) << threads << " threads";
            for (const auto& d : core.detections) {
                const size_t s = static_cast<size_t>(std::find(p.scales.begin(), p.scales.end(), d[5]) - p.scales.begin());
                ASSERT_LT(s, p.scales.size());
                const size_t at = static_cast<size_t>(d[2] - 1) * core.mapRows[s] + static_cast<size_t>(d[1] - 1);
                ASSERT_LT(at, core.maps[s].size());
                EXPECT_EQ(d[0], core.maps[s][at]) << "scale " << s << ", top " << d[1] << ", left " << d[2];
            }
            expectTermsSumToScores(core, p);
            if (first.empty()) {
                first = r.outputs;
                continue;
            }
            for (size_t s = 0; s < p.scales.size(); ++s)
                EXPECT_EQ(standin::values(mxGetCell(first[0], s)), standin::values(mxGetCell(r.outputs[0], s)));
            EXPECT_EQ(standin::values(first[1]), standin::values(r.outputs[1])) << threads << " threads";
            EXPECT_EQ(standin::values(first[2]), standin::values(r.outputs[2])) << threads << " threads";
        }
    }
}

// The core's exponential in the terms against std::exp: within 4 units in
// the last place of |weight| T + |offset| where the term is not saturated, the same +-T
// (times the weight, plus the offset) far out where e + 1 rounds to 1 or
// 2 / (e + 1) to 0 next to 1, and NaN kept.
TEST(TemplateCore, TermsMatchTheSaturationWithStdExp) {
    for (double T : {6.0, 0.37, 25.0}) {
        coreState.saturation = T;
        coreState.weights = {1.0, -2.5};
        coreState.offsets = {0.0, 0.75};
        double worst = 0;
        const double extremes[] = {0.0, -0.0, 1e-300, 400 * T, -400 * T, 1e10, -1e10, 354.1 * T, -354.1 * T};
        std::vector<double> rs(std::begin(extremes), std::end(extremes));
        for (int i = -4000; i <= 4000; ++i) rs.push_back(i * 0.01 * T + 1e-7 * i * i);
        for (double r : rs)
            for (int n = 0; n < 2; ++n) {
                const double w = coreState.weights[static_cast<size_t>(n)], o = coreState.offsets[static_cast<size_t>(n)];
                const double plain = w * (T * (2 / (std::exp(-2 * r / T) + 1) - 1)) + o;
                const double term = elementTerm(n, r);
                worst = std::max(worst, std::fabs(term - plain) / (std::fabs(w) * T + std::fabs(o)));
                if (std::fabs(r) >= 40 * T) {
                    EXPECT_EQ(term, plain) << "r = " << r << ", T = " << T;
                }
            }
        EXPECT_LE(worst, 4 * std::numeric_limits<double>::epsilon()) << "T = " << T;
        EXPECT_TRUE(std::isnan(elementTerm(0, std::numeric_limits<double>::quiet_NaN())));
    }
    coreState.weights.clear();
    coreState.offsets.clear();
}

// The core's exponential against std::exp over the clamped range, densely
// near 0 (where the terms change) and at the ends of the reduced ranges:
// within 2 units in the last place.
TEST(TemplateCore, ExponentialWithinTwoUnitsInTheLastPlace) {
    std::vector<double> xs = {0.0, -0.0, 708.0, -708.0, 0.5 * std::log(2.0), -0.5 * std::log(2.0), 1e-300, -1e-300};
    for (int k = -1021; k <= 1021; ++k)
        for (double d : {-1e-12, 0.0, 1e-12}) xs.push_back((k + 0.5) * std::log(2.0) + d);
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> wide(-708, 708), near(-40, 40);
    for (int i = 0; i < 300000; ++i) xs.push_back(i % 2 ? wide(random) : near(random));
    double worst = 0;
    for (double x : xs) {
        if (x < -708 || x > 708) continue;
        const double exact = std::exp(x);
        const double ulp = std::nextafter(exact, std::numeric_limits<double>::infinity()) - exact;
        worst = std::max(worst, std::fabs(coreExp(x) - exact) / ulp);
    }
    EXPECT_LE(worst, 2.0);
}

// ---- refusals ---------------------------------------------------------------

struct BadCall {
    const char* name;
    const char* named;  // what the message must name
    std::function<std::vector<mxArray*>(const TemplateProblem&)> make;
};

mxArray* withCore(const TemplateProblem& p, const std::string& field, mxArray* value) {
    return standin::withField(workload::coreStruct(p), field, value);
}
mxArray* withRequest(const TemplateProblem& p, const std::string& field, mxArray* value) {
    return standin::withField(workload::requestStruct(p), field, value);
}

std::vector<mxArray*> coreChanged(const TemplateProblem& p, const std::string& field, mxArray* value) {
    std::vector<mxArray*> in = workload::coreInputs(p);
    in[1] = withCore(p, field, value);
    return in;
}
std::vector<mxArray*> requestChanged(const TemplateProblem& p, const std::string& field, mxArray* value) {
    std::vector<mxArray*> in = workload::coreInputs(p);
    in[2] = withRequest(p, field, value);
    return in;
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(TemplateCoreAdaptor, RefusesBadCallsNamingTheFieldAndReturnsNothing) {
    standin::Workspace ws;
    const TemplateProblem p = smallDetection(30, 34, {1.0, 1.2}, 4, 31);
    using standin::matrix;
    using standin::scalar;
    const std::vector<BadCall> calls = {
        {"twoInputs", "3 inputs", [](const TemplateProblem& q) { auto in = workload::coreInputs(q); in.pop_back(); return in; }},
        {"coreNotStruct", "core", [](const TemplateProblem& q) { auto in = workload::coreInputs(q); in[1] = scalar(1); return in; }},
        {"missingElements", "core.elements", [](const TemplateProblem& q) { return coreChanged(q, "elements", nullptr); }},
        {"elementFilterOutOfRange", "core.elements",
         [](const TemplateProblem& q) { return coreChanged(q, "elements", matrix(1, 3, {99, 2, 2})); }},
        {"elementRowOutsideWindow", "core.elements",
         [](const TemplateProblem& q) { return coreChanged(q, "elements", matrix(1, 3, {0, 17, 2})); }},
        {"elementColumnZero", "core.elements",
         [](const TemplateProblem& q) { return coreChanged(q, "elements", matrix(1, 3, {0, 3, 0})); }},
        {"elementNotWhole", "core.elements",
         [](const TemplateProblem& q) { return coreChanged(q, "elements", matrix(1, 3, {0, 2.5, 3})); }},
        {"elementsNaN", "core.elements",
         [](const TemplateProblem& q) { return coreChanged(q, "elements", matrix(1, 3, {0, nan, 3})); }},
        {"kernelEvenSide", "core.sineKernels{1}",
         [](const TemplateProblem& q) {
             std::vector<mxArray*> k;
             for (size_t m = 0; m < q.halfSizes.size(); ++m) k.push_back(matrix(m == 0 ? 4 : 2 * q.halfSizes[m] + 1, m == 0 ? 4 : 2 * q.halfSizes[m] + 1));
             return coreChanged(q, "sineKernels", standin::cell(1, k.size(), k));
         }},
        {"kernelNotSquare", "core.cosineKernels{2}",
         [](const TemplateProblem& q) {
             std::vector<mxArray*> k;
             for (size_t m = 0; m < q.halfSizes.size(); ++m) k.push_back(matrix(2 * q.halfSizes[m] + 1, m == 1 ? 3 : 2 * q.halfSizes[m] + 1));
             return coreChanged(q, "cosineKernels", standin::cell(1, k.size(), k));
         }},
        {"kernelInf", "core.sineKernels{1}",
         [](const TemplateProblem& q) {
             std::vector<mxArray*> k;
             for (size_t m = 0; m < q.halfSizes.size(); ++m) k.push_back(matrix(2 * q.halfSizes[m] + 1, 2 * q.halfSizes[m] + 1, {m == 0 ? inf : 0.0}));
             return coreChanged(q, "sineKernels", standin::cell(1, k.size(), k));
         }},
        {"kernelCountDiffers", "core.cosineKernels",
         [](const TemplateProblem& q) { return coreChanged(q, "cosineKernels", standin::cell(1, 1, {matrix(5, 5)})); }},
        {"groupOutOfRange", "core.group",
         [](const TemplateProblem& q) {
             std::vector<double> g(q.group.begin(), q.group.end());
             g[0] = 5;
             return coreChanged(q, "group", matrix(1, g.size(), g));
         }},
        {"groupHalfSizeWrong", "core.groupHalfSize",
         [](const TemplateProblem& q) { return coreChanged(q, "groupHalfSize", matrix(1, 2, {2, 4})); }},
        {"groupWithoutNormaliser", "core.normalising",
         [](const TemplateProblem& q) { return coreChanged(q, "normalising", standin::logicals(1, q.halfSizes.size(), {})); }},
        {"searchFiltersMissingForUsed", "core.searchFilters{",
         [](const TemplateProblem& q) {
             std::vector<mxArray*> c(q.halfSizes.size(), nullptr);
             for (auto& e : c) e = matrix(0, 0);
             return coreChanged(q, "searchFilters", standin::cell(1, c.size(), c));
         }},
        {"searchFilterOutOfRange", "core.searchFilters{",
         [](const TemplateProblem& q) {
             std::vector<mxArray*> c(q.halfSizes.size(), nullptr);
             for (auto& e : c) e = matrix(1, 1, {42});
             return coreChanged(q, "searchFilters", standin::cell(1, c.size(), c));
         }},
        {"searchOffsetsNotWhole", "core.searchOffsets{",
         [](const TemplateProblem& q) {
             std::vector<mxArray*> c(q.halfSizes.size(), nullptr);
             for (auto& e : c) e = matrix(1, 2, {0.5, 0});
             return coreChanged(q, "searchOffsets", standin::cell(1, c.size(), c));
         }},
        {"searchOffsetsWrongWidth", "core.searchOffsets{",
         [](const TemplateProblem& q) {
             std::vector<mxArray*> c(q.halfSizes.size(), nullptr);
             for (auto& e : c) e = matrix(2, 3);
             return coreChanged(q, "searchOffsets", standin::cell(1, c.size(), c));
         }},
        {"weightsWrongCount", "core.weights", [](const TemplateProblem& q) { return coreChanged(q, "weights", matrix(2, 1, {1, 1})); }},
        {"offsetsNaN", "core.offsets",
         [](const TemplateProblem& q) { return coreChanged(q, "offsets", matrix(4, 1, {0, nan, 0, 0})); }},
        {"saturationZero", "core.saturation", [](const TemplateProblem& q) { return coreChanged(q, "saturation", scalar(0)); }},
        {"scorePowerNaN", "core.scorePower", [](const TemplateProblem& q) { return coreChanged(q, "scorePower", scalar(nan)); }},
        {"normalisationWord", "core.normalisation",
         [](const TemplateProblem& q) { return coreChanged(q, "normalisation", standin::text("global")); }},
        {"localHalfSizeNegative", "core.localHalfSize",
         [](const TemplateProblem& q) {
             TemplateProblem l = q;
             l.local = true;
             return coreChanged(l, "localHalfSize", scalar(-1));
         }},
        {"windowSizeOneValue", "core.windowSize", [](const TemplateProblem& q) { return coreChanged(q, "windowSize", scalar(16)); }},
        {"modeWord", "request.mode", [](const TemplateProblem& q) { return requestChanged(q, "mode", standin::text("find")); }},
        {"targetsNotWhole", "request.targets",
         [](const TemplateProblem& q) { return requestChanged(q, "targets", matrix(2, 2, {30, 36.5, 34, 41})); }},
        {"targetsZero", "request.targets",
         [](const TemplateProblem& q) { return requestChanged(q, "targets", matrix(2, 2, {0, 36, 34, 41})); }},
        {"scalesCountDiffers", "request.scales", [](const TemplateProblem& q) { return requestChanged(q, "scales", matrix(3, 1, {1, 1, 1})); }},
        {"thresholdNaN", "request.threshold", [](const TemplateProblem& q) { return requestChanged(q, "threshold", scalar(nan)); }},
        {"maxDetectionsNegative", "request.maxDetections",
         [](const TemplateProblem& q) { return requestChanged(q, "maxDetections", scalar(-1)); }},
        {"maxDetectionsFraction", "request.maxDetections",
         [](const TemplateProblem& q) { return requestChanged(q, "maxDetections", scalar(2.5)); }},
        {"maxOverlapAboveOne", "request.maxOverlap",
         [](const TemplateProblem& q) { return requestChanged(q, "maxOverlap", scalar(1.5)); }},
        {"maxOverlapNaN", "request.maxOverlap", [](const TemplateProblem& q) { return requestChanged(q, "maxOverlap", scalar(nan)); }},
        {"imageWithNaN", "images",
         [](const TemplateProblem& q) {
             auto in = workload::coreInputs(q);
             mxGetPr(in[0])[7] = nan;
             return in;
         }},
        {"imageThreeDimensionalToDetect", "images",
         [](const TemplateProblem& q) {
             auto in = workload::coreInputs(q);
             in[0] = standin::array(mxDOUBLE_CLASS, {30, 34, 2});
             return in;
         }},
        {"cropsOfOtherSize", "images",
         [](const TemplateProblem& q) {
             auto in = workload::coreInputs(q);
             in[0] = standin::array(mxDOUBLE_CLASS, {15, 16, 2});
             in[2] = standin::structure({{"mode", standin::text("score")}});
             return in;
         }},
        {"complexImage", "images",
         [](const TemplateProblem& q) {
             auto in = workload::coreInputs(q);
             in[0] = standin::array(mxDOUBLE_CLASS, {30, 34}, true);
             return in;
         }},
    };
    for (const BadCall& c : calls) {
        SCOPED_TRACE(c.name);
        std::vector<mxArray*> in = c.make(p);
        std::vector<const mxArray*> args(in.begin(), in.end());
        standin::CallResult r = standin::callEntry(templateCoreEntry, args, 3);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId, "sharedPursuit:badCoreInput");
        EXPECT_NE(r.errorMessage.find(c.named), std::string::npos) << r.errorMessage;
        EXPECT_TRUE(r.outputs.empty());
        EXPECT_EQ(r.allocationCount, 0u) << "work began before the refusal";
    }
}

// ---- interrupts and allocation failures ------------------------------------

TEST(TemplateCoreAdaptor, InterruptEndsTheCallWithNothingReturned) {
    standin::Workspace ws;
    const TemplateProblem p = smallDetection(60, 64, {1.0, 1.3, 1.6}, 6, 41);
    for (size_t query : {1u, 2u, 5u, 20u}) {
        SCOPED_TRACE(query);
        standin::interruptAtQuery(query);
        standin::CallResult r = callCore(p, 3);
        standin::interruptAtQuery(0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId, "sharedPursuit:interrupted");
        EXPECT_TRUE(r.outputs.empty());
        EXPECT_GE(r.interruptQueries, query);
    }
    // The next call runs as if nothing had happened.
    standin::CallResult again = callCore(p, 3);
    ASSERT_TRUE(again.ok);
    expectMatches(resultOf(again, p), plainTemplateScores(p));
}

// A stop at each of the calling thread's first 40 queries (the resampling,
// the tile passes, whose integral images or totals are then half made, and
// the first columns of scores), then at every twentieth of the call's
// queries: a photo of 2 x 3 tiles, a window of 200 columns to keep the
// columns of placements few. The call ends interrupted with nothing
// returned and no unit left running or waiting, and the next call gives the
// bits of an uninterrupted one. Both normalisations, on 1 and 3 threads.
TEST(TemplateCoreAdaptor, InterruptAtAnyQueryLeavesTheNextCallExact) {
    standin::Workspace ws;
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "image");
        TemplateProblem p = smallDetection(125, 240, {1.0}, 6, 71);
        p.windowCols = 200;
        p.local = local;
        p.localHalfSize = 3;
        p.maxDetections = 8;
        for (int threads : {1, 3}) {
            SCOPED_TRACE(threads);
            const standin::CallResult whole = callCore(p, threads);
            ASSERT_TRUE(whole.ok) << whole.errorMessage;
            fixtures::sweepInterrupts(whole.interruptQueries, 20, 40, [&] { return callCore(p, threads); });
            const standin::CallResult again = callCore(p, threads);
            ASSERT_TRUE(again.ok) << again.errorMessage;
            EXPECT_EQ(standin::values(mxGetCell(whole.outputs[0], 0)), standin::values(mxGetCell(again.outputs[0], 0)));
            EXPECT_EQ(standin::values(whole.outputs[1]), standin::values(again.outputs[1]));
            EXPECT_EQ(standin::values(whole.outputs[2]), standin::values(again.outputs[2]));
        }
        const standin::CallResult one = callCore(p, 1);
        ASSERT_TRUE(one.ok);
        expectMatches(resultOf(one, p), plainTemplateScores(p));
    }
}

// The same stops in a photo made in bands (a tile row a band) straight into
// the list, with the level floor (whose totals take a pass of their own),
// and a refused allocation at each of its blocks: each call so ended
// returns nothing and the next call gives the bits of an uninterrupted
// one, list and terms.
TEST(TemplateCoreAdaptor, InterruptMidBandLeavesTheNextCallExact) {
    standin::Workspace ws;
    TemplateProblem p = smallDetection(300, 120, {1.0, 0.62}, 6, 73);
    p.levelFloor = 0.5;
    p.maxDetections = 12;
    auto bandedCall = [&](int threads) {
        fixtures::ThreadCount t(threads);
        std::vector<mxArray*> in = workload::coreInputs(p);
        in[2] = standin::withField(standin::withField(workload::requestStruct(p), "bandBytes", standin::scalar(1)),
                                   "scoreMaps", standin::scalar(0));
        return standin::callEntry(templateCoreEntry, {in[0], in[1], in[2]}, 3);
    };
    const standin::CallResult whole = callCore(p, 1);
    ASSERT_TRUE(whole.ok) << whole.errorMessage;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const standin::CallResult first = bandedCall(threads);
        ASSERT_TRUE(first.ok) << first.errorMessage;
        EXPECT_EQ(standin::values(first.outputs[1]), standin::values(whole.outputs[1]));
        EXPECT_EQ(standin::values(first.outputs[2]), standin::values(whole.outputs[2]));
        const int stopped = fixtures::sweepInterrupts(first.interruptQueries, 25, 1, [&] { return bandedCall(threads); },
                                                      [&](size_t query) {
            const standin::CallResult again = bandedCall(threads);
            ASSERT_TRUE(again.ok) << again.errorMessage;
            EXPECT_EQ(standin::values(again.outputs[1]), standin::values(whole.outputs[1])) << "after query " << query;
            EXPECT_EQ(standin::values(again.outputs[2]), standin::values(whole.outputs[2])) << "after query " << query;
        });
        EXPECT_GT(stopped, 10);
    }
    // An allocation refused at any of the call's blocks: out of memory with
    // nothing returned, and the next call exact.
    const standin::CallResult counted = bandedCall(3);
    ASSERT_TRUE(counted.ok);
    for (size_t n = 1; n <= counted.allocationCount; ++n) {
        SCOPED_TRACE(n);
        standin::failAllocationNumber(n);
        const standin::CallResult r = bandedCall(3);
        standin::failAllocationNumber(0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory");
        EXPECT_TRUE(r.outputs.empty());
    }
    const standin::CallResult after = bandedCall(3);
    ASSERT_TRUE(after.ok) << after.errorMessage;
    EXPECT_EQ(standin::values(after.outputs[1]), standin::values(whole.outputs[1]));
    EXPECT_EQ(standin::values(after.outputs[2]), standin::values(whole.outputs[2]));
}

TEST(TemplateCoreAdaptor, FailedAllocationEndsWithOutOfMemoryAndItsSize) {
    standin::Workspace ws;
    const TemplateProblem p = smallDetection(40, 44, {0.6, 1.0, 1.3}, 6, 51);
    standin::CallResult ok = callCore(p, 2);
    ASSERT_TRUE(ok.ok);
    ASSERT_GT(ok.allocationCount, 4u);
    for (size_t n : {size_t(1), size_t(2), ok.allocationCount / 2, ok.allocationCount}) {
        SCOPED_TRACE(n);
        standin::failAllocationNumber(n);
        standin::CallResult r = callCore(p, 2);
        standin::failAllocationNumber(0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory");
        EXPECT_NE(r.errorMessage.find("bytes"), std::string::npos) << r.errorMessage;
        EXPECT_TRUE(r.outputs.empty());
    }
    // An output array the host cannot create: the call ends with the
    // identifier, gives its blocks back, and the next call runs as before
    // (a block kept by the core past its call would be freed twice).
    for (size_t n : {size_t(1), size_t(2), size_t(4)}) {
        SCOPED_TRACE(n);
        standin::failOutputCreationNumber(n);
        standin::CallResult r = callCore(p, 3);
        standin::failOutputCreationNumber(0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory");
        EXPECT_NE(r.errorMessage.find("output"), std::string::npos) << r.errorMessage;
        standin::CallResult again = callCore(p, 3);
        ASSERT_TRUE(again.ok);
        expectMatches(resultOf(again, p), plainTemplateScores(p));
    }
    // A byte limit below the call's peak, as an exhausted host gives.
    standin::limitCallBytes(ok.peakAllocatedBytes / 2);
    standin::CallResult limited = callCore(p, 2);
    standin::limitCallBytes(0);
    EXPECT_EQ(limited.errorId, "sharedPursuit:outOfMemory");
    // A scale the system cannot hold (here held whole: no bands) is refused
    // before its pages are touched.
    TemplateProblem huge = p;
    huge.targetRows = {100000};
    huge.targetCols = {100000};
    huge.scales = {1};
    std::vector<mxArray*> hugeIn = requestChanged(huge, "bandBytes", standin::scalar(1e15));
    standin::CallResult tooLarge = [&] {
        fixtures::ThreadCount t(2);
        return standin::callEntry(templateCoreEntry, {hugeIn[0], hugeIn[1], hugeIn[2]}, 3);
    }();
    EXPECT_EQ(tooLarge.errorId, "sharedPursuit:outOfMemory");
    EXPECT_NE(tooLarge.errorMessage.find("80000000"), std::string::npos) << tooLarge.errorMessage;
    standin::CallResult again = callCore(p, 2);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(standin::values(again.outputs[1]), standin::values(ok.outputs[1]));
}

}  // namespace

// The 8-bit picture is drawn in strips of columns: every strip width gives
// round(255 v) of the picture drawn whole in doubles, with boxes, sketches
// and labels across the strips' edges, overlapping boxes blended in turn,
// and boxes and labels cut by the image's sides.
TEST(DetectionPicture, EightBitStripsAreTheWholePictureRounded) {
    const int rows = 61, cols = 83;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> grey(static_cast<size_t>(rows) * cols);
    for (double& v : grey) v = 3 * unit(random) - 1;
    // [score, top, left, height, width, scale] rows, stored column-major.
    const std::vector<std::vector<double>> boxes = {
        {9.5, 10, 5, 30, 40, 1}, {7.25, 20, 30, 25, 33, 1}, {-0.5, 50, 70, 20, 20, 2},
        {3, -4, -6, 15, 12, 1},  {2, 1, 60, 60, 1, 1},      {1, 30, 2, 0, 9, 1}};
    const int D = static_cast<int>(boxes.size());
    std::vector<double> detections(static_cast<size_t>(D) * 6);
    for (int d = 0; d < D; ++d)
        for (int k = 0; k < 6; ++k) detections[static_cast<size_t>(k) * D + d] = boxes[static_cast<size_t>(d)][static_cast<size_t>(k)];
    std::vector<std::vector<double>> sketchData(static_cast<size_t>(D));
    PictureInput in;
    in.grey = grey.data();
    in.rows = rows;
    in.cols = cols;
    in.detections = detections.data();
    in.numDetections = D;
    for (int d = 0; d < D; ++d) {
        const auto& b = boxes[static_cast<size_t>(d)];
        auto& s = sketchData[static_cast<size_t>(d)];
        if (d != 2 && b[3] >= 1 && b[4] >= 1) {
            s.resize(static_cast<size_t>(b[3] * b[4]));
            for (double& v : s) v = unit(random) < 0.3 ? unit(random) : 0;
        }
        in.sketches.push_back(s.empty() ? nullptr : s.data());
    }
    // A font of three glyphs of 7 x 5 (and a blank column), scale 1.
    std::vector<double> font(7 * 18);
    for (double& v : font) v = unit(random) < 0.5 ? 1 : 0;
    std::vector<double> glyphOf(256);
    for (int c = 0; c < 256; ++c) glyphOf[static_cast<size_t>(c)] = 1 + c % 3;
    in.font = font.data();
    in.fontRows = 7;
    in.fontCols = 18;
    in.glyphOf = glyphOf.data();

    const size_t n = static_cast<size_t>(rows) * cols * 3;
    std::vector<double> whole(n);
    drawDetectionPicture(in, whole.data());
    size_t yellow = 0;
    for (size_t i = 0; i < n / 3; ++i) yellow += whole[i] == 1 && whole[n / 3 + i] == 1 && whole[2 * n / 3 + i] == 0;
    ASSERT_GT(yellow, 100u);
    for (int strip : {1, 2, 7, 40, 0}) {
        std::vector<unsigned char> eight(n, 17);
        drawDetectionPicture8(in, eight.data(), strip);
        size_t differ = 0;
        for (size_t i = 0; i < n; ++i)
            differ += eight[i] != static_cast<unsigned char>(std::round(255 * std::min(1.0, std::max(0.0, whole[i]))));
        EXPECT_EQ(differ, 0u) << "strips of " << strip << " columns";
    }
}
