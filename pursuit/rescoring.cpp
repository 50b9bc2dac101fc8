// Rescoring after each commit: only the candidates whose searches the
// commit can have changed are searched again.
//
// Why this is exact. A search returns saturate of the largest score-map value
// over its footprint (or of noScore when none is larger); which entry holds
// that value matters only for the match the commit reports, and the commit
// runs the search itself. The score maps change only where explainAway writes
// 0. So if the entry that held a search's maximum still holds a value that is
// not +0 and not negative, every change in the footprint wrote a 0 no larger
// than it and the search's value is what it was; in every other case (and
// when the winner is not known yet, since the first scan keeps values only)
// the search is run again. Totals are summed over the images in order k = 0
// ... K - 1, exactly as a fresh scan adds them.
#include <algorithm>

#include "scanInternals.h"
#include "../workers/workerPool.h"

namespace {

// For committed filter m, the box of displacements (di, dj) at which the
// overlap test of explainAway passes, per other filter: the same test on the
// same pair windows, so no cleared entry falls outside its box.
void findOverlapBoxes(int m) {
    const PursuitState& s = pursuitState;
    ClearingTable& cl = pursuitState.clearing;
    int* boxes = cl.overlapBox[m];
    for (int m2 = 0; m2 < s.numFilters; ++m2) {
        const PairWindows pw = pairWindowsOf(m, m2);
        const int h = pw.halfSize;
        int* box = boxes + 4 * m2;
        box[0] = h + 1;
        box[1] = -h - 1;
        box[2] = h + 1;
        box[3] = -h - 1;
        for (int dj = -h; dj <= h; ++dj) {
            for (int di = -h; di <= h; ++di) {
                if (overlapsStrongly(pw.SS, pw.SC, pw.CS, pw.CC, pw.entry(di, dj), s.overlapThreshold)) {
                    box[0] = std::min(box[0], di);
                    box[1] = std::max(box[1], di);
                    box[2] = std::min(box[2], dj);
                    box[3] = std::max(box[3], dj);
                }
            }
        }
    }
    cl.overlapBoxKnown[m] = 1;
}

using scan::rescoreColumnCount;

// Points worker w's footprint maps at the maps that filter m's footprint
// reads, for every image (kept while the worker stays on filter m: the maps
// do not move during a call).
const double* const* aimFootprint(int m, int worker) {
    const PursuitState& s = pursuitState;
    const FootprintTable& f = pursuitState.footprints;
    WorkerScratch& w = pursuitState.scratch;
    const double** maps = w.footprintMaps[worker];
    if (w.aimedFilter[worker] == m) return maps;
    w.aimedFilter[worker] = m;
    for (int k = 0; k < s.numImages; ++k)
        for (int e = 0; e < f.size[m]; ++e)
            maps[static_cast<size_t>(k) * f.width + e] = s.scoreMaps[k + f.filter[m][e] * s.numImages] + f.delta[m][e];
    return maps;
}

// The box of filter r's candidates that the current commit may have changed,
// cut to its scan range; false when empty.
bool candidateBox(int r, int* x0, int* x1, int* y0, int* y1) {
    const CandidateTable& c = pursuitState.candidates;
    const int* box = pursuitState.clearing.dirtyBox + 4 * r;
    const int first = c.scanFirst[r];
    *x0 = std::max(box[0], first);
    *x1 = std::min(box[1], first + c.scanRows[r] - 1);
    *y0 = std::max(box[2], first);
    *y1 = std::min(box[3], first + c.scanCols[r] - 1);
    return *x0 <= *x1 && *y0 <= *y1;
}

// Images collected for searching at most, and searched side by side (more
// than four measured slower: too few registers).
const int searchBatch = 64;
const int searchLanes = 4;

// Searches image k = images[0 ... count - 1] at map position p: its value
// into values[k], its kept winner into winners[k]. `lanes` searches at a
// time run side by side, each reading its entries in the search's order with
// the search's comparison, so each finds what searchWinner finds; running
// them together keeps that many independent reads of the maps in flight.
template <int lanes>
void searchImagesOf(const double* const* footprint, int W, int size, int p, const int* images, int count,
                    double* values, unsigned short* winners) {
    int n = 0;
    for (; n + lanes <= count; n += lanes) {
        const double* const* maps[lanes];
        double top[lanes];
        int winner[lanes];
        for (int l = 0; l < lanes; ++l) {
            maps[l] = footprint + static_cast<size_t>(images[n + l]) * W;
            top[l] = noScore;
            winner[l] = -1;
        }
        for (int e = 0; e < size; ++e) {
            for (int l = 0; l < lanes; ++l) {
                const double d = maps[l][e][p];
                if (d > top[l]) {
                    top[l] = d;
                    winner[l] = e;
                }
            }
        }
        for (int l = 0; l < lanes; ++l) {
            values[images[n + l]] = top[l];
            winners[images[n + l]] = scan::keptWinner(winner[l]);
        }
    }
    for (; n < count; ++n) {
        const int k = images[n];
        winners[k] = scan::keptWinner(scan::searchWinner(footprint + static_cast<size_t>(k) * W, size, p, &values[k]));
    }
}

// Rescores the active leaves of a run of columns of one filter's candidate
// box; marks those with a new total in `changed`.
void rescoreUnit(int unit, int worker, void*) {
    const PursuitState& s = pursuitState;
    CandidateTable& c = pursuitState.candidates;
    const WorkerScratch& w = pursuitState.scratch;
    const int r = w.rescoreFilters[unit];
    const int K = s.numImages, R = s.rows, W = pursuitState.footprints.width, size = pursuitState.footprints.size[r];
    int x0, x1, y0, y1;
    candidateBox(r, &x0, &x1, &y0, &y1);
    y0 = w.rescoreColumn[unit];
    y1 = std::min(y1, y0 + rescoreColumnCount - 1);
    const int first = c.scanFirst[r], nx = c.scanRows[r];
    const double* const* footprint = aimFootprint(r, worker);
    double* values = pursuitState.scratch.leafValues[worker];
    for (int yc = y0; yc <= y1; ++yc) {
        for (int xc = x0; xc <= x1; ++xc) {
            const int leaf = c.leafBase[r] + (yc - first) * nx + (xc - first);
            if (!c.active[leaf]) continue;
            const int p = positionIndex(xc, yc, R);
            unsigned short* winners = c.winners + static_cast<size_t>(c.winnerSlot[leaf]) * K;
            const bool known = c.winnersKnown[leaf];
            // The images whose value stands are read off their winners; the
            // others are searched, searchLanes at a time, in batches of up to
            // searchBatch images.
            int searchImages[searchBatch];
            int numSearches = 0;
            bool searched = false;
            for (int k = 0; k < K; ++k) {
                // Unchanged unless the winner itself was cleared (or held
                // +0 already), or every value was below 0: then a cleared
                // entry may now be the largest.
                const unsigned short e = known ? winners[k] : noWinner;
                if (e != noWinner) {
                    const double held = footprint[static_cast<size_t>(k) * W + e][p];
                    if (held >= 0 && !scan::isPositiveZero(held)) {
                        values[k] = held;
                        continue;
                    }
                }
                searchImages[numSearches++] = k;
                if (numSearches == searchBatch) {
                    searchImagesOf<searchLanes>(footprint, W, size, p, searchImages, numSearches, values, winners);
                    numSearches = 0;
                    searched = true;
                }
            }
            if (numSearches > 0) {
                searchImagesOf<searchLanes>(footprint, W, size, p, searchImages, numSearches, values, winners);
                searched = true;
            }
            c.winnersKnown[leaf] = 1;
            if (!searched) continue;
            double total = 0.0;
            for (int k = 0; k < K; ++k) total = total + cachedSaturate(values[k], worker);
            c.totals[leaf] = total;
            c.changed[leaf] = 1;
        }
    }
}

}  // namespace

