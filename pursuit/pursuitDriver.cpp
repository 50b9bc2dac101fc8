// The pursuit driver: pass after pass, take the active candidate with the
// largest total over all images, prune the candidates that fell below the
// stop threshold, commit the best one while its average beats the threshold,
// and print one progress line per pass.
//
// Each pass sees the same totals, the same best and the same pruning as a
// scan that searched every active candidate again: the totals are kept from
// the first full scan (firstScan.cpp) and only the candidates a commit can
// have changed are searched again (rescoring.cpp); the best comes from an
// index that keeps the first maximum in scan order (bestCandidateIndex.cpp).
// Explaining away clears the scores at once and queues the subtractions from
// the responses (deferredProjection.cpp), which all run before the call
// returns.
//
// Every work table is allocated before anything is written, then the worker
// threads start; they are joined before the driver returns. An interrupt
// (asked between passes, and now and then inside the first scan and the
// rescoring) or a commit log the host cannot grow ends the run with every
// committed pass complete, as maxSelections would have ended it after the
// last of them.
#include <algorithm>
#include <chrono>

#include "pursuitOps.h"
#include "../workers/workerPool.h"

RunTimes lastRunTimes;

namespace {

// Adds the seconds since `since` to *total and restarts the clock.
void charge(double* total, std::chrono::steady_clock::time_point* since) {
    const auto now = std::chrono::steady_clock::now();
    *total += std::chrono::duration<double>(now - *since).count();
    *since = now;
}

// Joins the workers (started by the first job that needs them) however the
// driver is left.
struct WorkerGuard {
    WorkerGuard() = default;
    ~WorkerGuard() { stopWorkers(); }
    WorkerGuard(const WorkerGuard&) = delete;
    WorkerGuard& operator=(const WorkerGuard&) = delete;
};

struct CommitJob {
    int scaleSlot;  // the committed filter's scale slot
};

// Image k's part of a commit: its sketches and reconstruction at its match,
// its scores cleared, its projection queued. Each image writes only its own
// maps, sketches, queue and log entries, so the images can run at once.
void commitImage(int k, int, void* context) {
    PursuitState& s = pursuitState;
    const CommitJob& job = *static_cast<CommitJob*>(context);
    const WorkerScratch& w = s.scratch;
    const int m = w.matchFilter[k], x = w.matchRow[k], y = w.matchCol[k];
    // The responses at the match, as explainAway would have left them: the
    // weights of the reconstruction and the coefficients of this element's
    // own explaining away.
    double a, b;
    currentResponses(k, m, x, y, &a, &b);
    addWeightedKernels(s.reconstructions[k], x, y, m, a, b);
    stampTemplate(s.imageScaleSketches[job.scaleSlot + k * (s.numScales + 1)], x, y, m);
    stampTemplate(s.imageSketches[k], x, y, m);
    // Explaining away: the scores now, the responses later.
    clearOverlappedScores(k, m, x, y, s.clearing.overlapBox[m]);
    deferProjection(k, m, x, y, a, b);
}

void runPasses() {
    PursuitState& s = pursuitState;
    const int K = s.numImages;
    RunTimes& times = lastRunTimes;
    auto clock = std::chrono::steady_clock::now();
    const bool scanned = scoreAllCandidates();
    charge(&times.firstScan, &clock);
    if (!scanned) {
        s.runEnd = runInterrupted;
        return;
    }
    refreshBestIndex();
    int selectionCount = 0;

    // The holders keep the last candidate that won a pass; before the first
    // win they hold filter 0 at (0, 0).
    int bestFilter = 0, bestRow = 0, bestCol = 0;
    LocalMatch match;
    for (;;) {
        // Every active total competes, then the ones below the threshold
        // leave: a candidate rescored below it after the last commit can
        // still be this pass's best.
        const int best = bestLeaf();
        double bestTotal = noScore;
        if (best >= 0) {
            bestTotal = s.candidates.totals[best];
            leafPosition(best, &bestFilter, &bestRow, &bestCol);
        }
        // A pass that found no candidate above noScore selected nothing, so
        // it commits nothing, whatever the threshold.
        const bool commit = best >= 0 && bestTotal / K > s.stopThreshold;
        // Room in the commit log before anything of this pass is written.
        if (commit && !reserveCommitLog()) {
            s.runEnd = runOutOfMemory;
            return;
        }
        pruneRescored();
        // The first pass's survivors are known: their winner table, before
        // anything is written.
        if (selectionCount == 0 && commit && s.candidates.winners == nullptr) {
            clock = std::chrono::steady_clock::now();
            if (!buildWinnerTable()) {
                // Nothing is written yet, so the call fails as a work table
                // would, once every helper has stopped.
                stopWorkers();
                mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate %zu bytes",
                                  s.failedBytes);
            }
            charge(&times.setup, &clock);
        }

        bool rescored = true;
        clock = std::chrono::steady_clock::now();
        if (commit) {
            const int q = bestFilter / s.numOrientations;
            stampTemplate(s.commonSketch, bestRow, bestCol, bestFilter);
            stampTemplate(s.commonScaleSketches[q], bestRow, bestCol, bestFilter);
            logCommit(bestFilter, bestRow, bestCol, bestTotal / K);
            clearDirtyBoxes();
            // Every image's match first (each search reads only its own
            // image's maps), and the overlap boxes of the matched filters.
            WorkerScratch& w = s.scratch;
            for (int k = 0; k < K; ++k) {
                searchCandidate(k, bestFilter, bestRow, bestCol, &match);
                logMatch(k, match);
                w.matchFilter[k] = match.filter;
                w.matchRow[k] = match.row;
                w.matchCol[k] = match.col;
                overlapBoxesOf(match.filter);
            }
            // A full queue is run before any image queues this commit, as
            // every image's queue fills at the same commit.
            if (s.pending.count[0] == s.pending.capacity) applyPendingProjections();
            CommitJob job = {q};
            // A few microseconds per image: a handful of workers is enough.
            runUnits(K, commitImage, &job, std::min(w.numWorkers, (K + 3) / 4), nullptr);
            for (int k = 0; k < K; ++k) noteClearedScores(w.matchFilter[k], w.matchRow[k], w.matchCol[k]);
            charge(&times.commits, &clock);
            rescored = rescoreChangedCandidates();
            selectionCount = selectionCount + 1;
        }
        if (rescored) refreshBestIndex();
        charge(&times.rescoring, &clock);
        mexPrintf("%d:  (num = %d   x = %d   y = %d) --> %f\n", selectionCount, bestFilter, bestRow, bestCol,
                  bestTotal / K);
        flushProgress();
        if (!rescored) {
            s.runEnd = runInterrupted;
            return;
        }
        if (!(commit && selectionCount < s.maxSelections)) return;
        // An interrupt ends the run between passes, as maxSelections would.
        if (interruptPending()) {
            s.runEnd = runInterrupted;
            return;
        }
    }
}

}  // namespace

void runPursuit() {
    // Every table first: a host without memory for one raises its error
    // here, before any array is written and before any thread runs.
    lastRunTimes = RunTimes{0, 0, 0, 0, 0, 0};
    const auto start = std::chrono::steady_clock::now();
    auto clock = start;
    buildLineOffsets();
    buildScanTables(configuredThreadCount());
    buildBestIndex();
    buildPendingProjections();
    buildCommitLog();
    {
        WorkerGuard workers;
        charge(&lastRunTimes.setup, &clock);
        runPasses();
        // Every queued subtraction, also after an early end.
        clock = std::chrono::steady_clock::now();
        applyPendingProjections();
        charge(&lastRunTimes.projections, &clock);
    }
    lastRunTimes.whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
