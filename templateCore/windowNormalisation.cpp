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
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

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

// out[r] = before[r] + out[r] over a segment of a column.
CORE_VECTOR_CLONES static void acrossSegment(const double* before, double* out, int n) {
    for (int r = 0; r < n; ++r) out[r] = before[r] + out[r];
}

namespace {

// The integral images in one pass: each table cut into blocks of rows, a
// unit per block, which goes across the columns four at a time: the sums
// down each column (from the block above's last down sum of the column),
// then the sums across (from the column before). A block follows the one
// above it a few columns behind, waiting on its count of finished columns;
// units are taken in order, so the block it waits on is running.
struct IntegralJob {
    const std::vector<double*>* totals;
    int rows, cols;
    int blockRows, blocks;   // per table
    double* carry;           // per table and block: its last row of sums down, cols values
    std::atomic<int>* done;  // per table and block: columns finished
};

// Waits until the block above has finished `columns` columns: it is a few
// columns ahead at most, so the wait spins (a yield on a busy machine can
// give the processor away for milliseconds), yielding only after about
// 50 microseconds.
void waitFor(const std::atomic<int>& finished, int columns) {
    for (int spins = 0; finished.load(std::memory_order_acquire) < columns; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (spins > 2000) std::this_thread::yield();
    }
}

void integralUnit(int u, int, void* context) {
    const IntegralJob& j = *static_cast<IntegralJob*>(context);
    const int table = u / j.blocks, block = u % j.blocks;
    double* t = (*j.totals)[static_cast<size_t>(table)];
    const int rows = j.rows, r0 = block * j.blockRows, r1 = std::min(rows, r0 + j.blockRows);
    const size_t here = static_cast<size_t>(table) * j.blocks + block;
    const double* above = block > 0 ? j.carry + (here - 1) * j.cols : nullptr;
    double* below = j.carry + here * j.cols;
    const std::atomic<int>* ready = block > 0 ? &j.done[here - 1] : nullptr;
    for (int c0 = 0; c0 < j.cols; c0 += 4) {
        const int k = std::min(4, j.cols - c0);
        if (ready) waitFor(*ready, c0 + k);
        // The columns two steps on, asked for now: a block's piece of a
        // column is a few kilobytes, too short for the processor to see a
        // stream in it.
        for (int c = c0 + 8; c < std::min(j.cols, c0 + 12); ++c) {
            const double* p = t + static_cast<size_t>(c) * rows + r0;
            for (int r = 0; r < r1 - r0; r += 8) __builtin_prefetch(p + r, 1);
        }
        double* col[4];
        double sum[4];
        for (int q = 0; q < k; ++q) {
            col[q] = t + static_cast<size_t>(c0 + q) * rows;
            sum[q] = above ? above[c0 + q] : col[q][r0];
        }
        // Down: the columns' chains of additions side by side.
        const int first = above ? r0 : r0 + 1;
        if (k == 4) {
            for (int r = first; r < r1; ++r)
                for (int q = 0; q < 4; ++q) col[q][r] = sum[q] = sum[q] + col[q][r];
        } else {
            for (int q = 0; q < k; ++q)
                for (int r = first; r < r1; ++r) col[q][r] = sum[q] = sum[q] + col[q][r];
        }
        for (int q = 0; q < k; ++q) below[c0 + q] = col[q][r1 - 1];
        // Across.
        for (int q = 0; q < k; ++q) {
            if (c0 + q == 0) continue;
            acrossSegment(col[q] - rows + r0, col[q] + r0, r1 - r0);
        }
        j.done[here].store(c0 + k, std::memory_order_release);
    }
}

}  // namespace

void integralImages(const std::vector<double*>& totals, int rows, int cols) {
    if (totals.empty() || rows <= 0 || cols <= 0) return;
    const int tables = static_cast<int>(totals.size());
    const int threads = std::max(1, coreState.threads);
    // No more units than workers (a unit waiting for a worker would hold up
    // the blocks below it), blocks of 32 rows or more; the values do not
    // depend on the blocks.
    const int blocks = std::max(1, std::min((rows + 31) / 32, threads / tables));
    const int blockRows = (rows + blocks - 1) / blocks;
    IntegralJob job{&totals, rows, cols, blockRows, (rows + blockRows - 1) / blockRows, nullptr, nullptr};
    std::vector<double> carry(static_cast<size_t>(tables) * job.blocks * cols);
    std::vector<std::atomic<int>> done(static_cast<size_t>(tables) * job.blocks);
    for (std::atomic<int>& d : done) d.store(0);
    job.carry = carry.data();
    job.done = done.data();
    runUnitsOrStop(tables * job.blocks, integralUnit, &job);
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
