// The picture call of spTemplateCore:
//
//   picture = spTemplateCore('picture', grey, detections, sketches, font, glyphOf)
//
// checks it (sharedPursuit:badCoreInput naming the input), draws with
// drawDetectionPicture8 and returns rows x cols x 3 uint8 values (round(255 v)).
#include "subCalls.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../templateCore/detectionPicture.h"
#include "coreServices.h"
#include "entryArguments.h"

namespace {

// Names the call at the head of each refusal from pictureEntry, through the macro below.
const char* const pictureCall = "spTemplateCore('picture', ...)";
// Variadic, so a format and its values pass straight on to refuseCoreInput. The checks below rely
// on a refusal not returning: what follows them uses the input as if it had passed.
#define refusePicture(...) refuseCoreInput(pictureCall, __VA_ARGS__)

// NaN and Inf fail the first test. The bound of 1e9 keeps an accepted value within int, so a later
// cast is exact: 999999999 passes, 1e9 does not. Negative values pass, so a caller that needs a
// lower limit tests it itself.
bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e9; }

}  // namespace

// Checks the inputs first, then gathers pointers to their data in a PictureInput and draws
// straight into the output array. The pixels, sketches and font are not copied here, so the
// PictureInput is good only while the input arrays live, that is, during this call.
void pictureEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(pictureCall, nrhs == 6 && nlhs <= 1, "picture = spTemplateCore('picture', grey, detections, sketches, font, glyphOf)");
    const mxArray *grey = prhs[1], *detections = prhs[2], *sketches = prhs[3], *font = prhs[4], *glyphOf = prhs[5];
    if (!isRealMatrix(grey) || mxGetNumberOfElements(grey) == 0 || !allFinite(mxGetPr(grey), mxGetNumberOfElements(grey)))
        refusePicture("grey must be a non-empty real double matrix of finite values");
    // The row count is also the stride between columns: the host stores matrices column by column,
    // so column c of detection i is at i + c * D.
    const size_t D = mxGetM(detections);
    // An empty matrix of any shape passes and means no detections; only a filled one must have 6
    // columns.
    if (!isRealMatrix(detections) || (mxGetNumberOfElements(detections) > 0 && mxGetN(detections) != 6))
        refusePicture("detections must be a real double D x 6 matrix [score, top, left, height, width, scale]");
    const double* det = mxGetPr(detections);
    // Not simply D, because an empty matrix can still have rows: a 5 x 0 input has D = 5 but no
    // detection to read.
    const size_t numDetections = mxGetNumberOfElements(detections) == 0 ? 0 : D;
    // Columns 1 to 4 are top, left, height and width; score (0) and scale (5) are not tested here.
    // With D = 3, i = 1 and c = 2 the index is 7, the second detection's left. The message counts
    // from 1, as the host does.
    for (size_t i = 0; i < numDetections; ++i)
        for (size_t c = 1; c <= 4; ++c)
            if (!isWhole(det[i + c * D])) refusePicture("detections(%zu, %zu) must be a whole number of pixels", i + 1, c + 1);
    if (!mxIsCell(sketches) || mxGetNumberOfElements(sketches) != numDetections)
        refusePicture("sketches must be a cell with one entry per detection");
    // The scale s is the row count over 7, and the width must be a multiple of 6 s: 14 rows give s
    // = 2, so the columns must divide by 12. The tests on the rows come first so that the divisor
    // is at least 6. Zero columns would pass the remainder test, hence the last condition.
    if (!isRealMatrix(font) || mxGetM(font) == 0 || mxGetM(font) % 7 != 0 ||
        mxGetN(font) % (6 * (mxGetM(font) / 7)) != 0 || mxGetN(font) == 0)
        refusePicture("font must be a real double 7 s x 6 s G matrix (G glyphs at scale s)");
    // A font of 14 x 1140 has s = 2 and 1140 / 12 = 95 glyphs. Kept as a double to compare with
    // the entries of glyphOf and to print with %.0f.
    const double glyphs = static_cast<double>(mxGetN(font) / (6 * (mxGetM(font) / 7)));
    if (!isRealMatrix(glyphOf) || mxGetNumberOfElements(glyphOf) != 256)
        refusePicture("glyphOf must be a real double vector of 256 glyph numbers");
    // Glyph numbers count from 1, so the largest allowed equals the number of glyphs in the font.
    // This keeps each entry within the font given in the same call.
    for (size_t i = 0; i < 256; ++i) {
        const double g = mxGetPr(glyphOf)[i];
        if (!isWhole(g) || g < 1 || g > glyphs) refusePicture("glyphOf(%zu) must be a glyph number from 1 to %.0f", i + 1, glyphs);
    }

    PictureInput in;
    in.grey = mxGetPr(grey);
    in.rows = static_cast<int>(mxGetM(grey));
    in.cols = static_cast<int>(mxGetN(grey));
    in.detections = det;
    in.numDetections = static_cast<int>(numDetections);
    // A null entry stands for a detection without a sketch; the loop below fills in only those
    // that have one.
    in.sketches.assign(numDetections, nullptr);
    for (size_t i = 0; i < numDetections; ++i) {
        const mxArray* s = mxGetCell(sketches, static_cast<mwIndex>(i));
        // A cell element that was never set comes back as null and is treated like [].
        if (s == nullptr || mxGetNumberOfElements(s) == 0) continue;
        // The sizes are compared as doubles, so the box's values need no cast first. A box of
        // height 40 and width 30 takes only a 40 x 30 sketch, and a negative height can match
        // none.
        const double height = det[i + 3 * D], width = det[i + 4 * D];
        if (!isRealMatrix(s) || static_cast<double>(mxGetM(s)) != height || static_cast<double>(mxGetN(s)) != width)
            refusePicture("sketches{%zu} must be [] or a real double matrix of the box's size", i + 1);
        in.sketches[i] = mxGetPr(s);
    }
    in.font = mxGetPr(font);
    in.fontRows = static_cast<int>(mxGetM(font));
    in.fontCols = static_cast<int>(mxGetN(font));
    in.glyphOf = mxGetPr(glyphOf);

    const mwSize dims[3] = {static_cast<mwSize>(mxGetM(grey)), static_cast<mwSize>(mxGetN(grey)), 3};
    // The array starts uninitialised, which saves a clearing pass but relies on
    // drawDetectionPicture8 writing each of its values; one left out would reach the caller as
    // leftover memory.
    mxArray* picture = hostArrayOrNull([&] { return mxCreateUninitNumericArray(3, dims, mxUINT8_CLASS, mxREAL); });
    if (picture == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate the picture (%zu bytes)",
                          static_cast<size_t>(dims[0] * dims[1] * 3));
    const size_t values = static_cast<size_t>(dims[0]) * dims[1] * 3;
    unsigned char* out = static_cast<unsigned char*>(mxGetData(picture));
    // Given before the drawing, while nothing has yet been written to the buffer. The length is in
    // bytes, which equals the number of values for uint8.
    adviseHugePages(out, values);
    drawDetectionPicture8(in, out);
    plhs[0] = picture;
}

