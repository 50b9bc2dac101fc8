/*
 * Runs one steered test of the sharedPursuit module: a random but well-formed call is made first,
 * then a second copy of it with up to three mutations. Bytes from the steering data choose the
 * sizes, values and mutations, so one input describes one case. Each mutation helper alters the
 * call's inputs or output count and returns the outcome it predicts; combine merges these into one
 * expectation. A shared list of touched inputs keeps mutations from overlapping, so each
 * prediction still holds when they are merged. Finally the real outcome is checked against the
 * expectation, the base call's results and printed text, and a snapshot of the inputs.
 */
#include "callMutations.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "problemFixtures.h"
#include "steering.h"

namespace callcheck {

namespace {

using standin::PursuitProblem;
using standin::Values;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// ---- the layout of a call -------------------------------------------------

// Sizes of the base call, derived here independently of the module: how many
// elements each input has and how many values each element holds.
struct Shape {
    int K, M, N, S, rows, cols;
    std::vector<int> h;
};

// Halves go up, also below zero: 2.49 gives 2, 1.5 gives 2 and -0.5 gives 0. The cast needs a
// finite value in int range, which the base problem's sizes meet.
int rounded(double v) { return static_cast<int>(std::floor(v + 0.5)); }

Shape shapeOf(const PursuitProblem& p) {
    Shape s;
    s.K = rounded(p.numImages);
    s.M = rounded(p.numFilters);
    s.N = rounded(p.numOrientations);
    s.S = standin::numScalesOf(p);
    s.rows = rounded(p.rows);
    s.cols = rounded(p.cols);
    for (double v : p.halfSizes) s.h.push_back(rounded(v));
    return s;
}

// Inputs are numbered from 0 to 27. Of the data inputs, 11 and 17 are plain arrays and the rest
// are cells, so element e means a cell index here and is ignored for those two.
bool isCellInput(int input) { return (input >= 4 && input <= 10) || (input >= 14 && input <= 16) || (input >= 18 && input <= 21); }
// These hold data that the module writes in place. No other array in the call may share their
// bytes, which is why shareData expects a refusal as soon as one side of the sharing is in this
// set.
bool isWrittenInput(int input) { return (input >= 4 && input <= 6) || (input >= 17 && input <= 21); }
bool isRoundedScalar(int input) { return input <= 3 || input == 12 || input == 13 || input == 22 || input == 23; }

// The three tables are indexed with literal draw bounds of 12, 14 and 16 in the helpers below, so
// a change in their length must be made there too. Scalar and data inputs together cover all 28
// inputs without overlap.
const int scalarInputs[] = {0, 1, 2, 3, 12, 13, 22, 23, 24, 25, 26, 27};
const int cellInputs[] = {4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 18, 19, 20, 21};
const int dataInputs[] = {4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21};

// Counts follow the base call's sizes, not those of a mutated one. The result is 0 for the
// per-filter and filter-pair inputs when M is 0, and callers must test for that before drawing an
// index. With K = 2 and S = 3, input 20 has 2 * 4 = 8 elements.
int elementCount(int input, const Shape& s) {
    if (input >= 4 && input <= 6) return s.K * s.M;
    if (input >= 7 && input <= 10) return s.M * s.M;
    if (input >= 14 && input <= 16) return s.M;
    if (input == 18) return s.S + 1;
    if (input == 19 || input == 21) return s.K;
    if (input == 20) return s.K * (s.S + 1);
    return 1;  // inputs 11 and 17
}

size_t valueCount(int input, int e, const Shape& s) {
    if (input == 11) return static_cast<size_t>(s.M);
    if (input >= 7 && input <= 10) {
        // The element index splits into two filter numbers, and the window must span both half
        // sizes. With M = 3, element 5 pairs filters 2 and 1; half sizes 2 and 1 give a side of 2
        // * 3 + 1 = 7 and thus 49 values.
        const size_t side = 2 * static_cast<size_t>(s.h[e % s.M] + s.h[e / s.M]) + 1;
        return side * side;
    }
    if (input >= 14 && input <= 16) {
        const size_t side = 2 * static_cast<size_t>(s.h[e]) + 1;
        return side * side;
    }
    // The remaining data inputs hold one value per pixel. Rows or columns may be 0, so this can be
    // 0 as well.
    return static_cast<size_t>(s.rows) * static_cast<size_t>(s.cols);
}

// ---- arrays of every kind -----------------------------------------------

mxArray* typedScalar(mxClassID id, double v) {
    // The value is converted first and then copied as raw bytes, because the buffer is untyped.
    // Converting a double outside an integer type's range is undefined in C++, so the caller must
    // pass only values that fit the class; scalarClass checks this before it calls.
    mxArray* a = standin::array(id, {1, 1});
    unsigned char* p = a->bytes->data();
    switch (id) {
        case mxSINGLE_CLASS: { const float x = static_cast<float>(v); std::memcpy(p, &x, sizeof x); break; }
        case mxINT8_CLASS: { const int8_t x = static_cast<int8_t>(v); std::memcpy(p, &x, sizeof x); break; }
        case mxUINT8_CLASS: { const uint8_t x = static_cast<uint8_t>(v); std::memcpy(p, &x, sizeof x); break; }
        case mxINT16_CLASS: { const int16_t x = static_cast<int16_t>(v); std::memcpy(p, &x, sizeof x); break; }
        case mxUINT16_CLASS: { const uint16_t x = static_cast<uint16_t>(v); std::memcpy(p, &x, sizeof x); break; }
        case mxINT32_CLASS: { const int32_t x = static_cast<int32_t>(v); std::memcpy(p, &x, sizeof x); break; }
        case mxUINT32_CLASS: { const uint32_t x = static_cast<uint32_t>(v); std::memcpy(p, &x, sizeof x); break; }
        case mxINT64_CLASS: { const int64_t x = static_cast<int64_t>(v); std::memcpy(p, &x, sizeof x); break; }
        case mxUINT64_CLASS: { const uint64_t x = static_cast<uint64_t>(v); std::memcpy(p, &x, sizeof x); break; }
        default: std::memcpy(p, &v, sizeof v); break;
    }
    return a;
}

// An array of the given dimensions that the module must refuse wherever it
// reads data: another class, complex, sparse, or a cell.
mxArray* wrongKindArray(Steering& s, const std::vector<mwSize>& dims, std::string& what) {
    // The dimensions are kept as they were, so the element count stays right and the kind of array
    // is the only reason for a refusal. The name of the chosen kind goes back through what, for
    // the log.
    switch (draw(s, 6)) {
        case 0: what = "single"; return standin::array(mxSINGLE_CLASS, dims);
        case 1: what = "int32"; return standin::array(mxINT32_CLASS, dims);
        case 2: what = "complex"; return standin::array(mxDOUBLE_CLASS, dims, true);
        case 3: {
            what = "sparse";
            mxArray* a = standin::array(mxDOUBLE_CLASS, dims);
            a->sparse = true;
            return a;
        }
        case 4: what = "logical"; return standin::array(mxLOGICAL_CLASS, dims);
        default: what = "cell"; return standin::array(mxCELL_CLASS, dims);
    }
}

// Anything at all, for inputs and cell elements the module never reads.
mxArray* junk(Steering& s) {
    switch (draw(s, 5)) {
        case 0: return nullptr;
        case 1: return standin::scalar(nan);
        case 2: return standin::array(mxCELL_CLASS, {2, 1});
        case 3: return standin::array(mxSINGLE_CLASS, {3, 3});
        default: return standin::matrix(0, 0);
    }
}

// ---- the base call --------------------------------------------------------

double randomValue(std::mt19937& rng) {
    // One draw picks the class of value by percentage: 70 in 100 are ordinary numbers, and the
    // rest are zeros, NaN, infinities, -1e10, huge numbers and the smallest positive double.
    const unsigned r = rng() % 100;
    if (r < 70) return std::uniform_real_distribution<double>(-0.5, 1.5)(rng);
    if (r < 76) return 0.0;
    if (r < 80) return nan;
    // Here r is 80 to 83, so its lowest bit gives either sign an equal share; the same trick is
    // used for 1e300 below.
    if (r < 84) return (r & 1) ? inf : -inf;
    if (r < 90) return -1e10;
    if (r < 95) return (r & 1) ? 1e300 : -1e300;
    return 5e-324;
}

// A small valid call: complete orientation groups (sometimes borrowing the
// maps of square filters), half sizes with fractions that round either way,
// and values that include NaN, Inf and the no-score value.
PursuitProblem baseProblem(Steering& s, std::ostringstream& log) {
    // The order of the draws is part of the meaning of the steering data. A draw added, removed or
    // moved here shifts all later ones, and stored inputs would then describe different cases.
    const int K = 1 + static_cast<int>(draw(s, 3)), N = 1 + static_cast<int>(draw(s, 4));
    const int groups = static_cast<int>(draw(s, 3)), extra = static_cast<int>(draw(s, 3));
    const int M = groups * N + extra;
    // Filters beyond the complete groups are always square; up to N - 1 more may be counted as
    // square although they lie in a group. With 2 groups, N = 3 and 1 extra, M is 7 and this is 1,
    // 2 or 3.
    const int squares = extra + (groups > 0 ? static_cast<int>(draw(s, static_cast<unsigned>(N))) : 0);
    const int rows = static_cast<int>(draw(s, 7)), cols = static_cast<int>(draw(s, 7));
    const double fractions[] = {0.0, 0.3, -0.5, 0.45};
    Values h(static_cast<size_t>(M));
    // Each fraction lies in [-0.5, 0.5), so rounding gives back the whole number drawn: 1 - 0.5 =
    // 0.5 rounds to 1, and 1.45 rounds to 1. The rounded half size is therefore 0, 1 or 2, never
    // negative.
    for (double& v : h) v = static_cast<double>(draw(s, 3)) + pick(s, fractions);
    PursuitProblem p = fixtures::zeroProblem(K, M, N, rows, cols, h);
    p.numSquareFilters = squares;
    p.lineHalfLength = draw(s, 3);
    p.orientationJitter = draw(s, static_cast<unsigned>(N) + 1);
    const double maxSelections[] = {0, 1, 2, 3.5};
    const double overlaps[] = {-1, 0, 0.5, 2, nan};
    const double saturations[] = {1, -2, 0.5, 3};
    const double stops[] = {-1, 0, 0.05, 0.3, nan};
    p.maxSelections = pick(s, maxSelections);
    p.overlapThreshold = pick(s, overlaps);
    p.saturation = pick(s, saturations);
    p.stopThreshold = pick(s, stops);
    // A single draw seeds all the array contents, so filling large tables does not use up the
    // steering data. The engine's sequence is fixed by the C++ standard, but
    // uniform_real_distribution may give other values with another standard library.
    std::mt19937 rng(draw(s, 65536));
    for (auto* table : {&p.sineResponses, &p.cosineResponses, &p.scoreMaps, &p.pairSinSin, &p.pairSinCos,
                        &p.pairCosSin, &p.pairCosCos, &p.sineKernels, &p.cosineKernels, &p.sketchTemplates,
                        &p.commonScaleSketches, &p.reconstructions, &p.imageScaleSketches, &p.imageSketches})
        for (Values& v : *table)
            for (double& x : v) x = randomValue(rng);
    for (double& x : p.commonSketch) x = randomValue(rng);
    log << "base K=" << K << " M=" << M << " N=" << N << " squares=" << squares << " rows=" << rows
        << " cols=" << cols << " L=" << p.lineHalfLength << " J=" << p.orientationJitter
        << " maxSel=" << p.maxSelections << " overlap=" << p.overlapThreshold << " T=" << p.saturation
        << " stop=" << p.stopThreshold << " h=";
    for (double v : h) log << v << ",";
    log << "\n";
    return p;
}

// ---- mutations ------------------------------------------------------------

struct Mutable {
    // The handles here belong to the mutated call and may be replaced freely. Entries may be null,
    // but only after a touch of the whole input or beyond the 28th, so helpers that first ask
    // isFree do not dereference a null.
    std::vector<mxArray*> in;
    int nlhs = 0;
    std::vector<std::pair<int, int>> touched;  // (input, element); element -1: the whole input
    std::ostringstream log;
};

// Lies above the real input numbers, so the output count can use the touched list without clashing
// with an input.
const int nlhsKey = 100;

// A whole-input entry conflicts with each element of that input, and asking for the whole input
// conflicts with any element already touched. After touch(c, 4, 2), element 3 of input 4 is still
// free, but input 4 as a whole is not.
bool isFree(const Mutable& c, int input, int element) {
    for (auto [i, e] : c.touched)
        if (i == input && (e == -1 || element == -1 || e == element)) return false;
    return true;
}

void touch(Mutable& c, int input, int element) { c.touched.push_back({input, element}); }

// Element e of a data input, for reading.
mxArray* elementOf(const Mutable& c, int input, int e) { return isCellInput(input) ? c.in[input]->cells[e] : c.in[input]; }

void setElement(Mutable& c, int input, int e, mxArray* a) {
    if (isCellInput(input)) c.in[input]->cells[e] = a;
    else c.in[input] = a;
}

// A cell input gets a cell of its own first, so that element changes stay
// inside this call's arrays.
void ownCell(Mutable& c, int input) {
    // Without this, replacing an element would write into a cell that another handle may still
    // refer to. It does nothing for the plain arrays, whose handle in c.in is itself replaced.
    if (isCellInput(input)) c.in[input] = standin::sharedCopy(c.in[input]);
}

// Predicts that a scalar's class does not matter, only its value. Each helper like this one
// returns sameAsBase without a change when its target is already taken, which leaves the merged
// expectation as it was.
Expectation scalarClass(Steering& s, Mutable& c) {
    const int input = scalarInputs[draw(s, 12)];
    if (!isFree(c, input, -1)) return sameAsBase;
    touch(c, input, -1);
    const double v = mxGetScalar(c.in[input]);
    // The module is expected to read just the first value of a longer array, so the 7 and -1 must
    // have no effect.
    if (draw(s, 4) == 0) {
        c.in[input] = standin::matrix(1, 3, {v, 7, -1});
        c.log << "input " << input << " as 1x3 with the value first\n";
        return sameAsBase;
    }
    const mxClassID classes[] = {mxSINGLE_CLASS, mxINT8_CLASS, mxUINT8_CLASS, mxINT16_CLASS, mxUINT16_CLASS,
                                 mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS};
    const mxClassID id = classes[draw(s, 9)];
    // NaN, negative and fractional values cannot be held by every integer class, so they are left
    // as they are. The bound of 100 fits even int8, whose largest value is 127.
    if (id != mxSINGLE_CLASS && !(std::isfinite(v) && v == std::floor(v) && v >= 0 && v <= 100)) return sameAsBase;
    c.in[input] = typedScalar(id, v);
    c.log << "input " << input << " as class " << id << "\n";
    // Every rounded input holds a small whole number, exact in any class.
    return isRoundedScalar(input) || static_cast<double>(static_cast<float>(v)) == v || std::isnan(v) ? sameAsBase
                                                                                                       : succeeds;
}

Expectation scalarWrongKind(Steering& s, Mutable& c) {
    const int input = scalarInputs[draw(s, 12)];
    if (!isFree(c, input, -1)) return sameAsBase;
    touch(c, input, -1);
    // Any real numeric class is a sound scalar; these are not.
    std::string what;
    switch (draw(s, 6)) {
        case 0: c.in[input] = standin::matrix(0, 1); what = "empty"; break;
        case 1: c.in[input] = standin::array(mxCHAR_CLASS, {1, 1}); what = "char"; break;
        case 2: c.in[input] = standin::array(mxLOGICAL_CLASS, {1, 1}); what = "logical"; break;
        case 3: c.in[input] = standin::array(mxCELL_CLASS, {1, 1}); what = "cell"; break;
        case 4: c.in[input] = standin::array(mxDOUBLE_CLASS, {1, 1}, true); what = "complex"; break;
        default:
            c.in[input] = standin::scalar(1);
            c.in[input]->sparse = true;
            what = "sparse";
            break;
    }
    c.log << "input " << input << " as " << what << "\n";
    return rejected;
}

Expectation roundedValue(Steering& s, Mutable& c) {
    // Holds the same inputs as isRoundedScalar. The name hides the function rounded within this
    // method.
    const int rounded[] = {0, 1, 2, 3, 12, 13, 22, 23};
    const int input = rounded[draw(s, 8)];
    if (!isFree(c, input, -1)) return sameAsBase;
    touch(c, input, -1);
    const double v = mxGetScalar(c.in[input]);
    double w;
    Expectation e;
    switch (draw(s, 3)) {
        case 0: {
            // None of these rounds to an int. The last two sit just past the edges: 2147483647.5
            // rounds to 2147483648, and -2147483649 is one below the smallest int.
            const double bad[] = {nan, inf, -inf, 1e300, -1e300, 2147483647.5, -2147483649.0};
            w = pick(s, bad);
            e = rejected;
            break;
        }
        case 1: {
            // The range is half open: 2 - 0.5 = 1.5 still rounds to 2, but 2 + 0.5 would round to
            // 3, hence 0.49 as the largest offset.
            const double offsets[] = {0.49, -0.5, 0.25, -0.3};
            w = v + pick(s, offsets);
            e = sameAsBase;
            break;
        }
        default: {
            // The drawn number may equal the old value, be another legal one, disagree with the
            // array sizes or ask for very large work. The outcome depends on the input, so either
            // is accepted.
            const double others[] = {-3, -1, 0, 1, 2, 3, 4, 5, 6, 8, 12, 1e5, 536870912, 1073741824, 2147483647};
            w = pick(s, others);
            e = eitherOutcome;
            break;
        }
    }
    c.in[input] = standin::scalar(w);
    c.log << "input " << input << " = " << w << "\n";
    return e;
}

// Covers inputs 24 to 27, which are used without rounding. NaN, infinities and extreme numbers
// must be accepted here; the one refusal is 0 for input 26.
Expectation unroundedValue(Steering& s, Mutable& c) {
    const int input = 24 + static_cast<int>(draw(s, 4));
    if (!isFree(c, input, -1)) return sameAsBase;
    touch(c, input, -1);
    double w;
    Expectation e = succeeds;
    if (input == 24) {
        const double v[] = {-1, 0, 1, 2.5, nan};
        w = pick(s, v);
    } else if (input == 25) {
        const double v[] = {nan, -1, 0, 1e300, inf, -inf};
        w = pick(s, v);
    } else if (input == 26) {
        const double v[] = {0, nan, inf, -inf, -1, 2, 1e-3, 1e300};
        // The index is kept rather than using pick, because the expectation depends on which entry
        // was drawn: only the first one, 0, must be refused.
        const unsigned i = draw(s, 8);
        w = v[i];
        e = i < 1 ? rejected : succeeds;
    } else {
        const double v[] = {nan, -inf, inf, -1e10, 0.3, 1e-300};
        w = pick(s, v);
    }
    c.in[input] = standin::scalar(w);
    c.log << "input " << input << " = " << w << "\n";
    return e;
}

// Picks a cell input and one of the elements the module reads.
bool pickElement(Steering& s, Mutable& c, const Shape& shape, int& input, int& e) {
    // On false, e may be unset, so callers must return at once. On true, the element is already
    // marked as touched and its cell has been made private, so the caller can replace it with
    // setElement directly.
    input = cellInputs[draw(s, 14)];
    const int count = elementCount(input, shape);
    if (count == 0) return false;
    e = static_cast<int>(draw(s, static_cast<unsigned>(count)));
    if (!isFree(c, input, e)) return false;
    touch(c, input, e);
    ownCell(c, input);
    return true;
}

Expectation elementUnset(Steering& s, Mutable& c, const Shape& shape) {
    int input, e;
    if (!pickElement(s, c, shape, input, e)) return sameAsBase;
    setElement(c, input, e, nullptr);
    c.log << "input " << input << " element " << e << " unset\n";
    return rejected;
}

Expectation elementWrongKind(Steering& s, Mutable& c, const Shape& shape) {
    int input, e;
    if (!pickElement(s, c, shape, input, e)) return sameAsBase;
    std::string what;
    setElement(c, input, e, wrongKindArray(s, elementOf(c, input, e)->dims, what));
    c.log << "input " << input << " element " << e << " as " << what << "\n";
    return rejected;
}

Expectation elementSize(Steering& s, Mutable& c, const Shape& shape) {
    int input, e;
    if (!pickElement(s, c, shape, input, e)) return sameAsBase;
    // The values are read before the element is replaced. What counts is the number of values, not
    // the shape: one too many or too few must be refused, while the same n values laid out as 1 x
    // n must change nothing.
    const Values v = standin::values(elementOf(c, input, e));
    const size_t n = v.size();
    switch (draw(s, 4)) {
        case 0:
            setElement(c, input, e, standin::matrix(n + 1, 1));
            c.log << "input " << input << " element " << e << " with " << n + 1 << " values\n";
            return rejected;
        case 1:
            // An element without values cannot be shortened, and emptying it would not alter its
            // count, so in both cases the call stays as it was.
            if (n == 0) return sameAsBase;
            setElement(c, input, e, standin::matrix(n - 1, 1, Values(v.begin(), v.end() - 1)));
            c.log << "input " << input << " element " << e << " with " << n - 1 << " values\n";
            return rejected;
        case 2:
            setElement(c, input, e, standin::matrix(1, n, v));
            c.log << "input " << input << " element " << e << " as 1x" << n << "\n";
            return sameAsBase;
        default:
            if (n == 0) return sameAsBase;
            setElement(c, input, e, standin::matrix(0, 0));
            c.log << "input " << input << " element " << e << " empty\n";
            return rejected;
    }
}

Expectation cellShape(Steering& s, Mutable& c, const Shape& shape) {
    const int input = cellInputs[draw(s, 14)];
    if (!isFree(c, input, -1)) return sameAsBase;
    touch(c, input, -1);
    // Copies the list of handles, not the arrays. The new cell built below is given the same
    // elements, so only its length or shape differs from the old one.
    std::vector<mxArray*> elements = c.in[input]->cells;
    const size_t count = static_cast<size_t>(elementCount(input, shape));
    switch (draw(s, 4)) {
        case 0:
            c.in[input] = standin::cell(1, elements.size(), elements);
            c.log << "input " << input << " as a 1x" << elements.size() << " cell\n";
            return sameAsBase;
        case 1: {
            if (count == 0) return sameAsBase;
            elements.resize(count - 1);
            c.in[input] = standin::cell(elements.size(), 1, elements);
            c.log << "input " << input << " with " << count - 1 << " elements\n";
            return rejected;
        }
        case 2: {
            const size_t more = 1 + draw(s, 2);
            // Nulls and wrong classes are harmless here because they lie past the count that the
            // module reads; they would be refused at a lower index.
            for (size_t i = 0; i < more; ++i) elements.push_back(junk(s));
            c.in[input] = standin::cell(elements.size(), 1, elements);
            c.log << "input " << input << " with " << more << " junk elements after the last one read\n";
            return sameAsBase;
        }
        default:
            // A plain array stands where a cell belongs. With no elements to copy, for example
            // when M is 0, a scalar takes that place.
            c.in[input] = count > 0 ? standin::deepCopy(elements[0]) : standin::scalar(0);
            c.log << "input " << input << " not a cell\n";
            return rejected;
    }
}

Expectation halfSizes(Steering& s, Mutable& c, const Shape& shape) {
    if (!isFree(c, 11, -1)) return sameAsBase;
    touch(c, 11, -1);
    Values h = standin::values(c.in[11]);
    const int M = shape.M;
    switch (draw(s, 4)) {
        case 0: {
            if (M == 0) return sameAsBase;
            const unsigned m = draw(s, static_cast<unsigned>(M));
            const double same[] = {0.3, -0.5, 0.49};
            // Starts from the rounded half size, not the stored one, so that the offset cannot add
            // to an earlier fraction: 1.45 + 0.49 would round to 2.
            h[m] = shape.h[m] + pick(s, same);
            c.in[11] = standin::matrix(h.size(), 1, h);
            c.log << "half size " << m << " = " << h[m] << "\n";
            return sameAsBase;
        }
        case 1: {
            if (M == 0) return sameAsBase;
            const unsigned m = draw(s, static_cast<unsigned>(M));
            const double bad[] = {nan, inf, -1, 1e300};
            const unsigned i = draw(s, 5);
            // A half size that is one larger is legal by itself, but the windows no longer match
            // it: going from 1 to 2 asks for 25 values where the kernel has 9.
            h[m] = i < 4 ? bad[i] : shape.h[m] + 1;
            c.in[11] = standin::matrix(h.size(), 1, h);
            c.log << "half size " << m << " = " << h[m] << "\n";
            return rejected;
        }
        case 2: {
            if (M == 0) return sameAsBase;
            h.resize(static_cast<size_t>(M) - 1);
            c.in[11] = standin::matrix(h.size(), 1, h);
            c.log << "half sizes cut to " << M - 1 << "\n";
            return rejected;
        }
        default:
            // M values are needed and more are allowed, so NaN and -7, which would be refused
            // within the first M, must go unnoticed here. The row shape must not matter either.
            h.push_back(nan);
            h.push_back(-7);
            c.in[11] = standin::matrix(1, h.size(), h);
            c.log << "half sizes with two junk values after the last one read\n";
            return sameAsBase;
    }
}

// One array made to share its data with another of the same size.
Expectation shareData(Steering& s, Mutable& c, const Shape& shape) {
    struct Slot {
        int input, e;
    };
    // Slots without values are left out, as there is no data to share. Sizes must match so that
    // the only thing that changes is the sharing itself.
    std::vector<Slot> slots;
    for (int input : dataInputs)
        for (int e = 0; e < elementCount(input, shape); ++e)
            if (valueCount(input, e, shape) > 0) slots.push_back({input, e});
    if (slots.empty()) return sameAsBase;
    const Slot target = slots[draw(s, static_cast<unsigned>(slots.size()))];
    // The target itself is always among the sources, so the list is never empty and the draw below
    // has a bound of at least 1.
    std::vector<Slot> sources;
    for (const Slot& o : slots)
        if (valueCount(o.input, o.e, shape) == valueCount(target.input, target.e, shape)) sources.push_back(o);
    const Slot source = sources[draw(s, static_cast<unsigned>(sources.size()))];
    // The half sizes decide every window size, so they only lend their data.
    if (target.input == 11) return sameAsBase;
    // Both sides must be free and both are touched afterwards. Otherwise a later value change on
    // one of them would also alter the other through the shared bytes.
    if (!isFree(c, target.input, target.e) || !isFree(c, source.input, source.e)) return sameAsBase;
    touch(c, target.input, target.e);
    touch(c, source.input, source.e);
    ownCell(c, target.input);
    mxArray* from = elementOf(c, source.input, source.e);
    // Two elements of cells can be the very same array, or two arrays over one buffer; the module
    // has to cope with both forms. For a plain input only the second form is used.
    const bool sameHandle = isCellInput(target.input) && draw(s, 2) == 0;
    setElement(c, target.input, target.e, sameHandle ? from : standin::sharedCopy(from));
    c.log << "input " << target.input << " element " << target.e << " shares the data of input " << source.input
          << " element " << source.e << (sameHandle ? " (same handle)" : "") << "\n";
    // An element shared with itself keeps its own values and has no second user, so even a written
    // input must be accepted.
    if (target.input == source.input && target.e == source.e) return sameAsBase;
    // Sharing between inputs that are only read is allowed, but the target now has the source's
    // values, so results may differ from the base call.
    return isWrittenInput(target.input) || isWrittenInput(source.input) ? rejected : succeeds;
}

Expectation outputs(Steering& s, Mutable& c) {
    if (!isFree(c, nlhsKey, -1)) return sameAsBase;
    touch(c, nlhsKey, -1);
    c.nlhs = 1 + static_cast<int>(draw(s, 3));
    c.log << "nlhs = " << c.nlhs << "\n";
    return c.nlhs <= 2 ? sameAsBase : rejected;
}

Expectation changeValues(Steering& s, Mutable& c, const Shape& shape) {
    const int input = dataInputs[draw(s, 16)];
    // Half sizes are excluded because they decide the window sizes. The whole input must be free,
    // as the write below goes straight into the existing buffer, which an earlier mutation may
    // have shared or replaced.
    if (input == 11 || !isFree(c, input, -1)) return sameAsBase;
    const int count = elementCount(input, shape);
    if (count == 0) return sameAsBase;
    const int e = static_cast<int>(draw(s, static_cast<unsigned>(count)));
    touch(c, input, e);
    mxArray* a = elementOf(c, input, e);
    const size_t n = valueCount(input, e, shape);
    if (n == 0) return sameAsBase;
    double* p = mxGetPr(a);
    const double v[] = {nan, -inf, 2, -1e10, 0.95, 0};
    const size_t i = draw(s, static_cast<unsigned>(n));
    p[i] = pick(s, v);
    c.log << "input " << input << " element " << e << " value " << i << " = " << p[i] << "\n";
    return succeeds;
}

Expectation combine(Expectation a, Expectation b) {
    // The order of these tests is the rule. An open outcome wins even over a refusal, since a
    // redrawn size can change which elements are read and so hide another mutation's damage. A
    // refusal wins over success, and success without a promise about the results wins over
    // sameAsBase.
    if (a == eitherOutcome || b == eitherOutcome) return eitherOutcome;
    if (a == rejected || b == rejected) return rejected;
    if (a == succeeds || b == succeeds) return succeeds;
    return sameAsBase;
}

const char* expectationName(Expectation e) {
    switch (e) {
        case sameAsBase: return "same as the base call";
        case succeeds: return "success";
        case eitherOutcome: return "success or error";
        default: return "rejection";
    }
}

}  // namespace

// ---- snapshots ------------------------------------------------------------

std::vector<mxArray*> snapshotInputs(const std::vector<mxArray*>& in) {
    std::vector<mxArray*> copies;
    // A deep copy is needed because a shared one would change along with the original if the
    // module wrote in place. Nulls are kept so that positions still match in sameInputs.
    for (const mxArray* a : in) copies.push_back(a ? standin::deepCopy(a) : nullptr);
    return copies;
}

bool sameArray(const mxArray* a, const mxArray* b) {
    // Two nulls are equal, a null and an array are not; past this line both can be dereferenced.
    if (!a || !b) return a == b;
    if (a->classId != b->classId || a->complex != b->complex || a->sparse != b->sparse || a->dims != b->dims ||
        a->offset != b->offset || a->cells.size() != b->cells.size() || !a->bytes != !b->bytes)
        return false;
    // Comparing bytes rather than numbers makes a NaN equal to itself and tells 0 from -0, so any
    // write that changes a bit is noticed.
    if (a->bytes && *a->bytes != *b->bytes) return false;
    for (size_t i = 0; i < a->cells.size(); ++i)
        if (!sameArray(a->cells[i], b->cells[i])) return false;
    return true;
}

bool sameInputs(const std::vector<mxArray*>& a, const std::vector<mxArray*>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameArray(a[i], b[i])) return false;
    return true;
}

