// The check of a template's fields, for both front ends (spCheckTemplate of
// the toolkit, check_template of sharedpursuit, through
// spTemplateCore('checkTemplate', ...)), so that a template made, saved or
// loaded by either is judged alike. The front ends check first that they
// hold a template at all (a struct or dict with elements, numElements,
// imageSize, workingSize and opts) and its options (their options check);
// this check takes every other field, its type, size and range, and how
// they fit together and with the options. No host header.
#ifndef SHAREDPURSUIT_TOOLKITENGINE_TEMPLATECHECK_H
#define SHAREDPURSUIT_TOOLKITENGINE_TEMPLATECHECK_H

#include <string>

#include "optionsTable.h"

// The fields as the host holds them; an optional one not given is absent.
struct TemplateFields {
    OptionValue elements, numElements, imageSize, workingSize;
    bool hasWeights = false, hasOffsets = false, hasLevelFloor = false, hasNumImages = false, hasCalibration = false;
    OptionValue weights, offsets, levelFloor, numImages, calibration;
    // From the template's checked options: the filters they make
    // (numOrientations * numScales + numSquareFilters), minImageSide and
    // imageSize (empty when unset).
    double numFilters = 0, minImageSide = 0;
    std::vector<double> optsImageSize;
};

// The first fault of a template: the field at fault (camelCase; empty when
// the template is sound), whether the front end shows the value it was
// given after the field (" = value"), and the words that follow, written
// for idiom (its field references and size pairs).
struct TemplateFault {
    std::string field;
    bool showValue = false;
    std::string words;
};

TemplateFault checkTemplateFields(const TemplateFields& t, OptionIdiom idiom);

// The largest side of a template's sizes.
const double largestTemplateSide = 100000;

#endif
