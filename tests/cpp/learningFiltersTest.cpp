// Learning's filtering (toolkitEngine/learningFilters.cpp, through
// spTemplateCore('filterImages', ...)) on its own, so that the sanitizer
// build, which has no Octave, runs it too: against sums written out in the
// test (correlation with zeros outside, energies, group means, the level
// over the inner part, the 'local' box), with kernels taken directly and
// through the FFT, the same bits on any number of threads, and a stop or a
// refused output ending the call with nothing returned. The Octave tests
// hold it against the Octave code it replaced (testFilterImagesEngine.m).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "interruptSweep.h"
#include "standinHost.h"
#include "templateWorkload.h"
#include "threadCount.h"

namespace {

struct Fixture {
    int rows, cols, K;
    std::vector<int> half = {1, 2, 3, 4};  // 3 x 3 and 5 x 5 directly, 7 x 7 and 9 x 9 through the FFT
    std::vector<int> group = {0, 0, 1, 1};
    std::vector<int> normalising = {1, 1, 1, 0};  // the last is scored against group 1's mean only
    std::vector<std::vector<double>> sine, cosine;
    std::vector<double> images;
    bool local;
    int box;
    double power;

    Fixture(int rows_, int cols_, int K_, bool local_, double power_) : rows(rows_), cols(cols_), K(K_), local(local_), box(3), power(power_) {
        std::mt19937 gen(7);
        std::normal_distribution<double> n(0, 1);
        for (int h : half) {
            const size_t side = 2 * static_cast<size_t>(h) + 1;
            std::vector<double> s(side * side), c(side * side);
            for (double& v : s) v = n(gen);
            for (double& v : c) v = n(gen);
            sine.push_back(s);
            cosine.push_back(c);
        }
        images.resize(static_cast<size_t>(rows) * cols * K);
        for (double& v : images) v = n(gen);
    }

    standin::CallResult call(int threads) const {
        fixtures::ThreadCount t(threads);
        std::vector<mxArray*> s, c;
        std::vector<double> h(half.begin(), half.end()), g(group.begin(), group.end()),
            z(normalising.begin(), normalising.end());
        for (size_t m = 0; m < half.size(); ++m) {
            const size_t side = 2 * static_cast<size_t>(half[m]) + 1;
            s.push_back(standin::matrix(side, side, sine[m]));
            c.push_back(standin::matrix(side, side, cosine[m]));
        }
        mxArray* stack = standin::array(mxDOUBLE_CLASS, {static_cast<mwSize>(rows), static_cast<mwSize>(cols),
                                                         static_cast<mwSize>(K)});
        std::copy(images.begin(), images.end(), mxGetPr(stack));
        mxArray* bank = standin::structure({{"sineKernels", standin::cell(1, s.size(), s)},
                                            {"cosineKernels", standin::cell(1, c.size(), c)},
                                            {"halfSizes", standin::matrix(1, h.size(), h)}});
        mxArray* settings = standin::structure({{"group", standin::matrix(1, g.size(), g)},
                                                {"normalising", standin::matrix(1, z.size(), z)},
                                                {"normalisation", standin::text(local ? "local" : "image")},
                                                {"localHalfSize", standin::scalar(box)},
                                                {"scorePower", standin::scalar(power)}});
        return standin::callEntry(templateCoreEntry, {standin::text("filterImages"), stack, bank, settings}, 5);
    }

    double pixel(int k, int r, int c) const {
        if (r < 0 || r >= rows || c < 0 || c >= cols) return 0;
        return images[static_cast<size_t>(k) * rows * cols + static_cast<size_t>(c) * rows + r];
    }

