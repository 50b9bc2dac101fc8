// The check of a template's fields (see templateCheck.h).
#include "templateCheck.h"

#include <cmath>
#include <cstdio>

namespace {

bool realNumbers(const OptionValue& v) { return v.cls == OptionValue::numeric && !v.complex; }

bool allFinite(const OptionValue& v) {
    for (double x : v.numbers)
        if (!std::isfinite(x)) return false;
    return true;
}

bool whole(double x) { return std::isfinite(x) && x == std::floor(x); }

// One real number.
bool realScalar(const OptionValue& v) { return realNumbers(v) && v.count() == 1; }

// [rows cols] of whole numbers from 1 to largestTemplateSide.
bool sizePair(const OptionValue& v) {
    if (!realNumbers(v) || v.count() != 2) return false;
    for (double x : v.numbers)
        if (!whole(x) || x < 1 || x > largestTemplateSide) return false;
    return true;
}

std::string number(double x) {
    char s[32];
    std::snprintf(s, sizeof s, "%.15g", x);
    return s;
}

// A size pair as the front end writes it: [64 64], [64, 64].
std::string pairText(double a, double b, OptionIdiom idiom) {
    return "[" + number(a) + (idiom == OptionIdiom::python ? ", " : " ") + number(b) + "]";
}

// A field as the front end names it: template.numElements,
// template['num_elements']; an option: opts.imageSize, opts['imageSize'].
std::string fieldRef(const char* name, OptionIdiom idiom) {
    return idiom == OptionIdiom::python ? "template['" + snakeName(name) + "']" : std::string("template.") + name;
}

std::string optionRef(const char* name, OptionIdiom idiom) {
    return idiom == OptionIdiom::python ? std::string("opts['") + name + "']" : std::string("opts.") + name;
}

TemplateFault fault(const char* field, bool show, const std::string& words) { return TemplateFault{field, show, words}; }

// A given optional field that holds nothing counts as absent (weights 1,
// offsets 0, level floor 0: how templates made before these fields score).
bool given(bool has, const OptionValue& v) { return has && !(v.cls != OptionValue::text && v.empty()); }

}  // namespace

TemplateFault checkTemplateFields(const TemplateFields& t, OptionIdiom idiom) {
    const bool py = idiom == OptionIdiom::python;
    const char* const sizes[] = {"imageSize", "workingSize"};
    const OptionValue* sizeValues[] = {&t.imageSize, &t.workingSize};
    for (int i = 0; i < 2; ++i)
        if (!sizePair(*sizeValues[i]))
            return fault(sizes[i], true,
                         std::string(" is not ") + (py ? "[rows, cols]" : "[rows cols]") + " of whole numbers from 1 to 100000");
    const double ir = t.imageSize.numbers[0], ic = t.imageSize.numbers[1];
    const double wr = t.workingSize.numbers[0], wc = t.workingSize.numbers[1];
    // The working size is the image size scaled up until its shorter side
    // is minImageSide; a half may round either way (to even or away from
    // zero, as the two front ends round).
    double er = ir, ec = ic, ar = ir, ac = ic;
    const double shorter = std::fmin(ir, ic);
    if (t.minImageSide > 0 && shorter < t.minImageSide) {
        const double f = t.minImageSide / shorter;
        er = std::fmax(1, std::nearbyint(ir * f));
        ec = std::fmax(1, std::nearbyint(ic * f));
        ar = std::fmax(1, std::floor(ir * f + 0.5));
        ac = std::fmax(1, std::floor(ic * f + 0.5));
    }
    if (!(wr == er && wc == ec) && !(wr == ar && wc == ac))
        return fault("workingSize", false,
                     " = " + pairText(wr, wc, idiom) + ", but its options filter images of " + pairText(ir, ic, idiom) +
                         " at " + pairText(er, ec, idiom));
    if (!t.optsImageSize.empty() &&
        !(t.optsImageSize.size() == 2 && t.optsImageSize[0] == ir && t.optsImageSize[1] == ic))
        return fault("imageSize", false,
                     " = " + pairText(ir, ic, idiom) + ", but its " + optionRef("imageSize", idiom) + " = " +
                         (t.optsImageSize.size() == 2 ? pairText(t.optsImageSize[0], t.optsImageSize[1], idiom)
                                                      : std::string("a list of ") + number(static_cast<double>(t.optsImageSize.size()))));
    // elements: N x 4, or empty (Python's single row may be a flat 4).
    const OptionValue& e = t.elements;
    const bool table = realNumbers(e) && allFinite(e) &&
                       (e.empty() || (e.dims.size() == 2 && e.dims[1] == 4) || (py && e.dims.size() == 1 && e.dims[0] == 4));
    if (!table)
        return fault("elements", true, " is not an N x 4 table of finite numbers (filter, row, column, score)");
    const size_t N = e.empty() ? 0 : e.count() / 4;
    const OptionValue& n = t.numElements;
    if (!(realScalar(n) && whole(n.numbers[0]) && n.numbers[0] == static_cast<double>(N)))
        return fault("numElements", true, ", but " + fieldRef("elements", idiom) + " has " + number(static_cast<double>(N)) + " rows");
    // Column c of row r: e(r + c N) (a single row is the same either way).
    auto column = [&](size_t r, size_t c) { return e.numbers[r + c * N]; };
    const double M = t.numFilters;
    for (size_t r = 0; r < N; ++r) {
        const double f = column(r, 0);
        if (!whole(f) || f < 0 || f > M - 1)
            return fault("elements", false,
                         " names filters outside 0 .. " + number(M - 1) + ", the " + number(M) + " filters of its options");
    }
    for (size_t r = 0; r < N; ++r) {
        const double row = column(r, 1), col = column(r, 2);
        if (!whole(row) || row < 1 || row > wr || !whole(col) || col < 1 || col > wc)
            return fault("elements", false, " has rows or columns outside its working size " + number(wr) + " x " + number(wc));
    }
    const struct {
        const char* name;
        bool has;
        const OptionValue& v;
    } perElement[] = {{"weights", t.hasWeights, t.weights}, {"offsets", t.hasOffsets, t.offsets}};
    for (const auto& p : perElement)
        if (given(p.has, p.v) && !(realNumbers(p.v) && p.v.count() == N && allFinite(p.v)))
            return fault(p.name, true,
                         " is not " + number(static_cast<double>(N)) + " finite number" + (N == 1 ? "" : "s") +
                             ", one per element");
    if (given(t.hasLevelFloor, t.levelFloor) &&
        !(realScalar(t.levelFloor) && t.levelFloor.numbers[0] >= 0 && t.levelFloor.numbers[0] <= 1))
        return fault("levelFloor", true, " is not a number from 0 to 1");
    if (t.hasNumImages && !(realScalar(t.numImages) && whole(t.numImages.numbers[0]) && t.numImages.numbers[0] >= 0))
        return fault("numImages", true, " is not a whole number of at least 0");
    if (t.hasCalibration && t.calibration.cls != OptionValue::text) return fault("calibration", true, " is not a text");
    return TemplateFault();
}
