// Placement scores: the sum over the elements, in their order, of each
// element's term weight * sat(r) + offset, where r is the element's searched
// value (divided by its group's window level and raised to scorePower with
// 'image'; already normalised with 'local') and sat(r) = T (2 / (exp(-2r/T)
// + 1) - 1). The division by T is a multiplication by -2 / T; with 'image'
// and power 1 the level goes into that factor too, (-2 / T) / level once a
// placement and group, so a term takes one multiplication and no division
// before its exponential (each within a unit in the last place). The
// exponential is the core's own (saturationExp), plain arithmetic that the
// compiler turns into vector instructions: a column's terms are made for all
// its placements at once. placementScore (scalar) does the very same
// arithmetic as placementColumn (vector), so a listed detection's terms are
// the bits its map score summed.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "coreSteps.h"

namespace {

// The exponent -2 r / T of a term, clamped to [-708, 708]: beyond it the
// term's sat is +-T either way (e + 1 rounds to 1, or 2 / (e + 1) to 0 next
// to 1). NaN stays NaN.
inline double saturationExponent(double r, double slope) {
    const double x = r * slope;
    // One expression: two compares and two masked moves in vector code.
    return x < -708.0 ? -708.0 : x > 708.0 ? 708.0 : x;
}

// exp(x) for x in [-708, 708], within 2 units in the last place of the
// exact value (1.06 measured): x = k ln 2 + r with |r| <= ln(2) / 2, exp(r)
// = 1 + r + r^2 h(r) with h a polynomial of degree 9 (its Chebyshev fit to
// (exp(r) - 1 - r) / r^2, off by 1e-16 at most, so 1e-17 in exp(r)) in
// powers of r^2 over pairs (fewer dependent steps than one Horner chain over
// degree 13: the loop keeps more values in flight), times 2^k made in the
// exponent bits. Only +, -, * and bit operations, so a loop of it becomes
// vector instructions with the same bits as scalar code.
inline double saturationExp(double x) {
    // 1.5 * 2^52 + 1023: k + 1023 lands in the low bits of t.
    const double shifter = 6755399441056767.0;
    const double t = x * 1.4426950408889634 + shifter;
    const double k = t - shifter;
    const double r = (x - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
    const double r2 = r * r;
    const double h01 = 0.5000000000000001 + r * 0.16666666666666669;
    const double h23 = 0.041666666666624164 + r * 0.008333333333330065;
    const double h45 = 0.0013888888917196719 + r * 0.00019841269863040545;
    const double h67 = 2.4801521322368692e-05 + r * 2.7557268480310024e-06;
    const double h89 = 2.7620075879983367e-07 + r * 2.5100375832561234e-08;
    const double h = h01 + r2 * (h23 + r2 * (h45 + r2 * (h67 + r2 * h89)));
    const double p = 1 + (r + r2 * h);
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits <<= 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// The clamped exponents of one element over a column: its map at rows
// at[i] times factor[i] (slope for all with no factors: 'local'). With D > 0
// the rows are at[0] + D i, read as strided loads instead of gathers.
template <int D>
inline void columnExponents(double* __restrict v, const double* __restrict map, const int* __restrict at,
                            const double* __restrict factor, size_t nt, double slope) {
    const double* __restrict first = map + at[0];
    if (factor == nullptr)
        for (size_t i = 0; i < nt; ++i) v[i] = saturationExponent(D > 0 ? first[D * i] : map[at[i]], slope);
    else
        for (size_t i = 0; i < nt; ++i) v[i] = saturationExponent(D > 0 ? first[D * i] : map[at[i]], factor[i]);
}

// sat from the clamped exponent x.
inline double saturated(double x, double T) { return T * (2 / (saturationExp(x) + 1) - 1); }

}  // namespace

double coreExp(double x) { return saturationExp(x); }

double elementTerm(int n, double r) {
    const double T = coreState.saturation, slope = -2 / T;
    return coreState.weights[static_cast<size_t>(n)] * saturated(saturationExponent(r, slope), T) +
           coreState.offsets[static_cast<size_t>(n)];
}

double placementScore(const std::vector<double*>& searched, int rows, int top, int left, const double* levels,
                      double* terms) {
    const TemplateCoreState& s = coreState;
    const bool local = s.localNormalisation;
    const double p = s.scorePower, T = s.saturation, slope = -2 / T;
    double sum = 0;
    for (int n = 0; n < s.numElements; ++n) {
        const int m = s.elementFilter[static_cast<size_t>(n)];
        const size_t at = static_cast<size_t>(left + s.elementCol[static_cast<size_t>(n)]) * rows +
                          static_cast<size_t>(top + s.elementRow[static_cast<size_t>(n)]);
        const double r = searched[static_cast<size_t>(m)][at];
        const double level = local ? 1 : levels[s.filters[static_cast<size_t>(m)].group];
        // As placementColumn: the level in the factor when the power is 1.
        const double x = local ? saturationExponent(r, slope)
                         : p == 1 ? saturationExponent(r, slope / level)
                                  : saturationExponent(std::pow(r / level, p), slope);
        const double term = s.weights[static_cast<size_t>(n)] * saturated(x, T) + s.offsets[static_cast<size_t>(n)];
        if (terms) terms[n] = term;
        sum += term;
    }
    return sum;
}

CORE_VECTOR_CLONES void placementColumn(
    const std::vector<double*>& searched, int rows, int left, const std::vector<int>& tops, const double* levels,
    double* scratch, double* scores) {
    const TemplateCoreState& s = coreState;
    const bool local = s.localNormalisation;
    const double p = s.scorePower, T = s.saturation, slope = -2 / T;
    const size_t nt = tops.size(), G = s.groups.size();
    if (nt == 0) return;  // (the loops below read tops[0])
    // The element's clamped exponents over the column, then their terms
    // (both in vector instructions).
    double* __restrict v = scratch;
    double* __restrict factors = scratch + nt;
    const int* __restrict at = tops.data();
    if (!local && p == 1)
        for (size_t i = 0; i < G * nt; ++i) factors[i] = slope / levels[i];
    // Tops evenly spaced (a scale factor of 1 to 4 exactly): strided loads.
    int stride = nt > 1 ? at[1] - at[0] : 0;
    for (size_t i = 1; i < nt && stride > 0; ++i)
        if (at[i] - at[i - 1] != stride) stride = 0;
    for (size_t i = 0; i < nt; ++i) scores[i] = 0;
    auto elementMap = [&](int n) {
        return searched[static_cast<size_t>(s.elementFilter[static_cast<size_t>(n)])] +
               static_cast<size_t>(left + s.elementCol[static_cast<size_t>(n)]) * rows + s.elementRow[static_cast<size_t>(n)];
    };
    // The rows the element reads, asked of memory ahead (the next element's
    // while this one's terms are made): the maps were just written, they are
    // far beyond the caches, and a column's gathers waited for them.
    auto prefetch = [&](int n) {
        if (n >= s.numElements || nt == 0) return;
        const double* map = elementMap(n);
        const size_t span = static_cast<size_t>(at[nt - 1] - at[0]);
        if (span <= 8 * nt)
            for (size_t r = 0; r <= span + 7; r += 8) __builtin_prefetch(map + at[0] + r);
        else
            for (size_t i = 0; i < nt; ++i) __builtin_prefetch(map + at[i]);
    };
    prefetch(0);
    for (int n = 0; n < s.numElements; ++n) {
        const int m = s.elementFilter[static_cast<size_t>(n)];
        const double* __restrict map = elementMap(n);
        const size_t g = static_cast<size_t>(s.filters[static_cast<size_t>(m)].group);
        const double w = s.weights[static_cast<size_t>(n)], o = s.offsets[static_cast<size_t>(n)];
        if (!local && p != 1) {
            const double* __restrict level = levels + g * nt;
            for (size_t i = 0; i < nt; ++i) v[i] = saturationExponent(std::pow(map[at[i]] / level[i], p), slope);
        } else {
            const double* factor = local ? nullptr : factors + g * nt;
            switch (stride) {
                case 1: columnExponents<1>(v, map, at, factor, nt, slope); break;
                case 2: columnExponents<2>(v, map, at, factor, nt, slope); break;
                case 3: columnExponents<3>(v, map, at, factor, nt, slope); break;
                case 4: columnExponents<4>(v, map, at, factor, nt, slope); break;
                default: columnExponents<0>(v, map, at, factor, nt, slope); break;
            }
        }
        prefetch(n + 1);
        for (size_t i = 0; i < nt; ++i) scores[i] += w * saturated(v[i], T) + o;
    }
}
