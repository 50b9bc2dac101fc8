// Unpacking of the 28 inputs into the pursuit state, strictly by position.
#include "pursuitState.h"

namespace {

int roundedScalar(const mxArray* a) { return roundHalfUp(mxGetScalar(a)); }

// A table of `count` data pointers, entry e taken from cell element e.
MapTable cellTable(const mxArray* cell, int count) {
    MapTable table = static_cast<MapTable>(allocBlock(static_cast<size_t>(count), sizeof(double*)));
    for (int e = 0; e < count; ++e) table[e] = mxGetPr(mxGetCell(cell, static_cast<mwIndex>(e)));
    return table;
}

}  // namespace

void unpackInputs(const mxArray* prhs[]) {
    PursuitState& s = pursuitState;
    s.numImages = roundedScalar(prhs[0]);
    s.numFilters = roundedScalar(prhs[1]);
    s.numOrientations = roundedScalar(prhs[2]);
    s.numScales = static_cast<int>(std::floor((1.0 + s.numFilters) / s.numOrientations));
    s.numSquareFilters = roundedScalar(prhs[3]);

    const int K = s.numImages, M = s.numFilters, S = s.numScales;
    s.sineResponses = cellTable(prhs[4], K * M);
    s.cosineResponses = cellTable(prhs[5], K * M);
    s.scoreMaps = cellTable(prhs[6], K * M);
    s.pairSinSin = cellTable(prhs[7], M * M);
    s.pairSinCos = cellTable(prhs[8], M * M);
    s.pairCosSin = cellTable(prhs[9], M * M);
    s.pairCosCos = cellTable(prhs[10], M * M);
    s.halfSizes = mxGetPr(prhs[11]);
    s.rows = roundedScalar(prhs[12]);
    s.cols = roundedScalar(prhs[13]);
    s.sineKernels = cellTable(prhs[14], M);
    s.cosineKernels = cellTable(prhs[15], M);
    s.sketchTemplates = cellTable(prhs[16], M);
    s.commonSketch = mxGetPr(prhs[17]);
    s.commonScaleSketches = cellTable(prhs[18], S + 1);
    s.reconstructions = cellTable(prhs[19], K);
    s.imageScaleSketches = cellTable(prhs[20], K * (S + 1));
    s.imageSketches = cellTable(prhs[21], K);
    s.lineHalfLength = roundedScalar(prhs[22]);
    s.orientationJitter = roundedScalar(prhs[23]);
    s.maxSelections = mxGetScalar(prhs[24]);
    s.overlapThreshold = mxGetScalar(prhs[25]);
    s.saturation = mxGetScalar(prhs[26]);
    s.stopThreshold = mxGetScalar(prhs[27]);

    s.rowOffsets = nullptr;
    s.colOffsets = nullptr;
    s.activeFlags = nullptr;
    s.logCommits = 0;
    s.commitLog = nullptr;
    s.commitLogWidth = 4 + 3 * K;
    s.commitCapacity = 0;
    s.commitCount = 0;
}
