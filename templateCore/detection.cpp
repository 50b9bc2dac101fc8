// Detection: scale by scale, the photo resampled and normalised, filtered
// tile by tile into the searched maps of the used filters and the groups'
// totals, and every placement scored; only one scale's tables are held at a
// time. Then the detection list across scales, and the terms of each listed
// detection, computed again at its scale for the tiles under its window only
// (the same tiles, so the same values as its score).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "coreHost.h"
#include "coreSteps.h"

namespace {

// The tables of one scale.
struct ScaleTables {
    int rows = 0, cols = 0;
    size_t pixels = 0;  // the most any table holds
    double* image = nullptr;
    std::vector<double*> searched;  // per filter, image-sized where used
    std::vector<double*> totals;    // per group
    std::vector<double> floors;     // 'image': per group, the least window level
    double* scratch = nullptr;      // 'local': the divisors' box sums
    std::vector<int> tops, lefts;
    // Below a scale factor of 1 neighbouring placements repeat a top or a
    // left: each distinct (top, left) is scored once. distinctTops holds the
    // tops without their repeats, topIndex each placement row's place in it,
    // columnStarts the first column of each run of equal lefts.
    std::vector<int> distinctTops, topIndex, columnStarts;
};

// The scale's distinct tops and runs of equal lefts (repeats are neighbours:
// the grid's tops and lefts never decrease).
void repeatedPlacements(ScaleTables& t) {
    t.distinctTops.clear();
    t.topIndex.clear();
    t.columnStarts.clear();
    for (size_t i = 0; i < t.tops.size(); ++i) {
        if (i == 0 || t.tops[i] != t.tops[i - 1]) t.distinctTops.push_back(t.tops[i]);
        t.topIndex.push_back(static_cast<int>(t.distinctTops.size()) - 1);
    }
    for (size_t j = 0; j < t.lefts.size(); ++j)
        if (j == 0 || t.lefts[j] != t.lefts[j - 1]) t.columnStarts.push_back(static_cast<int>(j));
}

struct TileJob {
    const TileGeometry* geometry;
    std::vector<TileScratch>* scratch;
    ScaleTables* tables;
    const std::vector<FilterPass>* passes;
    const std::vector<int>* tiles;  // tile numbers to run (row-major over the tile grid)
    int tilesAcross;
    int stage;                      // 0: 'local' totals, 1: 'local' scores, 2: 'image', 3: searches only
    IntegralTiles* integral;        // 'image': the totals' integral images, made as the tiles are done
    int ld = 0, base = 0;           // a band: the tables hold image rows base .. base + ld - 1
    int imageLd = 0, imageBase = 0; // and its image rows imageBase .. imageBase + imageLd - 1
};

void tileUnit(int unit, int worker, void* context) {
    const TileJob& j = *static_cast<TileJob*>(context);
    const TileGeometry& g = *j.geometry;
    TileScratch& s = (*j.scratch)[static_cast<size_t>(worker)];
    ScaleTables& t = *j.tables;
    const int tile = (*j.tiles)[static_cast<size_t>(unit)];
    const int row0 = (tile / j.tilesAcross) * g.coreRows, col0 = (tile % j.tilesAcross) * g.coreCols;
    bool sameTile = false;
    for (const FilterPass& pass : *j.passes) {
        filterTile(g, pass, t.image, t.rows, t.cols, row0, col0, s, sameTile, j.imageLd, j.imageBase);
        sameTile = true;
        if (j.stage == 0 || j.stage == 2) tileTotals(g, s, t.rows, t.cols, row0, col0, t.totals, pass.group, j.ld, j.base);
        if (j.stage == 1) localScores(g, s, t.rows, t.cols, row0, col0, t.totals, pass.group);
        if (j.stage != 0) searchTile(g, s, t.rows, t.cols, row0, col0, t.searched, pass.group, j.ld, j.base);
    }
    if (j.integral) tileTotalsDone(*j.integral, tile, worker);
}

struct ScoreJob {
    ScaleTables* tables;
    double* map;
    std::vector<double*>* levels;   // per worker, groups x numTops
    std::vector<double*>* exponents;  // per worker, placementColumn's scratch
    double* keptLevels;             // when not null: every placement's levels, groups x numTops per column
    double* blockMax;               // when not null: the greatest score of each block of the map (listBlockRows tops of a column)
    size_t mapLead = 0;             // the map's column length (0: numTops); a band's rows start at map
    ListPool* pool = nullptr;       // when not null: the scores offered to the list
    int scale = 0;
    size_t indexLead = 0, indexBase = 0;  // placement (i, c) is index c * indexLead + indexBase + i of its scale
    std::vector<double*>* columns = nullptr;  // per worker, a column of scores when there is no map
};

// One run of columns of placements at the same left: its first column is
// scored at the distinct tops, spread to the repeated ones, and copied to
// the rest of the run (maps, kept levels and block maxima), so every
// placement holds the very bits its own computation gives.
void scoreUnit(int u, int worker, void* context) {
    const ScoreJob& job = *static_cast<ScoreJob*>(context);
    const ScaleTables& t = *job.tables;
    const size_t G = coreState.groups.size(), nt = t.tops.size(), nd = t.distinctTops.size();
    const size_t j = static_cast<size_t>(t.columnStarts[static_cast<size_t>(u)]);
    const size_t end = static_cast<size_t>(u) + 1 < t.columnStarts.size() ? static_cast<size_t>(t.columnStarts[static_cast<size_t>(u) + 1])
                                                                          : t.lefts.size();
    const bool repeats = nd < nt;
    double* kept = job.keptLevels ? job.keptLevels + j * G * nt : nullptr;
    double* levels = kept && !repeats ? kept : (*job.levels)[static_cast<size_t>(worker)];
    if (!coreState.localNormalisation)
        for (size_t g = 0; g < G; ++g)
            windowLevelColumn(t.totals[g], t.rows, static_cast<int>(g), t.lefts[j], t.distinctTops, t.floors[g],
                              levels + g * nd);
    const size_t lead = job.mapLead ? job.mapLead : nt;
    double* scores = job.map ? job.map + j * lead : (*job.columns)[static_cast<size_t>(worker)];
    placementColumn(t.searched, t.rows, t.lefts[j], t.distinctTops, levels, (*job.exponents)[static_cast<size_t>(worker)],
                    scores);
    if (repeats) {
        // Each row takes its distinct top's score; that top's place is at
        // or before the row's, so the column is spread from its end.
        for (size_t i = nt; i-- > 0;) scores[i] = scores[static_cast<size_t>(t.topIndex[i])];
        if (kept)
            for (size_t g = 0; g < G; ++g)
                for (size_t i = 0; i < nt; ++i) kept[g * nt + i] = levels[g * nd + static_cast<size_t>(t.topIndex[i])];
    }
    // The column's block maxima (NaN never counts) for the list.
    const size_t perColumn = (nt + listBlockRows - 1) / listBlockRows;
    double* most = job.blockMax ? job.blockMax + j * perColumn : nullptr;
    for (size_t b = 0; b < perColumn && most; ++b) {
        double m = -std::numeric_limits<double>::infinity();
        for (size_t i = b * listBlockRows; i < std::min(nt, (b + 1) * listBlockRows); ++i) m = scores[i] > m ? scores[i] : m;
        most[b] = m;
    }
    // The run's other columns are the same placements.
    for (size_t c = j; c < end; ++c) {
        if (c > j && job.map) std::memcpy(job.map + c * lead, scores, sizeof(double) * nt);
        if (c > j && most) std::memcpy(job.blockMax + c * perColumn, most, sizeof(double) * perColumn);
        if (c > j && kept) std::memcpy(kept + (c - j) * G * nt, kept, sizeof(double) * G * nt);
        if (job.pool) poolScores(*job.pool, worker, job.scale, c * job.indexLead + job.indexBase, scores, nt);
    }
}

// Resamples, filters and searches scale s, for every tile or for the tiles
// under the windows of `only` (placement row and column of each).
void buildScale(int s, ScaleTables& t, const TileGeometry& g, std::vector<TileScratch>& scratch,
                const std::vector<std::pair<int, int>>* only) {
    TemplateCoreState& st = coreState;
    t.rows = st.targetRows[static_cast<size_t>(s)];
    t.cols = st.targetCols[static_cast<size_t>(s)];
    // The totals are written by the tile pass only: one holds the resampling's smoothed photo.
    resampleScale(st.images, st.imageRows, st.imageCols, t.rows, t.cols, t.image, t.totals.empty() ? nullptr : t.totals[0],
                  t.totals.empty() ? 0 : t.pixels);

    const int tilesDown = (t.rows + g.coreRows - 1) / g.coreRows, tilesAcross = (t.cols + g.coreCols - 1) / g.coreCols;
    std::vector<int> all(static_cast<size_t>(tilesDown) * tilesAcross);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    std::vector<int> some;
    if (only) {
        std::vector<unsigned char> wanted(all.size(), 0);
        for (const auto& p : *only) {
            const int top = t.tops[static_cast<size_t>(p.first)], left = t.lefts[static_cast<size_t>(p.second)];
            for (int tr = top / g.coreRows; tr <= (top + st.windowRows - 1) / g.coreRows; ++tr)
                for (int tc = left / g.coreCols; tc <= (left + st.windowCols - 1) / g.coreCols; ++tc)
                    wanted[static_cast<size_t>(tr) * tilesAcross + tc] = 1;
        }
        for (size_t i = 0; i < all.size(); ++i)
            if (wanted[i]) some.push_back(static_cast<int>(i));
    }
    TileJob job{&g, &scratch, &t, nullptr, &all, tilesAcross, 2, nullptr};
    if (st.localNormalisation) {
        // The totals over the whole image first: the divisors need the image's level.
        const std::vector<FilterPass> totals = groupPasses(totalsPass());
        job.passes = &totals;
        job.stage = 0;
        runUnitsOrStop(static_cast<int>(all.size()), tileUnit, &job);
        localDivisors(t.totals, t.rows, t.cols, true, t.scratch);
        const std::vector<FilterPass> scores = groupPasses(scoresPass());
        job.passes = &scores;
        job.stage = 1;
        job.tiles = only ? &some : &all;
        runUnitsOrStop(static_cast<int>(job.tiles->size()), tileUnit, &job);
    } else if (only) {
        // The levels were kept: only the searches are needed.
        const std::vector<FilterPass> passes = groupPasses(scoresPass());
        job.passes = &passes;
        job.stage = 3;
        job.tiles = &some;
        runUnitsOrStop(static_cast<int>(some.size()), tileUnit, &job);
    } else {
        const std::vector<FilterPass> passes = groupPasses(imagePass());
        job.passes = &passes;
        IntegralTiles integral;
        prepareIntegralTiles(integral, t.totals, t.rows, t.cols, g.coreRows, g.coreCols, std::max(1, st.threads));
        job.integral = &integral;
        runUnitsOrStop(static_cast<int>(all.size()), tileUnit, &job);
        t.floors.assign(st.groups.size(), 0.0);
        if (st.levelFloor > 0)
            for (size_t q = 0; q < st.groups.size(); ++q)
                t.floors[q] = st.levelFloor * integralLevel(t.totals[q], t.rows, t.cols, static_cast<int>(q));
    }
}

// ---- small scales together ---------------------------------------------
//
// A scale of few tiles cannot keep every worker busy: its tile pass ends
// with most workers waiting for its last tiles, and so does its scoring.
// Runs of such scales are made together, each in its own part of the
// tables of the largest scale (which they fit in): resampled one after
// another, then filtered in one job over all their tiles and scored in one
// job over all their columns, the largest scale's units first. Each tile
// and each placement is computed by the same steps from the same values as
// when its scale is made alone, so the scores are the same bits.

// Doubles a part of the tables starts on (64 bytes, as the blocks do).
size_t partStart(size_t offset) { return (offset + 7) / 8 * 8; }

// The tile grid of scale s.
size_t scaleTiles(int s, const TileGeometry& g) {
    const TemplateCoreState& st = coreState;
    const size_t down = static_cast<size_t>((st.targetRows[static_cast<size_t>(s)] + g.coreRows - 1) / g.coreRows);
    const size_t across = static_cast<size_t>((st.targetCols[static_cast<size_t>(s)] + g.coreCols - 1) / g.coreCols);
    return down * across;
}

// Whether scale s is made with others: 'image', held whole, and too few
// tiles for the workers to take four each.
bool joinsOthers(int s, const TileGeometry& g) {
    const TemplateCoreState& st = coreState;
    return st.threads > 1 && !st.localNormalisation && scaleTiles(s, g) < 4 * static_cast<size_t>(st.threads);
}

// Parts of t for the scales of `group` (whole scales, 'image'), their
// placements and repeats set; false when they do not fit in t.
bool scaleParts(const std::vector<int>& group, const ScaleTables& t, size_t imageDoubles, std::vector<ScaleTables>& parts) {
    const TemplateCoreState& st = coreState;
    parts.assign(group.size(), ScaleTables{});
    size_t offset = 0;
    for (size_t i = 0; i < group.size(); ++i) {
        const int s = group[i];
        ScaleTables& p = parts[i];
        p.rows = st.targetRows[static_cast<size_t>(s)];
        p.cols = st.targetCols[static_cast<size_t>(s)];
        p.pixels = static_cast<size_t>(p.rows) * p.cols;
        offset = partStart(offset);
        if (offset + p.pixels > t.pixels || offset + p.pixels > imageDoubles) return false;
        if (t.image) {
            p.image = t.image + offset;
            for (double* m : t.searched) p.searched.push_back(m ? m + offset : nullptr);
            for (double* m : t.totals) p.totals.push_back(m + offset);
        }
        offset += p.pixels;
    }
    return true;
}

struct GroupUnit {
    int part, unit;
};

// One job over the units of several parts (a part's own job each): unit u
// is unit units[u].unit of part units[u].part.
template <class Job>
struct GroupJob {
    std::vector<Job> jobs;
    std::vector<GroupUnit> units;
};

template <class Job, CoreUnit partUnit>
void groupUnit(int u, int worker, void* context) {
    GroupJob<Job>& j = *static_cast<GroupJob<Job>*>(context);
    const GroupUnit& w = j.units[static_cast<size_t>(u)];
    partUnit(w.unit, worker, &j.jobs[static_cast<size_t>(w.part)]);
}

// The units of parts in order of their work, the most first, each part's
// own in their order.
template <class Count>
std::vector<GroupUnit> largestFirst(const std::vector<ScaleTables>& parts, Count count) {
    std::vector<size_t> order(parts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return parts[a].pixels > parts[b].pixels; });
    std::vector<GroupUnit> units;
    for (size_t i : order)
        for (int k = 0; k < count(i); ++k) units.push_back({static_cast<int>(i), k});
    return units;
}

