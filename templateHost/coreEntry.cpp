// The entry of spTemplateCore:
//
//   [maps, detections, terms] = spTemplateCore(images, core, request)
//   picture = spTemplateCore('picture', ...)       (pictureEntry.cpp)
//   pictures = spTemplateCore('pictures', ...)     (pictureEntry.cpp)
//   [numbers, kernels, pairs] = spTemplateCore('filterBank', ...)   (bankEntry.cpp)
//   out = spTemplateCore('resize' or 'cover', images, [rows cols])  (imageEntry.cpp)
//   [added, weights, offsets, counts] = spTemplateCore('negatives', ...)   (negativesEntry.cpp)
//   rows = spTemplateCore('options', 'table' or 'check', ...)        (optionsEntry.cpp)
//   [order, matches, ...] = spTemplateCore('evaluate', 'detections' or 'roc', ...)  (evaluationEntry.cpp)
//   bytes = spTemplateCore('detectionBytes', core, request)  (the memory a detection holds)
//   ... = spTemplateCore('sizes', ...)    learning's sizes and memory (sizesEntry.cpp)
//   ... = spTemplateCore('backgroundTable', 'backgroundHistogram' or 'calibrate', ...)  (calibrationEntry.cpp)
//   [field, words, showValue] = spTemplateCore('checkTemplate', template, idiom)  (templateCheckEntry.cpp)
//   [score, energy, totals, sine, cosine] = spTemplateCore('filterImages', ...)  (filterImagesEntry.cpp)
//   bytes = spTemplateCore('release')   (unmaps the tables kept since the last call)
//
// checks the call, unpacks it into coreState, runs the core and builds the
// outputs (templateHost/spTemplateCore.m describes them). A refused call,
// an interrupt (sharedPursuit:interrupted) or a failed allocation
// (sharedPursuit:outOfMemory, with the byte figure) ends before any output
// is made; the inputs are only read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "../templateCore/templateCore.h"
#include "checkCoreInputs.h"
#include "../host/hostPlatform.h"
#include "coreServices.h"
#include "entryArguments.h"
#include "subCalls.h"
#include "mex.h"

namespace {

// An output the host could not create ends the call with
// sharedPursuit:outOfMemory; the core's blocks are given back first, since
// the host error unwinds past the entry's own release.
[[noreturn]] void outputFailed(const char* what, size_t bytes) {
    releaseTemplateCore();
    endCoreCall();
    mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate %s (%zu bytes)", what, bytes);
    std::abort();  // not reached: the host error does not return
}

// A new double matrix, or the call ends with sharedPursuit:outOfMemory.
mxArray* newMatrix(size_t rows, size_t cols) {
    mxArray* a = hostArrayOrNull(
        [&] { return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL); });
    if (a == nullptr) outputFailed("an output matrix", rows * cols * sizeof(double));
    return a;
}

// The maps' output matrices of a detection, made before the run with their
// values unset, so that the core's workers write the scores straight into
// them (no clearing and no copy on the calling thread: 0.07 s of the
// benchmark's 8 scales); left to the core (allocated and copied after) when
// they would not fit in the memory the call may use, so that the core
// refuses such a call before anything is touched. An array the host cannot
// make ends the call as any output.
std::vector<mxArray*> madeMaps;

void makeMapsBeforeRun() {
    TemplateCoreState& s = coreState;
    madeMaps.clear();
    s.mapStorage.clear();
    if (s.mode != coreDetect || !s.wantMaps) return;
    const size_t S = s.scales.size();
    std::vector<size_t> rows(S), cols(S);
    double bytes = 0;
    for (size_t q = 0; q < S; ++q) {
        std::vector<int> tops, lefts;
        placementGrid(static_cast<int>(q), tops, lefts);
        rows[q] = tops.size();
        cols[q] = lefts.size();
        bytes += 8.0 * static_cast<double>(rows[q]) * static_cast<double>(cols[q]);
    }
    if (bytes > static_cast<double>(s.memoryLimit) / 2) return;
    // The arrays are the host's, made before the core runs: the tables it
    // keeps from the last call (which the run would take again or unmap
    // before mapping others) go first, so the two are never held together.
    coreReleaseKept();
    madeMaps.assign(S, nullptr);
    s.mapStorage.assign(S, nullptr);
    for (size_t q = 0; q < S; ++q) {
        mxArray* a = hostArrayOrNull([&] {
            return mxCreateUninitNumericMatrix(static_cast<mwSize>(rows[q]), static_cast<mwSize>(cols[q]),
                                               mxDOUBLE_CLASS, mxREAL);
        });
        if (a == nullptr) {
            madeMaps.clear();
            s.mapStorage.clear();
            outputFailed("an output matrix", rows[q] * cols[q] * sizeof(double));
        }
        madeMaps[q] = a;
        if (rows[q] * cols[q] > 0) s.mapStorage[q] = mxGetPr(a);
    }
}

