// The toolkit's options table and its check (optionsTable.h).
#include "optionsTable.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// With this as a range end, the row's open flag decides whether infinity itself is accepted: a
// closed end takes it, an open one refuses it.
constexpr double inf = std::numeric_limits<double>::infinity();
using K = OptionKind;

// One row; the fields a kind does not use keep these values.
OptionRow row(const char* group, const char* name, OptionKind kind, std::vector<double> numbers, const char* text,
              double least, double most, bool leastOpen, bool mostOpen, const char* reason, const char* help) {
    // Positional initialisation, so the order must follow the members of OptionRow. The two
    // nullptrs after the range are countFrom and mostFrom, the braces are the choices, and the
    // nullptr before help is the phrase; makeRows fills these in afterwards where a row needs
    // them.
    return OptionRow{group, name, kind, std::move(numbers), text, least, most, leastOpen, mostOpen,
                     nullptr, nullptr, {}, reason, nullptr, help};
}

// The lower end is closed. With most at inf, leaving mostOpen false lets Inf through
// (maxSelections), while passing true refuses it (miningRounds).
OptionRow whole(const char* group, const char* name, double dflt, double least, double most, const char* reason,
                const char* help, bool mostOpen = false) {
    return row(group, name, K::wholeNumber, {dflt}, nullptr, least, most, false, mostOpen, reason, help);
}

OptionRow number(const char* group, const char* name, double dflt, double least, double most, bool leastOpen,
                 bool mostOpen, const char* reason, const char* help) {
    return row(group, name, K::number, {dflt}, nullptr, least, most, leastOpen, mostOpen, reason, help);
}

// The default goes into the text field and the numeric range stays at 0, 0, because accepts
// compares a choice by its text alone.
OptionRow choice(const char* group, const char* name, const char* dflt, std::vector<const char*> choices,
                 const char* help) {
    OptionRow r = row(group, name, K::choice, {}, dflt, 0, 0, false, false, "", help);
    r.choices = std::move(choices);
    return r;
}

// The phrase changes the wording in acceptedText and nothing in accepts, so a change to such a
// row's range must be carried into its phrase by hand unless the phrase uses {least} and {most}.
OptionRow withPhrase(OptionRow r, const char* phrase) {
    r.phrase = phrase;
    return r;
}