// Resamples, filters and searches the scales of `group` in their parts
// (scaleParts), their floors set.
void buildScaleGroup(const std::vector<int>& group, std::vector<ScaleTables>& parts, const TileGeometry& g,
                     std::vector<TileScratch>& scratch) {
    const TemplateCoreState& st = coreState;
    for (size_t i = 0; i < group.size(); ++i) {
        ScaleTables& p = parts[i];
        resampleScale(st.images, st.imageRows, st.imageCols, p.rows, p.cols, p.image, p.totals.empty() ? nullptr : p.totals[0],
                      p.totals.empty() ? 0 : p.pixels);
    }
    const std::vector<FilterPass> passes = groupPasses(imagePass());
    GroupJob<TileJob> job;
    std::vector<std::vector<int>> all(group.size());
    std::vector<IntegralTiles> integral(group.size());
    for (size_t i = 0; i < group.size(); ++i) {
        ScaleTables& p = parts[i];
        const int tilesAcross = (p.cols + g.coreCols - 1) / g.coreCols;
        all[i].resize(scaleTiles(group[i], g));
        for (size_t k = 0; k < all[i].size(); ++k) all[i][k] = static_cast<int>(k);
        prepareIntegralTiles(integral[i], p.totals, p.rows, p.cols, g.coreRows, g.coreCols, std::max(1, st.threads));
        job.jobs.push_back(TileJob{&g, &scratch, &p, &passes, &all[i], tilesAcross, 2, &integral[i]});
    }
    job.units = largestFirst(parts, [&](size_t i) { return static_cast<int>(all[i].size()); });
    runUnitsOrStop(static_cast<int>(job.units.size()), groupUnit<TileJob, tileUnit>, &job);
    for (ScaleTables& p : parts) {
        p.floors.assign(st.groups.size(), 0.0);
        if (st.levelFloor > 0)
            for (size_t q = 0; q < st.groups.size(); ++q)
                p.floors[q] = st.levelFloor * integralLevel(p.totals[q], p.rows, p.cols, static_cast<int>(q));
    }
}

