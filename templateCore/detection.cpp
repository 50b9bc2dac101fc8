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
#include <limits>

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

// Tables for scales of up to `pixels` pixels, used by every scale in turn.
void allocateScale(ScaleTables& t, size_t pixels) {
    // Every table is written before it is read: unset blocks, whose pages
    // the workers touch first.
    t.image = coreTableDoubles(pixels);
    t.pixels = pixels;
    allocateImageTables(pixels, true, t.searched, t.totals, t.scratch);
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
        filterTile(g, pass, t.image, t.rows, t.cols, row0, col0, s, sameTile);
        sameTile = true;
        if (j.stage == 0 || j.stage == 2) tileTotals(g, s, t.rows, t.cols, row0, col0, t.totals, pass.group);
        if (j.stage == 1) localScores(g, s, t.rows, t.cols, row0, col0, t.totals, pass.group);
        if (j.stage != 0) searchTile(g, s, t.rows, t.cols, row0, col0, t.searched, pass.group);
    }
    if (j.integral) tileTotalsDone(*j.integral, tile, worker);
}

struct ScoreJob {
    ScaleTables* tables;
    double* map;
    std::vector<double*>* levels;   // per worker, groups x numTops
    std::vector<double*>* exponents;  // per worker, placementColumn's scratch
    double* keptLevels;             // when not null: every placement's levels, groups x numTops per column
    double* blockMax;               // the greatest score of each block of the map (listBlockRows tops of a column)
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
    double* scores = job.map + j * nt;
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
    double* most = job.blockMax + j * perColumn;
    for (size_t b = 0; b < perColumn; ++b) {
        double m = -std::numeric_limits<double>::infinity();
        for (size_t i = b * listBlockRows; i < std::min(nt, (b + 1) * listBlockRows); ++i) m = scores[i] > m ? scores[i] : m;
        most[b] = m;
    }
    // The run's other columns are the same placements.
    for (size_t c = j + 1; c < end; ++c) {
        std::memcpy(job.map + c * nt, scores, sizeof(double) * nt);
        std::memcpy(job.blockMax + c * perColumn, most, sizeof(double) * perColumn);
        if (kept) std::memcpy(kept + (c - j) * G * nt, kept, sizeof(double) * G * nt);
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

void freeScale(ScaleTables& t) {
    coreFreeBlock(t.image);
    for (double* p : t.searched) coreFreeBlock(p);
    for (double* p : t.totals) coreFreeBlock(p);
    coreFreeBlock(t.scratch);
    t.image = t.scratch = nullptr;
    t.searched.clear();
    t.totals.clear();
}

}  // namespace

void detectScales() {
    TemplateCoreState& st = coreState;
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
    // The maps first: they are the call's output, and held to the end.
    // Every placement is scored when any is (else the maps stay zero).
    for (int s = 0; s < S; ++s) {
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
    // One set of tables for the largest scale, and per worker the sums of
    // a column of placements.
    size_t largest = 0, mostTops = 0;
    for (int s = 0; s < S; ++s) {
        if (work[static_cast<size_t>(s)] == 0) continue;
        largest = std::max(largest, static_cast<size_t>(work[static_cast<size_t>(s)]));
        mostTops = std::max(mostTops, static_cast<size_t>(st.numTops[static_cast<size_t>(s)]));
    }
    ScaleTables t;
    std::vector<double*> levels(static_cast<size_t>(st.threads)), exponents(static_cast<size_t>(st.threads));
    // With the terms wanted ('image'), every placement's levels are kept for them.
    const bool keepLevels = st.wantTerms && !st.localNormalisation;
    std::vector<double*> keptLevels(static_cast<size_t>(S), nullptr);
    if (any) {
        allocateScale(t, largest);
        for (int w = 0; w < st.threads; ++w) {
            levels[static_cast<size_t>(w)] = coreTableDoubles(st.groups.size() * mostTops);
            exponents[static_cast<size_t>(w)] = coreTableDoubles((1 + st.groups.size()) * mostTops);
        }
    }
    // The maps' block maxima, made with the scores, lead the list to the
    // blocks that can hold its next candidates.
    std::vector<double*> blockMax(static_cast<size_t>(S), nullptr);
    if (any)
        for (int s = 0; s < S; ++s)
            if (work[static_cast<size_t>(s)] > 0)
                blockMax[static_cast<size_t>(s)] =
                    coreTableDoubles(static_cast<size_t>(st.numLefts[static_cast<size_t>(s)]) *
                                     ((static_cast<size_t>(st.numTops[static_cast<size_t>(s)]) + listBlockRows - 1) / listBlockRows));
    double doneWork = 0;
    for (int s = 0; s < S && any; ++s) {
        if (work[static_cast<size_t>(s)] == 0) continue;
        placementGrid(s, t.tops, t.lefts);
        repeatedPlacements(t);
        buildScale(s, t, g, scratch, nullptr);
        if (keepLevels)
            keptLevels[static_cast<size_t>(s)] = coreTableDoubles(st.groups.size() * t.tops.size() * t.lefts.size());
        ScoreJob job{&t, st.maps[static_cast<size_t>(s)], &levels, &exponents, keptLevels[static_cast<size_t>(s)],
                     blockMax[static_cast<size_t>(s)]};
        runUnitsOrStop(static_cast<int>(t.columnStarts.size()), scoreUnit, &job);
        doneWork += work[static_cast<size_t>(s)];
        const double seconds = elapsed();
        if (seconds > 2) {
            char line[160];
            std::snprintf(line, sizeof line, "Detecting: scale %d of %d done, %.1f s elapsed, about %.1f s left", s + 1, S,
                          seconds, seconds * (totalWork - doneWork) / doneWork);
            coreProgressLine(line);
        }
    }

    // The tables make room for the list's candidates, and come back for the terms.
    freeScale(t);
    listDetections(boxHeights, boxWidths, any ? &blockMax : nullptr);
    for (double* b : blockMax) coreFreeBlock(b);
    const size_t N = static_cast<size_t>(st.numElements), D = st.detections.size();
    st.terms.assign(N * D, 0.0);
    if (!any || D == 0 || !st.wantTerms) return;
    allocateScale(t, largest);
    // The terms of the listed detections, scale by scale.
    for (int s = 0; s < S; ++s) {
        std::vector<std::pair<int, int>> here;
        std::vector<size_t> which;
        for (size_t d = 0; d < D; ++d) {
            const CoreDetection& det = st.detections[d];
            if (det.scale != s) continue;
            here.push_back({det.top - 1, det.left - 1});
            which.push_back(d);
        }
        if (here.empty()) continue;
        placementGrid(s, t.tops, t.lefts);
        buildScale(s, t, g, scratch, &here);
        std::vector<double> placementLevels(st.groups.size(), 1.0);
        for (size_t i = 0; i < here.size(); ++i) {
            const int top = t.tops[static_cast<size_t>(here[i].first)], left = t.lefts[static_cast<size_t>(here[i].second)];
            if (keepLevels) {
                const size_t nt = t.tops.size();
                const double* kept = keptLevels[static_cast<size_t>(s)] + static_cast<size_t>(here[i].second) * st.groups.size() * nt;
                for (size_t q = 0; q < st.groups.size(); ++q) placementLevels[q] = kept[q * nt + static_cast<size_t>(here[i].first)];
            }
            placementScore(t.searched, t.rows, top, left, placementLevels.data(), &st.terms[which[i] * N]);
        }
        if (coreInterruptRequested()) throw CoreStopped{};
    }
    freeScale(t);
}
