// The adaptor's checks and unpacking, driven by the field table: every
// field held against its kind (class, size, finiteness, whole numbers,
// range), then against the others (counts, groups, elements inside the
// window, the searches of the used filters), and only then copied into
// coreState. A call that fails a check ends with sharedPursuit:badCoreInput
// naming the field, before anything is computed; the caller's arrays are
// only read.
#include "checkCoreInputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "../templateCore/templateCore.h"
#include "coreFields.h"

namespace {

// The checks' refusals, each a printf-style message.
#define refuse(...) refuseCoreInput("spTemplateCore", __VA_ARGS__)

// "a 3x4 double array"
std::string describe(const mxArray* a) {
    // Dimensions are joined with "x" before each one but the first, so a 20 by 30 by 4 array reads
    // "20x30x4". Works on an array of whatever class, since it is called when a check has already
    // failed.
    std::string shape;
    const mwSize n = mxGetNumberOfDimensions(a);
    const mwSize* d = mxGetDimensions(a);
    for (mwSize i = 0; i < n; ++i) shape += (i ? "x" : "") + std::to_string(static_cast<unsigned long long>(d[i]));
    // The tests run in order and the last word is a catch-all: a single or an int32 array is
    // reported as "numeric array", which tells it apart from the double the checks ask for.
    const char* kind = mxIsCell(a) ? "cell" : mxIsStruct(a) ? "struct" : mxIsChar(a) ? "char array"
                       : mxIsLogical(a) ? "logical array" : mxIsDouble(a) ? "double array" : "numeric array";
    return "a " + shape + (mxIsComplex(a) ? " complex " : " ") + (mxIsSparse(a) ? "sparse " : "") + kind;
}

std::string fieldText(const CoreField& f) { return std::string(f.owner == ownerCore ? "core." : "request.") + f.text; }

// Infinity equals its own floor, so without the isfinite test it would pass as whole and later be
// cast to int. Negative whole numbers pass; the sign is left to the range tests.
bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

// The values of a real double array, refused otherwise; `what` names it.
const double* realValues(const mxArray* a, const std::string& what, const char* expected) {
    // refuse ends the call, so the values are handed out for a real double array alone. The number
    // of elements is not looked at here: callers test the shape before they index.
    if (!isRealDouble(a)) refuse("%s must be %s; it is %s", what.c_str(), expected, describe(a).c_str());
    return mxGetPr(a);
}

// Rows and columns are both taken, so 1 x 4 and 4 x 1 pass for n = 4 while 2 x 2 does not. The n
// == 0 term lets through an empty array such as 0 x 3, where neither side is 1.
bool isVector(const mxArray* a, size_t n) {
    return mxGetNumberOfDimensions(a) == 2 && mxGetNumberOfElements(a) == n && (mxGetM(a) == 1 || mxGetN(a) == 1 || n == 0);
}

// One line of text ("" for anything else).
std::string lineOf(const mxArray* a) { return mxGetM(a) > 1 ? std::string() : textOf(a); }

// Compares word with each part of a list like "a|b". At the last part bar is npos and the length
// npos - start runs far past the end, which substr cuts to the rest of the text. Whole parts are
// compared, so a prefix of a choice does not match.
bool isChoice(const std::string& word, const char* choices) {
    std::string all(choices);
    size_t start = 0;
    for (;;) {
        const size_t bar = all.find('|', start);
        if (all.substr(start, bar - start) == word) return true;
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
}

// What the other checks measure against: M filters, N elements, G groups, S targets, and the
// window's R rows and C columns. checkInputs fills them in step by step, and a field may be
// checked once the counts its kind uses are set.
struct Counts {
    size_t M = 0, N = 0, G = 0, S = 0;
    bool detect = false, local = false;
    double R = 0, C = 0;
};

// A request field of a call without a request (the template alone) is absent.
const mxArray* fieldOf(const mxArray* core, const mxArray* request, const CoreField& f) {
    if (f.owner != ownerCore && request == nullptr) return nullptr;
    // mxGetField gives null for a field the struct does not have, so a missing field and a missing
    // request look the same to the callers.
    return mxGetField(f.owner == ownerCore ? core : request, 0, f.text);
}

// The answer depends on detect and local, so both must be read from the mode and the normalisation
// before this is asked about other fields.
bool needed(const CoreField& f, const Counts& c) {
    switch (f.need) {
        case alwaysNeeded: return true;
        case neededToDetect: return c.detect;
        case neededForLocal: return c.local;
        case optionalField: return false;
    }
    // A need outside the four cases counts as needed, so its absence is refused instead of passing
    // silently.
    return true;
}

void checkRange(const CoreField& f, double v, const char* what) {
    // Written as a negated "inside" test because comparisons with NaN are false: NaN is refused
    // here, where v < lo || v > hi would let it through.
    if (!(v >= f.lo && v <= f.hi)) {
        char value[40];
        std::snprintf(value, sizeof value, "%.17g", v);
        refuse("%s%s must be in [%g, %g]; it is %s", fieldText(f).c_str(), what, f.lo, f.hi, value);
    }
}

// Checks one field by its kind; the counts it depends on are known.
void checkField(const CoreField& f, const mxArray* a, const Counts& c) {
    const std::string name = fieldText(f);
    switch (f.kind) {
        case kernelCell: {
            // The cell must have one entry per filter before mxGetCell is asked for entries 0 to M
            // - 1. Messages count entries from 1, as MATLAB does.
            if (!mxIsCell(a) || !isVector(a, c.M)) refuse("%s must be a 1 x %zu cell of kernels; it is %s", name.c_str(), c.M, describe(a).c_str());
            for (size_t m = 0; m < c.M; ++m) {
                const mxArray* k = mxGetCell(a, m);
                const std::string what = name + "{" + std::to_string(m + 1) + "}";
                // A cell made but never filled holds null entries, which realValues could not
                // describe.
                if (!k) refuse("%s is unset", what.c_str());
                const double* v = realValues(k, what, "a square double kernel with an odd side");
                const size_t side = mxGetM(k);
                // f.hi limits the half size, not the side: a limit of 3 allows sides up to 7. The
                // even test comes before side - 1, so an empty kernel (side 0) is refused before
                // the unsigned subtraction could wrap around.
                if (mxGetNumberOfDimensions(k) != 2 || mxGetN(k) != side || side % 2 == 0 || (side - 1) / 2 > f.hi)
                    refuse("%s must be a square double kernel with an odd side of at most %g; it is %s", what.c_str(), 2 * f.hi + 1, describe(k).c_str());
                for (size_t i = 0; i < side * side; ++i)
                    if (!std::isfinite(v[i])) refuse("%s holds a value that is not finite", what.c_str());
            }
            return;
        }
        case filterNumbers: case groupNumbers: case elementValues: case scaleValues: {
            // These four kinds differ in the count they must match: one value per filter, group,
            // element or scale.
            const size_t n = f.kind == filterNumbers ? c.M : f.kind == groupNumbers ? c.G : f.kind == elementValues ? c.N : c.S;
            const double* v = realValues(a, name, "a double vector");
            if (!isVector(a, n)) refuse("%s must hold %zu values; it is %s", name.c_str(), n, describe(a).c_str());
            // A negative upper limit in the table stands for the number of the last filter, known
            // only now: with 5 filters it becomes 4, since filters count from 0.
            const double hi = f.kind == filterNumbers && f.hi < 0 ? static_cast<double>(c.M) - 1 : f.hi;
            for (size_t i = 0; i < n; ++i) {
                if (f.kind == elementValues || f.kind == scaleValues) {
                    // Weights of this sort have no table range applied to them; being finite is
                    // the whole test, and the loop goes on to the next value.
                    if (!std::isfinite(v[i])) refuse("%s(%zu) must be finite", name.c_str(), i + 1);
                    continue;
                }
                // The whole-number test comes first and also catches NaN, which the two
                // comparisons after it would both miss.
                if (!isWhole(v[i]) || v[i] < f.lo || v[i] > hi)
                    refuse("%s(%zu) must be a whole number in [%g, %g]; it is %.17g", name.c_str(), i + 1, f.lo, hi, v[i]);
            }
            return;
        }
        case filterFlags: {
            if (!isVector(a, c.M) || !(mxIsLogical(a) || isRealDouble(a)))
                refuse("%s must be a logical vector of %zu values; it is %s", name.c_str(), c.M, describe(a).c_str());
            // Logical arrays need no look at their values. In a double array anything but exact 0
            // or 1 is refused, NaN included, since it differs from both.
            if (mxIsDouble(a)) {
                const double* v = mxGetPr(a);
                for (size_t i = 0; i < c.M; ++i)
                    if (v[i] != 0 && v[i] != 1) refuse("%s(%zu) must be true or false (1 or 0)", name.c_str(), i + 1);
            }
            return;
        }
        case filterLists: case offsetLists: {
            if (!mxIsCell(a) || !isVector(a, c.M)) refuse("%s must be a 1 x %zu cell; it is %s", name.c_str(), c.M, describe(a).c_str());
            return;  // the lists of the used filters are checked with the elements
        }
        case elementTable: {
            const double* v = realValues(a, name, "an N x 3 double table");
            // An empty table is accepted with whatever number of columns, so a template without
            // elements can be given as []. c.N is then 0 and the loop below does not run.
            if (mxGetNumberOfDimensions(a) != 2 || (mxGetN(a) != 3 && mxGetNumberOfElements(a) != 0))
                refuse("%s must be an N x 3 table (filter, row, column); it is %s", name.c_str(), describe(a).c_str());
            const size_t N = c.N;
            // Filters count from 0 but rows and columns from 1, so with 5 filters and a 20 x 30
            // window the limits are 4, 20 and 30. The filter limit is what later lets these values
            // index arrays of M entries.
            const double limit[3] = {static_cast<double>(c.M) - 1, c.R, c.C};
            const double low[3] = {0, 1, 1};
            const char* what[3] = {"filter", "row", "column"};
            for (size_t n = 0; n < N; ++n)
                for (int k = 0; k < 3; ++k) {
                    // MATLAB stores the table column by column: with N = 4, the column number of
                    // the second element (n = 1, k = 2) is at 1 + 2 * 4 = 9.
                    const double x = v[n + static_cast<size_t>(k) * N];
                    if (!isWhole(x) || x < low[k] || x > limit[k])
                        refuse("%s(%zu, %d), the %s, must be a whole number in [%g, %g]%s; it is %.17g", name.c_str(), n + 1,
                               k + 1, what[k], low[k], limit[k], k == 0 ? " (filters from 0)" : " (inside the window)", x);
                }
            return;
        }
        case realScalar: case wholeScalar: case countScalar: {
            const double* v = realValues(a, name, "a double scalar");
            if (mxGetNumberOfElements(a) != 1) refuse("%s must be a scalar; it is %s", name.c_str(), describe(a).c_str());
            if (f.kind == countScalar) {
                // Positive infinity is let through as "no limit", which is why this kind skips
                // checkRange: f.hi is not applied to it. NaN fails both halves of the test.
                if (!(v[0] == HUGE_VAL || (isWhole(v[0]) && v[0] >= f.lo)))
                    refuse("%s must be a whole number >= %g or Inf; it is %.17g", name.c_str(), f.lo, v[0]);
                return;
            }
            // Wholeness is tested for wholeScalar only; the range test after it serves realScalar
            // too and stops NaN there.
            if (f.kind == wholeScalar && !isWhole(v[0])) refuse("%s must be a whole number; it is %.17g", name.c_str(), v[0]);
            checkRange(f, v[0], "");
            return;
        }
        case choiceText: {
            if (!isChoice(lineOf(a), f.choices)) refuse("%s must be one of '%s' (as text); it is %s", name.c_str(), f.choices, describe(a).c_str());
            return;
        }
        case sizePair: case targetTable: {
            // A size pair may lie as a row or a column, since isVector takes both; a target table
            // must be exactly S x 2, because its two columns are read apart by the row count.
            const size_t rows = f.kind == sizePair ? 1 : c.S;
            const double* v = realValues(a, name, "whole numbers");
            const bool shaped = f.kind == sizePair ? isVector(a, 2) : (mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == rows && mxGetN(a) == 2);
            if (!shaped) refuse("%s must be %zu x 2; it is %s", name.c_str(), rows, describe(a).c_str());
            // Runs through both columns in storage order, so the number in the message is a linear
            // index: with 3 targets, value 4 is the second column of the first target.
            for (size_t i = 0; i < 2 * rows; ++i)
                if (!isWhole(v[i]) || v[i] < f.lo || v[i] > f.hi)
                    refuse("%s(%zu) must be a whole number in [%g, %g]; it is %.17g", name.c_str(), i + 1, f.lo, f.hi, v[i]);
            return;
        }
    }
}

// No test of its own: the array must have passed checkField as a scalar, so absent and empty
// optional fields have to be sorted out by the caller.
double scalarOf(const mxArray* a) { return mxGetPr(a)[0]; }

// Reads the two classes that filterFlags accepts. Logical values take one byte each and doubles
// eight, so reading one as the other would give wrong flags.
bool flagOf(const mxArray* a, size_t i) {
    if (mxIsLogical(a)) return static_cast<const unsigned char*>(mxGetData(a))[i] != 0;
    return mxGetPr(a)[i] != 0;
}

// The checks of a call; without a request (null) those of a scoring call.
void checkInputs(const mxArray* images, const mxArray* core, const mxArray* request) {
    // The struct shape is settled first because fieldOf reads its fields from element 0 without
    // looking further.
    if (!mxIsStruct(core) || mxGetNumberOfElements(core) != 1) refuse("core must be a 1 x 1 struct; it is %s", describe(core).c_str());
    if (request != nullptr && (!mxIsStruct(request) || mxGetNumberOfElements(request) != 1))
        refuse("request must be a 1 x 1 struct; it is %s", describe(request).c_str());

    Counts c;
    // The table is indexed by FieldName, so the order of its entries and of the names must agree;
    // a shifted entry would check one field by the rules of another.
    const CoreField* table = coreFields;
    auto present = [&](FieldName n) { return fieldOf(core, request, table[n]); };
    auto require = [&](FieldName n) {
        const mxArray* a = present(n);
        if (!a) refuse("%s is missing", fieldText(table[n]).c_str());
        return a;
    };
    // The fields the others depend on first: the mode, the normalisation, the counts.
    if (request != nullptr) {
        // Checked while the counts are still zero, which works as long as the kind of this field
        // uses none of them. Without a request detect stays false and the call is held to the
        // scoring rules.
        checkField(table[fieldMode], require(fieldMode), c);
        c.detect = lineOf(present(fieldMode)) == "detect";
    }
    checkField(table[fieldNormalisation], require(fieldNormalisation), c);
    c.local = lineOf(present(fieldNormalisation)) == "local";
    const mxArray* sine = require(fieldSineKernels);
    // Only the cell and its length are looked at here, because M is needed to check the rest; the
    // kernels themselves are checked in the table loop.
    if (!mxIsCell(sine) || mxGetNumberOfElements(sine) == 0)
        refuse("core.sineKernels must be a non-empty 1 x M cell of kernels; it is %s", describe(sine).c_str());
    c.M = mxGetNumberOfElements(sine);
    const mxArray* groupSizes = require(fieldGroupHalfSize);
    if (!isRealDouble(groupSizes) || mxGetNumberOfElements(groupSizes) == 0)
        refuse("core.groupHalfSize must be a non-empty double vector; it is %s", describe(groupSizes).c_str());
    c.G = mxGetNumberOfElements(groupSizes);
    const mxArray* elements = require(fieldElements);
    // Tests for elements as well as class because a 5 x 0 array has 5 rows but nothing to read. A
    // table of a wrong class also gives 0 here and is refused by name in the loop below.
    c.N = isRealDouble(elements) && mxGetNumberOfElements(elements) > 0 ? mxGetM(elements) : 0;
    checkField(table[fieldWindowSize], require(fieldWindowSize), c);
    c.R = mxGetPr(present(fieldWindowSize))[0];
    c.C = mxGetPr(present(fieldWindowSize))[1];
    if (c.detect) {
        const mxArray* targets = require(fieldTargets);
        // A table of the wrong class gives 0 rows and so falls into the refusal below, with
        // describe telling what it really is.
        c.S = isRealDouble(targets) ? mxGetM(targets) : 0;
        if (c.S == 0) refuse("request.targets must be an S x 2 table of sizes with S >= 1; it is %s", describe(targets).c_str());
    }
    // Goes through the whole table, so a field added there is checked without a new line here. The
    // few fields checked above are simply checked again.
    for (const CoreField& f : coreFields) {
        if (f.owner != ownerCore && request == nullptr) continue;
        const mxArray* a = fieldOf(core, request, f);
        if (!a) {
            // An absent field is an error only if this mode and normalisation need it; an optional
            // one is passed over and gets its default in unpackInputs.
            if (needed(f, c)) refuse("%s is missing", fieldText(f).c_str());
            continue;
        }
        if (!needed(f, c) && f.need != optionalField) continue;  // not read in this mode
        if (f.need == optionalField && mxGetNumberOfElements(a) == 0) continue;  // [] : the default
        checkField(f, a, c);
    }

    // Against each other.
    const mxArray* cosine = present(fieldCosineKernels);
    const double* group = mxGetPr(present(fieldGroup));
    const double* groupHalf = mxGetPr(groupSizes);
    const mxArray* normalising = present(fieldNormalising);
    std::vector<int> halfSizes(c.M);
    for (size_t m = 0; m < c.M; ++m) {
        const size_t side = mxGetM(mxGetCell(sine, m));
        // unpackInputs takes the half size from the sine kernel and stores it once for both, so a
        // smaller cosine kernel would be read past its end.
        if (mxGetM(mxGetCell(cosine, m)) != side)
            refuse("core.cosineKernels{%zu} must have the size of core.sineKernels{%zu} (%zu x %zu)", m + 1, m + 1, side, side);
        halfSizes[m] = static_cast<int>((side - 1) / 2);
        // The table range could not know the number of groups. This bound makes the group number a
        // valid index when unpackInputs counts normalisers.
        if (group[m] >= static_cast<double>(c.G))
            refuse("core.group(%zu) is %g, but core.groupHalfSize has only %zu groups (from 0)", m + 1, group[m], c.G);
    }
    // Groups must be numbered 0 to G - 1 without gaps, each with a member and a normalising
    // filter. The stated half size must equal the largest of its members: filters of half sizes 2,
    // 3 and 3 need exactly 3, so neither 2 nor 4 is accepted.
    for (size_t g = 0; g < c.G; ++g) {
        int members = 0, normalisers = 0, largest = 0;
        for (size_t m = 0; m < c.M; ++m) {
            if (group[m] != static_cast<double>(g)) continue;
            ++members;
            if (flagOf(normalising, m)) ++normalisers;
            largest = std::max(largest, halfSizes[m]);
        }
        if (members == 0) refuse("core.groupHalfSize names group %zu, but no filter of core.group is in it", g);
        if (normalisers == 0) refuse("group %zu has no filter marked in core.normalising", g);
        if (groupHalf[g] != largest)
            refuse("core.groupHalfSize(%zu) must be the largest half size of its filters, %d; it is %g", g + 1, largest, groupHalf[g]);
    }
    const double* el = mxGetPr(elements);
    const mxArray* searchFilters = present(fieldSearchFilters);
    const mxArray* searchOffsets = present(fieldSearchOffsets);
    std::vector<unsigned char> used(c.M, 0);
    // The casts rely on the element table having passed: its filter numbers are whole and in 0 to
    // M - 1. Several elements may use one filter; it is marked once.
    for (size_t n = 0; n < c.N; ++n) used[static_cast<size_t>(el[n])] = 1;
    for (size_t m = 0; m < c.M; ++m) {
        // Search lists of filters that no element uses are not looked at and may be unset.
        // unpackInputs makes the same marks and skips the same filters; the two must stay in step,
        // or it would read lists nobody checked.
        if (!used[m]) continue;
        const mxArray* list = mxGetCell(searchFilters, m);
        const std::string listName = "core.searchFilters{" + std::to_string(m + 1) + "}";
        if (!list) refuse("%s is unset, but an element uses filter %zu", listName.c_str(), m);
        const double* v = realValues(list, listName, "a non-empty vector of filters (from 0)");
        const size_t count = mxGetNumberOfElements(list);
        // isVector is given the list's own count, so it judges the shape alone; how many filters a
        // list names is free as long as there is one.
        if (count == 0 || !isVector(list, count)) refuse("%s must be a non-empty vector of filters, since an element uses filter %zu; it is %s", listName.c_str(), m, describe(list).c_str());
        for (size_t i = 0; i < count; ++i)
            if (!isWhole(v[i]) || v[i] < 0 || v[i] >= static_cast<double>(c.M))
                refuse("%s(%zu) must be a whole number in [0, %zu]; it is %.17g", listName.c_str(), i + 1, c.M - 1, v[i]);
        const mxArray* offs = mxGetCell(searchOffsets, m);
        const std::string offName = "core.searchOffsets{" + std::to_string(m + 1) + "}";
        if (!offs) refuse("%s is unset, but an element uses filter %zu", offName.c_str(), m);
        const double* o = realValues(offs, offName, "a P x 2 table of offsets");
        if (mxGetNumberOfDimensions(offs) != 2 || mxGetN(offs) != 2 || mxGetM(offs) == 0)
            refuse("%s must be a P x 2 table of (row, column) offsets with P >= 1; it is %s", offName.c_str(), describe(offs).c_str());
        // Covers the row and the column offsets in one pass, both bounded by maxOffset in either
        // direction. The number of offsets need not match the number of filters in the list above.
        for (size_t i = 0; i < 2 * mxGetM(offs); ++i)
            if (!isWhole(o[i]) || std::fabs(o[i]) > maxOffset)
                refuse("%s must hold whole offsets in [%g, %g]; value %zu is %.17g", offName.c_str(), -maxOffset, maxOffset, i + 1, o[i]);
    }
    if (c.detect) {
        const mxArray* scales = present(fieldScales);
        (void)scales;
        // A photo to detect in may differ from the window in size, so core.windowSize is not
        // compared with it here.
        if (!isRealDouble(images) || mxGetNumberOfDimensions(images) != 2 || mxGetNumberOfElements(images) == 0)
            refuse("images must be one non-empty 2-D double grey image to detect in; it is %s", describe(images).c_str());
    } else {
        // The second dimension is read from mxGetDimensions because mxGetN multiplies all the
        // later ones: for 20 x 30 x 4 it gives 120. An empty stack passes whatever its sides and
        // becomes a call with no images.
        if (!isRealDouble(images) || mxGetNumberOfDimensions(images) > 3 ||
            (mxGetNumberOfElements(images) > 0 && (mxGetM(images) != c.R || mxGetDimensions(images)[1] != c.C)))
            refuse("images must be a %g x %g x K double stack of prepared images (core.windowSize); it is %s", c.R, c.C,
                   describe(images).c_str());
    }
    // The pass over the pixels grows with the images, so it comes last, after the cheaper checks
    // have had their chance to refuse.
    const double* px = mxGetPr(images);
    const size_t count = mxGetNumberOfElements(images);
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(px[i])) refuse("images must be finite; element %zu is %.17g", i + 1, px[i]);
}

// Takes the same arguments that passed checkInputs and reads them without testing again. Lists and
// numbers are copied, but kernels and images stay pointers into the caller's arrays, so the state
// must not be used after those arrays are gone.
void unpackInputs(const mxArray* images, const mxArray* core, const mxArray* request) {
    auto get = [&](FieldName n) { return fieldOf(core, request, coreFields[n]); };
    TemplateCoreState& s = coreState;
    // The lists below are filled by push_back, so leftovers of an earlier call would stay in front
    // of the new values. It also clears threads, wantTerms and memoryLimit, which the entry
    // therefore sets after unpacking.
    s = TemplateCoreState();
    const mxArray* sine = get(fieldSineKernels);
    const mxArray* cosine = get(fieldCosineKernels);
    const double* group = mxGetPr(get(fieldGroup));
    const mxArray* normalising = get(fieldNormalising);
    s.numFilters = static_cast<int>(mxGetNumberOfElements(sine));
    s.filters.resize(static_cast<size_t>(s.numFilters));
    const mxArray* elements = get(fieldElements);
    s.numElements = mxGetNumberOfElements(elements) > 0 ? static_cast<int>(mxGetM(elements)) : 0;
    const double* el = mxGetPr(elements);
    std::vector<unsigned char> used(static_cast<size_t>(s.numFilters), 0);
    for (int n = 0; n < s.numElements; ++n) used[static_cast<size_t>(el[n])] = 1;
    for (int m = 0; m < s.numFilters; ++m) {
        CoreFilter& f = s.filters[static_cast<size_t>(m)];
        // The side is odd, so this is exact: a 9 x 9 kernel has half size 4, the number of pixels
        // on each side of its centre.
        f.halfSize = static_cast<int>((mxGetM(mxGetCell(sine, static_cast<size_t>(m))) - 1) / 2);
        f.sineKernel = mxGetPr(mxGetCell(sine, static_cast<size_t>(m)));
        f.cosineKernel = mxGetPr(mxGetCell(cosine, static_cast<size_t>(m)));
        f.group = static_cast<int>(group[m]);
        f.normalising = flagOf(normalising, static_cast<size_t>(m));
        if (!used[static_cast<size_t>(m)]) continue;
        const mxArray* list = mxGetCell(get(fieldSearchFilters), static_cast<size_t>(m));
        for (size_t i = 0; i < mxGetNumberOfElements(list); ++i) f.searchFilters.push_back(static_cast<int>(mxGetPr(list)[i]));
        const mxArray* offs = mxGetCell(get(fieldSearchOffsets), static_cast<size_t>(m));
        const size_t P = mxGetM(offs);
        // The first P stored values are the rows and the next P the columns: with P = 3, the
        // second offset is made of values 1 and 4.
        for (size_t i = 0; i < P; ++i) {
            f.searchRows.push_back(static_cast<int>(mxGetPr(offs)[i]));
            f.searchCols.push_back(static_cast<int>(mxGetPr(offs)[i + P]));
        }
    }
    const mxArray* groupSizes = get(fieldGroupHalfSize);
    // One entry per group, with the count of normalisers started at 0 before the filters are
    // counted into it. The checks ensure that each count ends at 1 or more.
    s.groups.resize(mxGetNumberOfElements(groupSizes));
    for (size_t g = 0; g < s.groups.size(); ++g) {
        s.groups[g].halfSize = static_cast<int>(mxGetPr(groupSizes)[g]);
        s.groups[g].normalisers = 0;
    }
    for (const CoreFilter& f : s.filters)
        if (f.normalising) ++s.groups[static_cast<size_t>(f.group)].normalisers;
    const size_t N = static_cast<size_t>(s.numElements);
    // Rows and columns change from counting from 1 to counting from 0, while filter numbers
    // already do: the table row (2, 5, 7) is stored as filter 2, row 4, column 6.
    for (size_t n = 0; n < N; ++n) {
        s.elementFilter.push_back(static_cast<int>(el[n]));
        s.elementRow.push_back(static_cast<int>(el[n + N]) - 1);
        s.elementCol.push_back(static_cast<int>(el[n + 2 * N]) - 1);
    }
    const mxArray* w = get(fieldWeights);
    const mxArray* o = get(fieldOffsets);
    // Absent and [] both mean the default, weight 1 and offset 0, so both lists end with N entries
    // and the core needs no case for missing ones.
    for (size_t n = 0; n < N; ++n) {
        s.weights.push_back(w && mxGetNumberOfElements(w) > 0 ? mxGetPr(w)[n] : 1.0);
        s.offsets.push_back(o && mxGetNumberOfElements(o) > 0 ? mxGetPr(o)[n] : 0.0);
    }
    s.saturation = scalarOf(get(fieldSaturation));
    s.scorePower = scalarOf(get(fieldScorePower));
    s.localNormalisation = lineOf(get(fieldNormalisation)) == "local";
    // The field may be absent unless the normalisation is local, so it must not be read in the
    // other case.
    s.localHalfSize = s.localNormalisation ? static_cast<int>(scalarOf(get(fieldLocalHalfSize))) : 0;
    const mxArray* floor = get(fieldLevelFloor);
    // With local normalisation a given floor is set aside and 0 is stored; the same 0 stands for
    // an absent or empty field.
    s.levelFloor = floor && mxGetNumberOfElements(floor) > 0 && !s.localNormalisation ? scalarOf(floor) : 0;
    s.windowRows = static_cast<int>(mxGetPr(get(fieldWindowSize))[0]);
    s.windowCols = static_cast<int>(mxGetPr(get(fieldWindowSize))[1]);
    // The request is tested first, since there is no mode field to read without one; a template
    // alone is unpacked for scoring.
    s.mode = request != nullptr && lineOf(get(fieldMode)) == "detect" ? coreDetect : coreScore;
    s.images = mxGetPr(images);
    s.imageRows = static_cast<int>(mxGetM(images));
    s.imageCols = mxGetNumberOfDimensions(images) >= 2 ? static_cast<int>(mxGetDimensions(images)[1]) : 1;
    // MATLAB drops trailing dimensions of 1, so a stack of one image arrives with two dimensions
    // and counts as 1.
    s.imageCount = mxGetNumberOfDimensions(images) >= 3 ? static_cast<int>(mxGetDimensions(images)[2]) : 1;
    // Needed because [] has two dimensions and would count as one image by the line above.
    if (mxGetNumberOfElements(images) == 0) s.imageCount = 0;
    // A scoring call skips this block, so the detection settings keep the values of a fresh
    // TemplateCoreState.
    if (s.mode == coreDetect) {
        const mxArray* targets = get(fieldTargets);
        const size_t S = mxGetM(targets);
        // Target i and scale i belong together and stay at the same index. Targets [40 30; 80 60]
        // are stored as 40, 80, 30, 60, so i = 1 reads 80 rows and, at 1 + 2, 60 columns.
        for (size_t i = 0; i < S; ++i) {
            s.targetRows.push_back(static_cast<int>(mxGetPr(targets)[i]));
            s.targetCols.push_back(static_cast<int>(mxGetPr(targets)[i + S]));
            s.scales.push_back(mxGetPr(get(fieldScales))[i]);
        }
        s.threshold = scalarOf(get(fieldThreshold));
        s.maxDetections = scalarOf(get(fieldMaxDetections));
        s.maxOverlap = scalarOf(get(fieldMaxOverlap));
        const mxArray* maps = get(fieldScoreMaps);
        // Maps are wanted unless the field is present and 0; leaving it out or giving [] keeps
        // them on.
        s.wantMaps = !(maps && mxGetNumberOfElements(maps) > 0 && scalarOf(maps) == 0);
        const mxArray* band = get(fieldBandBytes);
        // Without a value the setting that TemplateCoreState starts with is left in place.
        if (band && mxGetNumberOfElements(band) > 0) s.bandBytes = static_cast<size_t>(scalarOf(band));
    }
}

}  // namespace

void checkCoreInputs(int nlhs, int nrhs, const mxArray* prhs[]) {
    // The count comes first because prhs[2] does not exist in a shorter call.
    if (nrhs != 3) refuse("expected 3 inputs (images, core, request); got %d", nrhs);
    if (nlhs > 3) refuse("gives at most 3 outputs (maps, detections, terms); %d were asked for", nlhs);
    checkInputs(prhs[0], prhs[1], prhs[2]);
}

// Kept apart from the check so that a refusal comes before coreState is touched: the entry checks,
// begins the core call and only then unpacks. The arrays must be the ones that were checked.
void unpackCoreInputs(const mxArray* prhs[]) { unpackInputs(prhs[0], prhs[1], prhs[2]); }

// The null request turns off the request fields and leaves the mode at scoring, so the images must
// be a stack of the window's size, not a photo.
void checkCoreModel(const mxArray* images, const mxArray* core) { checkInputs(images, core, nullptr); }

void unpackCoreModel(const mxArray* images, const mxArray* core) { unpackInputs(images, core, nullptr); }
