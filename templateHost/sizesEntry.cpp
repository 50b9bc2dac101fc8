// The sizes calls of spTemplateCore, learning's sizes and memory for both
// front ends (toolkitEngine/learningSizes.h):
//
//   [bytes, source] = spTemplateCore('sizes', 'memory')
//   working = spTemplateCore('sizes', 'working', [rows cols], minImageSide)
//   [name, accepted] = spTemplateCore('sizes', 'check', opts, available, withPairs, idiom)
//   [target, working, searchNote, resizeNote, tooSmall] = spTemplateCore('sizes', 'plan', sizes, names, opts, idiom)
//   bytes = spTemplateCore('sizes', 'bank', opts)
//   bytes = spTemplateCore('sizes', 'preparation', K, [rows cols], opts, pairBytes)
//   [level, text, share] = spTemplateCore('sizes', 'verdict', bytes, available, source, what, remedy, idiom)
//
// opts is a struct with the learning options the sizes depend on
// (imageSize, maxImageSide, minImageSide, halfSizes, squareHalfSizes,
// numOrientations, numScales, numSquareFilters, L), each already checked
// against the options table; idiom is 'octave' or 'python', the front end
// the words are written for. 'check' gives the refused option's name
// (camelCase) and what it must be, or two empty texts; 'plan' takes sizes
// K x 2 and names a cell of K texts; tooSmall is the message of
// sharedPursuit:imageTooSmall when the images cannot hold the filters and
// their search ('' when they can), for the front end to raise in its own
// words (an error raised here would carry the compiled function's name). A call it
// cannot make is sharedPursuit:badCoreInput naming the input. 'verdict'
// gives level 0 (fine), 1 (a note), 2 (a warning, sharedPursuit:largeMemory)
// or 3 (a refusal, sharedPursuit:notEnoughMemory) with its text: the front
// end prints, warns or raises it.
#include "subCalls.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../toolkitEngine/learningSizes.h"
#include "entryArguments.h"