    // The sums written out: responses, energies, totals, scores, by filter
    // (groups) and image, each rows x cols.
    void expected(std::vector<std::vector<double>> out[5]) const {
        const size_t M = half.size(), n = static_cast<size_t>(rows) * cols;
        for (int i = 0; i < 5; ++i) out[i].assign(i == 4 ? 2 * K : M * K, std::vector<double>(n, 0.0));
        for (size_t m = 0; m < M; ++m)
            for (int k = 0; k < K; ++k)
                for (int c = 0; c < cols; ++c)
                    for (int r = 0; r < rows; ++r) {
                        const int h = half[m], side = 2 * h + 1;
                        double a = 0, b = 0;
                        for (int dj = -h; dj <= h; ++dj)
                            for (int di = -h; di <= h; ++di) {
                                const size_t w = static_cast<size_t>(dj + h) * side + (di + h);
                                a += pixel(k, r + di, c + dj) * cosine[m][w];
                                b += pixel(k, r + di, c + dj) * sine[m][w];
                            }
                        const size_t at = static_cast<size_t>(c) * rows + r, mk = m * K + k;
                        out[1][mk][at] = b;
                        out[2][mk][at] = a;
                        out[3][mk][at] = a * a + b * b;
                    }
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < K; ++k) {
                std::vector<double>& t = out[4][static_cast<size_t>(g) * K + k];
                int count = 0, h = 0;
                for (size_t m = 0; m < M; ++m)
                    if (group[m] == g) {
                        h = std::max(h, half[m]);
                        if (!normalising[m]) continue;
                        ++count;
                        for (size_t i = 0; i < n; ++i) t[i] += out[3][m * K + k][i];
                    }
                for (double& v : t) v /= count;
                int r0 = h, r1 = rows - h, c0 = h, c1 = cols - h;
                if (r1 <= r0 || c1 <= c0) r0 = 0, r1 = rows, c0 = 0, c1 = cols;
                double level = 0;
                for (int c = c0; c < c1; ++c)
                    for (int r = r0; r < r1; ++r) level += t[static_cast<size_t>(c) * rows + r];
                level /= (r1 - r0) * (c1 - c0);
                for (size_t m = 0; m < M; ++m) {
                    if (group[m] != g) continue;
                    for (int c = 0; c < cols; ++c)
                        for (int r = 0; r < rows; ++r) {
                            double divisor = level;
                            if (local) {
                                double sum = 0;
                                int inside = 0;
                                for (int j = c - box; j <= c + box; ++j)
                                    for (int i = r - box; i <= r + box; ++i)
                                        if (i >= 0 && i < rows && j >= 0 && j < cols) {
                                            sum += t[static_cast<size_t>(j) * rows + i];
                                            ++inside;
                                        }
                                divisor = sum / inside + 0.1 * level;
                            }
                            const size_t at = static_cast<size_t>(c) * rows + r;
                            out[0][m * K + k][at] = std::pow(out[3][m * K + k][at] / divisor, power);
                        }
                }
            }
    }
};

// Output o's map of filter (or group) i and image k, from the stacks.
std::vector<double> map(const standin::CallResult& r, int o, size_t i, int k, size_t n) {
    const std::vector<double> all = standin::values(mxGetCell(r.outputs[static_cast<size_t>(o)], static_cast<mwIndex>(i)));
    return std::vector<double>(all.begin() + static_cast<long>(n * k), all.begin() + static_cast<long>(n * (k + 1)));
}

TEST(LearningFilters, MatchTheSumsWrittenOut) {
    standin::Workspace ws;
    // Each case: rows, cols, K, 'local', scorePower; the last smaller than
    // the two largest kernels.
    const struct {
        int rows, cols, K;
        bool local;
        double power;
    } cases[] = {{19, 23, 2, false, 1}, {19, 23, 2, true, 2}, {16, 9, 1, true, 0.5}, {5, 6, 2, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " x " << c.K << (c.local ? " local" : " image"));
        const Fixture f(c.rows, c.cols, c.K, c.local, c.power);
        const standin::CallResult r = f.call(3);
        ASSERT_TRUE(r.ok) << r.errorMessage;
        std::vector<std::vector<double>> want[5];
        f.expected(want);
        const size_t n = static_cast<size_t>(c.rows) * c.cols;
        for (int o = 0; o < 5; ++o)
            for (size_t i = 0; i < want[o].size(); ++i) {
                const size_t item = i / static_cast<size_t>(c.K);
                const int k = static_cast<int>(i % static_cast<size_t>(c.K));
                const std::vector<double> got = map(r, o, item, k, n);
                double largest = 0, worst = 0;
                for (size_t p = 0; p < n; ++p) {
                    largest = std::max(largest, std::fabs(want[o][i][p]));
                    worst = std::max(worst, std::fabs(got[p] - want[o][i][p]));
                }
                EXPECT_LE(worst, 1e-12 * largest) << "output " << o << ", item " << item << ", image " << k;
            }
    }
}