void freeScale(ScaleTables& t) {
    coreFreeBlock(t.image);
    for (double* p : t.searched) coreFreeBlock(p);
    for (double* p : t.totals) coreFreeBlock(p);
    coreFreeBlock(t.scratch);
    t.image = t.scratch = nullptr;
    t.searched.clear();
    t.totals.clear();
}

// ---- scales in bands ------------------------------------------------------
//
// A scale too large to hold is made band by band: a band is a run of tile
// rows (the tiles of the whole scale, so every value is the one the whole
// scale gives). Its tables hold the band's rows and, above them, the last
// windowRows rows of the band before (copied up), so every window whose
// rows end in the band is scored from them; the integral images go on from
// the band above's last sums down. The image's level (for the level floor)
// needs the whole scale: with a floor its totals are made in a pass of
// their own first, and only the four corners of its integral kept.

// How many tables a band holds, and its tile rows.
size_t bandTables() {
    size_t used = 0;
    for (const CoreFilter& f : coreState.filters) used += f.used ? 1 : 0;
    return used + coreState.groups.size() + 1;
}

// The bytes a scale's tables may take: bandBytes less what the call holds
// beside them in proportion to the photo (its grey values and, when a
// scale shrinks it, its smoothed copy and the smoothing's scratch, about
// one photo more), so that a large photo's detection takes about as much
// memory as a small one's.
double bandBudget() {
    const TemplateCoreState& st = coreState;
    const double photo = 8.0 * st.imageRows * st.imageCols;
    bool shrinks = false;
    for (size_t s = 0; s < st.targetRows.size(); ++s)
        shrinks = shrinks || std::min(static_cast<double>(st.targetRows[s]) / st.imageRows,
                                      static_cast<double>(st.targetCols[s]) / st.imageCols) < 0.75;
    return std::max(0.0, static_cast<double>(st.bandBytes) - photo * (shrinks ? 3 : 1));
}

// bandBudget() of the running call, made once (it reads every scale, and
// is asked for at every scale); below 0 when no call has set it.
double callBudget = -1;

struct CallBudget {
    CallBudget() { callBudget = bandBudget(); }
    ~CallBudget() { callBudget = -1; }
};

double budgetOfCall() { return callBudget >= 0 ? callBudget : bandBudget(); }

bool bandedScale(int s) {
    const TemplateCoreState& st = coreState;
    if (st.localNormalisation) return false;
    const double bytes = 8.0 * st.targetRows[static_cast<size_t>(s)] * st.targetCols[static_cast<size_t>(s)] * bandTables();
    return bytes > budgetOfCall();
}

