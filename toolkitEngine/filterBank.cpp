// The filter bank's kernels, templates and pair tables (filterBank.h).
#include "filterBank.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double pi = 3.141592653589793;  // the double nearest pi

// The sum of v[0 .. n-1], added in turn.
double sumInTurn(const std::vector<double>& v) {
    double total = 0;
    for (double x : v) total += x;
    return total;
}

// The 2-norm, scaled by the largest magnitude so far as it is accumulated
// (no overflow or underflow of the squares).
double scaledNorm(const std::vector<double>& v) {
    double scale = 0, sumOfSquares = 1;
    for (double x : v) {
        if (x == 0) continue;
        const double a = std::fabs(x);
        if (scale < a) {
            sumOfSquares = 1 + sumOfSquares * std::pow(scale / a, 2.0);
            scale = a;
        } else {
            sumOfSquares = sumOfSquares + std::pow(a / scale, 2.0);
        }
    }
    return scale * std::sqrt(sumOfSquares);
}

void divideBy(std::vector<double>& v, double d) {
    for (double& x : v) x = x / d;
}

struct Window {
    std::vector<double> sine, cosine, sketch;
};

// The Gabor pair of half size h whose bar lies along theta, and its sketch:
// a bar one pixel wide and 2h - 1 long.
Window gaborPair(int h, double theta, const BankShape& shape) {
    const int w = 2 * h + 1;
    const size_t n = static_cast<size_t>(w) * w;
    std::vector<double> u(n), v(n);
    const double ct = std::cos(theta), st = std::sin(theta);
    for (int c = -h; c <= h; ++c)
        for (int r = -h; r <= h; ++r) {
            const size_t i = static_cast<size_t>(r + h) + static_cast<size_t>(c + h) * w;
            u[i] = r * ct + c * st;
            v[i] = -r * st + c * ct;
        }
    // Floors keep the smallest windows from sampling a carrier of one pixel.
    const double sc = std::max(0.6, shape.gaborAcross * h);
    const double sa = std::max(0.6, shape.gaborAlong * h);
    const double lambda = std::max(2.5, shape.gaborWavelength * sc);
    const double alongSpread = 2 * std::pow(sa, 2.0), acrossSpread = 2 * std::pow(sc, 2.0);
    Window k;
    std::vector<double> envelope(n), carrier(n), product(n);
    k.sine.resize(n);
    k.cosine.resize(n);
    k.sketch.resize(n);
    for (size_t i = 0; i < n; ++i) {
        envelope[i] = std::exp(-std::pow(u[i], 2.0) / alongSpread - std::pow(v[i], 2.0) / acrossSpread);
        carrier[i] = std::cos(2 * pi * v[i] / lambda);
        product[i] = envelope[i] * carrier[i];
        k.sine[i] = envelope[i] * std::sin(2 * pi * v[i] / lambda);
        k.sketch[i] = std::max(0.0, 1 - std::fabs(v[i])) * (std::fabs(u[i]) <= h - 1 + 1e-9 ? 1.0 : 0.0);
    }
    // The carrier less its envelope-weighted mean, so the cosine kernel has zero sum.
    const double correction = sumInTurn(product) / sumInTurn(envelope);
    for (size_t i = 0; i < n; ++i) k.cosine[i] = envelope[i] * (carrier[i] - correction);
    const double mean = sumInTurn(k.sine) / static_cast<double>(n);
    for (double& x : k.sine) x = x - mean;
    divideBy(k.cosine, scaledNorm(k.cosine));
    divideBy(k.sine, scaledNorm(k.sine));
    return k;
}

// The centre-surround filter of half size h (a difference of Gaussians, no
// sine part) and its sketch: a disk of radius 1.5 times the centre width.
Window centreSurround(int h, const BankShape& shape) {
    const int w = 2 * h + 1;
    const size_t n = static_cast<size_t>(w) * w;
    const double sc = std::max(0.6, shape.gaborAcross * h);
    const double ss = shape.surroundRatio * sc;
    const double centreSpread = 2 * std::pow(sc, 2.0), surroundSpread = 2 * std::pow(ss, 2.0);
    const double radius = 1.5 * sc;
    std::vector<double> d2(n), centre(n), surround(n);
    Window k;
    k.sketch.resize(n);
    for (int c = -h; c <= h; ++c)
        for (int r = -h; r <= h; ++r) {
            const size_t i = static_cast<size_t>(r + h) + static_cast<size_t>(c + h) * w;
            d2[i] = std::pow(static_cast<double>(r), 2.0) + std::pow(static_cast<double>(c), 2.0);
            centre[i] = std::exp(-d2[i] / centreSpread);
            surround[i] = std::exp(-d2[i] / surroundSpread);
            k.sketch[i] = std::min(1.0, std::max(0.0, radius + 0.5 - std::sqrt(d2[i])));
        }
    const double centreSum = sumInTurn(centre), surroundSum = sumInTurn(surround);
    k.cosine.resize(n);
    for (size_t i = 0; i < n; ++i) k.cosine[i] = centre[i] / centreSum - surround[i] / surroundSum;
    divideBy(k.cosine, scaledNorm(k.cosine));
    k.sine.assign(n, 0.0);
    return k;
}

}  // namespace

