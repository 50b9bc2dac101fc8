// The evaluation calls of spTemplateCore, the numbers of spEvaluate and
// sharedpursuit.evaluate (toolkitEngine/evaluation.h):
//
//   [order, matches, overlap, summary] = spTemplateCore('evaluate', 'detections', list, boxes, ignored)
//   [thresholds, rates, summary] = spTemplateCore('evaluate', 'roc', scores, labels)
//
// 'detections': list is D x 5 (or wider) [score, top, left, height, width,
// ...] with finite boxes, boxes G x 4 [top, left, height, width] finite,
// ignored G flags (not 0: ignored). order is D x 1, the row of list of
// each detection in score order (from 1); matches D x 6 [match, precision,
// recall] at IoU 0.5 then at 0.3; overlap D x 1; summary [ap, ap30,
// numObjects].
// 'roc': scores K values (no NaN), labels K values 0 or 1. thresholds is
// (T + 1) x 1 (Inf, then the T distinct scores, highest first), rates
// (T + 1) x 2 [fpr, tpr], summary [auc, numPositives, numNegatives].
//
// A call it cannot make is sharedPursuit:badCoreInput naming the input.
#include "subCalls.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "../toolkitEngine/evaluation.h"
#include "entryArguments.h"

namespace {

const char* const call = "spTemplateCore('evaluate', ...)";

// Input k a real double matrix (2-D), its values finite from element `from`.
void checkTable(const mxArray* a, int k, const char* what, size_t from) {
    if (!isRealDouble(a) || mxGetNumberOfDimensions(a) != 2)
        refuseCoreInput(call, "input %d (%s) must be a 2-D real double array", k + 1, what);
    const double* v = mxGetPr(a);
    for (size_t i = from; i < mxGetNumberOfElements(a); ++i)
        if (!std::isfinite(v[i])) refuseCoreInput(call, "input %d (%s) must be finite", k + 1, what);
}

// Columns of as many values, side by side.
mxArray* columns(const std::vector<const std::vector<double>*>& cols, size_t rows) {
    mxArray* a = newOutputMatrix(rows, cols.size());
    double* p = mxGetPr(a);
    for (size_t c = 0; c < cols.size(); ++c)
        for (size_t r = 0; r < rows; ++r) p[r + c * rows] = (*cols[c])[r];
    return a;
}

void detectionsEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 5 && nlhs <= 4,
               "[order, matches, overlap, summary] = spTemplateCore('evaluate', 'detections', list, boxes, ignored)");
    const mxArray *list = prhs[2], *boxes = prhs[3], *flags = prhs[4];
    const size_t D = mxGetM(list), G = mxGetM(boxes);
    if (!isRealDouble(list) || mxGetNumberOfDimensions(list) != 2 || (D > 0 && mxGetN(list) < 5))
        refuseCoreInput(call, "input 3 (list) must be D x 5 (or wider) real doubles: score, top, left, height, width");
    checkTable(list, 2, "list", D);  // the boxes of the detections, not their scores
    checkTable(boxes, 3, "boxes", 0);
    if (G > 0 && mxGetN(boxes) != 4) refuseCoreInput(call, "input 4 (boxes) must be G x 4: top, left, height, width");
    if (!isRealDouble(flags) || mxGetNumberOfElements(flags) != G)
        refuseCoreInput(call, "input 5 (ignored) must hold one real double flag per box");
    std::vector<bool> ignored(G);
    for (size_t g = 0; g < G; ++g) ignored[g] = mxGetPr(flags)[g] != 0;

    const DetectionEvaluation ev =
        evaluateDetections(D > 0 ? mxGetPr(list) : nullptr, D, BoxTable{G > 0 ? mxGetPr(boxes) : nullptr, G}, ignored);
    std::vector<double> order(D);
    for (size_t d = 0; d < D; ++d) order[d] = static_cast<double>(ev.order[d] + 1);
    plhs[0] = columns({&order}, D);
    if (nlhs > 1)
        plhs[1] = columns({&ev.at50.match, &ev.at50.precision, &ev.at50.recall, &ev.at30.match, &ev.at30.precision,
                           &ev.at30.recall},
                          D);
    if (nlhs > 2) plhs[2] = columns({&ev.overlap}, D);
    if (nlhs > 3) plhs[3] = matrixOutput({ev.at50.ap, ev.at30.ap, static_cast<double>(ev.numObjects)}, 1, 3);
}

void rocEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 4 && nlhs <= 3, "[thresholds, rates, summary] = spTemplateCore('evaluate', 'roc', scores, labels)");
    const mxArray *s = prhs[2], *l = prhs[3];
    if (!isRealDouble(s) || !isRealDouble(l) || mxGetNumberOfElements(s) != mxGetNumberOfElements(l))
        refuseCoreInput(call, "inputs 3 and 4 (scores, labels) must be real doubles, as many");
    const size_t K = mxGetNumberOfElements(s);
    const std::vector<double> scores(mxGetPr(s), mxGetPr(s) + K), labels(mxGetPr(l), mxGetPr(l) + K);
    for (size_t k = 0; k < K; ++k) {
        if (std::isnan(scores[k])) refuseCoreInput(call, "input 3 (scores) must not hold NaN");
        if (labels[k] != 0 && labels[k] != 1) refuseCoreInput(call, "input 4 (labels) must hold 0 or 1");
    }
    const RocCurve r = evaluateRoc(scores, labels);
    plhs[0] = columns({&r.thresholds}, r.thresholds.size());
    if (nlhs > 1) plhs[1] = columns({&r.fpr, &r.tpr}, r.fpr.size());
    if (nlhs > 2)
        plhs[2] = matrixOutput({r.auc, static_cast<double>(r.numPositives), static_cast<double>(r.numNegatives)}, 1, 3);
}

}  // namespace

void evaluationEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    char mode[16] = {0};
    if (nrhs < 2 || !mxIsChar(prhs[1]) || mxGetString(prhs[1], mode, sizeof mode) != 0 ||
        (std::strcmp(mode, "detections") != 0 && std::strcmp(mode, "roc") != 0))
        refuseCoreInput(call, "input 2 must be 'detections' or 'roc'");
    if (std::strcmp(mode, "detections") == 0) detectionsEntry(nlhs, plhs, nrhs, prhs);
    else rocEntry(nlhs, plhs, nrhs, prhs);
}
