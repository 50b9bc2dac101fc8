// The toolkit engine's filter bank (toolkitEngine/filterBank.cpp) on its
// own, so that the sanitizer build, which has no Octave, runs it too: the
// full correlation against its definition, the numbering and the kernels'
// shapes, and the pair tables' symmetry. The Octave tests hold it against
// the Octave oracle (testFilterBankEngine.m).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../../toolkitEngine/filterBank.h"

namespace {

std::vector<double> randomWindow(int w, std::mt19937& rng) {
    std::normal_distribution<double> value;
    std::vector<double> v(static_cast<size_t>(w) * w);
    for (double& x : v) x = value(rng);
    return v;
}

// sum_p a(p) b(p - d), p over a's window (centred offsets), at d.
double definedCorrelation(const std::vector<double>& a, int ha, const std::vector<double>& b, int hb, int dr, int dc) {
    double total = 0;
    const int wa = 2 * ha + 1, wb = 2 * hb + 1;
    for (int pc = -ha; pc <= ha; ++pc)
        for (int pr = -ha; pr <= ha; ++pr) {
            const int qr = pr - dr, qc = pc - dc;
            if (std::abs(qr) > hb || std::abs(qc) > hb) continue;
            total += a[static_cast<size_t>(pr + ha) + static_cast<size_t>(pc + ha) * wa] *
                     b[static_cast<size_t>(qr + hb) + static_cast<size_t>(qc + hb) * wb];
        }
    return total;
}

TEST(FilterBank, FullCorrelationIsItsDefinition) {
    std::mt19937 rng(7);
    // Each case: the half sizes of a and b (a smaller, larger, equal, 1 x 1).
    const int cases[][2] = {{1, 3}, {3, 1}, {2, 2}, {0, 2}, {4, 0}};
    for (const auto& c : cases) {
        const int ha = c[0], hb = c[1], w = ha + hb, side = 2 * w + 1;
        const std::vector<double> a = randomWindow(2 * ha + 1, rng), b = randomWindow(2 * hb + 1, rng);
        std::vector<double> out(static_cast<size_t>(side) * side, 99.0);
        fullCorrelation(a.data(), 2 * ha + 1, b.data(), 2 * hb + 1, out.data());
        for (int dc = -w; dc <= w; ++dc)
            for (int dr = -w; dr <= w; ++dr)
                EXPECT_NEAR(out[static_cast<size_t>(dr + w) + static_cast<size_t>(dc + w) * side],
                            definedCorrelation(a, ha, b, hb, dr, dc), 1e-13)
                    << "half sizes " << ha << ", " << hb << " at d = (" << dr << ", " << dc << ")";
    }
}

BankShape smallShape() {
    BankShape s;
    s.numOrientations = 4;
    s.numScales = 2;
    s.halfSizes = {2, 5};
    s.numSquareFilters = 2;
    s.squareHalfSizes = {5, 3};
    return s;
}

TEST(FilterBank, NumberingAnglesAndKernelShapes) {
    for (const bool across : {true, false}) {
        BankShape shape = smallShape();
        shape.barAcrossLine = across;
        const FilterBank bank = makeFilterBank(shape);
        ASSERT_EQ(bank.numFilters, 10);
        EXPECT_EQ(bank.moduleNumScales, 2);
        EXPECT_EQ(bank.slot, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2}));
        EXPECT_EQ(bank.halfSizes, (std::vector<int>{2, 2, 2, 2, 5, 5, 5, 5, 5, 3}));
        for (const auto* kernels : {&bank.sineKernels, &bank.cosineKernels})
            for (const std::vector<double>& k : *kernels)
                for (double x : k) ASSERT_TRUE(std::isfinite(x));
        const double pi = std::acos(-1.0);
        for (int m = 0; m < bank.numFilters; ++m) {
            const size_t i = static_cast<size_t>(m);
            const int h = bank.halfSizes[i], w = 2 * h + 1;
            const std::vector<double>& s = bank.sineKernels[i];
            const std::vector<double>& c = bank.cosineKernels[i];
            ASSERT_EQ(s.size(), static_cast<size_t>(w * w));
            ASSERT_EQ(bank.templates[i].size(), static_cast<size_t>(w * w));
            double cSum = 0, cSquares = 0, sSum = 0, sSquares = 0;
            for (size_t k = 0; k < c.size(); ++k) {
                cSum += c[k];
                cSquares += c[k] * c[k];
                sSum += s[k];
                sSquares += s[k] * s[k];
                // Turned half a turn: the cosine part even, the sine part odd.
                EXPECT_NEAR(c[c.size() - 1 - k], c[k], 1e-12) << "filter " << m;
                EXPECT_NEAR(s[s.size() - 1 - k], -s[k], 1e-12) << "filter " << m;
            }
            EXPECT_NEAR(cSum, 0, 1e-12);
            EXPECT_NEAR(cSquares, 1, 1e-12);
            if (bank.isSquare[i]) {
                EXPECT_TRUE(std::isnan(bank.lineAngle[i]) && std::isnan(bank.orientation[i]));
                EXPECT_EQ(sSquares, 0);
                EXPECT_EQ(bank.templates[i][static_cast<size_t>(h) * (w + 1)], 1.0) << "disk centre";
            } else {
                const int o = m % 4;
                EXPECT_DOUBLE_EQ(bank.lineAngle[i], pi * o / 4);
                const double bar = across ? std::fmod(pi * o / 4 + pi / 2, pi) : pi * o / 4;
                EXPECT_NEAR(bank.orientation[i], bar, 1e-15);
                EXPECT_NEAR(sSum, 0, 1e-12);
                EXPECT_NEAR(sSquares, 1, 1e-12);
                // The sketch lies along the bar: at angle 0 the bar runs down
                // the rows, so the centre column is lit but for its ends.
                const std::vector<double>& t = bank.templates[i];
                if (std::fabs(bank.orientation[i]) < 1e-12) {
                    for (int r = -h + 1; r <= h - 1; ++r)
                        EXPECT_EQ(t[static_cast<size_t>(r + h) + static_cast<size_t>(h) * w], 1.0) << "filter " << m;
                }
            }
        }
    }
}

