// Unpacking of the 28 inputs into the pursuit state, strictly by position,
// each into the field the input table names.
#include "inputTable.h"

namespace {

// A table of `count` data pointers, entry e taken from cell element e.
MapTable cellTable(const mxArray* cell, int count) {
    MapTable table = static_cast<MapTable>(allocBlock(static_cast<size_t>(count), sizeof(double*)));
    for (int e = 0; e < count; ++e) table[e] = mxGetPr(mxGetCell(cell, static_cast<mwIndex>(e)));
    return table;
}

}  // namespace

void unpackInputs(const mxArray* prhs[]) {
    PursuitState& s = pursuitState;
    // The scalars first: the element counts of the cells follow from them.
    for (const InputEntry& input : inputTable) {
        if (input.count) s.*input.count = roundHalfUp(mxGetScalar(prhs[input.number]));
        if (input.value) s.*input.value = mxGetScalar(prhs[input.number]);
    }
    s.numScales = static_cast<int>(std::floor((1.0 + s.numFilters) / s.numOrientations));
    const int K = s.numImages, M = s.numFilters, S = s.numScales;
    for (const InputEntry& input : inputTable) {
        if (input.data) s.*input.data = mxGetPr(prhs[input.number]);
        if (input.table)
            s.*input.table = cellTable(prhs[input.number], static_cast<int>(elementCountOf(input.layout, K, M, S)));
    }

    s.rowOffsets = nullptr;
    s.colOffsets = nullptr;
    s.logCommits = 0;
    s.commitLog = nullptr;
    s.commitLogWidth = 4 + 3 * K;
    s.commitCapacity = 0;
    s.commitCount = 0;
}
