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

#include "coreSteps.h"

CORE_VECTOR_CLONES void tileTotals(const TileGeometry& g, const TileScratch& s, int rows, int cols, int row0, int col0,
                const std::vector<double*>& totals, int group, int ld, int base) {
    if (ld == 0) ld = rows;
    const int Er = g.energyRows;
    const int lastRow = std::min(row0 + g.coreRows, rows), lastCol = std::min(col0 + g.coreCols, cols);
    const int n = lastRow - row0;
    for (size_t q = 0; q < coreState.groups.size(); ++q) {
        if (group >= 0 && static_cast<int>(q) != group) continue;
        const double count = coreState.groups[q].normalisers;
        double* total = totals[q];
        for (int c = col0; c < lastCol; ++c) {
            double* out = total + static_cast<size_t>(c) * ld + (row0 - base);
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

// The integral images made tile by tile in the tile pass, while a tile's
// totals are still in the caches: a tile's cumulative sums down its columns
// start from the last sums down of the tile above (kept in `carry`, as the
// tile above is then overwritten by its integral), and its sums across from
// the integral's column left of it, so every value is the same sum in the
// same order as cumsum(cumsum(total, 1), 2). A tile waits for nothing: it
// counts its tile's totals, the tile above and the tile to its left, and
// the worker that meets its last one integrates it (then the tiles below
// and right of it, if that was their last one).
void prepareIntegralTiles(IntegralTiles& j, const std::vector<double*>& totals, int rows, int cols, int coreRows,
                          int coreCols, int workers) {
    prepareIntegralBand(j, totals, rows, cols, coreRows, coreCols, workers, 0, (rows + coreRows - 1) / coreRows, rows, 0,
                        nullptr);
}

void prepareIntegralBand(IntegralTiles& j, const std::vector<double*>& totals, int rows, int cols, int coreRows,
                         int coreCols, int workers, int firstTileRow, int lastTileRow, int ld, int base,
                         const std::vector<double>* above) {
    j.totals = &totals;
    j.rows = rows;
    j.cols = cols;
    j.coreRows = coreRows;
    j.coreCols = coreCols;
    j.ld = ld;
    j.base = base;
    j.firstTileRow = firstTileRow;
    j.above = firstTileRow > 0 ? above : nullptr;
    j.tilesDown = lastTileRow - firstTileRow;
    j.tilesAcross = (cols + coreCols - 1) / coreCols;
    const size_t tiles = static_cast<size_t>(j.tilesDown) * j.tilesAcross;
    j.carry.resize(totals.size() * static_cast<size_t>(j.tilesDown) * cols);
    j.pending.reset(new std::atomic<int>[tiles]);
    j.integrated.reset(new std::atomic<unsigned char>[tiles]);
    for (size_t t = 0; t < tiles; ++t) {
        const int down = static_cast<int>(t) / j.tilesAcross, across = static_cast<int>(t) % j.tilesAcross;
        j.pending[t].store(1 + (down > 0) + (across > 0), std::memory_order_relaxed);
        j.integrated[t].store(0, std::memory_order_relaxed);
    }
    j.ready.resize(static_cast<size_t>(std::max(1, workers)) * tiles);
}

void integralCarry(const IntegralTiles& j, std::vector<double>& out) {
    const size_t tables = j.totals->size(), cols = static_cast<size_t>(j.cols);
    out.resize(tables * cols);
    for (size_t table = 0; table < tables; ++table)
        std::memcpy(out.data() + table * cols, j.carry.data() + (table * j.tilesDown + j.tilesDown - 1) * cols,
                    sizeof(double) * cols);
}

namespace {

// The integral over one tile of every table (the tile numbered in the band).
void integrateTile(IntegralTiles& j, int tile) {
    const int down = tile / j.tilesAcross, across = tile % j.tilesAcross;
    const int ld = j.ld, r0 = (j.firstTileRow + down) * j.coreRows, r1 = std::min(j.rows, r0 + j.coreRows);
    const int firstCol = across * j.coreCols, lastCol = std::min(j.cols, firstCol + j.coreCols);
    // Rows of the band's tables.
    const int t0 = r0 - j.base, t1 = r1 - j.base;
    for (size_t table = 0; table < j.totals->size(); ++table) {
        double* t = (*j.totals)[table];
        const double* above = down > 0 ? j.carry.data() + (table * j.tilesDown + down - 1) * j.cols
                              : j.above ? j.above->data() + table * j.cols
                                        : nullptr;
        double* below = j.carry.data() + (table * j.tilesDown + down) * j.cols;
        for (int c0 = firstCol; c0 < lastCol; c0 += 4) {
            const int k = std::min(4, lastCol - c0);
            double* col[4];
            double sum[4];
            for (int q = 0; q < k; ++q) {
                col[q] = t + static_cast<size_t>(c0 + q) * ld;
                sum[q] = above ? above[c0 + q] : col[q][t0];
            }
            // Down: the columns' chains of additions side by side.
            const int first = above ? t0 : t0 + 1;
            if (k == 4) {
                for (int r = first; r < t1; ++r)
                    for (int q = 0; q < 4; ++q) col[q][r] = sum[q] = sum[q] + col[q][r];
            } else {
                for (int q = 0; q < k; ++q)
                    for (int r = first; r < t1; ++r) col[q][r] = sum[q] = sum[q] + col[q][r];
            }
            for (int q = 0; q < k; ++q) below[c0 + q] = col[q][t1 - 1];
            // Across.
            for (int q = 0; q < k; ++q) {
                if (c0 + q == 0) continue;
                acrossSegment(col[q] - ld + t0, col[q] + t0, t1 - t0);
            }
        }
    }
}

}  // namespace

void tileTotalsDone(IntegralTiles& j, int tile, int worker) {
    tile -= j.firstTileRow * j.tilesAcross;
    const size_t tiles = static_cast<size_t>(j.tilesDown) * j.tilesAcross;
    // The tiles this worker is to integrate, a stack in its own part of `ready`.
    int* ready = j.ready.data() + static_cast<size_t>(worker) * tiles;
    int held = 0;
    auto met = [&](int t) {
        if (j.pending[static_cast<size_t>(t)].fetch_sub(1, std::memory_order_acq_rel) == 1) ready[held++] = t;
    };
    met(tile);
    while (held > 0) {
        const int t = ready[--held];
        integrateTile(j, t);
        j.integrated[static_cast<size_t>(t)].store(1, std::memory_order_release);
        if (t % j.tilesAcross + 1 < j.tilesAcross) met(t + 1);
        if (t / j.tilesAcross + 1 < j.tilesDown) met(t + j.tilesAcross);
    }
}

bool tileIntegrated(const IntegralTiles& j, int tile) {
    return j.integrated[static_cast<size_t>(tile - j.firstTileRow * j.tilesAcross)].load(std::memory_order_acquire) != 0;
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