// The pictures calls of spTemplateCore (toolkitEngine/pictures.h draws them):
//
//   pictures = spTemplateCore('pictures', 'learned', result)
//   picture = spTemplateCore('pictures', 'precisionRecall', curves, [ap ap30], title)
//   picture = spTemplateCore('pictures', 'roc', rates, [auc numPositives numNegatives], title)
//   [font, glyphOf] = spTemplateCore('pictures', 'font', scale)
//   sketch = spTemplateCore('pictures', 'templateSketch', elements, workingSize, templates)
//
// 'learned': result holds commonSketch (rows x cols), commonScaleSketches,
// images, imageSketches and reconstructions (cells of rows x cols maps, one
// sketch and one reconstruction per image), names (a cell of text, or
// missing) and bank (numScales, numSquareFilters, slot, isSquare,
// halfSizes); pictures is a 1 x P cell of uint8 pictures: the common
// sketch, the scale panels, the montage pages, the overlay (rows x cols x
// 3). 'precisionRecall': curves is D x 4 [recall precision recall30
// precision30]; 'roc': rates T x 2 [fpr tpr]; each picture 360 x 420 x 3
// uint8. 'font': the label font of the detection picture at scale 1 or 2.
// 'templateSketch': a template's elements (N x 3 or wider: filter from 0,
// row, column) stamped with the bank's sketch templates (a cell, one per
// filter) in its workingSize window, the detection picture's sketch.
// A call it cannot make is sharedPursuit:badCoreInput naming the input.
#include "../toolkitEngine/pictures.h"

