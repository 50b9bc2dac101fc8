// The best-candidate index: which active candidate has the largest total,
// the first one in scan order (filter, then x, then y) on ties, without
// looking at every candidate in every pass.
//
// Each index row (one filter at one x) keeps its first maximum; a tournament
// tree over the rows, in scan order, keeps the first maximum of all. A row is
// recomputed only when one of its totals changed or one of its leaves was
// pruned. Only totals above noScore compete, so NaN never wins, and the
// left (earlier) side wins every tie.
#include <algorithm>

#include "bestCandidateIndex.h"
#include "candidateScoring.h"
#include "scanTables.h"
#include "../workers/workerPool.h"

namespace {

// True when leaf b beats leaf a: strictly larger, a missing leaf is -1.
inline bool beats(int b, int a) {
    if (b < 0) return false;
    if (a < 0) return true;
    return pursuitState.candidates.totals[b] > pursuitState.candidates.totals[a];
}

int rowWinner(int row) {
    const CandidateTable& t = pursuitState.candidates;
    const int m = t.rowFilter[row], nx = t.scanRows[m], ny = t.scanCols[m];
    int leaf = t.leafBase[m] + (row - t.rowBase[m]);
    int best = -1;
    double top = noScore;
    for (int yi = 0; yi < ny; ++yi, leaf += nx)
        if (t.active[leaf] && t.totals[leaf] > top) {
            top = t.totals[leaf];
            best = leaf;
        }
    return best;
}

// Dirty rows per unit when their winners are found on the workers.
const int rowsPerUnit = 32;

// Unit u: the winners of dirty rows u * rowsPerUnit ... into their tree
// leaves; each row is its own tree leaf, so the units write apart.
void refreshRows(int unit, int, void*) {
    BestIndex& t = pursuitState.bestIndex;
    const int end = std::min(t.numDirtyRows, (unit + 1) * rowsPerUnit);
    for (int n = unit * rowsPerUnit; n < end; ++n) {
        const int row = t.dirtyRows[n];
        t.rowDirty[row] = 0;
        t.tree[t.treeWidth + row] = rowWinner(row);
    }
}

}  // namespace

void buildBestIndex() {
    BestIndex& t = pursuitState.bestIndex;
    const int numIndexRows = pursuitState.candidates.numIndexRows;
    t.treeWidth = 1;
    while (t.treeWidth < numIndexRows) t.treeWidth *= 2;
    t.tree = static_cast<int*>(allocBlock(2 * static_cast<size_t>(t.treeWidth), sizeof(int)));
    for (int n = 0; n < 2 * t.treeWidth; ++n) t.tree[n] = -1;
    const size_t rows = numIndexRows > 0 ? static_cast<size_t>(numIndexRows) : 1;
    t.dirtyRows = static_cast<int*>(allocBlock(rows, sizeof(int)));
    t.rowDirty = static_cast<unsigned char*>(allocBlock(rows, 1));
    t.numDirtyRows = 0;
    for (int r = 0; r < numIndexRows; ++r) {
        t.rowDirty[r] = 1;
        t.dirtyRows[t.numDirtyRows++] = r;
    }
}

void markRowDirty(int row) {
    BestIndex& t = pursuitState.bestIndex;
    if (t.rowDirty[row]) return;
    t.rowDirty[row] = 1;
    t.dirtyRows[t.numDirtyRows++] = row;
}

void markLeafRowDirty(int leaf) {
    const CandidateTable& t = pursuitState.candidates;
    int m, x, y;
    leafPosition(leaf, &m, &x, &y);
    markRowDirty(t.rowBase[m] + (x - t.scanFirst[m]));
}

void refreshBestIndex() {
    BestIndex& t = pursuitState.bestIndex;
    int* tree = t.tree;
    const int width = t.treeWidth;
    const int units = (t.numDirtyRows + rowsPerUnit - 1) / rowsPerUnit;
    runUnits(units, refreshRows, nullptr, std::min(pursuitState.scratch.numWorkers, (units + 3) / 4), nullptr);
    // Many dirty rows: one sweep over all inner nodes is cheaper than a
    // walk to the root from each.
    if (t.numDirtyRows * 8 > pursuitState.candidates.numIndexRows) {
        for (int node = width - 1; node >= 1; --node)
            tree[node] = beats(tree[2 * node + 1], tree[2 * node]) ? tree[2 * node + 1] : tree[2 * node];
    } else {
        for (int n = 0; n < t.numDirtyRows; ++n)
            for (int node = (width + t.dirtyRows[n]) / 2; node >= 1; node /= 2)
                tree[node] = beats(tree[2 * node + 1], tree[2 * node]) ? tree[2 * node + 1] : tree[2 * node];
    }
    t.numDirtyRows = 0;
}

int bestLeaf() { return pursuitState.bestIndex.tree[1]; }