struct BandShape {
    int tileRows;  // per band
    int ld;        // the tables' column length
    int imageLd;   // the band image's
};

BandShape bandShape(int s, const TileGeometry& g) {
    const TemplateCoreState& st = coreState;
    const double perRow = 8.0 * st.targetCols[static_cast<size_t>(s)] * bandTables();
    const double rowsFit = budgetOfCall() / perRow - st.windowRows;
    BandShape b{};
    b.tileRows = std::max(1, static_cast<int>(rowsFit / g.coreRows));
    b.ld = b.tileRows * g.coreRows + st.windowRows;
    b.imageLd = (b.tileRows - 1) * g.coreRows + g.fftRows;
    return b;
}

// The tables a detection sizes for its scales (the run and its estimate
// alike): whether each scale of work is made in bands (never unless
// mayBand), the most values the tables of a scale held whole or of a band
// take, the most its image part takes, and the most placement rows.
struct TableSizes {
    std::vector<unsigned char> banded;
    size_t largest = 0, largestImage = 0, mostTops = 0;
};

TableSizes tableSizes(const std::vector<double>& work, const std::vector<int>& numTops, const TileGeometry& g,
                      bool mayBand) {
    const TemplateCoreState& st = coreState;
    TableSizes t;
    t.banded.assign(work.size(), 0);
    for (size_t s = 0; s < work.size(); ++s) {
        if (work[s] == 0) continue;
        t.banded[s] = mayBand && bandedScale(static_cast<int>(s));
        if (t.banded[s]) {
            const BandShape b = bandShape(static_cast<int>(s), g);
            const size_t cols = static_cast<size_t>(st.targetCols[s]);
            t.largest = std::max(t.largest, static_cast<size_t>(b.ld) * cols);
            t.largestImage = std::max(t.largestImage, static_cast<size_t>(b.imageLd) * cols);
        } else {
            t.largest = std::max(t.largest, static_cast<size_t>(work[s]));
        }
        t.mostTops = std::max(t.mostTops, static_cast<size_t>(numTops[s]));
    }
    return t;
}

struct ShiftJob {
    std::vector<double*> tables;
    int ld, from, count;
};

// Each column's rows [from, from + count) moved to its top.
void shiftUnit(int c, int, void* context) {
    const ShiftJob& j = *static_cast<ShiftJob*>(context);
    for (double* t : j.tables) {
        double* col = t + static_cast<size_t>(c) * j.ld;
        std::memmove(col, col + j.from, sizeof(double) * static_cast<size_t>(j.count));
    }
}

// One detection's terms, wanted from a band.
struct WantedTerms {
    int top, left;  // placement row and column
    size_t detection;
};

// A band's tiles and the scores of its placements in one job: units
// 0 .. numTiles - 1 are the tiles, the rest the runs of columns of
// placements, each of which first waits until the tiles under its windows'
// columns (and the column left of them, whose integral its levels read) are
// integrated. Every tile is taken before any run, so what a run waits for
// is under way on another worker (or done), also once an interrupt stops
// new units.
struct BandJob {
    TileJob* tiles;
    ScoreJob* scores;
    const IntegralTiles* integral;
    int numTiles, k0, k1, tilesAcross, coreCols;
};

void bandUnit(int u, int worker, void* context) {
    const BandJob& b = *static_cast<BandJob*>(context);
    if (u < b.numTiles) {
        tileUnit(u, worker, b.tiles);
        return;
    }
    const int run = u - b.numTiles;
    const ScaleTables& t = *b.scores->tables;
    const int left = t.lefts[static_cast<size_t>(t.columnStarts[static_cast<size_t>(run)])];
    const int first = std::max(0, left - 1) / b.coreCols;
    const int last = std::min(t.cols - 1, left + coreState.windowCols - 1) / b.coreCols;
    for (int tc = first; tc <= last; ++tc)
        for (int k = b.k0; k < b.k1; ++k)
            for (int spins = 1; !tileIntegrated(*b.integral, k * b.tilesAcross + tc); ++spins) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                if (spins % 64 == 0) std::this_thread::yield();
            }
    scoreUnit(run, worker, b.scores);
}

// Told after each band of a scale: the band (from 1), the scale's bands
// (twice as many with the level floor's pass) and the share of the
// scale's work done.
typedef std::function<void(int band, int bands, double done)> BandProgress;