void clearDirtyBoxes() {
    int* boxes = pursuitState.clearing.dirtyBox;
    for (int r = 0; r < pursuitState.numFilters; ++r) {
        int* box = boxes + 4 * r;
        box[0] = box[2] = 1 << 30;
        box[1] = box[3] = -(1 << 30);
    }
}

const int* overlapBoxesOf(int m) {
    if (!pursuitState.clearing.overlapBoxKnown[m]) findOverlapBoxes(m);
    return pursuitState.clearing.overlapBox[m];
}

void noteClearedScores(int m, int x, int y) {
    const PursuitState& s = pursuitState;
    const FootprintTable& f = pursuitState.footprints;
    const int* overlap = overlapBoxesOf(m);
    int* dirty = pursuitState.clearing.dirtyBox;
    // Each cleared box, cut to the map, widened by the reverse footprint
    // steps of every filter that reads that map.
    for (int m2 = 0; m2 < s.numFilters; ++m2) {
        const int* cleared = overlap + 4 * m2;
        const int r0 = std::max(1, x + cleared[0]), r1 = std::min(s.rows, x + cleared[1]);
        const int c0 = std::max(1, y + cleared[2]), c1 = std::min(s.cols, y + cleared[3]);
        if (r0 > r1 || c0 > c1) continue;
        for (int n = 0; n < f.readerCount[m2]; ++n) {
            const int reader = f.readers[m2][n];
            const int* steps = f.box[reader];
            int* box = dirty + 4 * reader;
            box[0] = std::min(box[0], r0 - steps[1]);
            box[1] = std::max(box[1], r1 - steps[0]);
            box[2] = std::min(box[2], c0 - steps[3]);
            box[3] = std::max(box[3], c1 - steps[2]);
        }
    }
}

