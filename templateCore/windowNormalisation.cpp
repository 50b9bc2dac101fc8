// Window normalisation. A group's total is the mean energy of its
// normalising filters, position by position. With 'image' a placement's
// energies are divided by the mean of the total over the window's inner
// part (the positions whose filter window lies inside it; the whole window
// when nothing is left), summed column by column in a fixed order so that a
// placement's level does not depend on how the work was cut. With 'local'
// every position's energy is divided by the box mean of the total around
// it plus a tenth of the image's level, as the toolkit's spFilterScores
// does, before the search.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "coreSteps.h"

void tileTotals(const TileGeometry& g, const TileScratch& s, int rows, int cols, int row0, int col0,
                const std::vector<double*>& totals) {
    const int Er = g.energyRows;
    const int lastRow = std::min(row0 + g.coreRows, rows), lastCol = std::min(col0 + g.coreCols, cols);
    for (size_t q = 0; q < coreState.groups.size(); ++q) {
        const double count = coreState.groups[q].normalisers;
        double* total = totals[q];
        for (int c = col0; c < lastCol; ++c) {
            double* out = total + static_cast<size_t>(c) * rows;
            const size_t base = static_cast<size_t>(c - col0 + g.reach) * Er + static_cast<size_t>(g.reach - row0);
            for (int r = row0; r < lastRow; ++r) {
                double sum = 0;
                for (int m = 0; m < coreState.numFilters; ++m) {
                    const CoreFilter& f = coreState.filters[static_cast<size_t>(m)];
                    if (f.normalising && f.group == static_cast<int>(q)) sum += s.energy[static_cast<size_t>(m)][base + r];
                }
                out[r] = sum / count;
            }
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

void localDivisors(const std::vector<double*>& totals, int rows, int cols, bool parallel, double* down) {
    for (size_t q = 0; q < coreState.groups.size(); ++q) {
        double* total = totals[q];
        // The image's level: the mean over its inner part.
        int h = coreState.groups[q].halfSize;
        if (rows - 2 * h < 1 || cols - 2 * h < 1) h = 0;
        double sum = 0;
        for (int c = h; c < cols - h; ++c) {
            double colSum = 0;
            for (int r = h; r < rows - h; ++r) colSum += total[static_cast<size_t>(c) * rows + r];
            sum += colSum;
        }
        double level = sum / (static_cast<double>(rows - 2 * h) * (cols - 2 * h));
        if (!(level > 0)) level = 1;
        BoxJob job{total, down, rows, cols, coreState.localHalfSize, level, true};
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
                 const std::vector<double*>& divisors) {
    const int Er = g.energyRows, Ec = g.energyCols;
    const double p = coreState.scorePower;
    for (int m = 0; m < coreState.numFilters; ++m) {
        const CoreFilter& f = coreState.filters[static_cast<size_t>(m)];
        if (!f.searched) continue;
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

double windowLevel(const double* total, int rows, int group, int top, int left) {
    const int R = coreState.windowRows, C = coreState.windowCols;
    int h = coreState.groups[static_cast<size_t>(group)].halfSize;
    if (R - 2 * h < 1 || C - 2 * h < 1) h = 0;
    double sum = 0;
    for (int c = left + h; c <= left + C - 1 - h; ++c) {
        const double* col = total + static_cast<size_t>(c) * rows;
        double colSum = 0;
        for (int r = top + h; r <= top + R - 1 - h; ++r) colSum += col[r];
        sum += colSum;
    }
    const double level = sum / (static_cast<double>(R - 2 * h) * (C - 2 * h));
    return level > 0 ? level : 1;
}

void windowLevelRow(const double* total, int rows, int group, int top, const std::vector<int>& lefts,
                    double* colSums, double* levels) {
    const int R = coreState.windowRows, C = coreState.windowCols;
    int h = coreState.groups[static_cast<size_t>(group)].halfSize;
    if (R - 2 * h < 1 || C - 2 * h < 1) h = 0;
    // The column sums of every column a window of the row reads, each summed
    // as windowLevel sums it.
    const int firstCol = lefts.front() + h, lastCol = lefts.back() + C - 1 - h;
    for (int c = firstCol; c <= lastCol; ++c) {
        const double* col = total + static_cast<size_t>(c) * rows;
        double colSum = 0;
        for (int r = top + h; r <= top + R - 1 - h; ++r) colSum += col[r];
        colSums[c] = colSum;
    }
    const double count = static_cast<double>(R - 2 * h) * (C - 2 * h);
    for (size_t j = 0; j < lefts.size(); ++j) {
        double sum = 0;
        for (int c = lefts[j] + h; c <= lefts[j] + C - 1 - h; ++c) sum += colSums[c];
        const double level = sum / count;
        levels[j] = level > 0 ? level : 1;
    }
}
