// The entry's argument checks. Taken literally, the pursuit reads whatever it
// is handed: a missing input, an unset cell element, a map of the wrong size
// or a jitter beyond the orientation group makes it read or write outside
// the caller's arrays and takes the host session down. So the entry first
// holds the whole call against the caller's side of the contract and raises
// a host error when it does not hold. The checks only read (sizes, classes,
// data pointers), so a rejected call leaves every array as it was; a call
// that passes them runs exactly as it would without them.
//
// Decisions beyond the contract's letter:
// - Scalar inputs may be of any real numeric class (double, single, intN,
//   uintN) and of any non-empty size: the first element is read through
//   mxGetScalar. Logical, char, cell, complex and sparse arrays are refused.
// - A rounded input (counts, sizes, L, J) and every half size must be finite
//   and round to a value in int range, since converting NaN, Inf or 1e300 to
//   int is undefined.
// - saturation only has to differ from 0: NaN or Inf makes every score NaN,
//   which the pursuit handles (one pass, nothing selected).
// - numSquareFilters may be any count for which M - numSquareFilters fits in
//   an int: above M every filter uses the square search, below 0 every
//   filter uses the oriented one.
// - Every index, bound and table size the pursuit forms must fit in an int:
//   rows x cols, M x rows x cols, K x M, M x M, K x (numScales + 1), the
//   largest pair window, the map sides plus the reach of a search and a
//   window, the orientation steps and the commit log's width.
// - maxSelections, overlapThreshold and stopThreshold are taken as they
//   come, NaN and Inf included: the pursuit handles every value of them.
#include "validateInputs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "hostCall.h"
#include "inputTable.h"

#if defined(__GNUC__)
#define SP_PRINTF_LIKE(formatArg, firstArg) __attribute__((format(printf, formatArg, firstArg)))
#else
#define SP_PRINTF_LIKE(formatArg, firstArg)
#endif

namespace {

const int maxOutputs = 2;
const long long intMax = INT_MAX;
// The longest window side whose square still fits in an int index.
const long long maxWindowSide = 46340;

// The sizes of the call as far as the checks have established them, in 64
// bits so that no product or sum formed while checking can overflow.
struct CallShape {
    long long K, M, N, S, squareFilters, rows, cols, L, J;
    const double* halfSizes;  // M values once checked
};

InputLayout layoutOf(int input) { return inputTable[input].layout; }

// Ends the call with the host error "sharedPursuit:<reason>".
[[noreturn]] void fail(const char* reason, const char* format, ...) SP_PRINTF_LIKE(2, 3);

void fail(const char* reason, const char* format, ...) {
    char id[64];
    std::snprintf(id, sizeof id, "sharedPursuit:%s", reason);
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mexErrMsgIdAndTxt(id, "%s", text);
    std::abort();  // not reached: a host error never returns to the module
}

// ---- texts ---------------------------------------------------------------

// A double as the caller would write it: NaN, Inf, -Inf, or the shortest
// decimal that reads back as the same value.
void numberText(char* out, size_t size, double v) {
    if (std::isnan(v)) { std::snprintf(out, size, "NaN"); return; }
    if (std::isinf(v)) { std::snprintf(out, size, v > 0 ? "Inf" : "-Inf"); return; }
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(out, size, "%.*g", digits, v);
        if (std::strtod(out, nullptr) == v) return;
    }
}

// A value read from a rounded input, with its rounding where that differs;
// only for values that round to an int.
void roundedText(char* out, size_t size, double v) {
    char number[40];
    numberText(number, sizeof number, v);
    const int r = roundHalfUp(v);
    if (r == v) std::snprintf(out, size, "%s", number);
    else std::snprintf(out, size, "%s (rounds to %d)", number, r);
}

// "input 6 (score maps)"
void inputText(char* out, size_t size, int input) {
    std::snprintf(out, size, "input %d (%s)", input, inputTable[input].role);
}