FilterBank makeFilterBank(const BankShape& shape) {
    const int nO = shape.numOrientations, nS = shape.numScales, nQ = shape.numSquareFilters;
    const int M = nO * nS + nQ;
    const size_t count = static_cast<size_t>(M);
    FilterBank bank;
    bank.numFilters = M;
    bank.numOrientations = nO;
    bank.numScales = nS;
    bank.numSquareFilters = nQ;
    bank.moduleNumScales = (1 + M) / nO;
    bank.halfSizes.assign(count, 0);
    bank.slot.resize(count);
    for (int m = 0; m < M; ++m) bank.slot[static_cast<size_t>(m)] = m / nO;
    bank.lineAngle.assign(count, std::numeric_limits<double>::quiet_NaN());
    bank.orientation.assign(count, std::numeric_limits<double>::quiet_NaN());
    bank.isSquare.assign(count, false);
    bank.sineKernels.resize(count);
    bank.cosineKernels.resize(count);
    bank.templates.resize(count);
    auto store = [&](int m, int h, Window&& k) {
        const size_t i = static_cast<size_t>(m);
        bank.halfSizes[i] = h;
        bank.sineKernels[i] = std::move(k.sine);
        bank.cosineKernels[i] = std::move(k.cosine);
        bank.templates[i] = std::move(k.sketch);
    };
    for (int q = 0; q < nS; ++q) {
        const int h = shape.halfSizes[static_cast<size_t>(q)];
        for (int o = 0; o < nO; ++o) {
            const int m = q * nO + o;
            const double theta = pi * o / nO;
            double bar = theta;
            if (shape.barAcrossLine) {
                // theta + pi / 2 modulo pi, in [0, pi).
                const double x = theta + pi / 2;
                bar = x - std::floor(x / pi) * pi;
            }
            store(m, h, gaborPair(h, bar, shape));
            bank.lineAngle[static_cast<size_t>(m)] = theta;
            bank.orientation[static_cast<size_t>(m)] = bar;
        }
    }
    for (int i = 0; i < nQ; ++i) {
        const int m = nO * nS + i;
        const int h = shape.squareHalfSizes[static_cast<size_t>(i)];
        store(m, h, centreSurround(h, shape));
        bank.isSquare[static_cast<size_t>(m)] = true;
    }
    return bank;
}

int pairSide(const FilterBank& bank, int m, int m2) {
    return 2 * (bank.halfSizes[static_cast<size_t>(m)] + bank.halfSizes[static_cast<size_t>(m2)]) + 1;
}

void fullCorrelation(const double* a, int wa, const double* b, int wb, double* out) {
    const size_t n = static_cast<size_t>(wa + wb - 1);
    std::fill(out, out + n * n, 0.0);
    // out(i + ii, j + k) += bTurned(i, j) * a(ii, k), bTurned(i, j) = b(wb-1-i, wb-1-j):
    // for every output entry the terms come in the order of a's columns k,
    // then bTurned's rows i.
    for (int k = 0; k < wa; ++k) {
        const double* aColumn = a + static_cast<size_t>(k) * wa;
        for (int j = 0; j < wb; ++j) {
            double* outColumn = out + static_cast<size_t>(j + k) * n;
            for (int i = 0; i < wb; ++i) {
                const double f = b[static_cast<size_t>(wb - 1 - i) + static_cast<size_t>(wb - 1 - j) * wb];
                double* target = outColumn + i;
                for (int ii = 0; ii < wa; ++ii) target[ii] += f * aColumn[ii];
            }
        }
    }
}

void pairTables(const FilterBank& bank, int m, int m2, double* const targets[4]) {
    const size_t i = static_cast<size_t>(m), i2 = static_cast<size_t>(m2);
    const int wa = 2 * bank.halfSizes[i] + 1, wb = 2 * bank.halfSizes[i2] + 1;
    const double* sine = bank.sineKernels[i].data();
    const double* cosine = bank.cosineKernels[i].data();
    const double* sine2 = bank.sineKernels[i2].data();
    const double* cosine2 = bank.cosineKernels[i2].data();
    fullCorrelation(sine, wa, sine2, wb, targets[0]);
    fullCorrelation(sine, wa, cosine2, wb, targets[1]);
    fullCorrelation(cosine, wa, sine2, wb, targets[2]);
    fullCorrelation(cosine, wa, cosine2, wb, targets[3]);
}
