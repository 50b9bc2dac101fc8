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
#include "pursuitOps.h"
#include "workerPool.h"

namespace {

// Joins the workers however the driver is left.
struct WorkerGuard {
    explicit WorkerGuard(int n) { startWorkers(n); }
    ~WorkerGuard() { stopWorkers(); }
    WorkerGuard(const WorkerGuard&) = delete;
    WorkerGuard& operator=(const WorkerGuard&) = delete;
};

void runPasses() {
    PursuitState& s = pursuitState;
    const int K = s.numImages;
    if (!scoreAllCandidates()) {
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

        bool rescored = true;
        if (commit) {
            const int q = bestFilter / s.numOrientations;
            stampTemplate(s.commonSketch, bestRow, bestCol, bestFilter);
            stampTemplate(s.commonScaleSketches[q], bestRow, bestCol, bestFilter);
            logCommit(bestFilter, bestRow, bestCol, bestTotal / K);
            clearDirtyBoxes();
            for (int k = 0; k < K; ++k) {
                searchCandidate(k, bestFilter, bestRow, bestCol, &match);
                logMatch(k, match);
                // The responses at the match, as explainAway would have left
                // them: the weights of the reconstruction and the
                // coefficients of this element's own explaining away.
                double a, b;
                currentResponses(k, match.filter, match.row, match.col, &a, &b);
                addWeightedKernels(s.reconstructions[k], match.row, match.col, match.filter, a, b);
                stampTemplate(s.imageScaleSketches[q + k * (s.numScales + 1)], match.row, match.col, match.filter);
                stampTemplate(s.imageSketches[k], match.row, match.col, match.filter);
                // Explaining away: the scores now, the responses later.
                clearOverlappedScores(k, match.filter, match.row, match.col, overlapBoxesOf(match.filter));
                deferProjection(k, match.filter, match.row, match.col, a, b);
                noteClearedScores(match.filter, match.row, match.col);
            }
            // The commit is complete here; an interrupt inside the rescoring
            // leaves the cache stale, so the run ends after this pass's line.
            rescored = rescoreChangedCandidates();
            selectionCount = selectionCount + 1;
        }
        if (rescored) refreshBestIndex();
        mexPrintf("%d:  (num = %d   x = %d   y = %d) --> %f\n", selectionCount, bestFilter, bestRow, bestCol,
                  bestTotal / K);
        flushProgress();
        if (!rescored) {
            s.runEnd = runInterrupted;
            return;
        }
        if (!(commit && selectionCount < s.maxSelections)) return;
        // An interrupt ends the run between passes, as maxSelections would.
        if (pursuitInterruptQuery()) {
            s.runEnd = runInterrupted;
            return;
        }
    }
}

}  // namespace

void runPursuit() {
    // Every table first: a host without memory for one raises its error
    // here, before any array is written and before any thread runs.
    buildLineOffsets();
    buildScanTables(configuredThreadCount());
    buildBestIndex();
    buildPendingProjections();
    buildCommitLog();
    {
        WorkerGuard workers(pursuitState.scratch.numWorkers);
        runPasses();
        // Every queued subtraction, also after an early end.
        applyPendingProjections();
    }
}