// "inputs 12, 13 (rows, cols)": several inputs that a message names together.
void inputsText(char* out, size_t size, std::initializer_list<int> inputs) {
    std::string numbers, roles;
    for (int input : inputs) {
        if (!numbers.empty()) {
            numbers += ", ";
            roles += ", ";
        }
        numbers += std::to_string(input);
        roles += inputTable[input].role;
    }
    std::snprintf(out, size, "inputs %s (%s)", numbers.c_str(), roles.c_str());
}

// "input 6 (score maps), element 13 (image 1, filter 6)"; plain arrays are
// named by their input alone.
void elementText(char* out, size_t size, int input, long long e, const CallShape& c) {
    char name[64];
    inputText(name, sizeof name, input);
    switch (layoutOf(input)) {
        case perImageFilter:
            std::snprintf(out, size, "%s, element %lld (image %lld, filter %lld)", name, e, e % c.K, e / c.K);
            break;
        case perFilterPair:
            std::snprintf(out, size, "%s, element %lld (filter %lld, other filter %lld)", name, e, e % c.M, e / c.M);
            break;
        case perFilter: std::snprintf(out, size, "%s, element %lld (filter %lld)", name, e, e); break;
        case perScale: std::snprintf(out, size, "%s, element %lld (scale slot %lld)", name, e, e); break;
        case perImage: std::snprintf(out, size, "%s, element %lld (image %lld)", name, e, e); break;
        case perImageScale:
            std::snprintf(out, size, "%s, element %lld (image %lld, scale slot %lld)", name, e, e / (c.S + 1),
                          e % (c.S + 1));
            break;
        default: std::snprintf(out, size, "%s", name); break;
    }
}

// The dimensions of an array, "100x99" or "3x4x2".
void shapeText(char* out, size_t size, const mxArray* a) {
    const mwSize n = mxGetNumberOfDimensions(a);
    const mwSize* dims = mxGetDimensions(a);
    size_t used = 0;
    out[0] = '\0';
    for (mwSize d = 0; d < n && used + 1 < size; ++d) {
        const int w = std::snprintf(out + used, size - used, d == 0 ? "%llu" : "x%llu",
                                    static_cast<unsigned long long>(dims[d]));
        if (w < 0) break;
        used += static_cast<size_t>(w);
    }
}

const char* classText(mxClassID id) {
    switch (id) {
        case mxCELL_CLASS: return "cell";
        case mxSTRUCT_CLASS: return "struct";
        case mxLOGICAL_CLASS: return "logical array";
        case mxCHAR_CLASS: return "char array";
        case mxDOUBLE_CLASS: return "double array";
        case mxSINGLE_CLASS: return "single array";
        case mxINT8_CLASS: return "int8 array";
        case mxUINT8_CLASS: return "uint8 array";
        case mxINT16_CLASS: return "int16 array";
        case mxUINT16_CLASS: return "uint16 array";
        case mxINT32_CLASS: return "int32 array";
        case mxUINT32_CLASS: return "uint32 array";
        case mxINT64_CLASS: return "int64 array";
        case mxUINT64_CLASS: return "uint64 array";
        default: return "array of another class";
    }
}

// What an array is, "a 3x4 complex double array" or "a 1x1 cell".
void arrayText(char* out, size_t size, const mxArray* a) {
    char shape[64];
    shapeText(shape, sizeof shape, a);
    std::snprintf(out, size, "a %s%s%s %s", shape, mxIsSparse(a) ? " sparse" : "", mxIsComplex(a) ? " complex" : "",
                  classText(mxGetClassID(a)));
}

// ---- sizes of what is read ------------------------------------------------

long long halfSize(const CallShape& c, long long m) { return roundHalfUp(c.halfSizes[m]); }

// How many arrays (cell elements) of an input the module reads.
long long elementCount(int input, const CallShape& c) { return elementCountOf(layoutOf(input), c.K, c.M, c.S); }