// A new 1 x n cell, or the call ends with sharedPursuit:outOfMemory.
mxArray* newCellRow(size_t n) {
    mxArray* a = hostArrayOrNull([&] { return mxCreateCellMatrix(1, static_cast<mwSize>(n)); });
    if (a == nullptr) outputFailed("the output cell of maps", n * sizeof(void*));
    return a;
}

void makeOutputs(int nlhs, mxArray* plhs[]) {
    const TemplateCoreState& s = coreState;
    const size_t N = static_cast<size_t>(s.numElements);
    mxArray* maps = nullptr;
    mxArray* detections = nullptr;
    mxArray* terms = nullptr;
    if (s.mode == coreScore) {
        maps = newMatrix(s.scores.size(), 1);
        if (!s.scores.empty()) std::memcpy(mxGetPr(maps), s.scores.data(), sizeof(double) * s.scores.size());
        if (nlhs > 1) detections = newMatrix(0, 0);
        if (nlhs > 2) {
            terms = newMatrix(N, s.scores.size());
            if (!s.terms.empty()) std::memcpy(mxGetPr(terms), s.terms.data(), sizeof(double) * s.terms.size());
        }
    } else {
        const size_t S = s.scales.size();
        maps = newCellRow(S);
        for (size_t q = 0; q < S; ++q) {
            const size_t nr = static_cast<size_t>(s.numTops[q]), nc = static_cast<size_t>(s.numLefts[q]);
            mxArray* map = q < madeMaps.size() ? madeMaps[q] : nullptr;
            if (!s.wantMaps) {
                map = newMatrix(0, 0);  // not asked for: none was held
            } else if (map == nullptr) {
                map = newMatrix(nr, nc);
                if (nr * nc > 0) std::memcpy(mxGetPr(map), s.maps[q], sizeof(double) * nr * nc);
            }
            mxSetCell(maps, static_cast<mwIndex>(q), map);
        }
        madeMaps.clear();
        const size_t D = s.detections.size();
        if (nlhs > 1) {
            detections = newMatrix(D, 6);
            double* d = mxGetPr(detections);
            for (size_t i = 0; i < D; ++i) {
                const CoreDetection& x = s.detections[i];
                const double row[6] = {x.score, static_cast<double>(x.top), static_cast<double>(x.left),
                                       static_cast<double>(x.height), static_cast<double>(x.width),
                                       s.scales[static_cast<size_t>(x.scale)]};
                for (size_t c = 0; c < 6; ++c) d[i + c * D] = row[c];
            }
        }
        if (nlhs > 2) {
            terms = newMatrix(N, D);
            if (N * D > 0) std::memcpy(mxGetPr(terms), s.terms.data(), sizeof(double) * N * D);
        }
    }
    plhs[0] = maps;
    if (nlhs > 1) plhs[1] = detections;
    if (nlhs > 2) plhs[2] = terms;
}

// bytes = spTemplateCore('detectionBytes', core, request): about the most
// memory the detection of core and request would hold at once, beyond the
// tables the core keeps from the last call (spTemplateCore('release')), for a photo
// of request.imageSize = [rows cols] (the call's own photo need not be
// made yet), on the threads the call would run on. The fields are checked
// as a detection's are; nothing is allocated.
void detectionBytesEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* call = "spTemplateCore('detectionBytes', ...)";
    expectCall(call, nrhs == 3 && nlhs <= 1, "bytes = spTemplateCore('detectionBytes', core, request)");
    const mxArray* request = prhs[2];
    const mxArray* size = mxIsStruct(request) && mxGetNumberOfElements(request) == 1 ? mxGetField(request, 0, "imageSize")
                                                                                     : nullptr;
    if (size == nullptr || !isRealDouble(size) || mxGetNumberOfElements(size) != 2)
        refuseCoreInput(call, "request.imageSize must be the photo's [rows cols]");
    const double* rc = mxGetPr(size);
    for (int i = 0; i < 2; ++i)
        if (!isWholeIn(rc[i], 1, 1e6))
            refuseCoreInput(call, "request.imageSize must be whole numbers in [1, 1e6]; value %d is %.17g", i + 1, rc[i]);
    // A one-pixel stand-in for the photo (the host's to free with the
    // call): the checks and the unpacking read its kind, the estimate only
    // its size.
    mxArray* standIn = newOutputMatrix(1, 1);
    const mxArray* in[3] = {standIn, prhs[1], prhs[2]};
    checkCoreInputs(1, 3, in);
    unpackCoreInputs(in);
    if (coreState.mode != coreDetect) refuseCoreInput(call, "request.mode must be 'detect'");
    coreState.images = nullptr;
    coreState.imageRows = static_cast<int>(rc[0]);
    coreState.imageCols = static_cast<int>(rc[1]);
    coreState.threads = platformThreadCount();
    coreState.wantTerms = false;
    // The tables the core keeps from the last call are the detection's own
    // again, or unmapped before it maps others: they are not asked for anew.
    const double bytes = static_cast<double>(detectionBytes() - std::min(detectionBytes(), coreKeptBytes()));
    coreState = TemplateCoreState();
    plhs[0] = scalarOutput(bytes);
}

