// The calibration engine (toolkitEngine/templateCalibration.cpp) on small
// tables worked out by hand: the background table's parse and every fault
// it names, the stored ratio nearest in log, the normalised distributions,
// the binned histogram of samples, and the exponential tilt (exact means
// give the weight back, means beyond the range the ends of its range). The
// front ends' tests hold the same numbers against the toolkit's old code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../toolkitEngine/templateCalibration.h"

namespace {

// Two filters at two ratios over three bins.
const char* const smallTable =
    "# a comment\n"
    "ratio filter 0.5 1.5 2.5\n"
    "\n"
    "1 0 1 2 1\n"
    " 1 1 0.25 0.25 0.5 \r\n"
    "2.56 0 3 0 1\n"
    "2.56\t1 0 0 1e-300\n";

TEST(BackgroundTable, ParsesEveryNumberAsWritten) {
    BackgroundTable t;
    std::string fault;
    ASSERT_TRUE(parseBackgroundTable(smallTable, t, fault)) << fault;
    EXPECT_EQ(t.ratios, (std::vector<double>{1, 2.56}));
    EXPECT_EQ(t.centres, (std::vector<double>{0.5, 1.5, 2.5}));
    ASSERT_EQ(t.numFilters, 2u);
    EXPECT_EQ(t.q[0], (std::vector<double>{1, 2, 1, 0.25, 0.25, 0.5}));
    EXPECT_EQ(t.q[1], (std::vector<double>{3, 0, 1, 0, 0, 1e-300}));
    // Divided by the row sums, M x B column-major.
    const std::vector<double> q = storedDistribution(t, 0);
    EXPECT_EQ(q, (std::vector<double>{0.25, 0.25, 0.5, 0.25, 0.25, 0.5}));
    EXPECT_EQ(storedDistribution(t, 1)[5], 1.0);
}

TEST(BackgroundTable, RefusesWhatIsNotATableNamingTheFault) {
    const struct {
        const char* name;
        const char* text;
        const char* says;
    } cases[] = {
        {"empty", "", "no header line"},
        {"comments only", "# nothing\n  \n", "no header line"},
        {"header words", "ratio filters 0.5 1.5\n1 0 1 1\n", "header"},
        {"no centre", "ratio filter\n1 0\n", "header"},
        {"centres not increasing", "ratio filter 0.5 0.5\n1 0 1 1\n", "header"},
        {"a word as a centre", "ratio filter 0.5 x\n1 0 1 1\n", "header"},
        {"an infinite centre", "ratio filter 0.5 Inf\n1 0 1 1\n", "header"},
        {"no distribution", "ratio filter 0.5 1.5\n", "no distribution"},
        {"a line cut short", "ratio filter 0.5 1.5\n1 0 1\n", "line 2 of its table does not hold 4 numbers"},
        {"a line too long", "ratio filter 0.5 1.5\n1 0 1 1\n1 1 1 1 1\n", "line 3 of its table"},
        {"a word in a line", "ratio filter 0.5 1.5\n1 0 1 1x\n", "does not hold"},
        {"hexadecimal", "ratio filter 0.5 1.5\n1 0 0x1 1\n", "does not hold"},
        {"NaN in a line", "ratio filter 0.5 1.5\n1 0 nan 1\n", "does not hold"},
        {"negative probability", "ratio filter 0.5 1.5\n1 0 -0.1 1\n", "negative"},
        {"all probabilities zero", "ratio filter 0.5 1.5\n1 0 0 0\n", "none above zero"},
        {"filters out of order", "ratio filter 0.5 1.5\n1 1 1 1\n1 0 1 1\n", "not filters"},
        {"ratios decreasing", "ratio filter 0.5 1.5\n2 0 1 1\n1 0 1 1\n", "not filters"},
        {"uneven filter counts", "ratio filter 0.5 1.5\n1 0 1 1\n1 1 1 1\n2 0 1 1\n", "not filters"},
        {"a ratio of zero", "ratio filter 0.5 1.5\n0 0 1 1\n", "not filters"},
        {"a filter not whole", "ratio filter 0.5 1.5\n1 0.5 1 1\n", "not filters"},
    };
    for (const auto& c : cases) {
        BackgroundTable t;
        std::string fault;
        EXPECT_FALSE(parseBackgroundTable(c.text, t, fault)) << c.name;
        EXPECT_NE(fault.find(c.says), std::string::npos) << c.name << ": " << fault;
    }
}

TEST(BackgroundTable, NearestRatioInLog) {
    BackgroundTable t;
    t.ratios = {1, 1.5, 2, 2.56, 3.2, 4};
    const struct {
        double scaleUp;
        size_t index;
    } cases[] = {{0.1, 0}, {1, 0}, {1.22, 0}, {1.23, 1}, {2.56, 3}, {2.9, 4}, {3.2, 4}, {100, 5}};
    for (const auto& c : cases) EXPECT_EQ(nearestRatio(t, c.scaleUp), c.index) << c.scaleUp;
}

TEST(BackgroundHistogram, BinsClippedSamplesWithHalfCounts) {
    const double T = 6;
    const std::vector<double> centres = histogramCentres(T);
    ASSERT_EQ(centres.size(), 60u);
    EXPECT_DOUBLE_EQ(centres.front(), 0.05);
    EXPECT_DOUBLE_EQ(centres.back(), 5.95);
    // -1 and 0 fall in the first bin, 6 and 7 (clipped to T) in the last,
    // 0.1 starts the second.
    const std::vector<double> q = backgroundHistogram({-1, 0, 0.05, 0.1, 6, 7}, T);
    ASSERT_EQ(q.size(), 60u);
    const double total = 6 + 0.5 * 60;
    EXPECT_DOUBLE_EQ(q[0], 3.5 / total);
    EXPECT_DOUBLE_EQ(q[1], 1.5 / total);
    EXPECT_DOUBLE_EQ(q[30], 0.5 / total);
    EXPECT_DOUBLE_EQ(q[59], 2.5 / total);
    double sum = 0;
    for (double p : q) sum += p;
    EXPECT_NEAR(sum, 1, 1e-14);
    EXPECT_DOUBLE_EQ(backgroundHistogram({}, T)[7], 1.0 / 60);
}

double logPartition(const std::vector<double>& q, const std::vector<double>& c, double lambda) {
    double s = 0, z = 0;
    for (double p : q) s += p;
    for (size_t b = 0; b < q.size(); ++b) z += q[b] / s * std::exp(lambda * c[b]);
    return std::log(z);
}

TEST(ExponentialTilt, ExactMeansGiveTheWeightBack) {
    const std::vector<double> q{0.5, 0.3, 0.2}, c{1, 2, 3};
    for (double w : {-2.0, -0.01, 0.0, 0.7, 4.0}) {
        double z = 0, m = 0;
        for (size_t b = 0; b < 3; ++b) z += q[b] * std::exp(w * c[b]);
        for (size_t b = 0; b < 3; ++b) m += q[b] * std::exp(w * c[b]) / z * c[b];
        const Tilt t = exponentialTilt(q, c, m);
        EXPECT_NEAR(t.lambda, w, 1e-9) << w;
        EXPECT_NEAR(t.logZ, logPartition(q, c, t.lambda), 1e-12) << w;
    }
    // Unnormalised q: the same tilt.
    const Tilt scaled = exponentialTilt({5, 3, 2}, c, 2.2);
    const Tilt plain = exponentialTilt(q, c, 2.2);
    EXPECT_NEAR(scaled.lambda, plain.lambda, 1e-12);
    EXPECT_NEAR(scaled.logZ, plain.logZ, 1e-12);
}

TEST(ExponentialTilt, MeansBeyondTheRangeGiveItsEnds) {
    const std::vector<double> q{0.5, 0.3, 0.2}, c{1, 2, 3};
    const struct {
        double target, lambda;
    } cases[] = {{3, 50.0 / 3}, {3.5, 50.0 / 3}, {1, -50.0 / 3}, {-7, -50.0 / 3}};
    for (const auto& k : cases) {
        const Tilt t = exponentialTilt(q, c, k.target);
        EXPECT_EQ(t.lambda, k.lambda) << k.target;
        EXPECT_NEAR(t.logZ, logPartition(q, c, t.lambda), 1e-12 * std::fabs(t.logZ)) << k.target;
    }
    // Centres all zero: the range's ends come from eps, not a division by 0.
    const Tilt flat = exponentialTilt({1, 1}, {0, 0}, 0);
    EXPECT_TRUE(std::isfinite(flat.lambda) && std::isfinite(flat.logZ));
}

TEST(CalibrateElements, EachElementTiltsItsFiltersRowToItsMeanResponse) {
    // q 2 x 3 column-major: filter 0 {0.5, 0.3, 0.2}, filter 1 {0.2, 0.2, 0.6}.
    const std::vector<double> q{0.5, 0.2, 0.3, 0.2, 0.2, 0.6}, c{1, 2, 3};
    // raw 3 x 2: elements on filters 1, 0, 1 with means 2.5, 1.5, 2.
    const std::vector<double> raw{2, 1, 1.5, 3, 2, 2.5};
    std::vector<double> weights, offsets;
    calibrateElements(raw.data(), 3, 2, {1, 0, 1}, q.data(), 2, c, weights, offsets);
    ASSERT_EQ(weights.size(), 3u);
    const std::vector<std::vector<double>> rows{{0.2, 0.2, 0.6}, {0.5, 0.3, 0.2}, {0.2, 0.2, 0.6}};
    const double means[] = {2.5, 1.5, 2};
    for (size_t n = 0; n < 3; ++n) {
        const Tilt t = exponentialTilt(rows[n], c, means[n]);
        EXPECT_EQ(weights[n], t.lambda) << n;
        EXPECT_EQ(offsets[n], -t.logZ) << n;
    }
    // Above its filter's background mean (2.4) the weight is positive, below
    // it (1.7) negative.
    EXPECT_GT(weights[0], 0);
    EXPECT_LT(weights[1], 0);
}

}  // namespace