// The half size of element e of a window input.
long long windowHalfSize(int input, long long e, const CallShape& c) {
    return layoutOf(input) == perFilterPair ? halfSize(c, e % c.M) + halfSize(c, e / c.M) : halfSize(c, e);
}

// How many values the module reads from element e of an input.
long long valueCount(int input, long long e, const CallShape& c) {
    const InputLayout layout = layoutOf(input);
    if (layout == filterValues) return c.M;
    if (isWindowLayout(layout)) {
        const long long side = 2 * windowHalfSize(input, e, c) + 1;
        return side * side;
    }
    return c.rows * c.cols;
}

// What element e must hold, "rows x cols = 100x100".
void expectedSizeText(char* out, size_t size, int input, long long e, const CallShape& c) {
    const InputLayout layout = layoutOf(input);
    if (layout == perFilterPair) {
        const long long w = windowHalfSize(input, e, c), side = 2 * w + 1;
        std::snprintf(out, size, "(2w + 1) x (2w + 1) = %lldx%lld for w = h(%lld) + h(%lld) = %lld", side, side,
                      e % c.M, e / c.M, w);
    } else if (layout == perFilter) {
        const long long h = windowHalfSize(input, e, c), side = 2 * h + 1;
        std::snprintf(out, size, "(2h + 1) x (2h + 1) = %lldx%lld for h = h(%lld) = %lld", side, side, e, h);
    } else {
        std::snprintf(out, size, "rows x cols = %lldx%lld", c.rows, c.cols);
    }
}

// How many elements a cell input needs, "K x M = 6 maps".
void countText(char* out, size_t size, int input, const CallShape& c) {
    const long long n = elementCount(input, c);
    switch (layoutOf(input)) {
        case perImageFilter: std::snprintf(out, size, "K x M = %lld maps", n); break;
        case perFilterPair: std::snprintf(out, size, "M x M = %lld windows", n); break;
        case perFilter: std::snprintf(out, size, "M = %lld windows", n); break;
        case perScale: std::snprintf(out, size, "numScales + 1 = %lld maps", n); break;
        case perImage: std::snprintf(out, size, "K = %lld maps", n); break;
        default: std::snprintf(out, size, "K x (numScales + 1) = %lld maps", n); break;
    }
}

// Element e of an input read through data pointers.
const mxArray* elementOf(const mxArray* const prhs[], int input, long long e) {
    return isCellLayout(layoutOf(input)) ? mxGetCell(prhs[input], static_cast<mwIndex>(e)) : prhs[input];
}

// ---- checks ---------------------------------------------------------------

bool roundsToInt(double v) {
    if (!std::isfinite(v)) return false;
    const double r = std::floor(v + 0.5);
    return r >= INT_MIN && r <= INT_MAX;
}

// The value of a scalar input, which must be a real, full, non-empty
// numeric array; mxGetScalar reads its first element.
double scalarValue(const mxArray* const prhs[], int input) {
    const mxArray* a = prhs[input];
    if (!mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a) || mxIsEmpty(a)) {
        char name[64], found[160];
        inputText(name, sizeof name, input);
        arrayText(found, sizeof found, a);
        fail("notNumericScalar", "%s: %s, expected a real numeric scalar", name, found);
    }
    return mxGetScalar(a);
}

// The rounded value of a scalar input.
long long roundedValue(const mxArray* const prhs[], int input) {
    const double v = scalarValue(prhs, input);
    if (!roundsToInt(v)) {
        char name[64], number[40];
        inputText(name, sizeof name, input);
        numberText(number, sizeof number, v);
        fail("notRoundable", "%s: %s, expected a finite value that rounds to an int (%d ... %d)", name, number,
             INT_MIN, INT_MAX);
    }
    return roundHalfUp(v);
}

