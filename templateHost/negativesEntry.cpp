// The refit calls of spTemplateCore (toolkitEngine/negativeFit.h):
//
//   [added, weights, offsets, counts] = spTemplateCore('negatives', positives, core, negatives, fit)
//   [beta, bias] = spTemplateCore('logisticFit', X, y, prior, strength, bias0)
//
// 'negatives': positives is the R x C x K stack of the prepared learning
// images, core the calibrated template as the core takes it (spCoreModel),
// negatives a cell of grey photographs (2-D real doubles), fit a struct of
// imageSize ([rows cols], the template's), numOrientations, numScales, L,
// J (the template's options), regularisation, addElements, miningRounds
// and negWindows. added is A x 4 (filter from 0, row, column, mean response
// over the learning images) for the elements that join the template,
// weights and offsets (N + A) x 1 the fitted ones of every element, counts
// [windows, hard]: the negatives of the last fit and the hard ones among
// them. No negative at all is sharedPursuit:noImages.
//
// 'logisticFit': the fit itself on the D x n samples X with labels y (1 x
// n, 0 or 1, both present), for the tests that hold it against the old
// toolkit code.
//
// A call it cannot make is sharedPursuit:badCoreInput naming the input; an
// interrupt (sharedPursuit:interrupted) or a failed allocation
// (sharedPursuit:outOfMemory) returns nothing.
#include "subCalls.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "../templateCore/coreSteps.h"
#include "../templateCore/templateCore.h"
#include "../toolkitEngine/negativeFit.h"
#include "checkCoreInputs.h"
#include "entryArguments.h"
#include "../host/hostPlatform.h"
#include "coreServices.h"

namespace {

const char* const negativesCall = "spTemplateCore('negatives', ...)";
const char* const fitCall = "spTemplateCore('logisticFit', ...)";

bool finiteArray(const mxArray* a) { return allFinite(mxGetPr(a), mxGetNumberOfElements(a)); }

// fit.name: a finite double scalar in [lo, hi], whole when asked.
double fitValue(const mxArray* fit, const char* name, double lo, double hi, bool whole) {
    if (mxGetField(fit, 0, name) == nullptr) refuseCoreInput(negativesCall, "fit.%s is missing", name);
    return numberField(negativesCall, fit, "fit", name, lo, hi, whole, true);
}

}  // namespace

void negativesEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(negativesCall, nrhs == 5 && nlhs <= 4,
               "[added, weights, offsets, counts] = spTemplateCore('negatives', positives, core, negatives, fit)");
    const mxArray *positives = prhs[1], *core = prhs[2], *negatives = prhs[3], *fit = prhs[4];
    checkCoreModel(positives, core);
    if (mxGetNumberOfElements(positives) == 0) refuseCoreInput(negativesCall, "positives must hold at least one image");
    const mxArray* elements = mxGetField(core, 0, "elements");
    if (mxGetNumberOfElements(elements) == 0) refuseCoreInput(negativesCall, "core.elements must hold at least one element");
    if (!mxIsCell(negatives)) refuseCoreInput(negativesCall, "negatives must be a cell of grey images");
    expectStruct(negativesCall, fit, "fit");
    const size_t count = mxGetNumberOfElements(negatives);
    if (count == 0) mexErrMsgIdAndTxt("sharedPursuit:noImages", "no negative image to fit against");
    NegativeFitRequest q;
    for (size_t i = 0; i < count; ++i) {
        const mxArray* a = mxGetCell(negatives, i);
        if (a == nullptr || !isRealDouble(a) || mxGetNumberOfDimensions(a) != 2 || mxGetNumberOfElements(a) == 0 ||
            mxGetM(a) > 1000000 || mxGetN(a) > 1000000 || !finiteArray(a))
            refuseCoreInput(negativesCall, "negatives{%zu} must be a non-empty 2-D real double grey image of finite values",
                            i + 1);
        q.photos.push_back(GreyPhoto{mxGetPr(a), static_cast<int>(mxGetM(a)), static_cast<int>(mxGetN(a))});
    }
    const mxArray* size = mxGetField(fit, 0, "imageSize");
    if (size == nullptr || !isRealDouble(size) || mxGetNumberOfElements(size) != 2)
        refuseCoreInput(negativesCall, "fit.imageSize must be [rows cols]");
    for (int k = 0; k < 2; ++k) {
        const double v = mxGetPr(size)[k];
        if (!isWholeIn(v, 1, 100000))
            refuseCoreInput(negativesCall, "fit.imageSize must be two whole numbers from 1 to 100000");
    }
    q.imageRows = static_cast<int>(mxGetPr(size)[0]);
    q.imageCols = static_cast<int>(mxGetPr(size)[1]);
    q.numOrientations = static_cast<int>(fitValue(fit, "numOrientations", 1, 64, true));
    q.numOriented = q.numOrientations * static_cast<int>(fitValue(fit, "numScales", 1, 16, true));
    q.L = static_cast<int>(fitValue(fit, "L", 0, 1000, true));
    q.J = static_cast<int>(fitValue(fit, "J", 0, 64, true));
    q.regularisation = fitValue(fit, "regularisation", 0, HUGE_VAL, false);
    q.addElements = static_cast<int>(fitValue(fit, "addElements", 0, 1e6, true));
    q.miningRounds = static_cast<int>(fitValue(fit, "miningRounds", 0, 1e6, true));
    q.negWindows = static_cast<int>(fitValue(fit, "negWindows", 1, 1e6, true));
    const size_t M = mxGetNumberOfElements(mxGetField(core, 0, "sineKernels"));
    if (static_cast<size_t>(q.numOriented) > M)
        refuseCoreInput(negativesCall, "fit.numOrientations x fit.numScales (%d) exceeds the core's %zu filters",
                        q.numOriented, M);

    beginCoreCall();
    unpackCoreModel(positives, core);
    coreState.threads = platformThreadCount();
    coreState.memoryLimit = systemMemoryLimit();
    q.positives = mxGetPr(positives);
    q.positiveCount = coreState.imageCount;
    NegativeFitResult r;
    try {
        r = fitNegatives(q);
    } catch (const std::bad_alloc&) {
        r.end = coreOutOfMemory;
    }
    // The refit's detections are of photos the caller will not detect in
    // again: their tables are not kept past it.
    coreReleaseKept();
    coreState = TemplateCoreState();
    endCoreCall();
    endUnfinishedRun(negativesCall, r.end, r.failedBytes);

    const size_t A = r.addedFilter.size();
    plhs[0] = newOutputMatrix(A, 4);
    double* a = mxGetPr(plhs[0]);
    for (size_t i = 0; i < A; ++i) {
        a[i] = r.addedFilter[i];
        a[i + A] = r.addedRow[i];
        a[i + 2 * A] = r.addedCol[i];
        a[i + 3 * A] = r.addedScore[i];
    }
    if (nlhs > 1) plhs[1] = matrixOutput(r.weights, r.weights.size(), 1);
    if (nlhs > 2) plhs[2] = matrixOutput(r.offsets, r.offsets.size(), 1);
    if (nlhs > 3) plhs[3] = matrixOutput({static_cast<double>(r.windows), static_cast<double>(r.hard)}, 1, 2);
}

void logisticEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(fitCall, nrhs == 6 && nlhs <= 2, "[beta, bias] = spTemplateCore('logisticFit', X, y, prior, strength, bias0)");
    const mxArray* X = prhs[1];
    for (int k = 1; k < 6; ++k)
        if (!isRealDouble(prhs[k]) || !finiteArray(prhs[k]))
            refuseCoreInput(fitCall, "input %d must be a finite real double array", k + 1);
    const size_t D = mxGetM(X), n = mxGetNumberOfElements(X) / (D ? D : 1);
    if (mxGetNumberOfDimensions(X) != 2 || D == 0 || n == 0) refuseCoreInput(fitCall, "X must be a non-empty D x n matrix");
    if (mxGetNumberOfElements(prhs[2]) != n) refuseCoreInput(fitCall, "y must hold one label per column of X");
    if (mxGetNumberOfElements(prhs[3]) != D) refuseCoreInput(fitCall, "prior must hold one weight per row of X");
    if (mxGetNumberOfElements(prhs[4]) != 1 || !(mxGetPr(prhs[4])[0] >= 0))
        refuseCoreInput(fitCall, "strength must be a number of at least 0");
    if (mxGetNumberOfElements(prhs[5]) != 1) refuseCoreInput(fitCall, "bias0 must be a scalar");
    std::vector<double> y(mxGetPr(prhs[2]), mxGetPr(prhs[2]) + n);
    bool hasPositive = false, hasNegative = false;
    for (double v : y) {
        if (v != 0 && v != 1) refuseCoreInput(fitCall, "y must hold labels 0 and 1");
        hasPositive = hasPositive || v == 1;
        hasNegative = hasNegative || v == 0;
    }
    if (!hasPositive || !hasNegative) refuseCoreInput(fitCall, "the fit needs samples of both classes");
    const std::vector<double> samples(mxGetPr(X), mxGetPr(X) + D * n);
    const std::vector<double> prior(mxGetPr(prhs[3]), mxGetPr(prhs[3]) + D);
    beginCoreCall();
    coreState = TemplateCoreState();
    coreState.threads = platformThreadCount();
    LogisticResult fit;
    CoreRunEnd end = coreCompleted;
    try {
        fit = logisticFit(samples, y, static_cast<int>(D), prior, mxGetPr(prhs[4])[0], mxGetPr(prhs[5])[0]);
    } catch (const CoreStopped&) {
        end = coreInterrupted;
    } catch (const std::bad_alloc&) {
        end = coreOutOfMemory;
    }
    stopCoreThreads();
    endCoreCall();
    endUnfinishedRun(fitCall, end, 0);
    plhs[0] = matrixOutput(fit.beta, fit.beta.size(), 1);
    if (nlhs > 1) plhs[1] = scalarOutput(fit.bias);
}