// The rows hold bare pointers to string literals, which last as long as the program, so copying a
// row into the vector is enough. Names in braces within reasons, phrases and help stay unrendered
// here, since the idiom is known only when a text is asked for.
std::vector<OptionRow> makeRows() {
    std::vector<OptionRow> rows;
    const char* L = "learning";
    rows.push_back(whole(L, "numOrientations", 8, 1, 64, "more orientations than filters of these sizes can tell apart",
                         "orientations per scale, angle pi*o/{numOrientations}"));
    rows.push_back(whole(L, "numScales", 2, 1, 16, "", "scales of oriented Gabor pairs"));
    OptionRow half = row(L, "halfSizes", K::halfSizes, {5, 8}, nullptr, 1, inf, false, true, "",
                         "half size of the filters of each scale (window 2h+1); one value per scale");
    // Ties the number of values to numScales: the default of two half sizes matches the default of
    // 2 scales, and a call that sets 3 scales needs three half sizes to pass the check.
    half.countFrom = "numScales";
    rows.push_back(half);
    rows.push_back(whole(L, "numSquareFilters", 0, 0, 64, "",
                         "centre-surround filters searched over a square of positions (0 for none)"));
    // The empty default is what lets accepts take [] here whatever numSquareFilters says; a list
    // that is not empty must still match that count.
    OptionRow square = row(L, "squareHalfSizes", K::halfSizes, {}, nullptr, 1, inf, false, true, "",
                           "their half sizes; [] takes {halfSizes} in turn");
    square.countFrom = "numSquareFilters";
    rows.push_back(square);
    rows.push_back(number(L, "gaborAcross", 0.25, 0, 2, true, false, "times the half size",
                          "Gaussian width across the bar, times the half size"));
    rows.push_back(number(L, "gaborAlong", 0.4, 0, 4, true, false, "times the half size",
                          "Gaussian width along the bar, times the half size"));
    rows.push_back(number(L, "gaborWavelength", 4, 0, 20, true, false, "times the width across",
                          "wavelength of the carrier, times the width across"));
    rows.push_back(number(L, "surroundRatio", 2, 1, 10, true, false,
                          "surround width / centre width; 1 makes the square filters zero",
                          "surround width / centre width of a square filter"));
    rows.push_back(choice(L, "barDirection", "normal", {"line", "normal"},
                          "'line': the bar lies along the search line; 'normal': across it"));
    rows.push_back(choice(L, "normalisation", "image", {"image", "local"},
                          "energy divided by its mean over the image, or over a box ({localHalfSize})"));
    rows.push_back(whole(L, "localHalfSize", 12, 1, 1e4, "", "box half size of the 'local' normalisation"));
    rows.push_back(number(L, "scorePower", 1, 0, 10, true, false, "larger powers overflow",
                          "score = normalised energy ^ {scorePower}"));
    rows.push_back(whole(L, "L", 3, 0, 1e6, "", "half range of the shift along an element's line"));
    OptionRow j = whole(L, "J", 1, 0, inf, "at most {numOrientations}", "half range of the orientation shift, in steps");
    // The value of numOrientations replaces the inf given above as the upper end: with 8
    // orientations a J of 8 is accepted and 9 is refused.
    j.mostFrom = "numOrientations";
    rows.push_back(j);
    rows.push_back(whole(L, "maxSelections", 60, 1, inf, "the most elements to select", "at most this many elements"));
    // Both ends are open at infinity, so any finite number passes and Inf, -Inf and NaN are
    // refused.
    rows.push_back(number(L, "stopThreshold", 3, -inf, inf, true, true,
                          "elements are kept while their average score per image is above it",
                          "stop when the best average score per image is no longer above it"));
    rows.push_back(number(L, "overlapThreshold", 0.1, 0, 2, false, false,
                          "the square sum of the pair windows above which explaining away clears a score; an "
                          "element overlaps itself by 2, so above 2 nothing is cleared",
                          "explaining away clears the scores of filters and places whose pair windows "
                          "square-sum above it"));
    rows.push_back(number(L, "saturation", 6, 0, inf, true, true, "", "T of the score transform T*tanh(score/T)"));
    rows.push_back(withPhrase(row(L, "imageSize", K::sizePair, {}, nullptr, 1, 1e5, false, false, "",
                                  "{rowsCols} every image is brought to; {empty} takes the size of the first image, "
                                  "shrunk so that its longer side is at most {maxImageSide}"),
                              "{empty} (the first image's size) or {rowsCols}, whole numbers from {least} to {most}"));
    // Without the phrase the range would end in ", or Inf" and the reason would then mention Inf
    // again; with it the text reads "a whole number of at least 1 (Inf keeps every size)".
    rows.push_back(withPhrase(whole(L, "maxImageSide", 160, 1, inf, "{Inf} keeps every size",
                                    "the longest side of the common size taken from the first image"),
                              "a whole number of at least {least}"));
    rows.push_back(whole(L, "minImageSide", 64, 0, 1e5, "0 keeps every size",
                         "images whose shorter side is below this are scaled up until it reaches it"));
    rows.push_back(row(L, "verbose", K::logical, {1}, nullptr, 0, 1, false, false, "",
                       "print the progress lines and the selections"));

    const char* D = "detection";
    rows.push_back(withPhrase(row(D, "scales", K::scaleList, {}, nullptr, 0, inf, true, true, "",
                                  "the scales searched; {empty}: 1, 2^(1/4), ... while the object fits the image"),
                              "a vector of positive finite numbers (or {empty} for the default scales)"));
    // Closed below and open above: -Inf, the default, is itself a legal value, while Inf is
    // refused.
    rows.push_back(withPhrase(number(D, "threshold", -inf, -inf, inf, false, true, "{-Inf} lists every placement",
                                     "placements scoring below it are not listed"),
                              "one real number below {Inf}"));
    rows.push_back(withPhrase(whole(D, "numDetections", 100, 0, inf, "", "at most this many detections"),
                              "a whole number >= 0, or {Inf}"));
    rows.push_back(withPhrase(number(D, "maxOverlap", 0.3, 0, 1, false, false, "intersection over union",
                                     "a detection overlaps no better one by more than this"),
                              "one number in [{least}, {most}]"));
    // The default is an empty text rather than nullptr, which is how defaultText tells "no file"
    // from a row whose default is numeric.
    rows.push_back(withPhrase(row(D, "file", K::fileName, {}, "", 0, 0, false, false, "",
                                  "where the detection picture is written (PNG); {noFile} writes none"),
                              "a file name {fileName} or {noFile}"));
    rows.push_back(row(D, "scoreMaps", K::logical, {0}, nullptr, 0, 1, false, false, "",
                       "return every placement's score at every scale"));

    const char* T = "template";
    rows.push_back(choice(T, "calibration", "background", {"background", "none"},
                          "'background': log-likelihood ratios against generic background; 'none': plain sums"));
    rows.push_back(row(T, "negatives", K::images, {}, "background", 0, 0, false, false, "",
                       "images without the object, to refit the weights against ('background': the "
                       "first 16 photographs of the background set; 'none': no refit)"));
    rows.push_back(whole(T, "backgroundPhotos", 16, 1, inf, "",
                         "photographs of the background set that negatives 'background' takes", true));
    rows.push_back(number(T, "regularisation", 0.3, 0, inf, false, true, "",
                          "L2 strength of the refit (on the class-balanced mean log loss)"));
    rows.push_back(whole(T, "miningRounds", 2, 0, inf, "", "rounds of hard negatives", true));
    rows.push_back(whole(T, "negWindows", 20, 1, inf, "", "windows a negative image, and hard ones a round", true));
    rows.push_back(whole(T, "addElements", 300, 0, inf, "", "candidate elements added before the refit", true));
    rows.push_back(number(T, "levelFloor", 0.5, 0, 1, false, false, "",
                          "no window's level is taken below this share of the photograph's level"));
    return rows;
}