// A value that breaks its condition; rounded inputs show their rounding.
[[noreturn]] void badValue(const mxArray* const prhs[], int input, const char* expected, bool rounded = true) {
    char name[64], value[80];
    inputText(name, sizeof name, input);
    if (rounded) roundedText(value, sizeof value, mxGetScalar(prhs[input]));
    else numberText(value, sizeof value, mxGetScalar(prhs[input]));
    fail("badValue", "%s: %s, expected %s", name, value, expected);
}

void checkCounts(int nlhs, int nrhs, const mxArray* const prhs[]) {
    if (nrhs < inputCount)
        fail("notEnoughInputs", "%d inputs given, expected %d (numbered 0 ... %d)", nrhs, inputCount,
             inputCount - 1);
    if (nlhs > maxOutputs)
        fail("tooManyOutputs", "%d outputs requested, expected at most %d (selections and matches)", nlhs,
             maxOutputs);
    for (int i = 0; i < inputCount; ++i) {
        if (prhs[i] != nullptr) continue;
        char name[64];
        inputText(name, sizeof name, i);
        fail("missingInput", "%s: no array given (null handle)", name);
    }
}

// The scalar inputs: kinds and roundings first, then the conditions on
// their values.
void checkScalars(const mxArray* const prhs[], CallShape& c) {
    long long rounded[inputCount] = {};
    for (const InputEntry& input : inputTable) {
        if (input.layout == roundedScalar) rounded[input.number] = roundedValue(prhs, input.number);
        if (input.layout == plainScalar) scalarValue(prhs, input.number);
    }
    c.K = rounded[inputK];
    c.M = rounded[inputM];
    c.N = rounded[inputNumOrientations];
    c.squareFilters = rounded[inputNumSquareFilters];
    c.rows = rounded[inputRows];
    c.cols = rounded[inputCols];
    c.L = rounded[inputL];
    c.J = rounded[inputJ];

    char expected[96];
    if (c.K < 1) badValue(prhs, inputK, "K >= 1");
    if (c.M < 0) badValue(prhs, inputM, "M >= 0");
    if (c.N < 1) badValue(prhs, inputNumOrientations, "numOrientations >= 1");
    if (c.M - c.squareFilters > intMax) {
        std::snprintf(expected, sizeof expected, "numSquareFilters >= M - %lld = %lld", intMax, c.M - intMax);
        badValue(prhs, inputNumSquareFilters, expected);
    }
    if (c.rows < 0) badValue(prhs, inputRows, "rows >= 0");
    if (c.cols < 0) badValue(prhs, inputCols, "cols >= 0");
    if (c.L < 0) badValue(prhs, inputL, "L >= 0");
    if (c.J < 0 || c.J > c.N) {
        std::snprintf(expected, sizeof expected, "0 <= J <= numOrientations = %lld", c.N);
        badValue(prhs, inputJ, expected);
    }
    if (mxGetScalar(prhs[inputSaturation]) == 0)
        badValue(prhs, inputSaturation, "a saturation T other than 0", false);
    // floor((1 + M) / numOrientations) as the entry derives it, now that
    // M >= 0 and numOrientations >= 1.
    c.S = static_cast<long long>(std::floor((1.0 + static_cast<double>(c.M)) / static_cast<double>(c.N)));
}

// A real full double array; `name` says which input or element it is.
void requireRealDouble(const mxArray* a, const char* name) {
    if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a)) return;
    char found[160];
    arrayText(found, sizeof found, a);
    fail("notRealDouble", "%s: %s, expected a real full double array", name, found);
}

void requireData(const mxArray* a, long long values, const char* name) {
    if (values == 0 || mxGetPr(a) != nullptr) return;
    char shape[64];
    shapeText(shape, sizeof shape, a);
    fail("missingData", "%s: %s values but no data pointer", name, shape);
}

