// The inputs of spTemplateCore in one table: for each field of `core` and
// `request` its kind, when it is needed, the counts its size follows, its
// range and the words an error names it by. The checks and the unpacking
// both read it, so a field is added or changed here, in one line.
#ifndef SHAREDPURSUIT_TEMPLATEHOST_COREFIELDS_H
#define SHAREDPURSUIT_TEMPLATEHOST_COREFIELDS_H

#include <limits>

enum FieldOwner { ownerCore, ownerRequest };

// When a field must be present.
enum FieldNeed { alwaysNeeded, neededToDetect, neededForLocal, optionalField };

enum FieldKind {
    kernelCell,     // 1 x M cell of square double kernels with an odd side
    filterNumbers,  // M doubles, whole, in [lo, hi] (hi < 0: below M)
    filterFlags,    // M logicals (or doubles 0 / 1)
    groupNumbers,   // G doubles, whole, in [lo, hi]
    filterLists,    // 1 x M cell: for a used filter a non-empty list of filters (from 0)
    offsetLists,    // 1 x M cell: for a used filter a P x 2 table of whole offsets in [lo, hi]
    elementTable,   // N x 3: filter (from 0), row, column (from 1, inside the window)
    elementValues,  // N finite doubles
    realScalar,     // a double in [lo, hi], not NaN
    wholeScalar,    // a whole double in [lo, hi]
    countScalar,    // a whole double >= lo, or Inf
    choiceText,     // one of the words in `choices`
    sizePair,       // 1 x 2 whole doubles in [lo, hi]
    targetTable,    // S x 2 whole doubles in [lo, hi]
    scaleValues     // S finite doubles in [lo, hi]
};

enum FieldName {
    fieldSineKernels, fieldCosineKernels, fieldGroup, fieldNormalising, fieldGroupHalfSize, fieldSearchFilters,
    fieldSearchOffsets, fieldElements, fieldWeights, fieldOffsets, fieldSaturation, fieldScorePower,
    fieldNormalisation, fieldLocalHalfSize, fieldLevelFloor, fieldWindowSize,
    fieldMode, fieldTargets, fieldScales, fieldThreshold, fieldMaxDetections, fieldMaxOverlap,
    fieldScoreMaps, fieldBandBytes,
    fieldCount
};

struct CoreField {
    FieldName name;
    FieldOwner owner;
    const char* text;  // the field's name
    FieldKind kind;
    FieldNeed need;
    double lo, hi;
    const char* choices;  // choiceText: words separated by '|'
};

// The largest kernel half size, search offset, window side and scale side
// the core takes: far beyond any use, small enough that no index overflows.
constexpr double maxHalfSize = 1000;
constexpr double maxOffset = 1000;
constexpr double maxSide = 100000;

inline constexpr CoreField coreFields[fieldCount] = {
    {fieldSineKernels, ownerCore, "sineKernels", kernelCell, alwaysNeeded, 0, maxHalfSize, nullptr},
    {fieldCosineKernels, ownerCore, "cosineKernels", kernelCell, alwaysNeeded, 0, maxHalfSize, nullptr},
    {fieldGroup, ownerCore, "group", filterNumbers, alwaysNeeded, 0, -1, nullptr},
    {fieldNormalising, ownerCore, "normalising", filterFlags, alwaysNeeded, 0, 1, nullptr},
    {fieldGroupHalfSize, ownerCore, "groupHalfSize", groupNumbers, alwaysNeeded, 0, maxHalfSize, nullptr},
    {fieldSearchFilters, ownerCore, "searchFilters", filterLists, alwaysNeeded, 0, -1, nullptr},
    {fieldSearchOffsets, ownerCore, "searchOffsets", offsetLists, alwaysNeeded, -maxOffset, maxOffset, nullptr},
    {fieldElements, ownerCore, "elements", elementTable, alwaysNeeded, 0, 0, nullptr},
    {fieldWeights, ownerCore, "weights", elementValues, optionalField, 0, 0, nullptr},
    {fieldOffsets, ownerCore, "offsets", elementValues, optionalField, 0, 0, nullptr},
    {fieldSaturation, ownerCore, "saturation", realScalar, alwaysNeeded, 1e-300, 1e300, nullptr},
    {fieldScorePower, ownerCore, "scorePower", realScalar, alwaysNeeded, 1e-300, 1e300, nullptr},
    {fieldNormalisation, ownerCore, "normalisation", choiceText, alwaysNeeded, 0, 0, "image|local"},
    {fieldLocalHalfSize, ownerCore, "localHalfSize", wholeScalar, neededForLocal, 0, maxSide, nullptr},
    {fieldLevelFloor, ownerCore, "levelFloor", realScalar, optionalField, 0, 1, nullptr},
    {fieldWindowSize, ownerCore, "windowSize", sizePair, alwaysNeeded, 1, maxSide, nullptr},
    {fieldMode, ownerRequest, "mode", choiceText, alwaysNeeded, 0, 0, "score|detect"},
    {fieldTargets, ownerRequest, "targets", targetTable, neededToDetect, 1, maxSide, nullptr},
    {fieldScales, ownerRequest, "scales", scaleValues, neededToDetect, -1e300, 1e300, nullptr},
    {fieldThreshold, ownerRequest, "threshold", realScalar, neededToDetect, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), nullptr},
    {fieldMaxDetections, ownerRequest, "maxDetections", countScalar, neededToDetect, 0, 0, nullptr},
    {fieldMaxOverlap, ownerRequest, "maxOverlap", realScalar, neededToDetect, 0, 1, nullptr},
    // Detection: 0 returns no maps (1 x S cell of empty matrices) and holds
    // none; absent or 1, every scale's map.
    {fieldScoreMaps, ownerRequest, "scoreMaps", wholeScalar, optionalField, 0, 1, nullptr},
    // Detection: the most bytes a scale's tables take before it is made in
    // bands (absent: the core's own).
    {fieldBandBytes, ownerRequest, "bandBytes", wholeScalar, optionalField, 1, 1e18, nullptr},
};

constexpr bool coreFieldsInOrder() {
    for (int i = 0; i < fieldCount; ++i)
        if (coreFields[i].name != i) return false;
    return true;
}
static_assert(coreFieldsInOrder(), "every field sits at its own number in the table");

#endif
