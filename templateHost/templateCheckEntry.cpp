// The template check of spTemplateCore, for spCheckTemplate and
// sharedpursuit's check_template (toolkitEngine/templateCheck.h):
//
//   [field, words, showValue] = spTemplateCore('checkTemplate', template, idiom)
//
// template is a struct of the template's fields as the front end names
// them (idiom 'octave': numElements, imageSize, ...; 'python':
// num_elements, image_size, ...) whose opts have passed the front end's
// options check (numOrientations, numScales, numSquareFilters,
// minImageSide and imageSize are read). field is the first field at fault
// as the front end names it ('' for a sound template), showValue 1 when
// the front end writes " = " and the value given after the field's name,
// and words what follows. A call it cannot make is
// sharedPursuit:badCoreInput.
#include "subCalls.h"

#include <cmath>
#include <string>
#include <vector>

#include "../toolkitEngine/templateCheck.h"
#include "entryArguments.h"

namespace {

const char* const call = "spTemplateCore('checkTemplate', ...)";

double optionNumber(const mxArray* opts, const char* name) {
    const mxArray* f = mxGetField(opts, 0, name);
    const OptionValue v = f ? valueOf(f) : OptionValue();
    if (v.cls != OptionValue::numeric || v.complex || v.count() != 1 || !std::isfinite(v.numbers[0]))
        refuseCoreInput(call, "the template's opts.%s must be a checked option (one finite number)", name);
    return v.numbers[0];
}

}  // namespace

void templateCheckEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 3 && nlhs <= 3, "[field, words, showValue] = spTemplateCore('checkTemplate', template, idiom)");
    const OptionIdiom idiom = idiomOf(call, prhs[2]);
    const mxArray* t = prhs[1];
    expectStruct(call, t, "input 2 (template)");
    auto field = [&](const char* name) { return mxGetField(t, 0, idiomName(name, idiom).c_str()); };
    TemplateFields f;
    const char* const needed[] = {"elements", "numElements", "imageSize", "workingSize", "opts"};
    for (const char* name : needed)
        if (field(name) == nullptr) refuseCoreInput(call, "the template has no %s", idiomName(name, idiom).c_str());
    f.elements = valueOf(field("elements"));
    f.numElements = valueOf(field("numElements"));
    f.imageSize = valueOf(field("imageSize"));
    f.workingSize = valueOf(field("workingSize"));
    const struct {
        const char* name;
        bool& has;
        OptionValue& value;
    } optional[] = {{"weights", f.hasWeights, f.weights},
                    {"offsets", f.hasOffsets, f.offsets},
                    {"levelFloor", f.hasLevelFloor, f.levelFloor},
                    {"numImages", f.hasNumImages, f.numImages},
                    {"calibration", f.hasCalibration, f.calibration}};
    for (const auto& o : optional) {
        const mxArray* a = field(o.name);
        o.has = a != nullptr;
        if (a != nullptr) o.value = valueOf(a);
    }
    const mxArray* opts = field("opts");
    if (!mxIsStruct(opts) || mxGetNumberOfElements(opts) != 1)
        refuseCoreInput(call, "the template's opts must be a 1 x 1 struct of checked options");
    f.numFilters = optionNumber(opts, "numOrientations") * optionNumber(opts, "numScales") +
                   optionNumber(opts, "numSquareFilters");
    f.minImageSide = optionNumber(opts, "minImageSide");
    const mxArray* size = mxGetField(opts, 0, "imageSize");
    if (size != nullptr) {
        const OptionValue v = valueOf(size);
        if (v.cls != OptionValue::numeric || v.complex)
            refuseCoreInput(call, "the template's opts.imageSize must be a checked option ([] or [rows cols])");
        f.optsImageSize = v.numbers;
    }
    const TemplateFault fault = checkTemplateFields(f, idiom);
    plhs[0] = textOutput(fault.field.empty() ? "" : idiomName(fault.field, idiom));
    if (nlhs > 1) plhs[1] = textOutput(fault.words);
    if (nlhs > 2) plhs[2] = scalarOutput(fault.showValue ? 1 : 0);
}