TEST(FilterBank, PairTablesMirrorEachOther) {
    const FilterBank bank = makeFilterBank(smallShape());
    const int M = bank.numFilters;
    auto tables = [&](int m, int m2) {
        const int side = pairSide(bank, m, m2);
        std::vector<std::vector<double>> t(4, std::vector<double>(static_cast<size_t>(side) * side));
        double* targets[4] = {t[0].data(), t[1].data(), t[2].data(), t[3].data()};
        pairTables(bank, m, m2, targets);
        return t;
    };
    for (int m = 0; m < M; ++m)
        for (int m2 = 0; m2 < M; ++m2) {
            const auto a = tables(m, m2), b = tables(m2, m);
            const size_t n = a[0].size();
            ASSERT_EQ(n, b[0].size());
            // pairXY(m, m2)(d) = pairYX(m2, m)(-d): the window turned half a turn.
            const int order[4] = {0, 2, 1, 3};
            for (int t = 0; t < 4; ++t)
                for (size_t k = 0; k < n; ++k)
                    ASSERT_NEAR(a[static_cast<size_t>(t)][k], b[static_cast<size_t>(order[t])][n - 1 - k], 1e-15)
                        << "table " << t << " of filters " << m << ", " << m2;
            if (m == m2) {
                // With itself at no displacement: unit norms, and the sine and
                // cosine parts orthogonal.
                const size_t centre = (n - 1) / 2;
                if (!bank.isSquare[static_cast<size_t>(m)]) {
                    EXPECT_NEAR(a[0][centre], 1, 1e-12);
                }
                EXPECT_NEAR(a[1][centre], 0, 1e-12);
                EXPECT_NEAR(a[3][centre], 1, 1e-12);
            }
        }
}

}  // namespace