void checkHalfSizes(const mxArray* const prhs[], CallShape& c) {
    const mxArray* a = prhs[inputHalfSizes];
    char name[96];
    inputText(name, sizeof name, inputHalfSizes);
    requireRealDouble(a, name);
    const unsigned long long n = mxGetNumberOfElements(a);
    if (n < static_cast<unsigned long long>(c.M))
        fail("tooFewElements", "%s: %llu values, expected at least M = %lld", name, n, c.M);
    requireData(a, c.M, name);
    c.halfSizes = mxGetPr(a);
    for (long long m = 0; m < c.M; ++m) {
        const double v = c.halfSizes[m];
        if (roundsToInt(v) && roundHalfUp(v) >= 0) continue;
        char value[80];
        if (!roundsToInt(v)) {
            numberText(value, sizeof value, v);
            fail("notRoundable", "%s, element %lld (filter %lld): %s, expected a finite value that rounds to an int",
                 name, m, m, value);
        }
        roundedText(value, sizeof value, v);
        fail("badValue", "%s, element %lld (filter %lld): %s, expected a half size that rounds to 0 or more", name,
             m, m, value);
    }
}

// The oriented filters (m < M - numSquareFilters) must fill whole orientation
// groups: the search reads every orientation of a filter's scale slot.
void checkOrientationGroups(const CallShape& c) {
    const long long oriented = std::min(std::max(c.M - c.squareFilters, 0LL), c.M);
    if (oriented == 0) return;
    const long long last = oriented - 1, q = last / c.N, first = q * c.N, end = first + c.N;
    if (end <= c.M) return;
    char names[160];
    inputsText(names, sizeof names, {inputM, inputNumOrientations, inputNumSquareFilters});
    fail("incompleteGroups",
         "%s: oriented filter %lld, the last of the M - numSquareFilters = %lld oriented ones, is in scale slot "
         "%lld, whose %lld orientations are filters %lld ... %lld, but M = %lld; the oriented filters must fill "
         "whole orientation groups",
         names, last, oriented, q, c.N, first, end - 1, c.M);
}

// Every index, bound and table size that the pursuit forms in int.
void checkIntRange(const CallShape& c) {
    char names[160];
    if (2 * c.N + 1 > intMax) {
        inputText(names, sizeof names, inputNumOrientations);
        fail("tooLarge", "%s: %lld, expected at most %lld so that orientation steps fit in an int", names, c.N,
             (intMax - 1) / 2);
    }
    long long maxHalf = 0, widest = 0;
    for (long long m = 0; m < c.M; ++m) {
        if (halfSize(c, m) <= maxHalf) continue;
        maxHalf = halfSize(c, m);
        widest = m;
    }
    if (4 * maxHalf + 1 > maxWindowSide) {
        inputText(names, sizeof names, inputHalfSizes);
        fail("tooLarge",
             "%s, element %lld (filter %lld): half size %lld makes its pair window with itself (4h + 1) x (4h + 1) "
             "values, too many for an int index; expected half sizes of at most %lld",
             names, widest, widest, maxHalf, (maxWindowSide - 1) / 4);
    }
    const long long mapValues = c.rows * c.cols;
    if (mapValues > intMax) {
        inputsText(names, sizeof names, {inputRows, inputCols});
        fail("tooLarge", "%s: %lld x %lld = %lld values per map, more than an int index reaches", names, c.rows,
             c.cols, mapValues);
    }
    if (c.M * mapValues > intMax) {
        inputsText(names, sizeof names, {inputM, inputRows, inputCols});
        fail("tooLarge", "%s: M x rows x cols = %lld candidates, more than an int index reaches", names,
             c.M * mapValues);
    }
    const long long reach = c.L + 2 * maxHalf + 1;
    if (std::max(c.rows, c.cols) + 2 * reach > intMax) {
        inputsText(names, sizeof names, {inputRows, inputCols, inputL});
        fail("tooLarge",
             "%s: a map side of %lld plus twice the reach of a search and a window (L + 2 x largest half size + 1 "
             "= %lld) leaves the int range",
             names, std::max(c.rows, c.cols), reach);
    }
    if (c.K * c.M > intMax) {
        inputsText(names, sizeof names, {inputK, inputM});
        fail("tooLarge", "%s: K x M = %lld maps per response cell, more than an int index reaches", names, c.K * c.M);
    }
    if (c.M * c.M > intMax) {
        inputText(names, sizeof names, inputM);
        fail("tooLarge", "%s: M x M = %lld pair windows per cell, more than an int index reaches", names, c.M * c.M);
    }
    if (c.K * (c.S + 1) > intMax || 4 + 3 * c.K > intMax) {
        inputText(names, sizeof names, inputK);
        fail("tooLarge", "%s: %lld images, more than the per-image tables index in an int", names, c.K);
    }
}

