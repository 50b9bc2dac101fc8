// Learning's filtering call of spTemplateCore (toolkitEngine/learningFilters.h):
//
//   [score, sine, cosine, energy, totals] = spTemplateCore('filterImages', images, bank, settings)
//
// images is the rows x cols x K real double stack of normalised images;
// bank holds the M filters' sineKernels and cosineKernels (1 x M cells of
// (2h+1) x (2h+1) real doubles) and halfSizes (1 x M); settings holds
// group (1 x M, each filter's normalisation group from 0), normalising
// (1 x M, 1 where its energy makes its group's total), normalisation
// ('image' or 'local'), localHalfSize, scorePower, and optionally needed
// (1 x M, 1 for the filters whose scores and energies are made; all when
// missing), scores (0: no score maps), responses (0: no sine and cosine
// maps, [] in their place) and layout:
// 'stacks' (the default) gives 1 x M cells of rows x cols x K maps (totals
// 1 x G), 'images' K x M cells of rows x cols maps (totals K x G). Sine
// and cosine (nargout >= 2, 3) are the responses of every filter; scores
// and energies (nargout >= 4) are [] for the filters not needed; totals
// (nargout 5) are the groups' mean energies (G the largest group + 1, []
// for a number no filter has). The work is spread over the
// core's workers (SHAREDPURSUIT_THREADS); the values do not depend on their
// count. A call it cannot make is sharedPursuit:badCoreInput naming the
// input; an interrupt (sharedPursuit:interrupted) or a failed allocation
// (sharedPursuit:outOfMemory) returns nothing.
#include "subCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "../templateCore/coreSteps.h"
#include "../templateCore/templateCore.h"
#include "../toolkitEngine/learningFilters.h"
#include "../toolkitEngine/learningSizes.h"
#include "../host/hostPlatform.h"
#include "coreServices.h"
#include "entryArguments.h"

namespace {

const char* const call = "spTemplateCore('filterImages', ...)";
#define refuseFilter(...) refuseCoreInput(call, __VA_ARGS__)

// settings.name: M whole numbers from low to high (needed and normalising: 0 or 1).
std::vector<int> perFilter(const mxArray* s, const char* owner, const char* name, size_t M, int low, int high) {
    const mxArray* f = requiredField(call, s, owner, name);
    if (!isRealDouble(f) || mxGetNumberOfElements(f) != M)
        refuseFilter("%s.%s must be %zu real double values, one a filter", owner, name, M);
    std::vector<int> v(M);
    for (size_t m = 0; m < M; ++m) {
        const double x = mxGetPr(f)[m];
        if (!isWholeIn(x, low, high))
            refuseFilter("%s.%s must hold whole numbers from %d to %d; value %zu is %.17g", owner, name, low, high, m + 1,
                         x);
        v[m] = static_cast<int>(x);
    }
    return v;
}

double scalar(const mxArray* settings, const char* name, double low, double high, bool whole) {
    return numberField(call, settings, "settings", name, low, high, whole, false);
}

// A choice among two words.
bool choice(const mxArray* settings, const char* name, const char* first, const char* second, bool required) {
    if (!required && mxGetField(settings, 0, name) == nullptr) return false;
    const std::string text = textOf(requiredField(call, settings, "settings", name));
    if (text != first && text != second) refuseFilter("settings.%s must be '%s' or '%s'", name, first, second);
    return text == second;
}

mxArray* newMap(size_t rows, size_t cols, size_t K) {
    const mwSize dims[3] = {static_cast<mwSize>(rows), static_cast<mwSize>(cols), static_cast<mwSize>(K)};
    mxArray* a = hostArrayOrNull([&] { return mxCreateUninitNumericArray(K > 1 ? 3 : 2, dims, mxDOUBLE_CLASS, mxREAL); });
    if (a == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate the filtered maps (%.0f bytes)",
                          8.0 * static_cast<double>(rows) * cols * K);
    return a;
}

// A cell of maps for n items (filters or groups), the items marked in
// `made` filled with maps, the others []; pointers[item * K + k] set to
// image k's map of each.
mxArray* mapCell(size_t n, const std::vector<unsigned char>& made, bool perImage, size_t rows, size_t cols, size_t K,
                 std::vector<double*>& pointers) {
    pointers.assign(n * K, nullptr);
    mxArray* c = cellOutput(perImage ? K : 1, n);
    const size_t pixels = rows * cols;
    for (size_t i = 0; i < n; ++i) {
        if (perImage) {
            for (size_t k = 0; k < K; ++k) {
                mxArray* a = made[i] ? newMap(rows, cols, 1) : newOutputMatrix(0, 0);
                mxSetCell(c, static_cast<mwIndex>(i * K + k), a);
                if (made[i]) pointers[i * K + k] = mxGetPr(a);
            }
        } else {
            mxArray* a = made[i] ? newMap(rows, cols, K) : newOutputMatrix(0, 0);
            mxSetCell(c, static_cast<mwIndex>(i), a);
            if (made[i])
                for (size_t k = 0; k < K; ++k) pointers[i * K + k] = mxGetPr(a) + pixels * k;
        }
    }
    return c;
}

}  // namespace

void filterImagesEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 4 && nlhs <= 5,
               "[score, sine, cosine, energy, totals] = spTemplateCore('filterImages', images, bank, settings)");
    const mxArray *images = prhs[1], *bank = prhs[2], *settings = prhs[3];
    if (!isRealDouble(images) || mxGetNumberOfElements(images) == 0 || mxGetNumberOfDimensions(images) > 3)
        refuseFilter("images must be a non-empty real double rows x cols x K array");
    const mwSize* dims = mxGetDimensions(images);
    if (dims[0] > 100000 || dims[1] > 100000) refuseFilter("images must have at most 100000 rows and columns");
    for (size_t i = 0; i < mxGetNumberOfElements(images); ++i)
        if (!std::isfinite(mxGetPr(images)[i]))
            refuseFilter("images must hold finite values; value %zu is %g", i + 1, mxGetPr(images)[i]);
    expectStruct(call, bank, "bank");
    expectStruct(call, settings, "settings");
    const mxArray* sines = requiredField(call, bank, "bank", "sineKernels");
    const mxArray* cosines = requiredField(call, bank, "bank", "cosineKernels");
    if (!mxIsCell(sines) || !mxIsCell(cosines) || mxGetNumberOfElements(sines) == 0 ||
        mxGetNumberOfElements(cosines) != mxGetNumberOfElements(sines))
        refuseFilter("bank.sineKernels and bank.cosineKernels must be cells of the same number (at least 1) of kernels");
    const size_t M = mxGetNumberOfElements(sines);
    if (M > 100000) refuseFilter("bank holds more than 100000 filters");

    LearningFilterRequest q;
    q.rows = static_cast<int>(dims[0]);
    q.cols = static_cast<int>(dims[1]);
    q.numImages = static_cast<int>(mxGetNumberOfElements(images) / (dims[0] * dims[1]));
    q.images = mxGetPr(images);
    q.halfSizes = perFilter(bank, "bank", "halfSizes", M, 0, 1000);
    for (size_t m = 0; m < M; ++m) {
        const size_t side = 2 * static_cast<size_t>(q.halfSizes[m]) + 1;
        for (const mxArray* kernels : {sines, cosines}) {
            const mxArray* k = mxGetCell(kernels, static_cast<mwIndex>(m));
            if (k == nullptr || !isRealDouble(k) || mxGetNumberOfDimensions(k) != 2 || mxGetM(k) != side ||
                mxGetN(k) != side)
                refuseFilter("the kernels of filter %zu must be %zu x %zu real doubles (half size %d)", m + 1, side, side,
                             q.halfSizes[m]);
            if (!allFinite(mxGetPr(k), side * side)) refuseFilter("the kernels of filter %zu must hold finite values", m + 1);
        }
        q.sineKernels.push_back(mxGetPr(mxGetCell(sines, static_cast<mwIndex>(m))));
        q.cosineKernels.push_back(mxGetPr(mxGetCell(cosines, static_cast<mwIndex>(m))));
    }
    q.group = perFilter(settings, "settings", "group", M, 0, static_cast<int>(M) - 1);
    const std::vector<int> normalising = perFilter(settings, "settings", "normalising", M, 0, 1);
    q.normalising.assign(normalising.begin(), normalising.end());
    std::vector<int> needed(M, 1);
    if (mxGetField(settings, 0, "needed") != nullptr) needed = perFilter(settings, "settings", "needed", M, 0, 1);
    q.local = choice(settings, "normalisation", "image", "local", true);
    q.localHalfSize = static_cast<int>(scalar(settings, "localHalfSize", 1, 10000, true));
    q.scorePower = scalar(settings, "scorePower", 1e-300, 10, false);
    const bool scores = mxGetField(settings, 0, "scores") == nullptr || scalar(settings, "scores", 0, 1, true) == 1;
    const bool perImage = choice(settings, "layout", "stacks", "images", false);
    const bool responses =
        mxGetField(settings, 0, "responses") == nullptr || scalar(settings, "responses", 0, 1, true) == 1;
    int G = 0;
    for (int g : q.group) G = std::max(G, g + 1);

    const size_t rows = dims[0], cols = dims[1], K = static_cast<size_t>(q.numImages);
    std::vector<unsigned char> neededMaps(needed.begin(), needed.end()), none(M, 0);
    // Totals for the groups that have members ([] for a number no filter has).
    std::vector<unsigned char> all(M, 1), groups(static_cast<size_t>(G), 0);
    for (int g : q.group) groups[static_cast<size_t>(g)] = 1;
    // The outputs, made before the run with their values unset (the engine
    // writes every one): score, sine, cosine, energy, totals. A call whose
    // outputs cannot fit is refused before any is made: a host that cannot
    // back the pages it was given would be killed, not told.
    const double neededCount = static_cast<double>(std::count(needed.begin(), needed.end(), 1));
    const double groupCount = static_cast<double>(std::count(groups.begin(), groups.end(), 1));
    const double maps = (scores ? neededCount : 0) + (nlhs > 1 && responses ? M : 0) +
                        (nlhs > 2 && responses ? M : 0) + (nlhs > 3 ? neededCount : 0) + (nlhs > 4 ? groupCount : 0);
    const double outputBytes = 8.0 * static_cast<double>(rows) * static_cast<double>(cols) * static_cast<double>(K) * maps;
    const double room = static_cast<double>(systemMemoryLimit());
    if (outputBytes > 0.9 * room)
        mexErrMsgIdAndTxt("sharedPursuit:notEnoughMemory",
                          "%s: the filtered maps need about %s, more than 90%% of the %s this process can use: filter "
                          "fewer or smaller images at a time",
                          call, bytesText(outputBytes).c_str(), bytesText(room).c_str());
    std::vector<mxArray*> cells(5, nullptr);
    cells[0] = mapCell(M, scores ? neededMaps : none, perImage, rows, cols, K, q.score);
    if (nlhs > 1) cells[1] = mapCell(M, responses ? all : none, perImage, rows, cols, K, q.sine);
    if (nlhs > 2) cells[2] = mapCell(M, responses ? all : none, perImage, rows, cols, K, q.cosine);
    if (nlhs > 3) cells[3] = mapCell(M, neededMaps, perImage, rows, cols, K, q.energy);
    if (nlhs > 4) cells[4] = mapCell(static_cast<size_t>(G), groups, perImage, rows, cols, K, q.totals);

    beginCoreCall();
    coreState = TemplateCoreState();
    coreState.threads = platformThreadCount();
    const LearningFilterResult r = filterLearningImages(q);
    coreState = TemplateCoreState();
    endCoreCall();
    endUnfinishedRun(call, r.end, r.failedBytes);
    for (int i = 0; i < std::max(1, nlhs); ++i) plhs[i] = cells[static_cast<size_t>(i)];
}
