// Drawing a selected element: template stamps into sketch maps and weighted
// kernels into a reconstruction. Both centre the filter's window on the
// position and clip it at the map border; a clipped pixel keeps its own
// window element, so the window never shifts.
#include <algorithm>

#include "sketchStamping.h"

void stampTemplate(double* V, int x, int y, int m) {
    const PursuitState& s = pursuitState;
    const int c = halfSizeOf(m), n = 2 * c + 1;
    const double* tpl = s.sketchTemplates[m];
    for (int i = std::max(1, x - c); i <= std::min(s.rows, x + c); ++i) {
        for (int j = std::max(1, y - c); j <= std::min(s.cols, y + c); ++j) {
            const int t = (i - x + c) + (j - y + c) * n;
            const int u = positionIndex(i, j, s.rows);
            // The larger value wins; a tie or a NaN stores the template's.
            V[u] = tpl[t] < V[u] ? V[u] : tpl[t];
        }
    }
}

void addWeightedKernels(double* R, int x, int y, int m, double a, double b) {
    const PursuitState& s = pursuitState;
    const int c = halfSizeOf(m), n = 2 * c + 1;
    const double* sk = s.sineKernels[m];
    const double* ck = s.cosineKernels[m];
    for (int i = std::max(1, x - c); i <= std::min(s.rows, x + c); ++i) {
        for (int j = std::max(1, y - c); j <= std::min(s.cols, y + c); ++j) {
            const int t = (i - x + c) + (j - y + c) * n;
            const int u = positionIndex(i, j, s.rows);
            R[u] = R[u] + (a * sk[t] + b * ck[t]);
        }
    }
}
