// Scoring a batch of prepared crops: each crop is one placement at (1, 1)
// whose window is the whole crop, filtered as one tile by one worker.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "coreHost.h"
#include "coreSteps.h"

namespace {

// One worker's tables, reused from crop to crop: cropUnit picks them by worker number, so crops
// running at the same time never share them.
struct CropTables {
    std::vector<double*> searched;
    std::vector<double*> totals;
    std::vector<double> levels;  // per group
    double* scratch = nullptr;
};

struct CropJob {
    TileGeometry geometry;
    std::vector<TileScratch>* scratch;
    std::vector<CropTables>* tables;
    // Local normalisation filters each crop twice, with totals and then scores; otherwise the
    // image pass alone is used.
    FilterPass totals, scores, image;
    int first = 0;  // the crop of unit 0
};

// Scores crop first + unit from filtering to the summed terms. The worker's scratch and tables are
// overwritten by each crop, so nothing may be kept in them between units.
void cropUnit(int unit, int worker, void* context) {
    CropJob& j = *static_cast<CropJob*>(context);
    const int k = j.first + unit;
    const TemplateCoreState& st = coreState;
    const TileGeometry& g = j.geometry;
    TileScratch& s = (*j.scratch)[static_cast<size_t>(worker)];
    CropTables& t = (*j.tables)[static_cast<size_t>(worker)];
    const int rows = st.imageRows, cols = st.imageCols;
    const double* image = st.images + static_cast<size_t>(k) * rows * cols;
    std::vector<double>& levels = t.levels;
    if (st.localNormalisation) {
        filterTile(g, j.totals, image, rows, cols, 0, 0, s);
        tileTotals(g, s, rows, cols, 0, 0, t.totals);
        // The divisors are made in place from the totals, so this must come before localScores,
        // which is handed the same tables.
        localDivisors(t.totals, rows, cols, false, t.scratch);
        filterTile(g, j.scores, image, rows, cols, 0, 0, s);
        localScores(g, s, rows, cols, 0, 0, t.totals);
    } else {
        filterTile(g, j.image, image, rows, cols, 0, 0, s);
        tileTotals(g, s, rows, cols, 0, 0, t.totals);
        // The crop is the only placement, so there is one level per group and placementScore can
        // index them by group alone.
        for (size_t q = 0; q < st.groups.size(); ++q) levels[q] = imageLevel(t.totals[q], rows, cols, static_cast<int>(q));
    }
    searchTile(g, s, rows, cols, 0, 0, t.searched);
    const size_t N = static_cast<size_t>(st.numElements);
    // Each unit writes only its own score and its own N terms, from k * N on, so the workers need
    // no lock.
    coreState.scores[static_cast<size_t>(k)] =
        placementScore(t.searched, rows, 0, 0, levels.data(), N ? &coreState.terms[static_cast<size_t>(k) * N] : nullptr);
}

}  // namespace

void scoreCrops() {
    TemplateCoreState& st = coreState;
    const int K = st.imageCount;
    st.scores.assign(static_cast<size_t>(K), 0.0);
    st.terms.assign(static_cast<size_t>(K) * st.numElements, 0.0);
    // The outputs are sized before this return, so an empty batch leaves no scores and a template
    // without elements leaves K zeros.
    if (K == 0 || st.numElements == 0) return;
    CropJob job;
    job.geometry = tileGeometry(st.imageRows, st.imageCols, false);
    job.totals = totalsPass();
    job.scores = scoresPass();
    job.image = imagePass();
    const int workers = st.threads < K ? st.threads : K;
    // The call runs on `workers` threads from its first job on (the
    // scratch's zeroing), so no helper beyond them is started.
    struct Workers {
        int saved;
        // Being a destructor, this gives the caller's thread count back on the CoreStopped throw
        // too.
        ~Workers() { coreState.threads = saved; }
    } restore{st.threads};
    st.threads = workers;
    std::vector<TileScratch> scratch;
    std::vector<CropTables> tables(static_cast<size_t>(workers));
    prepareFiltering(job.geometry);
    allocateTileScratch(job.geometry, workers, scratch);
    const size_t pixels = static_cast<size_t>(st.imageRows) * st.imageCols;
    for (CropTables& t : tables) {
        allocateImageTables(pixels, false, t.searched, t.totals, t.scratch);
        // With local normalisation nothing rewrites these ones, and placementScore does not read
        // them.
        t.levels.assign(st.groups.size(), 1.0);
    }
    job.scratch = &scratch;
    job.tables = &tables;
    // In batches, so that a long call can tell how far it is.
    const auto start = std::chrono::steady_clock::now();
    // 10000 crops run as batches of 4096, 4096 and 1808.
    const int batch = 4096;
    bool done = true;
    for (int first = 0; first < K && done; first += batch) {
        job.first = first;
        done = runCoreUnits(std::min(batch, K - first), cropUnit, &job);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int finished = std::min(K, first + batch);
        if (done && seconds > 2 && finished < K) {
            // The time left assumes an even pace: 4096 of 10000 done in 4 s gives 4 * 5904 / 4096,
            // about 5.8 s.
            char line[160];
            std::snprintf(line, sizeof line, "Scoring: %d of %d images done, %.1f s elapsed, about %.1f s left", finished, K,
                          seconds, seconds * (K - finished) / finished);
            coreProgressLine(line);
        }
    }
    if (!done) throw CoreStopped{};
}
