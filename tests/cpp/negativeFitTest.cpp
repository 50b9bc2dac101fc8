// The refit's own procedures (toolkitEngine/negativeFit.cpp), so that the
// sanitizer build, which has no Octave, runs them too: the windows lie in
// their photos with the image size's aspect and repeat for a seed, the
// logistic fit reaches its optimum (a zero gradient) on a mixed and on a
// separable fixture, and the pick keeps its spacing. The Octave tests hold
// the whole refit against the Octave oracles (testNegativesEngine.m).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../../templateCore/templateCore.h"
#include "../../toolkitEngine/negativeFit.h"
#include "interruptSweep.h"
#include "standinHost.h"
#include "templateWorkload.h"
#include "threadCount.h"

namespace {

TEST(NegativeFit, WindowsLieInTheirPhotosAndRepeatForASeed) {
    std::vector<double> pixels(400 * 300, 0.0);
    // Each photo: rows, cols; the last is a crop set's image (used whole).
    const std::vector<GreyPhoto> photos = {{pixels.data(), 300, 400}, {pixels.data(), 90, 60}, {pixels.data(), 29, 35}};
    const std::vector<WindowCut> cuts = negativeWindows(photos, 20, 25, 40, 7);
    ASSERT_EQ(cuts.size(), 81u);
    bool varied = false;
    for (const WindowCut& c : cuts) {
        const GreyPhoto& p = photos[static_cast<size_t>(c.source)];
        if (c.whole) {
            EXPECT_EQ(c.source, 2);
            EXPECT_TRUE(c.top == 0 && c.left == 0 && c.rows == p.rows && c.cols == p.cols);
            continue;
        }
        EXPECT_TRUE(c.top >= 0 && c.left >= 0 && c.top + c.rows <= p.rows && c.left + c.cols <= p.cols);
        EXPECT_GE(c.rows, 20);
        EXPECT_NEAR(static_cast<double>(c.cols) / c.rows, 25.0 / 20, 0.1);
        varied = varied || c.rows > 40;
    }
    EXPECT_TRUE(varied) << "the sizes should spread up to the photo's shorter side";
    const std::vector<WindowCut> again = negativeWindows(photos, 20, 25, 40, 7);
    const std::vector<WindowCut> other = negativeWindows(photos, 20, 25, 40, 8);
    bool same = true, differs = false;
    for (size_t i = 0; i < cuts.size(); ++i) {
        same = same && again[i].top == cuts[i].top && again[i].left == cuts[i].left && again[i].rows == cuts[i].rows;
        differs = differs || other[i].top != cuts[i].top || other[i].rows != cuts[i].rows;
    }
    EXPECT_TRUE(same && differs);
}

// The gradient of the fit's objective at (beta, bias).
std::vector<double> gradient(const std::vector<double>& X, const std::vector<double>& y, int D,
                             const std::vector<double>& prior, double strength, const LogisticResult& r) {
    const size_t n = y.size();
    double pos = 0;
    for (double v : y) pos += v;
    std::vector<double> g(static_cast<size_t>(D) + 1, 0.0);
    for (size_t j = 0; j < n; ++j) {
        double z = r.bias;
        for (int a = 0; a < D; ++a) z += r.beta[static_cast<size_t>(a)] * X[static_cast<size_t>(a) + j * D];
        const double c = y[j] / (2 * pos) + (1 - y[j]) / (2 * (static_cast<double>(n) - pos));
        const double e = c * (1 / (1 + std::exp(-z)) - y[j]);
        for (int a = 0; a < D; ++a) g[static_cast<size_t>(a)] += e * X[static_cast<size_t>(a) + j * D];
        g[static_cast<size_t>(D)] += e;
    }
    for (int a = 0; a < D; ++a) g[static_cast<size_t>(a)] += strength * (r.beta[static_cast<size_t>(a)] - prior[static_cast<size_t>(a)]);
    return g;
}

TEST(NegativeFit, TheLogisticFitReachesItsOptimum) {
    coreState = TemplateCoreState();
    coreState.threads = 3;
    std::mt19937 rng(3);
    std::normal_distribution<double> normal;
    const int D = 3;
    const size_t n = 400;
    std::vector<double> X(D * n), mixed(n), separable(n);
    for (size_t j = 0; j < n; ++j) {
        for (int a = 0; a < D; ++a) X[static_cast<size_t>(a) + j * D] = normal(rng);
        mixed[j] = normal(rng) + X[j * D] - 0.5 * X[1 + j * D] > 0.3 ? 1 : 0;
        separable[j] = X[2 + j * D] > 0 ? 1 : 0;
    }
    // Each case: labels, strength, prior (the separable one with a weak pull
    // runs far out, and leans on the damping).
    struct Case {
        const std::vector<double>* y;
        double strength;
        std::vector<double> prior;
    };
    const Case cases[] = {{&mixed, 1, {0, 0, 0}}, {&mixed, 0.01, {0.5, -0.2, 0}}, {&separable, 1e-3, {0, 0, 0}}};
    for (const Case& c : cases) {
        const LogisticResult r = logisticFit(X, *c.y, D, c.prior, c.strength, 0);
        ASSERT_EQ(r.beta.size(), static_cast<size_t>(D));
        for (double g : gradient(X, *c.y, D, c.prior, c.strength, r)) EXPECT_LT(std::fabs(g), 1e-7) << c.strength;
    }
    // A pull far stronger than the data keeps the prior.
    const LogisticResult held = logisticFit(X, mixed, D, {0.2, 0.2, 0.2}, 1e6, 0);
    for (double b : held.beta) EXPECT_NEAR(b, 0.2, 1e-5);
}

TEST(NegativeFit, ThePickKeepsItsSpacingAndOrder) {
    // Candidates (filter, row, column) and ratios: the best one lies beside an
    // element of the template; the next two beside each other; a tie keeps
    // the candidates' order.
    const std::vector<int> filter = {0, 1, 1, 1, 0, 2}, row = {5, 10, 12, 20, 5, 8}, col = {5, 10, 11, 20, 30, 8};
    const std::vector<double> ratio = {9, 8, 7, 5, 5, 1};
    const std::vector<size_t> chosen = pickCandidates(ratio, filter, row, col, {0}, {6}, {4}, 3);
    EXPECT_EQ(chosen, (std::vector<size_t>{1, 3, 4}));
    EXPECT_EQ(pickCandidates(ratio, filter, row, col, {}, {}, {}, 10), (std::vector<size_t>{0, 1, 3, 4, 5}));
    // Fisher's ratio: the squared difference of the means over the variances.
    const std::vector<double> pos = {1, 0, 3, 0}, neg = {0, 0, 0, 0, 2, 0};
    const std::vector<double> f = fisherRatios(pos, 2, neg, 3, 2);
    EXPECT_NEAR(f[0], (2 - 2.0 / 3) * (2 - 2.0 / 3) / (2 + 4.0 / 3 + 1e-9), 1e-12);
    EXPECT_DOUBLE_EQ(f[1], 0);
}

// ---- the whole refit through spTemplateCore('negatives', ...) -------------

// A 16 x 16 template of 8 elements on a bank of 4 orientations at two
// sizes, its 6 learning images, and the fit's options; the negatives are
// the case's.
struct RefitFixture {
    workload::TemplateProblem p;
    std::vector<double> positives;
    int K = 6;
    RefitFixture() : p(workload::smallTemplate(8, 11)) { positives = workload::syntheticPhoto(16, 16 * K, 12); }
    mxArray* fit(double addElements, double miningRounds, double negWindows) const {
        return standin::structure({{"imageSize", standin::matrix(1, 2, {16, 16})},
                                   {"numOrientations", standin::scalar(4)},
                                   {"numScales", standin::scalar(2)},
                                   {"L", standin::scalar(2)},
                                   {"J", standin::scalar(1)},
                                   {"regularisation", standin::scalar(1)},
                                   {"addElements", standin::scalar(addElements)},
                                   {"miningRounds", standin::scalar(miningRounds)},
                                   {"negWindows", standin::scalar(negWindows)}});
    }
    standin::CallResult call(const std::vector<std::pair<int, int>>& photoSizes, int threads, double addElements = 6,
                             double miningRounds = 2, double negWindows = 4) const {
        fixtures::ThreadCount t(threads);
        std::vector<mxArray*> photos;
        unsigned seed = 20;
        for (const auto& rc : photoSizes)
            photos.push_back(standin::matrix(static_cast<size_t>(rc.first), static_cast<size_t>(rc.second),
                                             workload::syntheticPhoto(rc.first, rc.second, seed++)));
        mxArray* stack = standin::array(mxDOUBLE_CLASS, {16, 16, static_cast<mwSize>(K)});
        std::copy(positives.begin(), positives.end(), mxGetPr(stack));
        return standin::callEntry(templateCoreEntry,
                                  {standin::text("negatives"), stack, workload::coreStruct(p),
                                   standin::cell(1, photos.size(), photos), fit(addElements, miningRounds, negWindows)},
                                  4);
    }
};

// Photographs of odd shapes beside ordinary ones: smaller than the image
// size, one row or one column, a single pixel, wider than tall by far. The
// refit finishes with finite weights for every element, and gives the same
// bits on any number of threads.
TEST(NegativeFitRefit, OddPhotosFinishAlikeOnAnyThreads) {
    standin::Workspace ws;
    const RefitFixture f;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> photos;
    };
    const Case cases[] = {
        {"large photos (windows and mining)", {{60, 70}, {50, 81}}},
        {"smaller than the image", {{10, 12}, {60, 70}}},
        {"one row and one column", {{1, 200}, {200, 1}, {60, 70}}},
        {"a single pixel", {{1, 1}}},
        {"long and thin", {{30, 900}, {20, 400}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const standin::CallResult one = f.call(c.photos, 1);
        ASSERT_TRUE(one.ok) << one.errorId << ": " << one.errorMessage;
        const std::vector<double> weights = standin::values(one.outputs[1]);
        const size_t A = mxGetM(one.outputs[0]);
        ASSERT_EQ(weights.size(), 8 + A);
        for (double w : weights) EXPECT_TRUE(std::isfinite(w));
        for (int threads : {2, 4, 15}) {
            const standin::CallResult r = f.call(c.photos, threads);
            ASSERT_TRUE(r.ok) << threads << " threads: " << r.errorMessage;
            for (size_t o = 0; o < 4; ++o)
                EXPECT_EQ(standin::values(r.outputs[o]), standin::values(one.outputs[o])) << threads << " threads, output " << o;
        }
    }
}

// A stop asked for at any point of a refit with mining (the windows'
// preparation, the terms, the fit's Hessian, the detections), or an
// allocation refused in any of its core runs, ends the call with the
// reason and nothing returned; the next call gives the same bits as one
// that was never stopped.
TEST(NegativeFitRefit, InterruptOrFailedAllocationAnywhereLeavesTheNextCallExact) {
    standin::Workspace ws;
    const RefitFixture f;
    const std::vector<std::pair<int, int>> photos = {{60, 70}, {10, 12}, {50, 81}};
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const standin::CallResult whole = f.call(photos, threads);
        ASSERT_TRUE(whole.ok) << whole.errorMessage;
        ASSERT_GT(standin::values(whole.outputs[3])[1], 0) << "the fixture should mine hard negatives";
        const int stopped =
            fixtures::sweepInterrupts(whole.interruptQueries, 25, 1, [&] { return f.call(photos, threads); });
        EXPECT_GT(stopped, 5);
        const size_t blocks = whole.allocationCount, step = std::max<size_t>(1, blocks / 12);
        ASSERT_GT(blocks, 0u);
        for (size_t n = 1; n <= blocks; n += step) {
            standin::failAllocationNumber(n);
            const standin::CallResult r = f.call(photos, threads);
            standin::failAllocationNumber(0);
            EXPECT_FALSE(r.ok) << "block " << n;
            EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory") << "block " << n;
            EXPECT_TRUE(r.outputs.empty()) << "block " << n;
        }
        const standin::CallResult again = f.call(photos, threads);
        ASSERT_TRUE(again.ok) << again.errorMessage;
        for (size_t o = 0; o < 4; ++o) EXPECT_EQ(standin::values(again.outputs[o]), standin::values(whole.outputs[o])) << o;
    }
}

}  // namespace
