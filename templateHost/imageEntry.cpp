// The resampling and normalisation calls of spTemplateCore, for learning's image preparation
// (toolkitEngine/imageResize.h):
//
//   out = spTemplateCore('resize', images, [rows cols])   spResize
//   out = spTemplateCore('cover', images, [rows cols])    spCommonSize's scaling to cover and crop
//   out = spTemplateCore('normalise', images)             spPrepare's zero mean and unit deviation
//
// images is a real double rows x cols x K array (each image on its own, the
// same values as alone); out is rows x cols x K. The images are spread over
// the core's workers (SHAREDPURSUIT_THREADS). A call it cannot make is
// sharedPursuit:badCoreInput naming the input; an interrupt
// (sharedPursuit:interrupted) or a failed allocation
// (sharedPursuit:outOfMemory) returns nothing.
#include "subCalls.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "../templateCore/coreSteps.h"
#include "../templateCore/templateCore.h"
#include "../toolkitEngine/imageResize.h"
#include "../host/hostPlatform.h"
#include "coreServices.h"
#include "entryArguments.h"

namespace {

struct ImageJob {
    bool cover, normalise;
    const double* in;
    double* out;
    int rows, cols, outRows, outCols;
    std::atomic<bool> failed{false};
};

void imageUnit(int k, int, void* context) {
    ImageJob& j = *static_cast<ImageJob*>(context);
    const size_t inCount = static_cast<size_t>(j.rows) * static_cast<size_t>(j.cols);
    const size_t outCount = static_cast<size_t>(j.outRows) * static_cast<size_t>(j.outCols);
    const double* in = j.in + inCount * static_cast<size_t>(k);
    double* out = j.out + outCount * static_cast<size_t>(k);
    try {
        if (j.normalise) normaliseImage(in, inCount, out);
        else if (j.cover) coverImage(in, j.rows, j.cols, j.outRows, j.outCols, out);
        else resizeImage(in, j.rows, j.cols, j.outRows, j.outCols, out);
    } catch (const std::bad_alloc&) {
        j.failed = true;
    }
}

}  // namespace

void imageEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::string text = textOf(prhs[0]);
    const char* name = text.c_str();
    char call[48];
    std::snprintf(call, sizeof call, "spTemplateCore('%s', ...)", name);
    const bool normalise = std::strcmp(name, "normalise") == 0;
    char usage[64];
    std::snprintf(usage, sizeof usage, normalise ? "out = spTemplateCore('%s', images)"
                                                 : "out = spTemplateCore('%s', images, [rows cols])", name);
    expectCall(call, nrhs == (normalise ? 2 : 3) && nlhs <= 1, usage);
    const mxArray* images = prhs[1];
    if (!isRealDouble(images) || mxGetNumberOfElements(images) == 0)
        refuseCoreInput(call, "images must be a non-empty real double rows x cols x K array");
    const mwSize numDims = mxGetNumberOfDimensions(images);
    const mwSize* dims = mxGetDimensions(images);
    double t[2] = {static_cast<double>(dims[0]), static_cast<double>(dims[1])};
    if (!normalise) {
        const mxArray* target = prhs[2];
        if (!mxIsDouble(target) || mxIsComplex(target) || mxGetNumberOfElements(target) != 2)
            refuseCoreInput(call, "the target size must be [rows cols]");
        for (int i = 0; i < 2; ++i) {
            t[i] = mxGetPr(target)[i];
            if (!isWholeIn(t[i], 1, 1e6))
                refuseCoreInput(call, "the target size must be two whole numbers from 1 to 1000000");
        }
    }
    if (dims[0] > 1000000 || dims[1] > 1000000) refuseCoreInput(call, "images must have at most 1000000 rows and columns");
    size_t K = 1;
    for (mwSize d = 2; d < numDims; ++d) K *= static_cast<size_t>(dims[d]);

    ImageJob job;
    job.cover = std::strcmp(name, "cover") == 0;
    job.normalise = normalise;
    job.in = mxGetPr(images);
    job.rows = static_cast<int>(dims[0]);
    job.cols = static_cast<int>(dims[1]);
    job.outRows = static_cast<int>(t[0]);
    job.outCols = static_cast<int>(t[1]);
    const double bytes = 8.0 * t[0] * t[1] * static_cast<double>(K);
    const mwSize outDims[3] = {static_cast<mwSize>(t[0]), static_cast<mwSize>(t[1]), static_cast<mwSize>(K)};
    mxArray* out = nullptr;
    if (bytes < 9e18) {
        out = hostArrayOrNull(
            [&] { return mxCreateUninitNumericArray(K > 1 ? 3 : 2, outDims, mxDOUBLE_CLASS, mxREAL); });
    }
    if (out == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate the resampled images (%.0f bytes)",
                          bytes);
    job.out = mxGetPr(out);
    beginCoreCall();
    coreState.threads = platformThreadCount();
    // The normalisation is three passes over each image: workers only for
    // stacks of millions of values (starting one costs more than
    // normalising 50 images of 64 x 64).
    if (job.normalise)
        coreState.threads = std::max(1, std::min(coreState.threads, static_cast<int>(bytes / 8 / 4e6)));
    const bool completed = runCoreUnits(static_cast<int>(K), imageUnit, &job);
    stopCoreThreads();
    endCoreCall();
    endUnfinishedRun(call, completed ? coreCompleted : coreInterrupted, 0);
    if (job.failed)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: no room to resample an image of %d x %d",
                          job.rows, job.cols);
    plhs[0] = out;
}