// What a scale made in bands gives: with `score` its placements' scores
// (through `job`), else the terms of `wanted` (placement rows in order).
// floors: the scale's, made first when not yet known (known = true).
void bandedScale(int s, ScaleTables& t, const TileGeometry& g, std::vector<TileScratch>& scratch, ScoreJob* job,
                 const std::vector<WantedTerms>* wanted, std::vector<double>& floors, bool& known,
                 const BandProgress* progress = nullptr) {
    TemplateCoreState& st = coreState;
    const int rows = st.targetRows[static_cast<size_t>(s)], cols = st.targetCols[static_cast<size_t>(s)];
    const int W = st.windowRows, margin = g.reach + g.halo;
    const BandShape shape = bandShape(s, g);
    const int tilesDown = (rows + g.coreRows - 1) / g.coreRows, tilesAcross = (cols + g.coreCols - 1) / g.coreCols;
    const size_t G = st.groups.size();
    std::vector<int> tops, lefts;
    placementGrid(s, tops, lefts);
    t.cols = cols;
    resampleBandsBegin(st.images, st.imageRows, st.imageCols, rows, cols);
    const bool floorPass = st.levelFloor > 0 && !known;
    if (!known) floors.assign(G, 0.0);
    const int bandsDown = (tilesDown + shape.tileRows - 1) / shape.tileRows, bands = bandsDown * (floorPass ? 2 : 1);
    int bandsDone = 0;
    for (int pass = floorPass ? 0 : 1; pass < 2; ++pass) {
        // The level's corners, as integralLevel reads them.
        std::vector<double> corner(4 * G, 0.0);
        std::vector<int> h(G);
        for (size_t q = 0; q < G; ++q) {
            h[q] = st.groups[q].halfSize;
            if (rows - 2 * h[q] < 1 || cols - 2 * h[q] < 1) h[q] = 0;
        }
        std::vector<double> carry;
        std::vector<int> tiles;
        size_t nextTop = 0, wantedNext = 0;
        int base = 0;
        for (int k0 = 0; k0 < tilesDown; k0 += shape.tileRows) {
            const int k1 = std::min(tilesDown, k0 + shape.tileRows);
            const int R0 = k0 * g.coreRows, R1 = std::min(rows, k1 * g.coreRows);
            if (pass == 0) base = R0;  // the totals alone: no window is read from them
            const int I0 = std::max(0, R0 - margin), I1 = std::min(rows, (k1 - 1) * g.coreRows - margin + g.fftRows);
            resampleBandRows(I0, I1, t.image);
            // Column by column (the integrals go down and across as their
            // tiles are done), so that the band's placements, scored in the
            // same job, find the tiles of their columns done in that order.
            tiles.clear();
            for (int tc = 0; tc < tilesAcross; ++tc)
                for (int k = k0; k < k1; ++k) tiles.push_back(k * tilesAcross + tc);
            const std::vector<FilterPass> passes = groupPasses(pass == 0 ? totalsPass() : imagePass());
            TileJob tj{&g, &scratch, &t, &passes, &tiles, tilesAcross, pass == 0 ? 0 : 2, nullptr};
            tj.ld = shape.ld;
            tj.base = base;
            tj.imageLd = I1 - I0;
            tj.imageBase = I0;
            t.rows = rows;  // the image's rows bound the tiles; the tables' column length is tj.ld
            IntegralTiles integral;
            prepareIntegralBand(integral, t.totals, rows, cols, g.coreRows, g.coreCols, std::max(1, st.threads), k0, k1,
                                shape.ld, base, &carry);
            tj.integral = &integral;
            // The placements whose windows end in this band (all that are left in the last).
            size_t end = nextTop;
            while (pass == 1 && end < tops.size() && (k1 == tilesDown || tops[end] + W <= R1)) ++end;
            ScaleTables bt;
            bt.rows = shape.ld;
            bt.cols = cols;
            bt.searched = t.searched;
            bt.totals = t.totals;
            bt.floors = floors;
            for (size_t i = nextTop; i < end; ++i) bt.tops.push_back(tops[i] - base);
            bt.lefts = lefts;
            if (pass == 1 && job && end > nextTop) {
                // The band's tiles, then its placements in the same job: a
                // run of placements waits for the tiles of its columns, not
                // for the band's last tile.
                repeatedPlacements(bt);
                ScoreJob band = *job;
                band.tables = &bt;
                band.map = job->map ? job->map + nextTop : nullptr;
                band.mapLead = tops.size();
                band.indexLead = tops.size();
                band.indexBase = nextTop;
                band.blockMax = nullptr;
                band.keptLevels = nullptr;
                BandJob both{&tj, &band, &integral, static_cast<int>(tiles.size()), k0, k1, tilesAcross, g.coreCols};
                runUnitsOrStop(both.numTiles + static_cast<int>(bt.columnStarts.size()), bandUnit, &both);
            } else {
                runUnitsOrStop(static_cast<int>(tiles.size()), tileUnit, &tj);
            }
            integralCarry(integral, carry);
            for (size_t q = 0; q < G; ++q) {
                const int r0 = h[q], r1 = rows - 1 - h[q], c0 = h[q], c1 = cols - 1 - h[q];
                auto at = [&](int r, int c) { return t.totals[q][static_cast<size_t>(c) * shape.ld + (r - base)]; };
                auto mine = [&](int r) { return r >= R0 && r < R1; };
                if (mine(r1)) corner[4 * q] = at(r1, c1);
                if (r0 > 0 && mine(r0 - 1)) corner[4 * q + 1] = at(r0 - 1, c1);
                if (c0 > 0 && mine(r1)) corner[4 * q + 2] = at(r1, c0 - 1);
                if (c0 > 0 && r0 > 0 && mine(r0 - 1)) corner[4 * q + 3] = at(r0 - 1, c0 - 1);
            }
            if (pass == 1) {
                if (wanted) {
                    std::vector<double> levels(G, 1.0);
                    std::vector<int> one(1);
                    for (; wantedNext < wanted->size() && static_cast<size_t>((*wanted)[wantedNext].top) < end; ++wantedNext) {
                        const WantedTerms& w = (*wanted)[wantedNext];
                        one[0] = tops[static_cast<size_t>(w.top)] - base;
                        const int left = lefts[static_cast<size_t>(w.left)];
                        for (size_t q = 0; q < G; ++q)
                            windowLevelColumn(t.totals[q], shape.ld, static_cast<int>(q), left, one, floors[q], &levels[q]);
                        placementScore(t.searched, shape.ld, one[0], left, levels.data(),
                                       &st.terms[w.detection * static_cast<size_t>(st.numElements)]);
                    }
                    if (wantedNext == wanted->size()) break;
                }
                nextTop = end;
                // The last W rows of the band go to the top of the tables for the next (after its line).
                if (k1 < tilesDown) {
                    const int next = std::max(0, R1 - W);
                    ShiftJob shift{{}, shape.ld, next - base, R1 - next};
                    for (double* p : t.searched)
                        if (p) shift.tables.push_back(p);
                    for (double* p : t.totals) shift.tables.push_back(p);
                    if (shift.from > 0) runUnitsOrStop(cols, shiftUnit, &shift);
                    base = next;
                }
            }
            ++bandsDone;
            // (The floor's pass, its totals alone, took about a quarter of the
            // scale's time: 2 of 8 s at scale 1 of a 5120 x 3840 photo.)
            const double passShare = floorPass ? (pass == 0 ? 0.25 : 0.75) : 1.0, before = pass == 1 && floorPass ? 0.25 : 0.0;
            const int inPass = bandsDone - (pass == 1 && floorPass ? bandsDown : 0);
            if (progress) (*progress)(bandsDone, bands, before + passShare * inPass / bandsDown);
        }
        if (pass == 0 || !known) {
            for (size_t q = 0; q < G && st.levelFloor > 0; ++q) {
                const double count = static_cast<double>(rows - 2 * h[q]) * (cols - 2 * h[q]);
                const double level = (((corner[4 * q] - corner[4 * q + 1]) - corner[4 * q + 2]) + corner[4 * q + 3]) / count;
                floors[q] = st.levelFloor * (level > 0 ? level : 1);
            }
            known = true;
        }
    }
    resampleBandsEnd();
}

struct BlockMaxJob {
    const double* map;
    double* blockMax;
    size_t nt;
};