#include <string>
#include <vector>

namespace {

// Shared by the kinds of 'pictures' call, so a refusal's text has to say which input is meant.
const char* const call = "spTemplateCore('pictures', ...)";
#define refusePictures(...) refuseCoreInput(call, __VA_ARGS__)

// Text of a char array ("" for an empty one), or refused as what.
std::string lineOf(const mxArray* a, const char* what) {
    // Null is tested first because a caller may pass on a missing element. An empty array of
    // characters passes whatever its shape; a filled one must have a single row, so a 2 x 5 char
    // matrix is refused.
    if (a == nullptr || !mxIsChar(a) || (mxGetNumberOfElements(a) > 0 && mxGetM(a) != 1))
        refusePictures("%s must be one line of text", what);
    return textOf(a);
}

// A non-empty real double 2-D map of finite values.
MapView mapOf(const mxArray* a, const char* what, size_t k) {
    // A missing struct field or an unset cell element arrives here as null and is refused like a
    // wrong class. k is the position, from 1, that the message shows.
    if (a == nullptr || !isRealMatrix(a) || mxGetNumberOfElements(a) == 0 || !allFinite(mxGetPr(a), mxGetNumberOfElements(a)))
        refusePictures("%s{%zu} must be a non-empty real double matrix of finite values", what, k);
    // The view points into the host array and owns nothing, so it must not outlive the input.
    return MapView{mxGetPr(a), static_cast<int>(mxGetM(a)), static_cast<int>(mxGetN(a))};
}

// Reads a cell field as views in the cell's order, each required to have the given rows and cols,
// so the drawing can use one size for all maps. An absent field and an empty cell are both
// refused.
std::vector<MapView> mapsOf(const mxArray* result, const char* field, int rows, int cols) {
    const mxArray* cell = mxGetField(result, 0, field);
    if (cell == nullptr || !mxIsCell(cell) || mxGetNumberOfElements(cell) == 0)
        refusePictures("result.%s must be a non-empty cell of maps", field);
    std::vector<MapView> maps;
    for (size_t k = 0; k < mxGetNumberOfElements(cell); ++k) {
        maps.push_back(mapOf(mxGetCell(cell, static_cast<mwIndex>(k)), field, k + 1));
        if (maps.back().rows != rows || maps.back().cols != cols)
            refusePictures("result.%s{%zu} must be %d x %d, as the common sketch", field, k + 1, rows, cols);
    }
    return maps;
}

// Copies a numeric or logical field of the bank into doubles. A count of 0 means any length is
// accepted, not that the field must be empty; otherwise the length must equal count.
std::vector<double> numbersOf(const mxArray* bank, const char* field, size_t count) {
    const mxArray* a = mxGetField(bank, 0, field);
    if (a == nullptr || (!isRealMatrix(a) && !mxIsLogical(a)) || (count != 0 && mxGetNumberOfElements(a) != count)) {
        if (count == 0) refusePictures("result.bank.%s must be real numbers, one per filter", field);
        refusePictures("result.bank.%s must hold %zu numbers", field, count);
    }
    std::vector<double> v(mxGetNumberOfElements(a));
    // A logical array holds one byte per value, so it is read as bytes and becomes 0 or 1; reading
    // it through mxGetPr would take those bytes for doubles.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = mxIsLogical(a) ? static_cast<const unsigned char*>(mxGetData(a))[i] : mxGetPr(a)[i];
    return v;
}

// Asks numbersOf for exactly one value, so v[0] exists. isWhole bounds it below 1e9, which lets
// learnedEntry cast the result to int.
double countIn(const mxArray* bank, const char* field) {
    const std::vector<double> v = numbersOf(bank, field, 1);
    if (!isWhole(v[0]) || v[0] < 0) refusePictures("result.bank.%s must be a whole number", field);
    return v[0];
}

// Copies a drawn picture into a new host array. The bytes go over unchanged, so p.v must already
// be in the host's order, column by column and plane after plane, with rows * cols * planes
// values.
mxArray* pictureArray(const Picture8& p) {
    const mwSize dims[3] = {static_cast<mwSize>(p.rows), static_cast<mwSize>(p.cols), static_cast<mwSize>(p.planes)};
    // A picture of one plane becomes a plain matrix: only the first two entries of dims are then
    // read.
    mxArray* a = hostArrayOrNull([&] { return mxCreateNumericArray(p.planes == 1 ? 2 : 3, dims, mxUINT8_CLASS, mxREAL); });
    if (a == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate a picture (%zu bytes)", p.v.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!p.v.empty()) std::memcpy(mxGetData(a), p.v.data(), p.v.size());
    return a;
}

// Reads the struct into a LearnedPictureInput, whose maps are views of the caller's arrays, and
// draws only after the checks have passed. The common sketch is read first because its size is the
// one the other maps are held to.
void learnedEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 3 && nlhs <= 1, "pictures = spTemplateCore('pictures', 'learned', result)");
    const mxArray* result = prhs[2];
    if (!mxIsStruct(result) || mxGetNumberOfElements(result) != 1) refusePictures("result must be one struct");
    LearnedPictureInput in;
    in.commonSketch = mapOf(mxGetField(result, 0, "commonSketch"), "commonSketch", 1);
    const int rows = in.commonSketch.rows, cols = in.commonSketch.cols;
    in.scaleSlots = mapsOf(result, "commonScaleSketches", rows, cols);
    in.images = mapsOf(result, "images", rows, cols);
    in.imageSketches = mapsOf(result, "imageSketches", rows, cols);
    in.reconstructions = mapsOf(result, "reconstructions", rows, cols);
    // The three lists are matched by position: with 4 images there must be 4 sketches and 4
    // reconstructions.
    if (in.imageSketches.size() != in.images.size() || in.reconstructions.size() != in.images.size())
        refusePictures("result.imageSketches and result.reconstructions must hold one map per image");
    const mxArray* names = mxGetField(result, 0, "names");
    // A missing field and an empty value of any class both mean no names; a filled value must be a
    // cell.
    if (names != nullptr && !(mxIsCell(names) || mxGetNumberOfElements(names) == 0))
        refusePictures("result.names must be a cell of text");
    for (size_t k = 0; names != nullptr && mxIsCell(names) && k < mxGetNumberOfElements(names); ++k) {
        const mxArray* name = mxGetCell(names, static_cast<mwIndex>(k));
        // An empty or unset name is kept as an empty string instead of being skipped, so names[k]
        // still belongs to element k of the cell.
        in.names.push_back(name == nullptr || mxGetNumberOfElements(name) == 0 ? std::string() : lineOf(name, "result.names{k}"));
    }
    const mxArray* bank = mxGetField(result, 0, "bank");
    if (bank == nullptr || !mxIsStruct(bank) || mxGetNumberOfElements(bank) != 1) refusePictures("result.bank must be a struct");
    in.numScales = static_cast<int>(countIn(bank, "numScales"));
    in.numSquareFilters = static_cast<int>(countIn(bank, "numSquareFilters"));
    // The length of slot sets the number of filters, so it is read before isSquare and halfSizes,
    // which must have as many values.
    in.filterSlot = numbersOf(bank, "slot", 0);
    in.filterIsSquare = numbersOf(bank, "isSquare", in.filterSlot.size());
    in.filterHalfSize = numbersOf(bank, "halfSizes", in.filterSlot.size());
    // Asked once the maps and the bank's fields are in place, since it takes the whole input.
    if (usedScaleSlots(in) < 1) refusePictures("result.commonScaleSketches must hold the bank's scale slots");