bool rescoreChangedCandidates() {
    CandidateTable& c = pursuitState.candidates;
    WorkerScratch& w = pursuitState.scratch;
    int x0, x1, y0, y1;
    // Units: runs of rescoreColumnCount columns of each filter's box.
    w.numRescoreUnits = 0;
    for (int r = 0; r < pursuitState.numFilters; ++r)
        if (candidateBox(r, &x0, &x1, &y0, &y1))
            for (int y = y0; y <= y1; y += rescoreColumnCount) {
                w.rescoreFilters[w.numRescoreUnits] = r;
                w.rescoreColumn[w.numRescoreUnits++] = y;
            }
    // Small boxes need few workers; each takes about four units.
    if (!runUnits(w.numRescoreUnits, rescoreUnit, nullptr, std::min(w.numWorkers, (w.numRescoreUnits + 3) / 4),
                  interruptPending)) return false;
    // Collected on the calling thread, in scan order.
    for (int n = 0; n < w.numRescoreUnits; ++n) {
        const int r = w.rescoreFilters[n];
        if (n > 0 && w.rescoreFilters[n - 1] == r) continue;
        candidateBox(r, &x0, &x1, &y0, &y1);
        const int first = c.scanFirst[r], nx = c.scanRows[r];
        for (int yc = y0; yc <= y1; ++yc)
            for (int xc = x0; xc <= x1; ++xc) {
                const int leaf = c.leafBase[r] + (yc - first) * nx + (xc - first);
                if (!c.changed[leaf]) continue;
                c.changed[leaf] = 0;
                c.rescored[c.numRescored++] = leaf;
                markRowDirty(c.rowBase[r] + (xc - first));
            }
    }
    return true;
}

bool buildWinnerTable() {
    CandidateTable& c = pursuitState.candidates;
    const size_t K = static_cast<size_t>(pursuitState.numImages);
    size_t slots = 0;
    for (int leaf = 0; leaf < c.numLeaves; ++leaf) c.winnerSlot[leaf] = c.active[leaf] ? static_cast<int>(slots++) : -1;
    c.winners = static_cast<unsigned short*>(tryAllocBlock(slots * K, sizeof(unsigned short)));
    if (c.winners == nullptr) {
        pursuitState.failedBytes = slots * K * sizeof(unsigned short);
        return false;
    }
    return true;
}

void pruneRescored() {
    const PursuitState& s = pursuitState;
    CandidateTable& c = pursuitState.candidates;
    const int K = s.numImages;
    if (c.allRescored) {
        for (int leaf = 0; leaf < c.numLeaves; ++leaf)
            if (c.active[leaf] && c.totals[leaf] / K < s.stopThreshold) {
                c.active[leaf] = 0;
                markLeafRowDirty(leaf);
            }
        c.allRescored = 0;
    }
    for (int n = 0; n < c.numRescored; ++n) {
        const int leaf = c.rescored[n];
        if (c.totals[leaf] / K < s.stopThreshold) {
            c.active[leaf] = 0;
            markLeafRowDirty(leaf);
        }
    }
    c.numRescored = 0;
}