// (A stack large enough for the workers: a call takes no more of them than
// it has about a millisecond of work for.)
TEST(LearningFilters, TheSameBitsOnAnyNumberOfThreads) {
    standin::Workspace ws;
    for (bool local : {false, true}) {
        const Fixture f(128, 121, 24, local, 1.5);
        const standin::CallResult one = f.call(1);
        ASSERT_TRUE(one.ok) << one.errorMessage;
        for (int threads : {2, 7, 15}) {
            const standin::CallResult r = f.call(threads);
            ASSERT_TRUE(r.ok) << r.errorMessage;
            for (size_t o = 0; o < 5; ++o)
                for (size_t i = 0; i < mxGetNumberOfElements(one.outputs[o]); ++i)
                    EXPECT_EQ(standin::values(mxGetCell(r.outputs[o], static_cast<mwIndex>(i))),
                              standin::values(mxGetCell(one.outputs[o], static_cast<mwIndex>(i))))
                        << threads << " threads, output " << o << ", item " << i;
        }
    }
}

// A stop asked for at any query, or an output the host cannot make, ends
// the call with the reason and nothing returned; the next call is whole.
TEST(LearningFilters, AStopOrARefusedOutputReturnsNothing) {
    standin::Workspace ws;
    const Fixture f(96, 90, 12, true, 1);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const standin::CallResult whole = f.call(threads);
        ASSERT_TRUE(whole.ok) << whole.errorMessage;
        ASSERT_GT(whole.interruptQueries, 0u);
        const int stopped = fixtures::sweepInterrupts(whole.interruptQueries, 20, 1, [&] { return f.call(threads); });
        EXPECT_GT(stopped, 3);
        for (size_t n : {1, 3, 5}) {  // the cells of the outputs
            standin::failOutputCreationNumber(n);
            const standin::CallResult r = f.call(threads);
            standin::failOutputCreationNumber(0);
            EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory") << "output " << n;
            EXPECT_TRUE(r.outputs.empty()) << "output " << n;
        }
        const standin::CallResult again = f.call(threads);
        ASSERT_TRUE(again.ok) << again.errorMessage;
        for (size_t o = 0; o < 5; ++o)
            for (size_t i = 0; i < mxGetNumberOfElements(whole.outputs[o]); ++i)
                EXPECT_EQ(standin::values(mxGetCell(again.outputs[o], static_cast<mwIndex>(i))),
                          standin::values(mxGetCell(whole.outputs[o], static_cast<mwIndex>(i))));
    }
}

double dataInUse() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmData:", 0) == 0) return std::stod(line.substr(7)) * 1024;
    return 0;
}

TEST(LearningFilters, OutputsThatCannotFitAreRefusedBeforeAnyIsMade) {
    // 18 maps of 500 x 500 x 4 (about 137 MB) under room for about 64 MB:
    // refused with the figures, nothing made; with the room back, made.
    standin::Workspace ws;
    const Fixture f(500, 500, 4, false, 1);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(dataInUse() + 64.0 * (1 << 20));
    if (saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved.rlim_max) GTEST_SKIP() << "hard limit too low";
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &lowered), 0);
    const standin::CallResult refused = f.call(1);
    setrlimit(RLIMIT_DATA, &saved);
    EXPECT_EQ(refused.errorId, "sharedPursuit:notEnoughMemory");
    EXPECT_NE(refused.errorMessage.find("the filtered maps need about 137 MB"), std::string::npos) << refused.errorMessage;
    EXPECT_TRUE(refused.outputs.empty());
    const standin::CallResult made = f.call(1);
    EXPECT_TRUE(made.ok) << made.errorMessage;
}

}  // namespace