    const std::vector<Picture8> pictures = drawLearnedPictures(in);
    mxArray* cell = cellOutput(1, pictures.size());
    // mxSetCell stores the array itself, so the cell owns each picture from here on and it must
    // not be destroyed separately.
    for (size_t i = 0; i < pictures.size(); ++i) mxSetCell(cell, static_cast<mwIndex>(i), pictureArray(pictures[i]));
    plhs[0] = cell;
}

// Column c of a D x width table of doubles.
std::vector<double> columnOf(const mxArray* a, size_t c) {
    // Columns lie one after another in memory: with D = 5, column 2 is the values 10 to 14. The
    // caller must make sure the table has column c.
    const size_t D = mxGetM(a);
    return std::vector<double>(mxGetPr(a) + c * D, mxGetPr(a) + (c + 1) * D);
}

// Serves both plots, as they differ only in the shape of their inputs and the function that draws
// them; roc picks the column count, the summary's length and the messages.
void plotEntry(bool roc, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 5 && nlhs <= 1,
               roc ? "picture = spTemplateCore('pictures', 'roc', rates, [auc P N], title)"
                   : "picture = spTemplateCore('pictures', 'precisionRecall', curves, [ap ap30], title)");
    const mxArray* curves = prhs[2];
    const size_t width = roc ? 2 : 4, numbers = roc ? 3 : 2;
    if (!isRealMatrix(curves) || (mxGetNumberOfElements(curves) > 0 && mxGetN(curves) != width))
        refusePictures(roc ? "rates must be T x 2 real doubles [fpr tpr]"
                           : "curves must be D x 4 real doubles [recall precision recall30 precision30]");
    const mxArray* summary = prhs[3];
    if (!isRealMatrix(summary) || mxGetNumberOfElements(summary) != numbers)
        refusePictures(roc ? "the summary must be [auc numPositives numNegatives]" : "the summary must be [ap ap30]");
    const std::string title = lineOf(prhs[4], "title");
    const double* s = mxGetPr(summary);
    // An empty table is accepted, but may have rows without columns, so columnOf is not called on
    // it; the plot is then drawn from empty curves.
    const bool none = mxGetNumberOfElements(curves) == 0;
    const PlotCurve first{none ? std::vector<double>() : columnOf(curves, 0), none ? std::vector<double>() : columnOf(curves, 1)};
    if (roc) {
        plhs[0] = pictureArray(rocPlot(first, s[0], s[1], s[2], title));
    } else {
        // Columns 2 and 3 are the second curve's recall and precision, the pair that goes with
        // ap30 in s[1].
        const PlotCurve second{none ? std::vector<double>() : columnOf(curves, 2), none ? std::vector<double>() : columnOf(curves, 3)};
        plhs[0] = pictureArray(precisionRecallPlot(first, second, s[0], s[1], title));
    }
}