void blockMaxUnit(int c, int, void* context) {
    const BlockMaxJob& j = *static_cast<BlockMaxJob*>(context);
    const size_t perColumn = (j.nt + listBlockRows - 1) / listBlockRows;
    const double* scores = j.map + static_cast<size_t>(c) * j.nt;
    for (size_t b = 0; b < perColumn; ++b) {
        double m = -std::numeric_limits<double>::infinity();
        for (size_t i = b * listBlockRows; i < std::min(j.nt, (b + 1) * listBlockRows); ++i) m = scores[i] > m ? scores[i] : m;
        j.blockMax[static_cast<size_t>(c) * perColumn + b] = m;
    }
}

}  // namespace

void detectScales() {
    TemplateCoreState& st = coreState;
    const CallBudget budget;
    const int S = static_cast<int>(st.scales.size());
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&]() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

    st.maps.assign(static_cast<size_t>(S), nullptr);
    st.numTops.assign(static_cast<size_t>(S), 0);
    st.numLefts.assign(static_cast<size_t>(S), 0);
    std::vector<double> boxHeights(static_cast<size_t>(S)), boxWidths(static_cast<size_t>(S));
    double totalWork = 0;
    std::vector<double> work(static_cast<size_t>(S), 0);
    for (int s = 0; s < S; ++s) {
        std::vector<int> tops, lefts;
        placementGrid(s, tops, lefts);
        st.numTops[static_cast<size_t>(s)] = static_cast<int>(tops.size());
        st.numLefts[static_cast<size_t>(s)] = static_cast<int>(lefts.size());
        boxHeights[static_cast<size_t>(s)] = st.windowRows / (static_cast<double>(st.targetRows[static_cast<size_t>(s)]) / st.imageRows);
        boxWidths[static_cast<size_t>(s)] = st.windowCols / (static_cast<double>(st.targetCols[static_cast<size_t>(s)]) / st.imageCols);
        if (!tops.empty()) work[static_cast<size_t>(s)] = static_cast<double>(st.targetRows[static_cast<size_t>(s)]) * st.targetCols[static_cast<size_t>(s)];
        totalWork += work[static_cast<size_t>(s)];
    }
    const bool any = totalWork > 0 && st.numElements > 0;
    // The maps are held when wanted, or when the list may need every
    // placement (a cap beyond what the list's pool is for); else the scores
    // go straight into the list's pool.
    const bool holdMaps = st.wantMaps || !(st.maxDetections <= 4096) || !any;
    // The maps first: they are the call's output, and held to the end.
    // Every placement is scored when any is (else the maps stay zero).
    for (int s = 0; s < S && holdMaps; ++s) {
        const size_t n = static_cast<size_t>(st.numTops[static_cast<size_t>(s)]) * st.numLefts[static_cast<size_t>(s)];
        if (n == 0) continue;
        double* given = static_cast<size_t>(s) < st.mapStorage.size() ? st.mapStorage[static_cast<size_t>(s)] : nullptr;
        st.maps[static_cast<size_t>(s)] = given ? given : any ? coreTableDoubles(n) : coreDoubles(n);
        if (given && !any) std::memset(given, 0, sizeof(double) * n);
    }

    TileGeometry g{};
    std::vector<TileScratch> scratch;
    if (any) {
        g = tileGeometry(0, 0, true);
        prepareFiltering(g);
        allocateTileScratch(g, st.threads, scratch);
    }
    // One set of tables for the largest scale held whole or the largest
    // band, and per worker the sums of a column of placements.
    const TableSizes sizes = tableSizes(work, st.numTops, g, any);
    const std::vector<unsigned char>& banded = sizes.banded;
    size_t largest = sizes.largest, largestImage = sizes.largestImage, keptBytes = 0;
    const size_t mostTops = sizes.mostTops;
    for (int s = 0; s < S; ++s)
        if (work[static_cast<size_t>(s)] != 0 && !banded[static_cast<size_t>(s)])
            keptBytes += 8 * st.groups.size() * static_cast<size_t>(st.numTops[static_cast<size_t>(s)]) *
                         st.numLefts[static_cast<size_t>(s)];
    largestImage = std::max(largestImage, largest);
    ScaleTables t;
    std::vector<double*> levels(static_cast<size_t>(st.threads)), exponents(static_cast<size_t>(st.threads)),
        columns(static_cast<size_t>(st.threads), nullptr);
    // With the terms wanted ('image'), the levels of every placement of the
    // scales held whole are kept for them while they take no more than a
    // band; else those scales are made again for the terms.
    const bool keepLevels = st.wantTerms && !st.localNormalisation && keptBytes <= st.bandBytes;
    std::vector<double*> keptLevels(static_cast<size_t>(S), nullptr);
    auto allocateTables = [&]() {
        t.image = coreTableDoubles(largestImage);
        t.pixels = largest;
        allocateImageTables(largest, true, t.searched, t.totals, t.scratch);
    };
    if (any) {
        allocateTables();
        for (int w = 0; w < st.threads; ++w) {
            levels[static_cast<size_t>(w)] = coreTableDoubles(st.groups.size() * mostTops);
            exponents[static_cast<size_t>(w)] = coreTableDoubles((1 + st.groups.size()) * mostTops);
            if (!holdMaps) columns[static_cast<size_t>(w)] = coreTableDoubles(mostTops);
        }
    }
    // The maps' block maxima, made with the scores, lead the list to the
    // blocks that can hold its next candidates.
    std::vector<double*> blockMax(static_cast<size_t>(S), nullptr);
    if (any && holdMaps)
        for (int s = 0; s < S; ++s)
            if (work[static_cast<size_t>(s)] > 0)
                blockMax[static_cast<size_t>(s)] =
                    coreTableDoubles(static_cast<size_t>(st.numLefts[static_cast<size_t>(s)]) *
                                     ((static_cast<size_t>(st.numTops[static_cast<size_t>(s)]) + listBlockRows - 1) / listBlockRows));
    ListPool pool;
    if (any && !holdMaps) preparePool(pool, st.listPool);
    std::vector<std::vector<double>> floors(static_cast<size_t>(S));
    std::vector<unsigned char> floorsKnown(static_cast<size_t>(S), 0);
    double lastLine = 0;
    auto progress = [&](int s, double doneWork) {
        const double seconds = elapsed();
        if (seconds > st.progressAfter) {
            char line[160];
            std::snprintf(line, sizeof line, "Detecting: scale %d of %d done, %.1f s elapsed, about %.1f s left", s + 1, S,
                          seconds, seconds * (totalWork - doneWork) / doneWork);
            coreProgressLine(line);
            lastLine = seconds;
        }
    };
    // Within a scale made in bands (the large scales of a large photo take
    // seconds each): a line a band, at most one a second, once the call has
    // run 2 s (the scale's own line follows its last band).
    auto bandLine = [&](int s, double doneBefore, int band, int bands, double done) {
        const double seconds = elapsed();
        if (seconds <= st.progressAfter || seconds - lastLine < st.progressGap || band == bands) return;
        const double doneWork = doneBefore + done * work[static_cast<size_t>(s)];
        char line[160];
        std::snprintf(line, sizeof line, "Detecting: scale %d of %d, band %d of %d, %.1f s elapsed, about %.1f s left", s + 1,
                      S, band, bands, seconds, seconds * (totalWork - doneWork) / doneWork);
        coreProgressLine(line);
        lastLine = seconds;
    };

    // The scales in the order they are made: alone, or a run of small ones
    // together (each run in the largest scale's tables).
    std::vector<std::vector<int>> runs;
    for (int s = 0; s < S && any; ++s) {
        if (work[static_cast<size_t>(s)] == 0) continue;
        const bool joins = !banded[static_cast<size_t>(s)] && joinsOthers(s, g);
        if (joins && !runs.empty() && runs.back().size() > 0 && joinsOthers(runs.back().back(), g) &&
            !banded[static_cast<size_t>(runs.back().back())]) {
            std::vector<int> longer = runs.back();
            longer.push_back(s);
            ScaleTables room;
            room.pixels = largest;
            std::vector<ScaleTables> parts;
            if (scaleParts(longer, room, largestImage, parts)) {
                runs.back() = longer;
                continue;
            }
        }
        runs.push_back({s});
    }

    // Every scale scored: into the maps, or offered to the pool.
    auto scoreScales = [&](bool first) {
        double doneWork = 0;
        for (const std::vector<int>& run : runs) {
            if (run.size() > 1) {
                std::vector<ScaleTables> parts;
                scaleParts(run, t, largestImage, parts);
                for (size_t i = 0; i < run.size(); ++i) {
                    placementGrid(run[i], parts[i].tops, parts[i].lefts);
                    repeatedPlacements(parts[i]);
                }
                buildScaleGroup(run, parts, g, scratch);
                GroupJob<ScoreJob> together;
                for (size_t i = 0; i < run.size(); ++i) {
                    const size_t su = static_cast<size_t>(run[i]);
                    floors[su] = parts[i].floors;
                    floorsKnown[su] = 1;
                    if (keepLevels && first)
                        keptLevels[su] = coreTableDoubles(st.groups.size() * parts[i].tops.size() * parts[i].lefts.size());
                    ScoreJob job{&parts[i], holdMaps ? st.maps[su] : nullptr, &levels, &exponents,
                                 first ? keptLevels[su] : nullptr, blockMax[su]};
                    job.pool = holdMaps ? nullptr : &pool;
                    job.scale = run[i];
                    job.indexLead = static_cast<size_t>(st.numTops[su]);
                    job.columns = &columns;
                    together.jobs.push_back(job);
                    doneWork += work[su];
                }
                together.units =
                    largestFirst(parts, [&](size_t i) { return static_cast<int>(parts[i].columnStarts.size()); });
                runUnitsOrStop(static_cast<int>(together.units.size()), groupUnit<ScoreJob, scoreUnit>, &together);
                progress(run.back(), doneWork);
                continue;
            }
            const int s = run[0];
            const size_t su = static_cast<size_t>(s);
            ScoreJob job{&t, holdMaps ? st.maps[su] : nullptr, &levels, &exponents, nullptr, nullptr};
            job.pool = holdMaps ? nullptr : &pool;
            job.scale = s;
            job.indexLead = static_cast<size_t>(st.numTops[su]);
            job.columns = &columns;
            if (banded[su]) {
                bool known = floorsKnown[su] != 0;
                const double before = doneWork;
                const BandProgress line = [&](int band, int bands, double done) { bandLine(s, before, band, bands, done); };
                bandedScale(s, t, g, scratch, &job, nullptr, floors[su], known, &line);
                floorsKnown[su] = known;
                if (holdMaps) {
                    BlockMaxJob bm{st.maps[su], blockMax[su], static_cast<size_t>(st.numTops[su])};
                    runUnitsOrStop(st.numLefts[su], blockMaxUnit, &bm);
                }
            } else {
                placementGrid(s, t.tops, t.lefts);
                repeatedPlacements(t);
                buildScale(s, t, g, scratch, nullptr);
                floors[su] = t.floors;
                floorsKnown[su] = 1;
                if (keepLevels && first)
                    keptLevels[su] = coreTableDoubles(st.groups.size() * t.tops.size() * t.lefts.size());
                job.keptLevels = first ? keptLevels[su] : nullptr;
                job.blockMax = blockMax[su];
                runUnitsOrStop(static_cast<int>(t.columnStarts.size()), scoreUnit, &job);
            }
            doneWork += work[su];
            progress(s, doneWork);
        }
    };
    scoreScales(true);

    if (holdMaps) {
        // The tables make room for the list's candidates, and come back for the terms.
        freeScale(t);
        listDetections(boxHeights, boxWidths, any ? &blockMax : nullptr);
        for (double* b : blockMax) coreFreeBlock(b);
    } else {
        std::shared_ptr<ListCells> cells;
        while (!listFromPool(pool, boxHeights, boxWidths, cells)) scoreScales(false);
        // The tables stay for the terms, or until the call gives back its
        // blocks after its workers have stopped: freeing them here, with
        // the workers still spinning on every core, cost 3.3 ms of a 70 ms
        // detection on the calling thread alone.
    }
    for (double* c : columns) coreFreeBlock(c);
    const size_t N = static_cast<size_t>(st.numElements), D = st.detections.size();
    st.terms.assign(N * D, 0.0);
    if (!any || D == 0 || !st.wantTerms) return;
    if (!t.image) allocateTables();
    // The terms of the listed detections, scale by scale.
    for (int s = 0; s < S; ++s) {
        const size_t su = static_cast<size_t>(s);
        std::vector<std::pair<int, int>> here;
        std::vector<WantedTerms> wanted;
        for (size_t d = 0; d < D; ++d) {
            const CoreDetection& det = st.detections[d];
            if (det.scale != s) continue;
            here.push_back({det.top - 1, det.left - 1});
            wanted.push_back({det.top - 1, det.left - 1, d});
        }
        if (here.empty()) continue;
        if (banded[su]) {
            std::sort(wanted.begin(), wanted.end(), [](const WantedTerms& a, const WantedTerms& b) { return a.top < b.top; });
            bool known = true;
            bandedScale(s, t, g, scratch, nullptr, &wanted, floors[su], known);
            continue;
        }
        placementGrid(s, t.tops, t.lefts);
        const bool kept = keepLevels && keptLevels[su];
        // Without kept levels the scale is made again whole, levels and all.
        buildScale(s, t, g, scratch, kept || st.localNormalisation ? &here : nullptr);
        std::vector<double> placementLevels(st.groups.size(), 1.0);
        for (size_t i = 0; i < here.size(); ++i) {
            const int top = t.tops[static_cast<size_t>(here[i].first)], left = t.lefts[static_cast<size_t>(here[i].second)];
            if (kept) {
                const size_t nt = t.tops.size();
                const double* k = keptLevels[su] + static_cast<size_t>(here[i].second) * st.groups.size() * nt;
                for (size_t q = 0; q < st.groups.size(); ++q) placementLevels[q] = k[q * nt + static_cast<size_t>(here[i].first)];
            } else if (!st.localNormalisation) {
                const std::vector<int> one{top};
                for (size_t q = 0; q < st.groups.size(); ++q)
                    windowLevelColumn(t.totals[q], t.rows, static_cast<int>(q), left, one, t.floors[q], &placementLevels[q]);
            }
            placementScore(t.searched, t.rows, top, left, placementLevels.data(), &st.terms[wanted[i].detection * N]);
        }
        if (coreInterruptRequested()) throw CoreStopped{};
    }
    // The tables stay to the end of the call, which keeps them for the next
    // one at the same sizes.
}

