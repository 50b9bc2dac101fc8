// Placement scores: the sum over the elements, in their order, of each
// element's term weight * sat(r) + offset, where r is the element's searched
// value (divided by its group's window level and raised to scorePower with
// 'image'; already normalised with 'local') and sat(r) = T (2 / (exp(-2r/T)
// + 1) - 1). The division by T is a multiplication by -2 / T (within a unit
// in the last place; 6 % less time for the benchmark's detection on one
// thread, farm-bench, 4 pairs).
#include <cmath>

#include "coreSteps.h"

double elementTerm(int n, double r) {
    const double T = coreState.saturation, slope = -2 / T;
    const double sat = T * (2 / (std::exp(r * slope) + 1) - 1);
    return coreState.weights[static_cast<size_t>(n)] * sat + coreState.offsets[static_cast<size_t>(n)];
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

void placementColumn(const std::vector<double*>& searched, int rows, int left, const std::vector<int>& tops,
                     const double* levels, double* scores) {
    const TemplateCoreState& s = coreState;
    const bool local = s.localNormalisation;
    const double p = s.scorePower, T = s.saturation, slope = -2 / T;
    const size_t nt = tops.size();
    for (size_t i = 0; i < nt; ++i) scores[i] = 0;
    for (int n = 0; n < s.numElements; ++n) {
        const int m = s.elementFilter[static_cast<size_t>(n)];
        const double* map = searched[static_cast<size_t>(m)] +
                            static_cast<size_t>(left + s.elementCol[static_cast<size_t>(n)]) * rows +
                            s.elementRow[static_cast<size_t>(n)];
        const double* level = levels + static_cast<size_t>(s.filters[static_cast<size_t>(m)].group) * nt;
        const double w = s.weights[static_cast<size_t>(n)], o = s.offsets[static_cast<size_t>(n)];
        for (size_t i = 0; i < nt; ++i) {
            double r = map[tops[i]];
            if (!local) {
                r = r / level[i];
                if (p != 1) r = std::pow(r, p);
            }
            const double sat = T * (2 / (std::exp(r * slope) + 1) - 1);
            scores[i] += w * sat + o;
        }
    }
}