// A number as the messages write it: whole numbers in full, others as %g.
std::string numberText(double v, OptionIdiom idiom) {
    // NaN can reach a message through a cap taken from another option, since a lookup gives NaN
    // when it has no single number.
    if (std::isnan(v)) return idiom == OptionIdiom::octave ? "NaN" : "nan";
    // Infinity is written here because %g below would spell it the same way for both idioms.
    if (std::isinf(v)) return std::string(v < 0 ? "-" : "") + (idiom == OptionIdiom::octave ? "Inf" : "inf");
    char buf[32];
    // Keeps large whole numbers readable: 100000 prints as "100000", where %g would give "1e+05".
    // The bound of 1e15 keeps the digits well within buf; larger values and fractions such as 0.25
    // go to %g.
    if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The text with {name} placeholders written for the idiom: option names,
// {Inf}, {-Inf}, {true}, {false}, {empty}, {noFile}, {rowsCols},
// {fileName}, and the row's {least} and {most}.
std::string render(const std::string& text, const OptionRow* r, OptionIdiom idiom) {
    const bool oct = idiom == OptionIdiom::octave;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A brace with no closing partner gives npos, and is then copied like any other character.
        const size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += text[i];
            continue;
        }
        // A key that matches none of the fixed words is taken as an option name, so a misspelt
        // placeholder shows up in the text instead of failing. So do {least} and {most} when r is
        // null.
        const std::string key = text.substr(i + 1, close - i - 1);
        // Moves to the closing brace, and the loop's increment then steps past it. The inserted
        // text is not scanned again, so a value containing braces would stay as it is.
        i = close;
        if (key == "Inf") out += oct ? "Inf" : "inf";
        else if (key == "-Inf") out += oct ? "-Inf" : "-inf";
        else if (key == "true") out += oct ? "true" : "True";
        else if (key == "false") out += oct ? "false" : "False";
        else if (key == "empty") out += oct ? "[]" : "None";
        else if (key == "noFile") out += oct ? "''" : "None";
        else if (key == "rowsCols") out += oct ? "[rows cols]" : "[rows, cols]";
        else if (key == "fileName") out += oct ? "(char row)" : "(a str or path)";
        else if (key == "least" && r) out += numberText(r->least, idiom);
        else if (key == "most" && r) out += numberText(r->most, idiom);
        else out += idiomName(key, idiom);
    }
    return out;
}

