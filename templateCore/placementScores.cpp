// Placement scores: the sum over the elements, in their order, of each
// element's term weight * sat(r) + offset, where r is the element's searched
// value (divided by its group's window level and raised to scorePower with
// 'image'; already normalised with 'local') and sat(r) = T (2 / (exp(-2r/T)
// + 1) - 1). The division by T is a multiplication by -2 / T (within a unit
// in the last place; 6 % less time for the benchmark's detection on one
// thread, farm-bench, 4 pairs). The exponential is the core's own
// (saturationExp), plain arithmetic that the compiler turns into vector
// instructions: a column's terms are made for all its placements at once
// (with AVX-512 about 4x glibc's exp and the division after it).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "coreSteps.h"

namespace {

// The exponent -2 r / T of a term, clamped to [-708, 708]: beyond it the
// term's sat is +-T either way (e + 1 rounds to 1, or 2 / (e + 1) to 0 next
// to 1). NaN stays NaN.
inline double saturationExponent(double r, double slope) {
    double x = r * slope;
    x = x < -708.0 ? -708.0 : x;
    return x > 708.0 ? 708.0 : x;
}

// exp(x) for x in [-708, 708], within 2 units in the last place of the
// exact value: x = k ln 2 + r with |r| <= ln(2) / 2, exp(r) by its Taylor
// polynomial of degree 13 (remainder below 5e-18), times 2^k made in the
// exponent bits. Only +, -, * and bit operations, so a loop of it becomes
// vector instructions with the same bits as scalar code.
inline double saturationExp(double x) {
    const double shifter = 6755399441055744.0;  // 1.5 * 2^52: k in the low bits of t
    const double t = x * 1.4426950408889634 + shifter;
    const double k = t - shifter;
    const double r = (x - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits = (bits + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// The clamped exponents of a column: v[i] from map[at[i]] divided by
// level[i] (no level: 'local').
inline void columnExponents(double* __restrict v, const double* __restrict map, const int* __restrict at,
                            const double* __restrict level, size_t nt, double slope) {
    if (level == nullptr)
        for (size_t i = 0; i < nt; ++i) v[i] = saturationExponent(map[at[i]], slope);
    else
        for (size_t i = 0; i < nt; ++i) v[i] = saturationExponent(map[at[i]] / level[i], slope);
}

// sat from the clamped exponent x.
inline double saturated(double x, double T) { return T * (2 / (saturationExp(x) + 1) - 1); }

}  // namespace

double elementTerm(int n, double r) {
    const double T = coreState.saturation, slope = -2 / T;
    return coreState.weights[static_cast<size_t>(n)] * saturated(saturationExponent(r, slope), T) +
           coreState.offsets[static_cast<size_t>(n)];
}

double placementScore(const std::vector<double*>& searched, int rows, int top, int left, const double* levels,
                      double* terms) {
    const TemplateCoreState& s = coreState;
    const bool local = s.localNormalisation;
    const double p = s.scorePower;
    double sum = 0;
    for (int n = 0; n < s.numElements; ++n) {
        const int m = s.elementFilter[static_cast<size_t>(n)];
        const size_t at = static_cast<size_t>(left + s.elementCol[static_cast<size_t>(n)]) * rows +
                          static_cast<size_t>(top + s.elementRow[static_cast<size_t>(n)]);
        double r = searched[static_cast<size_t>(m)][at];
        if (!local) {
            r = r / levels[s.filters[static_cast<size_t>(m)].group];
            if (p != 1) r = std::pow(r, p);
        }
        const double term = elementTerm(n, r);
        if (terms) terms[n] = term;
        sum += term;
    }
    return sum;
}

CORE_VECTOR_CLONES void placementColumn(
    const std::vector<double*>& searched, int rows, int left, const std::vector<int>& tops, const double* levels,
    double* scores) {
    const TemplateCoreState& s = coreState;
    const bool local = s.localNormalisation;
    const double p = s.scorePower, T = s.saturation, slope = -2 / T;
    const size_t nt = tops.size();
    // The element's clamped exponents over the column, then their terms
    // (both in vector instructions: the first with gathers).
    std::vector<double> values(nt);
    double* __restrict v = values.data();
    const int* __restrict at = tops.data();
    for (size_t i = 0; i < nt; ++i) scores[i] = 0;
    for (int n = 0; n < s.numElements; ++n) {
        const int m = s.elementFilter[static_cast<size_t>(n)];
        const double* __restrict map = searched[static_cast<size_t>(m)] +
                                       static_cast<size_t>(left + s.elementCol[static_cast<size_t>(n)]) * rows +
                                       s.elementRow[static_cast<size_t>(n)];
        const double* __restrict level = levels + static_cast<size_t>(s.filters[static_cast<size_t>(m)].group) * nt;
        const double w = s.weights[static_cast<size_t>(n)], o = s.offsets[static_cast<size_t>(n)];
        if (local || p == 1)
            columnExponents(v, map, at, local ? nullptr : level, nt, slope);
        else
            for (size_t i = 0; i < nt; ++i) v[i] = saturationExponent(std::pow(map[at[i]] / level[i], p), slope);
        for (size_t i = 0; i < nt; ++i) scores[i] += w * saturated(v[i], T) + o;
    }
}