// Checks that each element names a template that exists before templateSketch stamps it, and
// returns the result as a double matrix of the working size.
void sketchEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 5 && nlhs <= 1,
               "sketch = spTemplateCore('pictures', 'templateSketch', elements, workingSize, templates)");
    const mxArray *elements = prhs[2], *size = prhs[3], *templates = prhs[4];
    // An empty input counts as no elements even if it has rows, and then its column count is not
    // tested.
    const size_t N = mxGetNumberOfElements(elements) == 0 ? 0 : mxGetM(elements);
    if (!isRealMatrix(elements) || (N > 0 && mxGetN(elements) < 3))
        refusePictures("elements must be N x 3 (or wider) real doubles: filter from 0, row, column");
    if (!isRealMatrix(size) || mxGetNumberOfElements(size) != 2 || !isWhole(mxGetPr(size)[0]) ||
        !isWhole(mxGetPr(size)[1]) || mxGetPr(size)[0] < 1 || mxGetPr(size)[1] < 1)
        refusePictures("workingSize must be [rows cols], whole numbers of at least 1");
    if (!mxIsCell(templates)) refusePictures("templates must be a cell of sketch templates");
    std::vector<SketchTemplate> stamps;
    for (size_t m = 0; m < mxGetNumberOfElements(templates); ++m) {
        const mxArray* t = mxGetCell(templates, static_cast<mwIndex>(m));
        // An empty template is refused too, as its side of 0 is not odd. An odd side gives the
        // stamp a middle pixel.
        if (t == nullptr || !isRealMatrix(t) || mxGetM(t) != mxGetN(t) || mxGetM(t) % 2 != 1 ||
            !allFinite(mxGetPr(t), mxGetNumberOfElements(t)))
            refusePictures("templates{%zu} must be a square real double matrix of odd side and finite values", m + 1);
        // Pushed in the cell's order, so the index in stamps is the filter number that column 1 of
        // elements uses.
        stamps.push_back(SketchTemplate{mxGetPr(t), static_cast<int>(mxGetM(t))});
    }
    const double* e = N > 0 ? mxGetPr(elements) : nullptr;
    for (size_t n = 0; n < N; ++n) {
        // With 3 templates the filters are 0 to 2. With none, any element is refused, and the
        // message subtracts 0 instead of 1 so that the unsigned size does not wrap round.
        if (!isWhole(e[n]) || e[n] < 0 || e[n] >= static_cast<double>(stamps.size()))
            refusePictures("elements(%zu, 1) must name a filter from 0 to %zu", n + 1, stamps.size() - (stamps.empty() ? 0 : 1));
        if (!isWhole(e[n + N]) || !isWhole(e[n + 2 * N]))
            refusePictures("elements(%zu, 2:3) must be whole numbers", n + 1);
    }
    const int rows = static_cast<int>(mxGetPr(size)[0]), cols = static_cast<int>(mxGetPr(size)[1]);
    const std::vector<double> sketch = templateSketch(e, static_cast<int>(N), rows, cols, stamps);
    plhs[0] = matrixOutput(sketch, static_cast<size_t>(rows), static_cast<size_t>(cols));
}