// bytes = spTemplateCore('release'): the large tables a detection or a
// scoring keeps for the next call at the same sizes are unmapped now; bytes
// is how many there were. (A call at other sizes frees them too, and so
// does unloading the MEX-file: clear spTemplateCore.)
void releaseEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray*[]) {
    expectCall("spTemplateCore('release')", nrhs == 1 && nlhs <= 1, "bytes = spTemplateCore('release')");
    const double bytes = static_cast<double>(coreKeptBytes());
    coreReleaseKept();
    plhs[0] = scalarOutput(bytes);
}

}  // namespace

extern "C" void templateCoreEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs >= 1 && mxIsChar(prhs[0])) {
        char name[32] = {0};
        // The sub-calls named by their first input; each entry checks the rest.
        static const struct {
            const char* name;
            SubCall* entry;
        } subCalls[] = {{"picture", pictureEntry}, {"pictures", picturesEntry}, {"filterBank", bankEntry},
                        {"options", optionsEntry}, {"evaluate", evaluationEntry},
                        {"detectionBytes", detectionBytesEntry}, {"sizes", sizesEntry},
                        {"checkTemplate", templateCheckEntry}, {"filterImages", filterImagesEntry},
                        {"resize", imageEntry}, {"cover", imageEntry}, {"normalise", imageEntry},
                        {"backgroundTable", backgroundTableEntry}, {"backgroundHistogram", backgroundHistogramEntry},
                        {"calibrate", calibrateEntry}, {"negatives", negativesEntry}, {"logisticFit", logisticEntry},
                        {"release", releaseEntry}};
        if (mxGetString(prhs[0], name, sizeof name) == 0)
            for (const auto& c : subCalls)
                if (std::strcmp(name, c.name) == 0) {
                    c.entry(nlhs, plhs, nrhs, prhs);
                    return;
                }
    }
    checkCoreInputs(nlhs, nrhs, prhs);
    beginCoreCall();
    unpackCoreInputs(prhs);
    coreState.threads = platformThreadCount();
    coreState.wantTerms = nlhs > 2;
    coreState.memoryLimit = systemMemoryLimit();
    makeMapsBeforeRun();
    runTemplateCore();
    const CoreRunEnd end = coreState.runEnd;
    if (end != coreCompleted) {
        // Everything given back before the host error unwinds the call (the
        // maps' arrays, not returned, are the host's to free with the call).
        madeMaps.clear();
        releaseTemplateCore();
        endCoreCall();
        passOnHostRequest();
        if (end == coreInterrupted) {
            clearCoreInterrupt();
            mexErrMsgIdAndTxt("sharedPursuit:interrupted", "interrupted: spTemplateCore stopped and returned nothing");
        }
        if (coreState.failedBytes == 0)
            mexErrMsgIdAndTxt("sharedPursuit:outOfMemory",
                              "out of memory: could not allocate a table of its bookkeeping; nothing "
                              "was returned");
        if (coreState.failedBytes == SIZE_MAX)
            mexErrMsgIdAndTxt("sharedPursuit:outOfMemory",
                              "out of memory: would need more bytes than the address space holds; "
                              "nothing was returned (fewer or smaller scales need less)");
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory",
                          "out of memory: could not allocate %zu bytes; nothing was returned "
                          "(fewer or smaller scales need less)",
                          coreState.failedBytes);
    }
    makeOutputs(nlhs, plhs);
    releaseTemplateCore();
    endCoreCall();
}

#if !defined(SHAREDPURSUIT_STANDIN_HOST)
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    templateCoreEntry(nlhs, plhs, nrhs, prhs);
}
#endif