int committedPasses(const std::string& printed) {
    if (printed.size() < 2) return 0;
    // Starting two characters before the end skips the final newline, so the newline found is the
    // one before the last line. For "1\n2\n3\n" the search starts at index 4, finds index 3, and
    // atoi reads 3. With a single line nothing is found and reading starts at 0.
    const size_t start = printed.rfind('\n', printed.size() - 2);
    return std::atoi(printed.c_str() + (start == std::string::npos ? 0 : start + 1));
}

// ---- one case -------------------------------------------------------------

CaseReport runMutatedCall(const uint8_t* data, size_t size) {
    standin::Workspace workspace;
    Steering s = {data, size, 0};
    CaseReport report;
    std::ostringstream baseLog;
    const PursuitProblem base = baseProblem(s, baseLog);
    const Shape shape = shapeOf(base);
    // The limit of 64 MiB covers both module calls, so that a huge drawn size cannot take all
    // memory. Each way out of this method sets it back to 0 after its last call.
    standin::limitCallBytes(size_t{64} << 20);

    // The unmutated call: it must succeed, and gives the results that a
    // mutation keeping the call's meaning must reproduce.
    const std::vector<mxArray*> baseInputs = standin::buildInputs(base);
    const standin::CallResult baseRun = standin::callModule(baseInputs);
    if (!baseRun.ok) {
        report.ok = false;
        report.failure = "the valid base call was rejected: " + baseRun.errorId + ": " + baseRun.errorMessage;
        report.steps = baseLog.str();
        standin::limitCallBytes(0);
        return report;
    }
    PursuitProblem baseResults = base;
    standin::readResults(baseInputs, baseResults);

    Mutable c;
    // Inputs are built afresh because the base call has written its results into baseInputs.
    c.in = standin::buildInputs(base);
    c.log << baseLog.str();
    Expectation expected = sameAsBase;
    const unsigned mutations = draw(s, 4);
    // Truncation is only noted here and carried out after the loop. The helpers index c.in up to
    // 27, so cutting it earlier would make them read past its end.
    size_t keepInputs = 28;
    for (unsigned i = 0; i < mutations; ++i) {
        Expectation e = sameAsBase;
        switch (draw(s, 16)) {
            case 0:
                // At most 27 inputs remain, so at least one is missing and a refusal is certain.
                // If this is drawn again, the later count replaces the earlier one.
                keepInputs = draw(s, 28);
                c.log << "only " << keepInputs << " inputs\n";
                e = rejected;
                break;
            case 1: {
                const size_t extra = 1 + draw(s, 2);
                for (size_t k = 0; k < extra; ++k) c.in.push_back(junk(s));
                c.log << extra << " junk inputs after the 28th\n";
                break;
            }
            case 2: {
                const int input = static_cast<int>(draw(s, 28));
                if (!isFree(c, input, -1)) break;
                touch(c, input, -1);
                c.in[input] = nullptr;
                c.log << "input " << input << " null\n";
                e = rejected;
                break;
            }
            case 3: e = scalarClass(s, c); break;
            case 4: e = scalarWrongKind(s, c); break;
            case 5: e = roundedValue(s, c); break;
            case 6: e = unroundedValue(s, c); break;
            case 7: e = elementUnset(s, c, shape); break;
            case 8: e = elementWrongKind(s, c, shape); break;
            case 9: e = elementSize(s, c, shape); break;
            case 10: e = cellShape(s, c, shape); break;
            case 11: e = halfSizes(s, c, shape); break;
            case 12: case 13: e = shareData(s, c, shape); break;
            case 14: e = outputs(s, c); break;
            default: e = changeValues(s, c, shape); break;
        }
        expected = combine(expected, e);
        c.log << "  -> " << expectationName(e) << "\n";
    }
    if (keepInputs < 28) c.in.resize(keepInputs);
    report.expected = expected;

    // Taken after the last mutation and before the call, so that a difference can come only from
    // the module.
    const std::vector<mxArray*> before = snapshotInputs(c.in);
    const standin::CallResult r = standin::callModule(c.in, c.nlhs);
    standin::limitCallBytes(0);
    report.callSucceeded = r.ok;
    report.steps = c.log.str();

    std::string failure;
    if (!r.ok) {
        // A search that may match only at position 0 tests for the prefix. This check comes first
        // and holds for each expectation: even where an error is allowed, it must be one that the
        // module raised itself.
        if (r.errorId.rfind("sharedPursuit:", 0) != 0) failure = "an error outside sharedPursuit: " + r.errorId;
        else if (expected == sameAsBase || expected == succeeds)
            failure = "a valid call was rejected: " + r.errorId + ": " + r.errorMessage;
        // Only a failed allocation may end a call after writing has begun.
        else if (r.errorId != "sharedPursuit:outOfMemory" && !sameInputs(before, c.in))
            failure = "the rejected call (" + r.errorId + ") changed its inputs";
        else if (r.errorMessage.empty())
            failure = "the error " + r.errorId + " has no message";
    } else if (expected == rejected) {
        failure = "a call that breaks the contract was accepted";
    } else if (expected == sameAsBase) {
        // Results are compared only when no mutation changed the meaning of the call. After
        // succeeds or eitherOutcome, a successful run is accepted without looking at its results.
        PursuitProblem results = base;
        standin::readResults(c.in, results);
        if (!standin::sameResultBits(results, baseResults)) failure = "results differ from the unmutated call";
        else if (r.printed != baseRun.printed) failure = "printed text differs from the unmutated call";
    }
    if (!failure.empty()) {
        report.ok = false;
        report.failure = failure + " (expected " + expectationName(expected) + ")";
    }
    return report;
}

}  // namespace callcheck