// Both outputs come from one labelFont call, so the glyph numbers belong to the font returned with
// them.
void fontEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 3 && nlhs <= 2, "[font, glyphOf] = spTemplateCore('pictures', 'font', scale)");
    const mxArray* scale = prhs[2];
    // The count is tested before the value is read, and NaN fails both comparisons.
    if (!isRealMatrix(scale) || mxGetNumberOfElements(scale) != 1 || !(mxGetPr(scale)[0] == 1 || mxGetPr(scale)[0] == 2))
        refusePictures("scale must be 1 or 2");
    std::vector<double> font, glyphOf;
    int rows = 0, cols = 0;
    labelFont(static_cast<int>(mxGetPr(scale)[0]), font, rows, cols, glyphOf);
    plhs[0] = matrixOutput(font, static_cast<size_t>(rows), static_cast<size_t>(cols));
    // The second output is set only when asked for; the first can be set even when nlhs is 0, as
    // the host keeps room for it.
    if (nlhs > 1) plhs[1] = matrixOutput(glyphOf, 1, glyphOf.size());
}

}  // namespace

// Picks the call by its second input and hands the arguments on whole, so each function checks its
// own counts and still finds its first own input at prhs[2].
void picturesEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    char kind[24] = {0};
    // nrhs is tested first because prhs[1] may not exist. mxGetString reports failure when the
    // text and its ending zero do not fit in kind, so a text of 24 characters or more is refused
    // here; the longest valid name, 'precisionRecall', has 15.
    if (nrhs < 2 || !mxIsChar(prhs[1]) || mxGetString(prhs[1], kind, sizeof kind) != 0)
        refusePictures("the second input must be 'learned', 'precisionRecall', 'roc', 'font' or 'templateSketch'");
    const std::string name(kind);
    if (name == "learned") learnedEntry(nlhs, plhs, nrhs, prhs);
    else if (name == "precisionRecall") plotEntry(false, nlhs, plhs, nrhs, prhs);
    else if (name == "roc") plotEntry(true, nlhs, plhs, nrhs, prhs);
    else if (name == "font") fontEntry(nlhs, plhs, nrhs, prhs);
    else if (name == "templateSketch") sketchEntry(nlhs, plhs, nrhs, prhs);
    else refusePictures("the second input must be 'learned', 'precisionRecall', 'roc', 'font' or 'templateSketch', not '%s'", kind);
}
