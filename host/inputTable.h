// The module's 28 inputs in one table: for each its role, how its data is
// laid out, whether the module writes it, and the field of pursuitState it
// is unpacked into. The argument checks, the unpacking and the list of
// written arrays all read this table, so an input is added or changed here,
// in one line.
#ifndef SHAREDPURSUIT_HOST_INPUTTABLE_H
#define SHAREDPURSUIT_HOST_INPUTTABLE_H

#include "pursuitState.h"

// The inputs by number, as the caller passes them.
enum InputNumber {
    inputK, inputM, inputNumOrientations, inputNumSquareFilters,
    inputSineResponses, inputCosineResponses, inputScoreMaps,
    inputPairSinSin, inputPairSinCos, inputPairCosSin, inputPairCosCos,
    inputHalfSizes, inputRows, inputCols,
    inputSineKernels, inputCosineKernels, inputSketchTemplates,
    inputCommonSketch, inputCommonScaleSketches, inputReconstructions, inputImageScaleSketches,
    inputImageSketches,
    inputL, inputJ, inputMaxSelections, inputOverlapThreshold, inputSaturation, inputStopThreshold,
    inputCount
};

// How an input is read. K images, M filters, S = numScales; a map holds
// rows x cols values, a window of half size w (2w + 1) x (2w + 1).
enum InputLayout {
    roundedScalar,   // a count, size or half range: the first element, rounded half up
    plainScalar,     // a parameter: the first element as it is
    filterValues,    // M doubles, one per filter (the half sizes)
    singleMap,       // one map
    perImageFilter,  // cell of K*M maps, element k + m*K
    perFilterPair,   // cell of M*M windows of half size h(m) + h(m2), element m + m2*M
    perFilter,       // cell of M windows of half size h(m)
    perScale,        // cell of S + 1 maps, element q
    perImage,        // cell of K maps, element k
    perImageScale    // cell of K*(S + 1) maps, element q + k*(S + 1)
};

struct InputEntry {
    InputNumber number;  // its own position, checked at compile time
    const char* role;    // as error messages name it
    InputLayout layout;
    bool written;        // the module writes into it in place
    // The field of pursuitState it is unpacked into: exactly one is set.
    int PursuitState::*count;
    double PursuitState::*value;
    double* PursuitState::*data;
    MapTable PursuitState::*table;
};

// Entries of the table, one per kind of input.
constexpr InputEntry roundedInput(InputNumber n, const char* role, int PursuitState::*field) {
    return {n, role, roundedScalar, false, field, nullptr, nullptr, nullptr};
}
constexpr InputEntry parameterInput(InputNumber n, const char* role, double PursuitState::*field) {
    return {n, role, plainScalar, false, nullptr, field, nullptr, nullptr};
}
constexpr InputEntry arrayInput(InputNumber n, const char* role, InputLayout layout, bool written,
                           double* PursuitState::*field) {
    return {n, role, layout, written, nullptr, nullptr, field, nullptr};
}
constexpr InputEntry cellInput(InputNumber n, const char* role, InputLayout layout, bool written,
                          MapTable PursuitState::*field) {
    return {n, role, layout, written, nullptr, nullptr, nullptr, field};
}

// Input n at entry n: its role, layout, whether it is written, its field.
inline constexpr InputEntry inputTable[inputCount] = {
    roundedInput(inputK, "number of images K", &PursuitState::numImages),
    roundedInput(inputM, "number of filters M", &PursuitState::numFilters),
    roundedInput(inputNumOrientations, "numOrientations", &PursuitState::numOrientations),
    roundedInput(inputNumSquareFilters, "numSquareFilters", &PursuitState::numSquareFilters),
    cellInput(inputSineResponses, "sine responses", perImageFilter, true, &PursuitState::sineResponses),
    cellInput(inputCosineResponses, "cosine responses", perImageFilter, true, &PursuitState::cosineResponses),
    cellInput(inputScoreMaps, "score maps", perImageFilter, true, &PursuitState::scoreMaps),
    cellInput(inputPairSinSin, "pair windows sin-sin", perFilterPair, false, &PursuitState::pairSinSin),
    cellInput(inputPairSinCos, "pair windows sin-cos", perFilterPair, false, &PursuitState::pairSinCos),
    cellInput(inputPairCosSin, "pair windows cos-sin", perFilterPair, false, &PursuitState::pairCosSin),
    cellInput(inputPairCosCos, "pair windows cos-cos", perFilterPair, false, &PursuitState::pairCosCos),
    arrayInput(inputHalfSizes, "half sizes", filterValues, false, &PursuitState::halfSizes),
    roundedInput(inputRows, "rows", &PursuitState::rows),
    roundedInput(inputCols, "cols", &PursuitState::cols),
    cellInput(inputSineKernels, "sine kernels", perFilter, false, &PursuitState::sineKernels),
    cellInput(inputCosineKernels, "cosine kernels", perFilter, false, &PursuitState::cosineKernels),
    cellInput(inputSketchTemplates, "sketch templates", perFilter, false, &PursuitState::sketchTemplates),
    arrayInput(inputCommonSketch, "common sketch", singleMap, true, &PursuitState::commonSketch),
    cellInput(inputCommonScaleSketches, "common scale sketches", perScale, true, &PursuitState::commonScaleSketches),
    cellInput(inputReconstructions, "reconstructions", perImage, true, &PursuitState::reconstructions),
    cellInput(inputImageScaleSketches, "image scale sketches", perImageScale, true, &PursuitState::imageScaleSketches),
    cellInput(inputImageSketches, "image sketches", perImage, true, &PursuitState::imageSketches),
    roundedInput(inputL, "lineHalfLength L", &PursuitState::lineHalfLength),
    roundedInput(inputJ, "orientationJitter J", &PursuitState::orientationJitter),
    parameterInput(inputMaxSelections, "maxSelections", &PursuitState::maxSelections),
    parameterInput(inputOverlapThreshold, "overlapThreshold", &PursuitState::overlapThreshold),
    parameterInput(inputSaturation, "saturation", &PursuitState::saturation),
    parameterInput(inputStopThreshold, "stopThreshold", &PursuitState::stopThreshold),
};

constexpr bool inputTableInOrder() {
    for (int i = 0; i < inputCount; ++i)
        if (inputTable[i].number != i) return false;
    return true;
}
static_assert(inputTableInOrder(), "every input sits at its own number in the table");

inline bool isScalarLayout(InputLayout layout) { return layout == roundedScalar || layout == plainScalar; }
inline bool isCellLayout(InputLayout layout) { return layout >= perImageFilter; }
inline bool isWindowLayout(InputLayout layout) { return layout == perFilterPair || layout == perFilter; }

// How many arrays (cell elements) of an input of this layout are read; 1 for
// an input read as one array, 0 for a scalar. In 64 bits, so that the
// checks can form it before they know it fits.
inline long long elementCountOf(InputLayout layout, long long K, long long M, long long S) {
    switch (layout) {
        case roundedScalar: case plainScalar: return 0;
        case filterValues: case singleMap: return 1;
        case perImageFilter: return K * M;
        case perFilterPair: return M * M;
        case perFilter: return M;
        case perScale: return S + 1;
        case perImage: return K;
        case perImageScale: return K * (S + 1);
    }
    return 0;
}

#endif
