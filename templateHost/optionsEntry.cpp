// The options call of spTemplateCore, the toolkit's options table
// (toolkitEngine/optionsTable.h) for both front ends:
//
//   rows = spTemplateCore('options', 'table', idiom)
//   [name, accepted] = spTemplateCore('options', 'check', group, idiom, opts)
//
// idiom is 'octave' or 'python': the names, Inf, true and false, the empty
// value as that front end writes them. rows is an R x 10 cell, one row per
// option (learning's, detection's, then the template's): group, name
// (camelCase), the front end's name, kind, default (a double row, or text),
// the default as the front end writes it, least, most, what is accepted
// (the range in words, the count or cap of the default options) and the
// option's line of help.
// The check reads the group's fields of the struct opts in the table's
// order (a field opts lacks is not checked) and gives the first refused
// option's name and what is accepted, or two empty texts. A call it cannot
// make is sharedPursuit:badCoreInput.
#include "subCalls.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../toolkitEngine/optionsTable.h"
#include "entryArguments.h"

namespace {

const char* const call = "spTemplateCore('options', ...)";

// The value of another option for a count or a cap: the call's own when it
// is one real number, else the table's default.
struct Lookup {
    const mxArray* opts;  // null: the defaults
    const char* group;
};

double lookupValue(const char* name, const void* context) {
    const Lookup& l = *static_cast<const Lookup*>(context);
    const mxArray* f = l.opts ? mxGetField(l.opts, 0, name) : nullptr;
    if (f != nullptr) {
        const OptionValue v = valueOf(f);
        if (v.cls == OptionValue::numeric && !v.complex && v.count() == 1) return v.numbers[0];
        return std::numeric_limits<double>::quiet_NaN();
    }
    const OptionRow* r = findOption(l.group, name);
    return r && r->defaultNumbers.size() == 1 ? r->defaultNumbers[0] : std::numeric_limits<double>::quiet_NaN();
}

// The kinds' names, in OptionKind's order.
const char* const kindNames[] = {"wholeNumber", "number", "halfSizes", "choice", "logical",
                                 "sizePair", "scaleList", "fileName", "images"};

mxArray* text(const std::string& s) { return textOutput(s); }

mxArray* numbers(const std::vector<double>& v) { return matrixOutput(v, v.empty() ? 0 : 1, v.size()); }

void tableCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 3 && nlhs <= 1, "rows = spTemplateCore('options', 'table', idiom)");
    const OptionIdiom idiom = idiomOf(call, prhs[2]);
    const std::vector<OptionRow>& rows = optionRows();
    const size_t R = rows.size(), C = 10;
    mxArray* out = cellOutput(R, C);
    for (size_t i = 0; i < R; ++i) {
        const OptionRow& r = rows[i];
        const Lookup defaults{nullptr, r.group};
        mxArray* cells[C] = {text(r.group), text(r.name), text(idiomName(r.name, idiom)), text(kindNames[static_cast<int>(r.kind)]),
                             r.defaultText ? text(r.defaultText) : numbers(r.defaultNumbers),
                             text(defaultText(r, idiom)), numbers({r.least}), numbers({r.most}),
                             text(acceptedText(r, lookupValue, &defaults, idiom)), text(helpText(r, idiom))};
        for (size_t c = 0; c < C; ++c) mxSetCell(out, static_cast<mwIndex>(i + c * R), cells[c]);
    }
    plhs[0] = out;
}

void checkCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 5 && nlhs <= 2, "[name, accepted] = spTemplateCore('options', 'check', group, idiom, opts)");
    const std::string group = textOf(prhs[2]);
    if (group != "learning" && group != "detection" && group != "template")
        refuseCoreInput(call, "the group must be 'learning', 'detection' or 'template'");
    const OptionIdiom idiom = idiomOf(call, prhs[3]);
    const mxArray* opts = prhs[4];
    expectStruct(call, opts, "opts");
    const Lookup given{opts, group.c_str()};
    std::string name, accepted;
    for (const OptionRow& r : optionRows()) {
        if (group != r.group) continue;
        const mxArray* f = mxGetField(opts, 0, r.name);
        if (f == nullptr) continue;
        if (!checkOption(r, valueOf(f), lookupValue, &given, idiom, accepted)) {
            name = r.name;
            break;
        }
    }
    plhs[0] = text(name);
    if (nlhs > 1) plhs[1] = text(accepted);
}

}  // namespace

void optionsEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::string what = nrhs >= 2 ? textOf(prhs[1]) : "";
    if (what == "table") tableCall(nlhs, plhs, nrhs, prhs);
    else if (what == "check") checkCall(nlhs, plhs, nrhs, prhs);
    else refuseCoreInput(call, "expected 'table' or 'check' after 'options'");
}
