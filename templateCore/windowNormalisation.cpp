// Window normalisation. A group's total is the mean energy of its
// normalising filters, position by position. With 'image' a placement's
// energies are divided by the mean of the total over the window's inner
// part (the positions whose filter window lies inside it; the whole window
// when nothing is left), summed column by column in a fixed order so that a
// placement's level does not depend on how the work was cut; in detection
// no less than levelFloor times the image's level at the scale, so that a
// nearly flat window (a dark curtain, a wall) is not scaled up until its
// noise looks like the object. With 'local'
// every position's energy is divided by the box mean of the total around
// it plus a tenth of the image's level, as the toolkit's spFilterScores
// does, before the search.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "coreSteps.h"

CORE_VECTOR_CLONES void tileTotals(const TileGeometry& g, const TileScratch& s, int rows, int cols, int row0, int col0,
                const std::vector<double*>& totals, int group) {
    const int Er = g.energyRows;
    const int lastRow = std::min(row0 + g.coreRows, rows), lastCol = std::min(col0 + g.coreCols, cols);
    const int n = lastRow - row0;
    for (size_t q = 0; q < coreState.groups.size(); ++q) {
        if (group >= 0 && static_cast<int>(q) != group) continue;
        const double count = coreState.groups[q].normalisers;
        double* total = totals[q];
        for (int c = col0; c < lastCol; ++c) {
            double* out = total + static_cast<size_t>(c) * rows + row0;
            const size_t base = static_cast<size_t>(c - col0 + g.reach) * Er + static_cast<size_t>(g.reach);
            // The members' energies added in filter order (four at a time
            // into the column), then the mean.
            bool first = true;
            const double* e[4];
            int k = 0;
            for (int m = 0; m <= coreState.numFilters; ++m) {
                if (m < coreState.numFilters) {
                    const CoreFilter& f = coreState.filters[static_cast<size_t>(m)];
                    if (!f.normalising || f.group != static_cast<int>(q)) continue;
                    e[k++] = s.energy[static_cast<size_t>(m)] + base;
                    if (k < 4) continue;
                }
                if (k == 4) {
                    const double *__restrict a = e[0], *__restrict b = e[1], *__restrict c = e[2], *__restrict d = e[3];
                    if (first) {
                        for (int r = 0; r < n; ++r) out[r] = (((0 + a[r]) + b[r]) + c[r]) + d[r];
                    } else {
                        for (int r = 0; r < n; ++r) out[r] = (((out[r] + a[r]) + b[r]) + c[r]) + d[r];
                    }
                    first = false;
                } else {
                    for (int j = 0; j < k; ++j, first = false) {
                        const double* __restrict a = e[j];
                        if (first) {
                            for (int r = 0; r < n; ++r) out[r] = 0 + a[r];
                        } else {
                            for (int r = 0; r < n; ++r) out[r] += a[r];
                        }
                    }
                }
                k = 0;
            }
            for (int r = 0; r < n; ++r) out[r] = out[r] / count;
        }
    }
}

namespace {

struct BoxJob {
    double* total;
    double* down;  // vertical box sums
    int rows, cols, w;
    double level;
    bool vertical;
};

void boxUnit(int u, int, void* context) {
    const BoxJob& j = *static_cast<BoxJob*>(context);
    if (j.vertical) {
        const double* in = j.total + static_cast<size_t>(u) * j.rows;
        double* out = j.down + static_cast<size_t>(u) * j.rows;
        for (int r = 0; r < j.rows; ++r) {
            double sum = 0;
            for (int q = std::max(0, r - j.w); q <= std::min(j.rows - 1, r + j.w); ++q) sum += in[q];
            out[r] = sum;
        }
        return;
    }
    // Unit = column: the horizontal box of the vertical sums.
    const int c0 = std::max(0, u - j.w), c1 = std::min(j.cols - 1, u + j.w);
    double* out = j.total + static_cast<size_t>(u) * j.rows;
    for (int r = 0; r < j.rows; ++r) {
        double sum = 0;
        for (int c = c0; c <= c1; ++c) sum += j.down[static_cast<size_t>(c) * j.rows + r];
        const int r0 = std::max(0, r - j.w), r1 = std::min(j.rows - 1, r + j.w);
        const double count = static_cast<double>(r1 - r0 + 1) * (c1 - c0 + 1);
        out[r] = sum / count + 0.1 * j.level;
    }
}

}  // namespace

double imageLevel(const double* total, int rows, int cols, int group) {
    int h = coreState.groups[static_cast<size_t>(group)].halfSize;
    if (rows - 2 * h < 1 || cols - 2 * h < 1) h = 0;
    double sum = 0;
    for (int c = h; c < cols - h; ++c) {
        double colSum = 0;
        for (int r = h; r < rows - h; ++r) colSum += total[static_cast<size_t>(c) * rows + r];
        sum += colSum;
    }
    const double level = sum / (static_cast<double>(rows - 2 * h) * (cols - 2 * h));
    return level > 0 ? level : 1;
}

