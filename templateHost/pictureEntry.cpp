// The picture call of spTemplateCore:
//
//   picture = spTemplateCore('picture', grey, detections, sketches, font, glyphOf)
//
// checks it (sharedPursuit:badCoreInput naming the input), draws with
// drawDetectionPicture8 and returns rows x cols x 3 uint8 values (round(255 v)).
#include "pictureEntry.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "../templateCore/detectionPicture.h"
#include "checkCoreInputs.h"
#include "coreServices.h"

namespace {

#define refusePicture(...) refuseCoreInput("spTemplateCore('picture', ...)", __VA_ARGS__)

bool isRealMatrix(const mxArray* a) {
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) && mxGetNumberOfDimensions(a) == 2;
}

bool allFinite(const double* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e9; }

}  // namespace

void pictureEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 6 || nlhs > 1) refusePicture("expected picture = spTemplateCore('picture', grey, detections, sketches, font, glyphOf)");
    const mxArray* grey = prhs[1];
    const mxArray* detections = prhs[2];
    const mxArray* sketches = prhs[3];
    const mxArray* font = prhs[4];
    const mxArray* glyphOf = prhs[5];
    if (!isRealMatrix(grey) || mxGetNumberOfElements(grey) == 0 || !allFinite(mxGetPr(grey), mxGetNumberOfElements(grey)))
        refusePicture("grey must be a non-empty real double matrix of finite values");
    const size_t D = mxGetM(detections);
    if (!isRealMatrix(detections) || (mxGetNumberOfElements(detections) > 0 && mxGetN(detections) != 6))
        refusePicture("detections must be a real double D x 6 matrix [score, top, left, height, width, scale]");
    const double* det = mxGetPr(detections);
    const size_t numDetections = mxGetNumberOfElements(detections) == 0 ? 0 : D;
    for (size_t i = 0; i < numDetections; ++i)
        for (size_t c = 1; c <= 4; ++c)
            if (!isWhole(det[i + c * D])) refusePicture("detections(%zu, %zu) must be a whole number of pixels", i + 1, c + 1);
    if (!mxIsCell(sketches) || mxGetNumberOfElements(sketches) != numDetections)
        refusePicture("sketches must be a cell with one entry per detection");
    if (!isRealMatrix(font) || mxGetM(font) == 0 || mxGetM(font) % 7 != 0 ||
        mxGetN(font) % (6 * (mxGetM(font) / 7)) != 0 || mxGetN(font) == 0)
        refusePicture("font must be a real double 7 s x 6 s G matrix (G glyphs at scale s)");
    const double glyphs = static_cast<double>(mxGetN(font) / (6 * (mxGetM(font) / 7)));
    if (!isRealMatrix(glyphOf) || mxGetNumberOfElements(glyphOf) != 256)
        refusePicture("glyphOf must be a real double vector of 256 glyph numbers");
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
    in.sketches.assign(numDetections, nullptr);
    for (size_t i = 0; i < numDetections; ++i) {
        const mxArray* s = mxGetCell(sketches, static_cast<mwIndex>(i));
        if (s == nullptr || mxGetNumberOfElements(s) == 0) continue;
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
    mxArray* picture = hostArrayOrNull([&] { return mxCreateUninitNumericArray(3, dims, mxUINT8_CLASS, mxREAL); });
    if (picture == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate the picture (%zu bytes)",
                          static_cast<size_t>(dims[0] * dims[1] * 3));
    const size_t values = static_cast<size_t>(dims[0]) * dims[1] * 3;
    unsigned char* out = static_cast<unsigned char*>(mxGetData(picture));
    adviseHugePages(out, values);
    drawDetectionPicture8(in, out);
    plhs[0] = picture;
}