bool isWhole(double v) { return v == std::floor(v); }  // also true at +-Inf; NaN never

// v within the row's range (NaN never).
bool inRange(const OptionRow& r, double v, double most) {
    // Comparisons with NaN are false, so a NaN value fails here, and a NaN cap makes the upper
    // test below refuse every value.
    const bool low = r.leastOpen ? v > r.least : v >= r.least;
    const bool high = r.mostOpen ? v < most : v <= most;
    return low && high;
}

// Logical values are a class of their own, so true does not pass as the number 1 for a numeric
// option.
bool isRealNumbers(const OptionValue& v) { return v.cls == OptionValue::numeric && !v.complex; }

// Callers test this before reading numbers[0]; it relies on numbers holding as many values as dims
// describe.
bool isScalarNumber(const OptionValue& v) { return isRealNumbers(v) && v.count() == 1; }

double rowMost(const OptionRow& r, OptionLookup lookup, const void* context) {
    return r.mostFrom ? lookup(r.mostFrom, context) : r.most;
}

// The count of a halfSizes row: its countFrom option's value, or -1 when
// that is not a whole number of at least 0.
double rowCount(const OptionRow& r, OptionLookup lookup, const void* context) {
    // A NaN from the lookup fails n >= 0 and so ends as -1, which no value's count can equal.
    const double n = r.countFrom ? lookup(r.countFrom, context) : 1;
    return n >= 0 && std::isfinite(n) && isWhole(n) ? n : -1;
}

// Decides acceptance by the row's kind alone and gives no reason; checkOption asks acceptedText
// for the words after a refusal. Both must be changed together when a kind's rule changes.
bool accepts(const OptionRow& r, const OptionValue& v, OptionLookup lookup, const void* context) {
    switch (r.kind) {
        case K::wholeNumber: {
            const double most = rowMost(r, lookup, context);
            // The scalar test comes first so that numbers[0] is not read for text or an empty
            // value. Infinity counts as whole, so the range's open or closed end settles whether
            // it passes.
            return isScalarNumber(v) && isWhole(v.numbers[0]) && inRange(r, v.numbers[0], most);
        }
        case K::number: return isScalarNumber(v) && inRange(r, v.numbers[0], r.most);
        case K::halfSizes: {
            // Applies only where [] is the default. For halfSizes an empty value goes on to the
            // count test and fails there, as 0 is not the number of scales.
            if (r.defaultNumbers.empty() && v.empty() && isRealNumbers(v))
                return true;  // [], the default, is filled in by the front end (squareHalfSizes: halfSizes in turn)
            // Compared as doubles because rowCount may be -1, which would wrap round if converted
            // to size_t. For example [5 8] passes with numScales 2 and fails with 3. The shape is
            // not checked, so a column does as well as a row.
            if (!isRealNumbers(v) || static_cast<double>(v.count()) != rowCount(r, lookup, context)) return false;
            for (double x : v.numbers)
                if (!(std::isfinite(x) && isWhole(x) && inRange(r, x, r.most))) return false;
            return true;
        }
        case K::choice:
            // The match below is exact, including case, so 'Normal' is refused where 'normal' is a
            // choice.
            if (v.cls != OptionValue::text) return false;
            for (const char* c : r.choices)
                if (v.chars == c) return true;
            return false;
        case K::logical:
            // Reads numbers[0] for logical values too, which is why ofLogical stores its flag
            // there as 1 or 0.
            return (v.cls == OptionValue::logical || isRealNumbers(v)) && v.count() == 1 &&
                   (v.numbers[0] == 0 || v.numbers[0] == 1);
        case K::sizePair:
            // Either an empty numeric value or an empty text stands for "not given"; an empty
            // value of another class is refused.
            if (v.empty() && (v.cls == OptionValue::numeric || v.cls == OptionValue::text)) return true;
            if (!isRealNumbers(v) || v.count() != 2) return false;
            for (double x : v.numbers)
                if (!(isWhole(x) && inRange(r, x, r.most))) return false;
            return true;
        case K::scaleList: {
            if (v.empty() && (v.cls == OptionValue::numeric || v.cls == OptionValue::text)) return true;
            if (!isRealNumbers(v)) return false;
            // Counts the sides longer than 1 to tell a vector from a matrix: 1 x 5 and 5 x 1 have
            // one such side and pass, 2 x 3 has two and is refused. A value with more than two
            // dimensions is refused even if just one side is long.
            size_t longSides = 0;
            for (size_t d : v.dims) longSides += d > 1;
            if (longSides > 1 || v.dims.size() > 2) return false;
            for (double x : v.numbers)
                if (!inRange(r, x, r.most)) return false;
            return true;
        }
        case K::fileName:
            if (v.empty() && (v.cls == OptionValue::numeric || v.cls == OptionValue::text)) return true;
            // A file name must be a single row of characters, so a char matrix with several rows
            // is refused.
            return v.cls == OptionValue::text && v.dims.size() == 2 && v.dims[0] == 1;
        case K::images: return true;
    }
    // Reached only by a kind outside the enumeration, since each case above returns.
    return false;
}

}  // namespace

