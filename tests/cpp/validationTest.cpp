// The entry's argument checks: each broken call is a valid one with one
// change, and must end with its sharedPursuit error before anything is
// written; sound calls at the edges of the contract must run exactly as the
// unchecked module runs them.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "callMutations.h"
#include "problemFixtures.h"
#include "pursuitOps.h"

using namespace fixtures;

namespace {

// Runs the module on table-driven calls and checks either the error it raises or the results it
// writes. A row of brokenCalls() or soundCalls() holds functions rather than arrays, so a test
// builds its own inputs inside a Workspace and then lets the row change them. Rejected calls are
// compared with a snapshot taken just before the call. Accepted calls are compared with a second
// run, on a snapshot, that goes straight to unpackInputs and runPursuit. The snapshot therefore
// has to follow the row's change and precede the module call.
const double nan = std::numeric_limits<double>::quiet_NaN();
// Used with both signs. Infinity is refused where a value must round to an int, such as cols,
// while minus infinity is accepted for stopThreshold and saturation.
const double inf = std::numeric_limits<double>::infinity();

// The arguments of one module call. The vector holds plain handles and frees nothing, so a row may
// drop, repeat or replace an entry without any cleanup; the tests open a Workspace before they
// build a Call.
struct Call {
    std::vector<mxArray*> in;
    int nlhs = 0;
};

// Builds new arrays on every use, so a change made by one row cannot leak into the next test. The
// table problem has K = 2 images, M = 5 filters, 2 orientations, 1 square filter and maps of 6x7,
// which is where the counts in the expected messages come from.
Call validCall() { return {standin::buildInputs(tableProblem()), 0}; }

// Indexes without bounds checks: the input must still be a cell with more than e elements when a
// row calls this, so read an element before replacing its cell.
mxArray* element(Call& c, int input, size_t e) { return c.in[input]->cells[e]; }
// Replaces the handle only and leaves the old array as it was, so one array can be placed in two
// cells. The flat index depends on the input: response and score maps run image first, so with K =
// 2 element 3 is image 1, filter 1 (1 + 1 * 2). Image scale sketches run scale slot first, so with
// 4 slots element 5 is image 1, slot 1 (1 * 4 + 1).
void setElement(Call& c, int input, size_t e, mxArray* a) { c.in[input]->cells[e] = a; }

// For arrays whose class alone is under test; the contents are left as standin::array makes them.
mxArray* ofClass(mxClassID id, const std::vector<mwSize>& dims) { return standin::array(id, dims); }
// The third argument asks for the complex variant, so class and size stay valid and complexity is
// the one thing to refuse.
mxArray* complexArray(const std::vector<mwSize>& dims) { return standin::array(mxDOUBLE_CLASS, dims, true); }
// Starts from a full double array and sets only the flag, which keeps class and dimensions right
// and leaves sparseness as the single difference.
mxArray* sparseArray(const std::vector<mwSize>& dims) {
    mxArray* a = standin::array(mxDOUBLE_CLASS, dims);
    a->sparse = true;
    return a;
}

// A cell holding the first `count` elements of another.
mxArray* firstElements(const mxArray* c, size_t count) {
    // Copies handles, not arrays, so the shortened cell refers to the same elements as the old
    // one. The count must not exceed the old cell's size, because the iterator range is not
    // checked.
    return standin::cell(count, 1, std::vector<mxArray*>(c->cells.begin(), c->cells.begin() + count));
}

// One row of the rejection table. The name also becomes part of the test's name, so it has to stay
// unique once its punctuation is replaced. The reason is compared exactly, the message only as a
// substring, which lets a row quote just the part that matters to it.
struct BrokenCall {
    const char* name;
    std::function<void(Call&)> breakIt;
    const char* reason;   // the identifier without "sharedPursuit:"
    const char* message;  // the whole message, or a part of it naming input and finding
};

// The table is read while the tests are being registered, before any test has opened its
// Workspace. Arrays must therefore be created inside the lambdas, which run later, and never
// directly in a row.
const std::vector<BrokenCall>& brokenCalls() {
    // Several rows pin a limit from both sides. Half size 11585 for filter 4 gives a pair window
    // with w = 23170 and 46341 x 46341 = 2147488281 values, beyond 2147483647. With 11584 the side
    // is 46337 and the product 2147117569 fits, so that call gets past the int check and fails on
    // the size of an actual window instead.
    static const std::vector<BrokenCall> cases = {
        // Counts and handles.
        {"27 inputs", [](Call& c) { c.in.pop_back(); }, "notEnoughInputs",
         "27 inputs given, expected 28 (numbered 0 ... 27)"},
        {"no inputs", [](Call& c) { c.in.clear(); }, "notEnoughInputs", "0 inputs given"},
        {"three outputs", [](Call& c) { c.nlhs = 3; }, "tooManyOutputs",
         "3 outputs requested, expected at most 2 (selections and matches)"},
        {"null input", [](Call& c) { c.in[9] = nullptr; }, "missingInput",
         "input 9 (pair windows cos-sin): no array given (null handle)"},

        // Scalars of the wrong kind.
        {"K a cell", [](Call& c) { c.in[0] = standin::cell(1, 1, {standin::scalar(2)}); }, "notNumericScalar",
         "input 0 (number of images K): a 1x1 cell, expected a real numeric scalar"},
        {"rows complex", [](Call& c) { c.in[12] = complexArray({1, 1}); }, "notNumericScalar",
         "input 12 (rows): a 1x1 complex double array"},
        {"L sparse", [](Call& c) { c.in[22] = sparseArray({1, 1}); }, "notNumericScalar",
         "input 22 (lineHalfLength L): a 1x1 sparse double array"},
        {"stopThreshold empty", [](Call& c) { c.in[27] = standin::matrix(0, 0); }, "notNumericScalar",
         "input 27 (stopThreshold): a 0x0 double array"},
        {"maxSelections logical", [](Call& c) { c.in[24] = ofClass(mxLOGICAL_CLASS, {1, 1}); }, "notNumericScalar",
         "input 24 (maxSelections): a 1x1 logical array"},
        {"J char", [](Call& c) { c.in[23] = ofClass(mxCHAR_CLASS, {1, 1}); }, "notNumericScalar",
         "input 23 (orientationJitter J): a 1x1 char array"},

        // Rounded scalars that do not round to an int.
        {"K NaN", [](Call& c) { c.in[0] = standin::scalar(nan); }, "notRoundable",
         "input 0 (number of images K): NaN, expected a finite value that rounds to an int (-2147483648 ... "
         "2147483647)"},
        {"cols Inf", [](Call& c) { c.in[13] = standin::scalar(inf); }, "notRoundable", "input 13 (cols): Inf"},
        {"L 1e300", [](Call& c) { c.in[22] = standin::scalar(1e300); }, "notRoundable",
         "input 22 (lineHalfLength L): 1e+300"},
        {"J -1e300", [](Call& c) { c.in[23] = standin::scalar(-1e300); }, "notRoundable",
         "input 23 (orientationJitter J): -1e+300"},
        {"M rounds to 2^31", [](Call& c) { c.in[1] = standin::scalar(2147483647.5); }, "notRoundable",
         "input 1 (number of filters M): 2147483647.5"},
        {"numSquareFilters below int", [](Call& c) { c.in[3] = standin::scalar(-2147483649.0); }, "notRoundable",
         "input 3 (numSquareFilters): -2147483649"},
        // The largest value that still rounds into range passes the rounding.
        {"M rounds to INT_MAX", [](Call& c) { c.in[1] = standin::scalar(2147483646.5); }, "tooFewElements",
         "input 11 (half sizes): 5 values, expected at least M = 2147483647"},

        // Counts and parameters out of their ranges.
        {"K 0", [](Call& c) { c.in[0] = standin::scalar(0); }, "badValue",
         "input 0 (number of images K): 0, expected K >= 1"},
        {"K 0.4", [](Call& c) { c.in[0] = standin::scalar(0.4); }, "badValue",
         "input 0 (number of images K): 0.4 (rounds to 0), expected K >= 1"},
        {"M -1", [](Call& c) { c.in[1] = standin::scalar(-1); }, "badValue", "input 1 (number of filters M): -1"},
        {"numOrientations 0", [](Call& c) { c.in[2] = standin::scalar(0); }, "badValue",
         "input 2 (numOrientations): 0, expected numOrientations >= 1"},
        {"M - numSquareFilters beyond int", [](Call& c) { c.in[3] = standin::scalar(-2147483643.0); }, "badValue",
         "input 3 (numSquareFilters): -2147483643, expected numSquareFilters >= M - 2147483647 = -2147483642"},
        {"rows -1", [](Call& c) { c.in[12] = standin::scalar(-1); }, "badValue", "input 12 (rows): -1, expected rows >= 0"},
        {"cols -2.5", [](Call& c) { c.in[13] = standin::scalar(-2.5); }, "badValue",
         "input 13 (cols): -2.5 (rounds to -2), expected cols >= 0"},
        {"L -0.6", [](Call& c) { c.in[22] = standin::scalar(-0.6); }, "badValue",
         "input 22 (lineHalfLength L): -0.6 (rounds to -1), expected L >= 0"},
        {"J -1", [](Call& c) { c.in[23] = standin::scalar(-1); }, "badValue",
         "input 23 (orientationJitter J): -1, expected 0 <= J <= numOrientations = 2"},
        {"J numOrientations + 1", [](Call& c) { c.in[23] = standin::scalar(3); }, "badValue",
         "input 23 (orientationJitter J): 3, expected 0 <= J <= numOrientations = 2"},
        {"saturation 0", [](Call& c) { c.in[26] = standin::scalar(0); }, "badValue",
         "input 26 (saturation): 0, expected a saturation T other than 0"},
        {"saturation -0", [](Call& c) { c.in[26] = standin::scalar(-0.0); }, "badValue",
         "expected a saturation T other than 0"},

        // Half sizes.
        {"half sizes single", [](Call& c) { c.in[11] = ofClass(mxSINGLE_CLASS, {5, 1}); }, "notRealDouble",
         "input 11 (half sizes): a 5x1 single array, expected a real full double array"},
        {"half sizes complex", [](Call& c) { c.in[11] = complexArray({5, 1}); }, "notRealDouble",
         "input 11 (half sizes): a 5x1 complex double array"},
        {"half sizes a cell", [](Call& c) { c.in[11] = ofClass(mxCELL_CLASS, {5, 1}); }, "notRealDouble",
         "input 11 (half sizes): a 5x1 cell"},
        {"four half sizes", [](Call& c) { c.in[11] = standin::matrix(4, 1, {1, 0, 1, 0}); }, "tooFewElements",
         "input 11 (half sizes): 4 values, expected at least M = 5"},
        {"half size NaN", [](Call& c) { mxGetPr(c.in[11])[2] = nan; }, "notRoundable",
         "input 11 (half sizes), element 2 (filter 2): NaN"},
        {"half size -0.6", [](Call& c) { mxGetPr(c.in[11])[3] = -0.6; }, "badValue",
         "input 11 (half sizes), element 3 (filter 3): -0.6 (rounds to -1), expected a half size that rounds to 0 "
         "or more"},

        // Orientation groups: with no square filter, filter 4 starts a third
        // group that filter 5 would have to complete.
        {"no square filter", [](Call& c) { c.in[3] = standin::scalar(0); }, "incompleteGroups",
         "inputs 1, 2, 3 (number of filters M, numOrientations, numSquareFilters): oriented filter 4, the last of "
         "the M - numSquareFilters = 5 oriented ones, is in scale slot 2, whose 2 "
         "orientations are filters 4 ... 5, but M = 5"},
        {"groups of three", [](Call& c) { c.in[2] = standin::scalar(3); }, "incompleteGroups",
         "oriented filter 3, the last of the M - numSquareFilters = 4 oriented ones, is in scale slot 1"},

        // Sizes beyond int indexing, refused before any cell is looked at.
        {"maps of 2.5e9 values", [](Call& c) { c.in[12] = standin::scalar(50000); c.in[13] = standin::scalar(50000); },
         "tooLarge", "inputs 12, 13 (rows, cols): 50000 x 50000 = 2500000000 values per map"},
        {"4.5e9 candidates", [](Call& c) { c.in[12] = standin::scalar(30000); c.in[13] = standin::scalar(30000); },
         "tooLarge", "inputs 1, 12, 13 (number of filters M, rows, cols): M x rows x cols = 4500000000 candidates"},
        {"half size 11585", [](Call& c) { mxGetPr(c.in[11])[4] = 11585; }, "tooLarge",
         "input 11 (half sizes), element 4 (filter 4): half size 11585"},
        {"L 2^30", [](Call& c) { c.in[22] = standin::scalar(1073741824); }, "tooLarge",
         "inputs 12, 13, 22 (rows, cols, lineHalfLength L): a map side of 7 plus twice the reach of a search and a "
         "window"},
        {"K x M beyond int", [](Call& c) { c.in[0] = standin::scalar(1073741824); }, "tooLarge",
         "inputs 0, 1 (number of images K, number of filters M): K x M = 5368709120 maps"},
        {"numOrientations 2^30, all square",
         [](Call& c) {
             // A group of 2^30 orientations could never be completed by 5 filters, which would be
             // a fault of its own. Making all 5 filters square leaves no oriented filter, so the
             // orientation count is the only thing wrong.
             c.in[2] = standin::scalar(1073741824);
             c.in[3] = standin::scalar(5);
         },
         "tooLarge", "input 2 (numOrientations): 1073741824"},
        {"M x M beyond int",
         [](Call& c) {
             // 50000 x 50000 = 2500000000 exceeds 2147483647, while the other products stay small:
             // K x M is 100000 and M x rows x cols is 2100000.
             c.in[1] = standin::scalar(50000);
             // With one orientation each oriented filter completes its own group, so this M cannot
             // fail as an incomplete group.
             c.in[2] = standin::scalar(1);
             c.in[3] = standin::scalar(0);
             // The half sizes have to grow along with M, or the call would be refused for having 5
             // values where 50000 are needed.
             c.in[11] = standin::matrix(50000, 1);
         },
         "tooLarge", "input 1 (number of filters M): M x M = 2500000000 pair windows"},
        {"K x (numScales + 1) beyond int",
         [](Call& c) {
             // The count itself fits an int, and with no filters K x M is 0. What overflows is the
             // number of image scale sketches: at two slots per image it is already 3000000000.
             c.in[0] = standin::scalar(1500000000);
             c.in[1] = standin::scalar(0);
             c.in[2] = standin::scalar(1);
             c.in[3] = standin::scalar(0);
         },
         "tooLarge", "input 0 (number of images K): 1500000000 images"},
        {"commit log beyond int",
         [](Call& c) {
             // Smaller than the count in the row above on purpose: even at two slots per image,
             // 800000000 x 2 = 1600000000 still fits an int, so this row reaches a different
             // limit. No filters again keeps K x M at 0.
             c.in[0] = standin::scalar(800000000);
             c.in[1] = standin::scalar(0);
             c.in[3] = standin::scalar(0);
         },
         "tooLarge", "input 0 (number of images K): 800000000 images"},

        // Cells.
        {"responses not a cell", [](Call& c) { c.in[4] = standin::matrix(6, 7); }, "notCell",
         "input 4 (sine responses): a 6x7 double array, expected a cell of K x M = 10 maps"},
        {"kernels a struct", [](Call& c) { c.in[15] = ofClass(mxSTRUCT_CLASS, {1, 1}); }, "notCell",
         "input 15 (cosine kernels): a 1x1 struct, expected a cell of M = 5 windows"},
        {"one reconstruction", [](Call& c) { c.in[19] = firstElements(c.in[19], 1); }, "tooFewElements",
         "input 19 (reconstructions): a cell of 1 element, expected at least K = 2 maps"},
        {"three common scale sketches", [](Call& c) { c.in[18] = firstElements(c.in[18], 3); }, "tooFewElements",
         "input 18 (common scale sketches): a cell of 3 elements, expected at least numScales + 1 = 4 maps"},
        {"24 pair windows", [](Call& c) { c.in[10] = firstElements(c.in[10], 24); }, "tooFewElements",
         "input 10 (pair windows cos-cos): a cell of 24 elements, expected at least M x M = 25 windows"},
        {"7 image scale sketches", [](Call& c) { c.in[20] = firstElements(c.in[20], 7); }, "tooFewElements",
         "expected at least K x (numScales + 1) = 8 maps"},
        {"unset score map", [](Call& c) { setElement(c, 6, 3, nullptr); }, "missingElement",
         "input 6 (score maps), element 3 (image 1, filter 1): unset (null) element, expected a real double array of "
         "rows x cols = 6x7"},
        {"unset template", [](Call& c) { setElement(c, 16, 4, nullptr); }, "missingElement",
         "input 16 (sketch templates), element 4 (filter 4): unset (null) element"},
        {"unset pair window", [](Call& c) { setElement(c, 9, 24, nullptr); }, "missingElement",
         "input 9 (pair windows cos-sin), element 24 (filter 4, other filter 4): unset (null) element, expected a "
         "real double array of (2w + 1) x (2w + 1) = 5x5 for w = h(4) + h(4) = 2"},
        {"single cosine response", [](Call& c) { setElement(c, 5, 0, ofClass(mxSINGLE_CLASS, {6, 7})); },
         "notRealDouble",
         "input 5 (cosine responses), element 0 (image 0, filter 0): a 6x7 single array, expected a real full "
         "double array"},
        {"int32 pair window", [](Call& c) { setElement(c, 7, 6, ofClass(mxINT32_CLASS, {1, 1})); }, "notRealDouble",
         "input 7 (pair windows sin-sin), element 6 (filter 1, other filter 1): a 1x1 int32 array"},
        {"complex image scale sketch", [](Call& c) { setElement(c, 20, 5, complexArray({6, 7})); }, "notRealDouble",
         "input 20 (image scale sketches), element 5 (image 1, scale slot 1): a 6x7 complex double array"},
        {"sparse image sketch", [](Call& c) { setElement(c, 21, 1, sparseArray({6, 7})); }, "notRealDouble",
         "input 21 (image sketches), element 1 (image 1): a 6x7 sparse double array"},
        {"kernel a cell", [](Call& c) { setElement(c, 14, 1, ofClass(mxCELL_CLASS, {1, 1})); }, "notRealDouble",
         "input 14 (sine kernels), element 1 (filter 1): a 1x1 cell"},
        {"logical common sketch", [](Call& c) { c.in[17] = ofClass(mxLOGICAL_CLASS, {6, 7}); }, "notRealDouble",
         "input 17 (common sketch): a 6x7 logical array"},
        {"map without data",
         [](Call& c) {
             // Keeps the dimensions at 6x7 and drops only the storage, so the size is right and
             // the null data pointer is what must be noticed.
             mxArray* a = standin::matrix(6, 7);
             a->bytes.reset();
             setElement(c, 19, 0, a);
         },
         "missingData", "input 19 (reconstructions), element 0 (image 0): 6x7 values but no data pointer"},

        // Sizes.
        {"score map 6x6", [](Call& c) { setElement(c, 6, 7, standin::matrix(6, 6)); }, "wrongSize",
         "input 6 (score maps), element 7 (image 1, filter 3): 6x6 values, expected rows x cols = 6x7"},
        {"empty sine response", [](Call& c) { setElement(c, 4, 9, standin::matrix(0, 0)); }, "wrongSize",
         "input 4 (sine responses), element 9 (image 1, filter 4): 0x0 values, expected rows x cols = 6x7"},
        {"pair window 5x5 for w = 1", [](Call& c) { setElement(c, 8, 11, standin::matrix(5, 5)); }, "wrongSize",
         "input 8 (pair windows sin-cos), element 11 (filter 1, other filter 2): 5x5 values, expected (2w + 1) x "
         "(2w + 1) = 3x3 for w = h(1) + h(2) = 1"},
        {"pair window 1x1 for w = 2", [](Call& c) { setElement(c, 10, 20, standin::matrix(1, 1)); }, "wrongSize",
         "input 10 (pair windows cos-cos), element 20 (filter 0, other filter 4): 1x1 values, expected (2w + 1) x "
         "(2w + 1) = 5x5 for w = h(0) + h(4) = 2"},
        {"kernel for half size 0.6", [](Call& c) { setElement(c, 15, 2, standin::matrix(1, 1)); }, "wrongSize",
         "input 15 (cosine kernels), element 2 (filter 2): 1x1 values, expected (2h + 1) x (2h + 1) = 3x3 for h = "
         "h(2) = 1"},
        {"template 3x3x2", [](Call& c) { setElement(c, 16, 0, standin::array(mxDOUBLE_CLASS, {3, 3, 2})); },
         "wrongSize", "input 16 (sketch templates), element 0 (filter 0): 3x3x2 values, expected (2h + 1) x (2h + 1) = 3x3"},
        {"common sketch 6x6", [](Call& c) { c.in[17] = standin::matrix(6, 6); }, "wrongSize",
         "input 17 (common sketch): 6x6 values, expected rows x cols = 6x7"},
        {"common scale sketch 7x7", [](Call& c) { setElement(c, 18, 3, standin::matrix(7, 7)); }, "wrongSize",
         "input 18 (common scale sketches), element 3 (scale slot 3): 7x7 values"},
        {"reconstruction 43 values", [](Call& c) { setElement(c, 19, 1, standin::matrix(43, 1)); }, "wrongSize",
         "input 19 (reconstructions), element 1 (image 1): 43x1 values"},
        {"half size 11584 passes the int check", [](Call& c) { mxGetPr(c.in[11])[4] = 11584; }, "wrongSize",
         "input 7 (pair windows sin-sin), element 4 (filter 4, other filter 0): 5x5 values, expected (2w + 1) x "
         "(2w + 1) = 23171x23171 for w = h(4) + h(0) = 11585"},

        // Shared data.
        {"reconstructions share one buffer",
         [](Call& c) { setElement(c, 19, 1, standin::sharedCopy(element(c, 19, 0))); }, "sharedData",
         "input 19 (reconstructions), element 1 (image 1) shares its data with input 19 (reconstructions), element 0 "
         "(image 0); every array the module writes (inputs 4 to 6 and 17 to 21) must own its data: build each with "
         "its own zeros(...) call, or force a private copy with x(1) = x(1) (c{i}(1) = c{i}(1) for a cell element) "
         "before the call"},
        {"image sketch is a reconstruction", [](Call& c) { setElement(c, 21, 0, element(c, 19, 0)); }, "sharedData",
         "input 21 (image sketches), element 0 (image 0) shares its data with input 19 (reconstructions), element 0"},
        {"cosine response shares a sine response",
         [](Call& c) { setElement(c, 5, 4, standin::sharedCopy(element(c, 4, 4))); }, "sharedData",
         "input 5 (cosine responses), element 4 (image 0, filter 2) shares its data with input 4 (sine responses), "
         "element 4 (image 0, filter 2)"},
        {"common sketch shares a scale sketch", [](Call& c) { c.in[17] = standin::sharedCopy(element(c, 18, 2)); },
         "sharedData",
         "input 18 (common scale sketches), element 2 (scale slot 2) shares its data with input 17 (common sketch);"},
        {"kernel inside a reconstruction",
         [](Call& c) { setElement(c, 14, 0, standin::view(element(c, 19, 0), 10, 3, 3)); }, "sharedData",
         "input 19 (reconstructions), element 0 (image 0) shares its data with input 14 (sine kernels), element 0 "
         "(filter 0)"},
        {"half sizes at the end of an image sketch",
         [](Call& c) {
             // The sketch holds 6 x 7 = 42 values, so a view of 5 values from offset 37 covers
             // exactly its last ones, 37 to 41.
             mxArray* sketch = element(c, 21, 1);
             // These must be valid half sizes that agree with the window sizes of the table
             // problem, where 0.6 rounds to 1. Otherwise the call would be refused for a wrong
             // size and not for the sharing.
             const double h[] = {1, 0, 0.6, 0, 1};
             std::memcpy(mxGetPr(sketch) + 37, h, sizeof h);
             c.in[11] = standin::view(sketch, 37, 5, 1);
         },
         "sharedData", "input 21 (image sketches), element 1 (image 1) shares its data with input 11 (half sizes)"},
        {"scale sketches overlapping by one value",
         [](Call& c) {
             // Two maps of 42 values in a buffer of 83: the first covers 0 to 41, the second 41 to
             // 82, so they meet in the single value 41. The sound table has the neighbouring case,
             // with 84 values and no overlap.
             mxArray* buffer = standin::matrix(83, 1);
             setElement(c, 20, 0, standin::view(buffer, 0, 6, 7));
             setElement(c, 20, 1, standin::view(buffer, 41, 6, 7));
         },
         "sharedData",
         "input 20 (image scale sketches), element 1 (image 0, scale slot 1) shares its data with input 20 (image "
         "scale sketches), element 0 (image 0, scale slot 0)"},
    };
    return cases;
}

// GoogleTest finds this overload through the type's namespace and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const BrokenCall& c, std::ostream* os) { *os << c.name; }

// Carries the table row as the test parameter and has no state of its own; arrays and Workspace
// are local to the test body.
class BrokenCalls : public ::testing::TestWithParam<BrokenCall> {};

// Applies one row to a new valid call, runs the module and checks four things: the call fails, the
// identifier matches, the message contains the row's text, and neither the inputs nor the printed
// output show any trace of work.
TEST_P(BrokenCalls, RaiseTheirErrorAndWriteNothing) {
    const BrokenCall& broken = GetParam();
    // Declared before the call so that it exists while the arrays are built and is destroyed after
    // the handles to them.
    standin::Workspace ws;
    Call c = validCall();
    broken.breakIt(c);
    // Taken after the row's change. An earlier snapshot would differ from the inputs because of
    // the change itself, and the comparison below would fail for a call that wrote nothing.
    const std::vector<mxArray*> before = callcheck::snapshotInputs(c.in);
    const standin::CallResult r = standin::callModule(c.in, c.nlhs);
    // Stops the test here, since the error fields say nothing useful about a call that went
    // through.
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.errorId, std::string("sharedPursuit:") + broken.reason);
    // Searches instead of comparing, because many rows give only the start or one part of the
    // message; the full text is printed on failure.
    EXPECT_NE(r.errorMessage.find(broken.message), std::string::npos) << r.errorMessage;
    EXPECT_TRUE(callcheck::sameInputs(before, c.in)) << "a rejected call changed its inputs";
    // A run that gets as far as pursuing prints its progress, as the valid call's test shows, so
    // empty output is further evidence that the checks came first.
    EXPECT_EQ(r.printed, "");
}