// One array the module reads through a data pointer: present, real full
// double, and exactly the size it is read at.
void checkElement(const mxArray* const prhs[], int input, long long e, const CallShape& c) {
    const mxArray* a = elementOf(prhs, input, e);
    char name[160], expected[128];
    elementText(name, sizeof name, input, e, c);
    expectedSizeText(expected, sizeof expected, input, e, c);
    if (a == nullptr) fail("missingElement", "%s: unset (null) element, expected a real double array of %s", name, expected);
    requireRealDouble(a, name);
    const long long values = valueCount(input, e, c);
    if (mxGetNumberOfElements(a) != static_cast<unsigned long long>(values)) {
        char shape[64];
        shapeText(shape, sizeof shape, a);
        fail("wrongSize", "%s: %s values, expected %s", name, shape, expected);
    }
    requireData(a, values, name);
}

void checkCellInput(const mxArray* const prhs[], int input, const CallShape& c) {
    const mxArray* a = prhs[input];
    const long long count = elementCount(input, c);
    char name[64], needed[64];
    inputText(name, sizeof name, input);
    countText(needed, sizeof needed, input, c);
    if (!mxIsCell(a)) {
        char found[160];
        arrayText(found, sizeof found, a);
        fail("notCell", "%s: %s, expected a cell of %s", name, found, needed);
    }
    const unsigned long long n = mxGetNumberOfElements(a);
    if (n < static_cast<unsigned long long>(count))
        fail("tooFewElements", "%s: a cell of %llu element%s, expected at least %s", name, n, n == 1 ? "" : "s",
             needed);
    for (long long e = 0; e < count; ++e) checkElement(prhs, input, e, c);
}

// ---- shared memory ----------------------------------------------------------

// The bytes [begin, end) that the module reads or writes through one data
// pointer, and whose they are.
struct DataRange {
    uintptr_t begin;
    uintptr_t end;
    int input;
    long long element;
};

bool operator<(const DataRange& a, const DataRange& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    if (a.end != b.end) return a.end < b.end;
    if (a.input != b.input) return a.input < b.input;
    return a.element < b.element;
}

// The bytes of element e of an input; empty for an array of no values.
DataRange rangeOf(const mxArray* const prhs[], int input, long long e, const CallShape& c) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(mxGetPr(elementOf(prhs, input, e)));
    const long long values = valueCount(input, e, c);
    return {begin, values == 0 ? begin : begin + static_cast<uintptr_t>(values) * sizeof(double), input, e};
}

// The written inputs by number, runs of three or more as a range:
// "inputs 4 to 6 and 17 to 21".
void writtenInputsText(char* out, size_t size) {
    int first[inputCount], last[inputCount], runs = 0;
    for (const InputEntry& input : inputTable) {
        if (!input.written) continue;
        if (runs > 0 && last[runs - 1] == input.number - 1) last[runs - 1] = input.number;
        else first[runs] = last[runs] = input.number, ++runs;
    }
    size_t used = static_cast<size_t>(std::snprintf(out, size, "inputs "));
    for (int r = 0; r < runs && used < size; ++r) {
        const char* separator = r == 0 ? "" : r == runs - 1 ? " and " : ", ";
        int w;
        if (last[r] - first[r] >= 2) w = std::snprintf(out + used, size - used, "%s%d to %d", separator, first[r], last[r]);
        else if (last[r] > first[r]) w = std::snprintf(out + used, size - used, "%s%d, %d", separator, first[r], last[r]);
        else w = std::snprintf(out + used, size - used, "%s%d", separator, first[r]);
        if (w < 0) break;
        used += static_cast<size_t>(w);
    }
}