// Built on the first call and unchanged afterwards, so references to it and the pointers
// findOption returns stay valid while the program runs.
const std::vector<OptionRow>& optionRows() {
    static const std::vector<OptionRow> rows = makeRows();
    return rows;
}

// The name must be in the table's camelCase spelling: "numScales" is found, "num_scales" gives
// nullptr.
const OptionRow* findOption(const char* group, const std::string& name) {
    for (const OptionRow& r : optionRows())
        if (std::strcmp(r.group, group) == 0 && name == r.name) return &r;
    return nullptr;
}

std::string snakeName(const std::string& name) {
    if (name.size() == 1) return name;
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // The character functions need a value in the unsigned char range; a negative char would
        // be undefined behaviour.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (std::isupper(c)) {
            // Each capital after the first character starts a new part, so "maxImageSide" becomes
            // "max_image_side".
            if (i > 0) out += '_';
            out += static_cast<char>(std::tolower(c));
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string idiomName(const std::string& name, OptionIdiom idiom) {
    return idiom == OptionIdiom::octave ? name : snakeName(name);
}

size_t OptionValue::count() const {
    // Starting from 1 means an empty dims would count as one value, so whoever builds a value must
    // set its sides, with a 0 among them for an empty one.
    size_t n = 1;
    for (size_t d : dims) n *= d;
    return n;
}

OptionValue OptionValue::ofNumbers(std::vector<double> v, std::vector<size_t> dims) {
    OptionValue x;
    x.cls = numeric;
    // Without dims the numbers become a row, 1 x n, or 0 x 0 when there are none. This must come
    // before v is moved from on the next line, as it reads v's size. Dims that are given are taken
    // without comparing them with v.
    x.dims = dims.empty() ? std::vector<size_t>{v.empty() ? 0u : 1u, v.size()} : std::move(dims);
    x.numbers = std::move(v);
    return x;
}

OptionValue OptionValue::ofText(const std::string& s) {
    OptionValue x;
    x.cls = text;
    // An empty string becomes 0 x 0, so empty() holds and accepts reads it as no file; "abc"
    // becomes 1 x 3, the single row a file name needs.
    x.dims = {s.empty() ? 0u : 1u, s.size()};
    x.chars = s;
    return x;
}

OptionValue OptionValue::ofLogical(bool b) {
    OptionValue x;
    x.cls = logical;
    x.dims = {1, 1};
    x.numbers = {b ? 1.0 : 0.0};
    return x;
}

// Uses the row's phrase if it has one, otherwise builds the range from the kind and its ends, then
// adds the reason. Taking caps and counts through the same lookup as accepts keeps the message in
// line with the check.
std::string acceptedText(const OptionRow& r, OptionLookup lookup, const void* context, OptionIdiom idiom) {
    std::string range;
    if (r.phrase) {
        range = render(r.phrase, &r, idiom);
    } else {
        const std::string lo = numberText(r.least, idiom);
        switch (r.kind) {
            case K::wholeNumber: {
                const double most = rowMost(r, lookup, context);
                // For Octave, maxSelections gives "a whole number of at least 1, or Inf" and
                // miningRounds, open at the top, "a whole number of at least 0". The {Inf} is
                // filled in by the render after the switch.
                if (std::isinf(most)) range = "a whole number of at least " + lo + (r.mostOpen ? "" : ", or {Inf}");
                else range = "a whole number from " + lo + " to " + numberText(most, idiom);
                break;
            }
            case K::number:
                // The infinite ends are sorted out first so that the later branches can print
                // their limits as plain numbers: saturation gives "a finite number above 0",
                // gaborAcross "a number above 0 and at most 2".
                if (std::isinf(r.least) && std::isinf(r.most)) range = "a finite number";
                else if (std::isinf(r.most)) range = std::string("a finite number ") + (r.leastOpen ? "above " : "of at least ") + lo;
                else if (r.leastOpen) range = "a number above " + lo + " and at most " + numberText(r.most, idiom);
                else range = "a number from " + lo + " to " + numberText(r.most, idiom);
                break;
            case K::halfSizes: {
                const double n = rowCount(r, lookup, context);
                const std::string count = numberText(n, idiom);
                // With numScales at 3 this yields "3 whole numbers of at least 1 (one per filter
                // of {numScales} = 3)"; the option name keeps its braces until the render below
                // puts it in the idiom.
                range = count + " whole number" + (n == 1 ? "" : "s") + " of at least " + lo + " (one per filter of {" +
                        r.countFrom + "} = " + count + ")";
                break;
            }
            case K::choice:
                range = "one of ";
                for (size_t i = 0; i < r.choices.size(); ++i) range += (i ? ", '" : "'") + std::string(r.choices[i]) + "'";
                break;
            case K::logical: range = "{true} or {false}"; break;
            // Among the present rows this is reached by the images kind, because the size pair,
            // scale list and file name rows carry phrases.
            default: range = "anything"; break;
        }
        range = render(range, &r, idiom);
    }
    // Many rows give an empty reason, and the test on its first character avoids ending their text
    // in empty parentheses.
    if (r.reason && *r.reason) range += " (" + render(r.reason, &r, idiom) + ")";
    return range;
}

// On success accepted is left as it was, so callers should read it only after a false result.
bool checkOption(const OptionRow& row, const OptionValue& value, OptionLookup lookup, const void* context,
                 OptionIdiom idiom, std::string& accepted) {
    if (accepts(row, value, lookup, context)) return true;
    accepted = acceptedText(row, lookup, context, idiom);
    return false;
}

std::string defaultText(const OptionRow& r, OptionIdiom idiom) {
    const bool oct = idiom == OptionIdiom::octave;
    // Text defaults are quoted, except that an empty file name is written as the idiom's word for
    // no file: '' or None.
    if (r.defaultText) return r.kind == K::fileName && !*r.defaultText ? render("{noFile}", &r, idiom)
                                                                       : "'" + std::string(r.defaultText) + "'";
    // Must come before the single-number case, which would print a logical default as 1 or 0.
    if (r.kind == K::logical) return render(r.defaultNumbers[0] != 0 ? "{true}" : "{false}", &r, idiom);
    // An empty halfSizes default stays [] in both idioms, while an empty size pair or scale list
    // is written None for Python.
    if (r.defaultNumbers.empty()) return oct || r.kind == K::halfSizes ? "[]" : "None";
    if (r.defaultNumbers.size() == 1) return numberText(r.defaultNumbers[0], idiom);
    std::string out = "[";
    // The idioms differ in the separator alone: [5 8] for Octave and [5, 8] for Python.
    for (size_t i = 0; i < r.defaultNumbers.size(); ++i)
        out += (i ? (oct ? " " : ", ") : "") + numberText(r.defaultNumbers[i], idiom);
    return out + "]";
}

std::string helpText(const OptionRow& r, OptionIdiom idiom) { return render(r.help, &r, idiom); }