// Turns each row into a test of its own, so a failure names the row and one row can be run alone
// with a filter.
INSTANTIATE_TEST_SUITE_P(Table, BrokenCalls, ::testing::ValuesIn(brokenCalls()),
                         [](const ::testing::TestParamInfo<BrokenCall>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and rejects duplicates. Characters are replaced one for one
                             // and not collapsed: "saturation 0" becomes saturation_0 and
                             // "saturation -0" becomes saturation__0, which would clash if runs of
                             // punctuation were merged.
                             std::string name;
                             // The cast inside the loop matters because isalnum is undefined for
                             // negative values, which a plain char can hold.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The control for every "wrote nothing" above: the valid call itself does
// write, and the snapshot comparison sees it.
TEST(ValidCall, WritesItsResultsAndPrints) {
    standin::Workspace ws;
    Call c = validCall();
    // Needs data of its own: if the snapshot shared storage with the inputs, it would change along
    // with them and the comparison could never see a write.
    const std::vector<mxArray*> before = callcheck::snapshotInputs(c.in);
    const standin::CallResult r = standin::callModule(c.in);
    ASSERT_TRUE(r.ok) << r.errorId << ": " << r.errorMessage;
    // If this failed, the unchanged inputs in the rejection tests would prove nothing, as even a
    // complete run would look like no write at all.
    EXPECT_FALSE(callcheck::sameInputs(before, c.in));
    // Looks for the beginning of the first progress line, the counterpart of the empty output that
    // rejected calls must have.
    EXPECT_NE(r.printed.find("1:  (num = "), std::string::npos) << r.printed;
}

// ---- sound calls at the edges of the contract ------------------------------

// The module without its argument checks: unpack and pursue, nothing else.
std::string runUnchecked(const std::vector<mxArray*>& in) {
    // A vector of mutable handles does not convert to one of const handles, so the handles are
    // copied; the arrays are the same ones, and the pursuit writes its results into them.
    std::vector<const mxArray*> prhs(in.begin(), in.end());
    // Discards text left from before, so that the text returned at the end belongs to this run
    // alone.
    standin::takePrinted();
    // Must come first: it fills pursuitState from the handles, and runPursuit takes no arguments
    // and works on that state.
    unpackInputs(prhs.data());
    runPursuit();
    // Frees the host blocks allocated by the two calls above. The results remain readable because
    // they are in the input arrays, not in those blocks.
    standin::releaseBlocks();
    return standin::takePrinted();
}

// One row of the acceptance table. The problem is made by a function, so it is built inside the
// test, and vary then edits the finished arrays; a row can use either or both.
struct SoundCall {
    const char* name;
    std::function<PursuitProblem()> problem;
    std::function<void(Call&)> vary;
};

// Sets the two values before the arrays are built, and leaves the filter count at 5. With 2 square
// filters, 3 oriented ones remain in groups of two: the last, filter 2, needs filters 2 and 3.
// Filter 3 is square but exists, so the group counts as complete. A jitter of 2 equals
// numOrientations and is the largest value allowed.
PursuitProblem withSquares(int squares, int jitter) {
    PursuitProblem p = tableProblem();
    p.numSquareFilters = squares;
    p.orientationJitter = jitter;
    return p;
}

// Stores a value as a 1x1 array of the given class. The value is converted first and its bytes
// copied afterwards, since copying the bytes of a double into an integer array would be read back
// as another number. The value must be representable in that class.
mxArray* typedScalar(mxClassID id, double v) {
    mxArray* a = standin::array(id, {1, 1});
    switch (id) {
        case mxINT32_CLASS: { const int32_t x = static_cast<int32_t>(v); std::memcpy(a->bytes->data(), &x, 4); break; }
        case mxUINT8_CLASS: { const uint8_t x = static_cast<uint8_t>(v); std::memcpy(a->bytes->data(), &x, 1); break; }
        case mxINT16_CLASS: { const int16_t x = static_cast<int16_t>(v); std::memcpy(a->bytes->data(), &x, 2); break; }
        case mxUINT64_CLASS: { const uint64_t x = static_cast<uint64_t>(v); std::memcpy(a->bytes->data(), &x, 8); break; }
        case mxSINGLE_CLASS: { const float x = static_cast<float>(v); std::memcpy(a->bytes->data(), &x, 4); break; }
        // Writes the eight bytes of a double, so a class with narrower elements needs its own case
        // above before it can be used here.
        default: std::memcpy(a->bytes->data(), &v, 8); break;
    }
    return a;
}

// The rows sit just inside the limits that the other table crosses, or vary something the module
// does not depend on. As there, arrays are created only inside the functions, because the table is
// read at registration.
const std::vector<SoundCall>& soundCalls() {
    static const std::vector<SoundCall> cases = {
        {"as built", tableProblem, [](Call&) {}},
        {"extra inputs, one of them null", tableProblem,
         [](Call& c) {
             // The call ends up with 30 inputs. The module's own are numbered 0 to 27, so the null
             // handle at 28 and the cell at 29 must be ignored instead of being reported as a
             // missing input.
             c.in.push_back(nullptr);
             c.in.push_back(standin::array(mxCELL_CLASS, {2, 2}));
         }},
        {"extra cell elements of any kind", tableProblem,
         [](Call& c) {
             // K = 2 needs two reconstructions. The null and the single array become elements 2
             // and 3, which would be refused at 0 or 1 but lie beyond what the module uses.
             std::vector<mxArray*> e = c.in[19]->cells;
             e.push_back(nullptr);
             e.push_back(standin::array(mxSINGLE_CLASS, {1, 1}));
             c.in[19] = standin::cell(e.size(), 1, e);
         }},
        {"scalars of other numeric classes", tableProblem,
         [](Call& c) {
             // Each array stores its number in a different width and format, so reading them all
             // as doubles would give wrong values; the reader has to convert by class.
             c.in[0] = typedScalar(mxINT32_CLASS, 2);
             c.in[1] = typedScalar(mxUINT8_CLASS, 5);
             c.in[2] = typedScalar(mxINT16_CLASS, 2);
             c.in[12] = typedScalar(mxSINGLE_CLASS, 6);
             c.in[23] = typedScalar(mxUINT64_CLASS, 1);
             c.in[24] = typedScalar(mxSINGLE_CLASS, 3);
         }},
        {"a scalar input with more values reads the first",
         tableProblem, [](Call& c) { c.in[0] = standin::matrix(1, 2, {2, 7}); }},
        {"rounded inputs", tableProblem,
         [](Call& c) {
             // Halves round up: 1.5 gives K = 2, 6.4 gives 6 rows, 6.5 gives 7 columns, 0.5 gives
             // L = 1 and 1.49 gives J = 1. The maps therefore still fit. The same rule explains
             // why -2.5 is reported as rounding to -2 in the other table.
             c.in[0] = standin::scalar(1.5);
             c.in[12] = standin::scalar(6.4);
             c.in[13] = standin::scalar(6.5);
             c.in[22] = standin::scalar(0.5);
             c.in[23] = standin::scalar(1.49);
         }},
        {"maps and cells of other shapes with the same counts", tableProblem,
         [](Call& c) {
             // Only the number of values counts: 7 x 6 and 42 x 1 both hold the 42 values of a 6x7
             // map, in the same linear order. Likewise a 2x5 cell holds the K x M = 10 response
             // maps under unchanged flat indices.
             c.in[17] = standin::matrix(7, 6, standin::values(c.in[17]));
             setElement(c, 6, 2, standin::matrix(42, 1, standin::values(element(c, 6, 2))));
             c.in[4] = standin::cell(2, 5, c.in[4]->cells);
         }},
        {"two outputs", tableProblem, [](Call& c) { c.nlhs = 2; }},
        {"every filter square, J = numOrientations", [] { return withSquares(5, 2); }, [](Call&) {}},
        {"oriented groups borrow a square filter's maps", [] { return withSquares(2, 1); }, [](Call&) {}},
        {"L = 0, J = 0", tableProblem,
         [](Call& c) {
             // Zero is the lower end of the allowed range for both L and J; the other table has
             // -0.6 and -1 just below it.
             c.in[22] = standin::scalar(0);
             c.in[23] = standin::scalar(0);
         }},
        {"no filters", [] { return zeroProblem(2, 0, 2, 6, 7, {}); }, [](Call&) {}},
        {"no rows", [] { return zeroProblem(2, 5, 2, 0, 7, {1, 0, 1, 0, 1}); },
         [](Call& c) { c.in[3] = standin::scalar(1); }},
        {"negative saturation, NaN thresholds and maxSelections", tableProblem,
         [](Call& c) {
             // A saturation only has to differ from 0, so a negative one is accepted. The
             // thresholds and maxSelections are not among the inputs that must round to an int, so
             // NaN passes here although it is refused for K.
             c.in[26] = standin::scalar(-2);
             c.in[25] = standin::scalar(nan);
             c.in[27] = standin::scalar(nan);
             c.in[24] = standin::scalar(nan);
         }},
        {"stopThreshold -Inf", tableProblem, [](Call& c) { c.in[27] = standin::scalar(-inf); }},
        {"saturation NaN", tableProblem, [](Call& c) { c.in[26] = standin::scalar(nan); }},
        {"saturation -Inf", tableProblem, [](Call& c) { c.in[26] = standin::scalar(-inf); }},
        {"more square filters than filters", tableProblem, [](Call& c) { c.in[3] = standin::scalar(9); }},
        {"a negative count of square filters", [] { return tableProblemOf(4); },
         [](Call& c) { c.in[3] = standin::scalar(-4); }},
        {"the most negative count of square filters", [] { return tableProblemOf(4); },
         [](Call& c) { c.in[3] = standin::scalar(-2147483643.0); }},
        {"read-only arrays share freely", tableProblem,
         [](Call& c) {
             // Inputs 7 to 10 and 14 to 16 are only read, so sharing among them is allowed. The
             // row covers the same handle used for two inputs, a second handle to the same data,
             // and one element placed in two cells. The sizes still match because these windows
             // depend on the same half sizes.
             c.in[8] = c.in[7];
             c.in[9] = standin::sharedCopy(c.in[7]);
             c.in[10] = c.in[7];
             c.in[16] = c.in[14];
             setElement(c, 15, 0, element(c, 14, 0));
         }},
        {"a written map shared only outside the call", tableProblem,
         [](Call& c) {
             // The original array leaves the call and its shared copy takes its place. Its data
             // now has two handles, but just one of them is an input, so no two inputs of this
             // call overlap and it must be accepted.
             mxArray* outside = element(c, 19, 1);
             setElement(c, 19, 1, standin::sharedCopy(outside));
         }},
        {"maps back to back in one buffer", tableProblem,
         [](Call& c) {
             // Exactly 2 x 42 values: the first map covers 0 to 41 and the second 42 to 83.
             // Touching ranges are not an overlap, so a comparison of the bounds that is off by
             // one would wrongly refuse this call.
             mxArray* buffer = standin::matrix(84, 1);
             setElement(c, 20, 0, standin::view(buffer, 0, 6, 7));
             setElement(c, 20, 1, standin::view(buffer, 42, 6, 7));
         }},
    };
    return cases;
}

// Same purpose as the overload for the rejection rows; each row type needs its own.
void PrintTo(const SoundCall& c, std::ostream* os) { *os << c.name; }

// Separate from the other fixture because the parameter type differs; it holds no state either.
class SoundCalls : public ::testing::TestWithParam<SoundCall> {};

// Runs the same inputs twice, once without the argument checks and once through the entry, and
// requires identical text and identical written arrays. This shows that the checks neither refuse
// a sound call nor alter its outcome.
TEST_P(SoundCalls, RunExactlyAsUnchecked) {
    const SoundCall& sound = GetParam();
    standin::Workspace ws;
    // Zero outputs is just the starting value; a row may change it, as the one asking for two
    // outputs does.
    Call c = {standin::buildInputs(sound.problem()), 0};
    sound.vary(c);
    // Taken after the row's change and before either run. The pursuit writes into its inputs, so
    // the two runs need separate data that starts out equal; otherwise the second would start from
    // the results of the first.
    const std::vector<mxArray*> reference = callcheck::snapshotInputs(c.in);
    const std::string expectedText = runUnchecked(reference);
    const standin::CallResult r = standin::callModule(c.in, c.nlhs);
    // Names the error before stopping, which for a wrongly refused call is the most useful thing
    // to know.
    ASSERT_TRUE(r.ok) << r.errorId << ": " << r.errorMessage;
    EXPECT_EQ(r.printed, expectedText);
    // Guards the comparison above, which would also hold if both runs had printed nothing.
    EXPECT_FALSE(r.printed.empty());
    // Compared where the written arrays sit: every written cell element and
    // the common sketch, read through the handles the module was given.
    for (int input : {4, 5, 6, 18, 19, 20, 21}) {
        // Goes by the size of the reference cell, which was copied from the call after the row's
        // change and so includes any extra elements.
        for (size_t e = 0; e < reference[input]->cells.size(); ++e) {
            const mxArray* got = c.in[input]->cells[e];
            const mxArray* want = reference[input]->cells[e];
            // Skips elements that have no double data to compare, such as the null and the single
            // array appended to the reconstructions by one row.
            if (!got || !want || got->classId != mxDOUBLE_CLASS) continue;
            EXPECT_EQ(standin::values(got), standin::values(want)) << "input " << input << " element " << e;
        }
    }
    // Input 17 is a plain array and not a cell, so it cannot take part in the loop over elements.
    EXPECT_EQ(standin::values(c.in[17]), standin::values(reference[17]));
}

// Registers the acceptance rows under the same instantiation name as the rejection rows; the suite
// name keeps the two apart.
INSTANTIATE_TEST_SUITE_P(Table, SoundCalls, ::testing::ValuesIn(soundCalls()),
                         [](const ::testing::TestParamInfo<SoundCall>& info) {
                             // Uses the same one-for-one replacement as above: "L = 0, J = 0"
                             // becomes L___0__J___0. New rows need names that still differ after
                             // it.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