[[noreturn]] void sharedData(const DataRange& written, const DataRange& other, const CallShape& c) {
    char first[160], second[160];
    elementText(first, sizeof first, written.input, written.element, c);
    elementText(second, sizeof second, other.input, other.element, c);
    char writtenList[96];
    writtenInputsText(writtenList, sizeof writtenList);
    fail("sharedData",
         "%s shares its data with %s; every array the module writes (%s) must own its data: build each with its "
         "own zeros(...) call, or force a private copy with x(1) = x(1) (c{i}(1) = c{i}(1) for a cell element) "
         "before the call",
         first, second, writtenList);
}

// The arrays read through data pointers, split by whether the module writes
// them.
bool isWrittenArray(const InputEntry& input) { return input.written && !isScalarLayout(input.layout); }
bool isReadOnlyArray(const InputEntry& input) { return !input.written && !isScalarLayout(input.layout); }

// No array the module writes may overlap another array it reads or writes:
// the written ranges are sorted and must be disjoint, then every read-only
// range is looked up among them. Read-only arrays may share freely.
void checkSharing(const mxArray* const prhs[], const CallShape& c) {
    long long total = 0;
    for (const InputEntry& input : inputTable)
        if (isWrittenArray(input)) total += elementCount(input.number, c);
    DataRange* written = static_cast<DataRange*>(allocBlock(static_cast<size_t>(total), sizeof(DataRange)));
    long long n = 0;
    for (const InputEntry& input : inputTable) {
        if (!isWrittenArray(input)) continue;
        for (long long e = 0; e < elementCount(input.number, c); ++e) {
            const DataRange r = rangeOf(prhs, input.number, e, c);
            if (r.end != r.begin) written[n++] = r;
        }
    }
    std::sort(written, written + n);
    // Sorted by start, the ranges are disjoint exactly when each one starts
    // at or after the end of the one before.
    for (long long i = 1; i < n; ++i)
        if (written[i].begin < written[i - 1].end) sharedData(written[i], written[i - 1], c);

    // Disjoint and sorted by start, the written ranges are sorted by end too:
    // the first one ending after a range's start is the only candidate.
    for (const InputEntry& input : inputTable) {
        if (!isReadOnlyArray(input)) continue;
        for (long long e = 0; e < elementCount(input.number, c); ++e) {
            const DataRange r = rangeOf(prhs, input.number, e, c);
            if (r.end == r.begin) continue;
            long long lo = 0, hi = n;
            while (lo < hi) {
                const long long mid = lo + (hi - lo) / 2;
                if (written[mid].end <= r.begin) lo = mid + 1;
                else hi = mid;
            }
            if (lo < n && written[lo].begin < r.end) sharedData(written[lo], r, c);
        }
    }
    releaseBlock(written);
}

}  // namespace

void validateInputs(int nlhs, int nrhs, const mxArray* prhs[]) {
    checkCounts(nlhs, nrhs, prhs);
    CallShape c = {};
    checkScalars(prhs, c);
    checkHalfSizes(prhs, c);
    checkOrientationGroups(c);
    checkIntRange(c);
    // Every array read through a data pointer, in input order; the half
    // sizes were checked with the scalars, since every window size needs them.
    for (const InputEntry& input : inputTable) {
        if (isScalarLayout(input.layout) || input.layout == filterValues) continue;
        if (isCellLayout(input.layout)) checkCellInput(prhs, input.number, c);
        else checkElement(prhs, input.number, 0, c);
    }
    checkSharing(prhs, c);
}