void localDivisors(const std::vector<double*>& totals, int rows, int cols, bool parallel, double* down) {
    for (size_t q = 0; q < coreState.groups.size(); ++q) {
        double* total = totals[q];
        BoxJob job{total, down, rows, cols, coreState.localHalfSize, imageLevel(total, rows, cols, static_cast<int>(q)),
                   true};
        for (int pass = 0; pass < 2; ++pass) {
            job.vertical = pass == 0;
            if (parallel) {
                runUnitsOrStop(cols, boxUnit, &job);
            } else {
                for (int c = 0; c < cols; ++c) boxUnit(c, 0, &job);
            }
        }
    }
}

void localScores(const TileGeometry& g, TileScratch& s, int rows, int cols, int row0, int col0,
                 const std::vector<double*>& divisors, int group) {
    const int Er = g.energyRows, Ec = g.energyCols;
    const double p = coreState.scorePower;
    for (int m = 0; m < coreState.numFilters; ++m) {
        const CoreFilter& f = coreState.filters[static_cast<size_t>(m)];
        if (!f.searched || (group >= 0 && f.group != group)) continue;
        const double* divisor = divisors[static_cast<size_t>(f.group)];
        double* e = s.energy[static_cast<size_t>(m)];
        for (int ec = 0; ec < Ec; ++ec) {
            const int c = col0 - g.reach + ec;
            for (int er = 0; er < Er; ++er) {
                const int r = row0 - g.reach + er;
                double& v = e[static_cast<size_t>(ec) * Er + er];
                if (r < 0 || r >= rows || c < 0 || c >= cols) {
                    v = 0;
                    continue;
                }
                v = v / divisor[static_cast<size_t>(c) * rows + r];
                if (p != 1) v = std::pow(v, p);
            }
        }
    }
}

namespace {

struct IntegralJob {
    double* table;
    int rows, cols;
    bool down;
};

// Unit = column (cumulative sums down it) or block of 64 rows (across).
void integralUnit(int u, int, void* context) {
    const IntegralJob& j = *static_cast<IntegralJob*>(context);
    if (j.down) {
        double* col = j.table + static_cast<size_t>(u) * j.rows;
        for (int r = 1; r < j.rows; ++r) col[r] = col[r - 1] + col[r];
        return;
    }
    const int r0 = 64 * u, r1 = std::min(j.rows, r0 + 64);
    for (int c = 1; c < j.cols; ++c) {
        double* col = j.table + static_cast<size_t>(c) * j.rows;
        const double* prev = col - j.rows;
        for (int r = r0; r < r1; ++r) col[r] = prev[r] + col[r];
    }
}

}  // namespace

void integralImages(const std::vector<double*>& totals, int rows, int cols) {
    for (double* total : totals) {
        IntegralJob job{total, rows, cols, true};
        runUnitsOrStop(cols, integralUnit, &job);
        job.down = false;
        runUnitsOrStop((rows + 63) / 64, integralUnit, &job);
    }
}

// The toolkit's window sum from an integral image with a zero first row
// and column: I(r1+1, c1+1) - I(r0, c1+1) - I(r1+1, c0) + I(r0, c0), here
// with the table's own first row and column at index 0.
double integralLevel(const double* integral, int rows, int cols, int group) {
    int h = coreState.groups[static_cast<size_t>(group)].halfSize;
    if (rows - 2 * h < 1 || cols - 2 * h < 1) h = 0;
    const int r0 = h, r1 = rows - 1 - h, c0 = h, c1 = cols - 1 - h;
    const double* right = integral + static_cast<size_t>(c1) * rows;
    const double* before = c0 > 0 ? integral + static_cast<size_t>(c0 - 1) * rows : nullptr;
    const double a = right[r1], b = r0 > 0 ? right[r0 - 1] : 0.0;
    const double c = before ? before[r1] : 0.0, d = before && r0 > 0 ? before[r0 - 1] : 0.0;
    const double level = (((a - b) - c) + d) / (static_cast<double>(r1 - r0 + 1) * (c1 - c0 + 1));
    return level > 0 ? level : 1;
}

void windowLevelColumn(const double* integral, int rows, int group, int left, const std::vector<int>& tops,
                       double floor, double* levels) {
    const int R = coreState.windowRows, C = coreState.windowCols;
    int h = coreState.groups[static_cast<size_t>(group)].halfSize;
    if (R - 2 * h < 1 || C - 2 * h < 1) h = 0;
    const int c0 = left + h, c1 = left + C - 1 - h;
    const double* right = integral + static_cast<size_t>(c1) * rows;
    const double* before = c0 > 0 ? integral + static_cast<size_t>(c0 - 1) * rows : nullptr;
    const double count = static_cast<double>(R - 2 * h) * (C - 2 * h);
    for (size_t i = 0; i < tops.size(); ++i) {
        const int r0 = tops[i] + h, r1 = tops[i] + R - 1 - h;
        const double a = right[r1], b = r0 > 0 ? right[r0 - 1] : 0.0;
        const double c = before ? before[r1] : 0.0, d = before && r0 > 0 ? before[r0 - 1] : 0.0;
        const double level = (((a - b) - c) + d) / count;
        levels[i] = level > floor ? level : floor > 0 ? floor : 1;
    }
}