// What detectScales takes, block by block, without taking it: the sizes
// come from the same grid, bands and geometry as the detection's own.
size_t detectionTableBytes() {
    const TemplateCoreState& st = coreState;
    const CallBudget budget;
    const int S = static_cast<int>(st.scales.size());
    const double photo = static_cast<double>(st.imageRows) * st.imageCols;
    const double threads = std::max(1, st.threads);
    const size_t G = st.groups.size();
    // The photo handed to the core.
    double bytes = 8 * photo;
    std::vector<double> work(static_cast<size_t>(S), 0);
    std::vector<int> numTops(static_cast<size_t>(S), 0), numLefts(static_cast<size_t>(S), 0);
    double totalWork = 0, placements = 0;
    for (int s = 0; s < S; ++s) {
        std::vector<int> tops, lefts;
        placementGrid(s, tops, lefts);
        numTops[static_cast<size_t>(s)] = static_cast<int>(tops.size());
        numLefts[static_cast<size_t>(s)] = static_cast<int>(lefts.size());
        if (!tops.empty())
            work[static_cast<size_t>(s)] = static_cast<double>(st.targetRows[static_cast<size_t>(s)]) * st.targetCols[static_cast<size_t>(s)];
        totalWork += work[static_cast<size_t>(s)];
        placements += static_cast<double>(tops.size()) * lefts.size();
    }
    const bool any = totalWork > 0 && st.numElements > 0;
    const bool holdMaps = st.wantMaps || !(st.maxDetections <= 4096) || !any;
    if (holdMaps) {
        bytes += 8 * placements;
        if (any)
            for (int s = 0; s < S; ++s)
                bytes += 8.0 * numLefts[static_cast<size_t>(s)] *
                         std::ceil(static_cast<double>(numTops[static_cast<size_t>(s)]) / listBlockRows);
    }
    if (!any) return static_cast<size_t>(bytes);
    const TileGeometry g = tileGeometry(0, 0, true);
    // The kernels' spectra (complex at most) and the planning buffers.
    const double grid = static_cast<double>(g.fftRows) * g.fftCols;
    const double lead = static_cast<double>(g.useFft ? g.fftLead : g.fftRows) * g.fftCols;
    if (g.useFft) bytes += 16 * grid * st.numFilters + 2 * 16 * lead;
    // Each worker's tile scratch.
    const double energy = static_cast<double>(g.energyRows) * g.energyCols;
    bytes += 8 * threads * ((g.useFft ? 4 * lead : lead) + (st.numFilters + 1) * energy + g.coreRows);
    // The tables of the largest scale held whole or the largest band, and
    // each worker's sums of a column of placements.
    const TableSizes sizes = tableSizes(work, numTops, g, true);
    const std::vector<unsigned char>& banded = sizes.banded;
    size_t largest = sizes.largest, largestImage = sizes.largestImage;
    const size_t mostTops = sizes.mostTops;
    largestImage = std::max(largestImage, largest);
    const size_t tables = bandTables() - 1 + (st.localNormalisation ? 1 : 0);
    const double held = 8.0 * (static_cast<double>(largestImage) + static_cast<double>(tables) * largest);
    bytes += 8 * threads * static_cast<double>(mostTops) * (2 * G + 1 + (holdMaps ? 0 : 1));
    // A worker's pool holds up to twice its keep; its pages are touched only
    // as far as the placements it is offered, about an even share of them.
    const double keep = static_cast<double>(std::max<size_t>(1, st.listPool));
    if (!holdMaps) bytes += 16 * threads * std::min(2 * keep, keep + placements / threads);
    // While a scale is resampled: the smoothed photo when it shrinks and
    // its tables cannot hold it (a scale in bands, or one made beside
    // others in its part of the tables), and the workers' scratch.
    double resampling = 0;
    for (int s = 0; s < S; ++s) {
        if (work[static_cast<size_t>(s)] == 0) continue;
        const double rows = st.targetRows[static_cast<size_t>(s)], cols = st.targetCols[static_cast<size_t>(s)];
        const double factor = std::min(rows / st.imageRows, cols / st.imageCols);
        const double span = std::ceil(4 * st.imageCols / cols) + 2;
        double r = 8 * threads * span * rows;
        if (factor < 0.75) {
            const double w = std::ceil(3 * 0.4 / factor);
            const bool alone = !joinsOthers(s, g) || banded[static_cast<size_t>(s)];
            const double spare = banded[static_cast<size_t>(s)] ? 0 : alone ? static_cast<double>(largest) : rows * cols;
            r = std::max(r, 8 * threads * (2 * w + 1) * st.imageRows) + (spare < photo ? 8 * photo : 0);
        }
        resampling = std::max(resampling, r);
    }
    // With the maps, the tables make room for the list; a list of more than
    // the pool is for may order every placement.
    const double list = holdMaps && !(st.maxDetections <= 4096) ? 16 * placements : 0;
    return static_cast<size_t>(bytes + std::max(held + resampling, list));
}