namespace {

const char* const call = "spTemplateCore('sizes', ...)";

std::vector<double> numbersOf(const mxArray* a, const char* what) {
    if (a == nullptr || !isRealDouble(a)) refuseCoreInput(call, "%s must be real double numbers", what);
    const double* p = mxGetPr(a);
    return std::vector<double>(p, p + mxGetNumberOfElements(a));
}

double numberOf(const mxArray* a, const char* what) {
    const std::vector<double> v = numbersOf(a, what);
    if (v.size() != 1 || std::isnan(v[0])) refuseCoreInput(call, "%s must be one number", what);
    return v[0];
}

// One number, NaN allowed (memory unknown).
double numberOrNan(const mxArray* a, const char* what) {
    const std::vector<double> v = numbersOf(a, what);
    if (v.size() != 1) refuseCoreInput(call, "%s must be one number", what);
    return v[0];
}

// The side small images are scaled up to: finite, at least 0.
double minSideOf(const mxArray* a, const char* what) {
    const std::vector<double> n = numbersOf(a, what);
    const double v = n.size() == 1 ? n[0] : NAN;
    if (!(v >= 0 && std::isfinite(v))) refuseCoreInput(call, "%s must be one finite number of at least 0", what);
    return v;
}

// One text, '' allowed.
std::string textArg(const mxArray* a, const char* what) {
    if (!mxIsChar(a) && !(mxGetNumberOfElements(a) == 0 && mxIsDouble(a)))
        refuseCoreInput(call, "the %s must be a text", what);
    return textOf(a);
}

int wholeOf(const mxArray* a, const char* what, double least) {
    const double v = numberOf(a, what);
    if (!isWholeIn(v, least, 1e6))
        refuseCoreInput(call, "%s must be a whole number from %g to 1000000", what, least);
    return static_cast<int>(v);
}

SizeOptions optionsOf(const mxArray* opts) {
    if (!mxIsStruct(opts) || mxGetNumberOfElements(opts) != 1) refuseCoreInput(call, "opts must be a struct");
    auto field = [&](const char* name) { return requiredField(call, opts, "opts", name); };
    SizeOptions o;
    o.imageSize = numbersOf(field("imageSize"), "opts.imageSize");
    if (!o.imageSize.empty() &&
        (o.imageSize.size() != 2 || !isWholeIn(o.imageSize[0], 1, 1e6) || !isWholeIn(o.imageSize[1], 1, 1e6)))
        refuseCoreInput(call, "opts.imageSize must be [] or two whole numbers from 1 to 1000000");
    o.maxImageSide = numberOf(field("maxImageSide"), "opts.maxImageSide");
    if (!(o.maxImageSide >= 1)) refuseCoreInput(call, "opts.maxImageSide must be a number of at least 1 (Inf allowed)");
    o.minImageSide = minSideOf(field("minImageSide"), "opts.minImageSide");
    o.numOrientations = wholeOf(field("numOrientations"), "opts.numOrientations", 1);
    o.numScales = wholeOf(field("numScales"), "opts.numScales", 1);
    o.numSquareFilters = wholeOf(field("numSquareFilters"), "opts.numSquareFilters", 0);
    o.L = wholeOf(field("L"), "opts.L", 0);
    o.halfSizes = numbersOf(field("halfSizes"), "opts.halfSizes");
    o.squareHalfSizes = numbersOf(field("squareHalfSizes"), "opts.squareHalfSizes");
    if (o.halfSizes.size() != static_cast<size_t>(o.numScales) ||
        o.squareHalfSizes.size() != static_cast<size_t>(o.numSquareFilters))
        refuseCoreInput(call, "opts.halfSizes must have numScales values and opts.squareHalfSizes numSquareFilters");
    // As the options table takes them: finite, at least 1, of any size.
    for (double h : o.halfSizes)
        if (!(h >= 1 && std::isfinite(h))) refuseCoreInput(call, "the half sizes must be finite numbers of at least 1");
    for (double h : o.squareHalfSizes)
        if (!(h >= 1 && std::isfinite(h))) refuseCoreInput(call, "the half sizes must be finite numbers of at least 1");
    return o;
}

mxArray* pair(Size2 s) { return matrixOutput({s.rows, s.cols}, 1, 2); }

Size2 sizeOf(const mxArray* a, const char* what) {
    const std::vector<double> v = numbersOf(a, what);
    if (v.size() != 2) refuseCoreInput(call, "%s must be [rows cols]", what);
    // Whole numbers of any finite size: a size scaled up for filtering is
    // passed back as it came.
    for (double x : v)
        if (!(x >= 1 && std::isfinite(x)) || x != std::floor(x))
            refuseCoreInput(call, "%s must be two finite whole numbers of at least 1", what);
    return {v[0], v[1]};
}

void expect(bool ok, const char* usage) { expectCall(call, ok, usage); }

}  // namespace

void sizesEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::string what = nrhs >= 2 ? textOf(prhs[1]) : "";
    if (what == "memory") {
        expect(nrhs == 2 && nlhs <= 2, "[bytes, source] = spTemplateCore('sizes', 'memory')");
        const ProcessMemory m = processMemory();
        plhs[0] = scalarOutput(m.bytes);
        if (nlhs > 1) plhs[1] = textOutput(m.source);
    } else if (what == "working") {
        expect(nrhs == 4 && nlhs <= 1, "working = spTemplateCore('sizes', 'working', [rows cols], minImageSide)");
        plhs[0] = pair(workingSize(sizeOf(prhs[2], "the input size"), minSideOf(prhs[3], "minImageSide")));
    } else if (what == "check") {
        expect(nrhs == 6 && nlhs <= 2,
               "[name, accepted] = spTemplateCore('sizes', 'check', opts, available, withPairs, idiom)");
        const SizeOptions o = optionsOf(prhs[2]);
        const double available = numberOrNan(prhs[3], "available");
        if (!(mxIsLogical(prhs[4]) || mxIsDouble(prhs[4])) || mxGetNumberOfElements(prhs[4]) != 1)
            refuseCoreInput(call, "withPairs must be true or false");
        const bool withPairs = mxGetScalar(prhs[4]) != 0;
        const SizeRefusal r = checkLearningSizes(o, available, withPairs, idiomOf(call, prhs[5]));
        plhs[0] = textOutput(r.name);
        if (nlhs > 1) plhs[1] = textOutput(r.accepted);
    } else if (what == "plan") {
        expect(nrhs == 6 && nlhs <= 5, "[target, working, searchNote, resizeNote, tooSmall] = spTemplateCore('sizes', "
                                       "'plan', sizes, names, opts, idiom)");
        const std::vector<double> s = numbersOf(prhs[2], "the sizes");
        const size_t K = mxGetM(prhs[2]);
        if (K == 0 || mxGetN(prhs[2]) != 2 || mxGetNumberOfDimensions(prhs[2]) != 2)
            refuseCoreInput(call, "the sizes must be K x 2 [rows cols], K at least 1");
        if (!mxIsCell(prhs[3]) || mxGetNumberOfElements(prhs[3]) != K)
            refuseCoreInput(call, "the names must be a cell of one text per image");
        std::vector<Size2> sizes(K);
        std::vector<std::string> names(K);
        for (size_t k = 0; k < K; ++k) {
            for (int c = 0; c < 2; ++c) {
                const double x = s[k + c * K];
                if (!isWholeIn(x, 1, 1e9))
                    refuseCoreInput(call, "the sizes must be whole numbers of at least 1");
            }
            sizes[k] = {s[k], s[k + K]};
            const mxArray* name = mxGetCell(prhs[3], static_cast<mwIndex>(k));
            if (name != nullptr && !mxIsChar(name) && mxGetNumberOfElements(name) > 0)
                refuseCoreInput(call, "the names must be texts");
            names[k] = name ? textOf(name) : "";
        }
        const CommonSizePlan p = planCommonSize(sizes, names, optionsOf(prhs[4]), idiomOf(call, prhs[5]));
        plhs[0] = pair(p.target);
        if (nlhs > 1) plhs[1] = pair(p.working);
        if (nlhs > 2) plhs[2] = textOutput(p.searchNote);
        if (nlhs > 3) plhs[3] = textOutput(p.resizeNote);
        if (nlhs > 4) plhs[4] = textOutput(p.tooSmall);
    } else if (what == "bank") {
        expect(nrhs == 3 && nlhs <= 1, "bytes = spTemplateCore('sizes', 'bank', opts)");
        plhs[0] = scalarOutput(bankBytes(optionsOf(prhs[2])));
    } else if (what == "preparation") {
        expect(nrhs == 6 && nlhs <= 1,
               "bytes = spTemplateCore('sizes', 'preparation', K, [rows cols], opts, pairBytes)");
        const Size2 w = sizeOf(prhs[3], "the working size");
        plhs[0] = scalarOutput(preparationBytes(numberOf(prhs[2], "K"), w.rows, w.cols, optionsOf(prhs[4]),
                                          numberOf(prhs[5], "pairBytes")));
    } else if (what == "verdict") {
        expect(nrhs == 8 && nlhs <= 3,
               "[level, text, share] = spTemplateCore('sizes', 'verdict', bytes, available, source, what, remedy, idiom)");
        const MemoryVerdict v =
            memoryVerdict(numberOrNan(prhs[2], "bytes"), numberOrNan(prhs[3], "available"), textArg(prhs[4], "source"),
                          textArg(prhs[5], "step's name (what)"), textArg(prhs[6], "remedy"), idiomOf(call, prhs[7]));
        plhs[0] = scalarOutput(v.level);
        if (nlhs > 1) plhs[1] = textOutput(v.text);
        if (nlhs > 2) plhs[2] = scalarOutput(v.share);
    } else {
        refuseCoreInput(call, "the second input must be 'memory', 'working', 'check', 'plan', 'bank', 'preparation' or "
                              "'verdict'");
    }
}
