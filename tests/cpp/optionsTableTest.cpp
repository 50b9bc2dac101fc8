// The toolkit's options table and its check (toolkitEngine/optionsTable.h):
// each kind's accepted and refused values at the ends of its range, values
// that are not finite and values of the wrong class, the words of a
// refusal in both front ends' idioms, and the table's own consistency; and
// the adaptor's call (spTemplateCore('options', ...)) reading a host's
// values of every class.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../toolkitEngine/optionsTable.h"
#include "standinHost.h"
#include "templateWorkload.h"

namespace {

// The tests look up rows of the options table by group and name, pass each row a value through
// checkOption, and compare the verdict and the text of what is accepted. Ranges that depend on
// other options are resolved through lookupIn, which reads them from a map handed over as an
// untyped context. The later tests make the same checks through templateCoreEntry with host
// arrays, so that reading each class of value is covered as well. Values at the ends of a range,
// infinities and NaN recur throughout, which is why they are named here.
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The other options of a call, by name; a name not given is NaN.
using Others = std::map<std::string, double>;

// The check calls this back for the options a row depends on, so context must point to an Others
// map that outlives the check. A missing name gives NaN, which is no whole number and so cannot
// pass for a count.
double lookupIn(const char* name, const void* context) {
    const Others& others = *static_cast<const Others*>(context);
    const auto it = others.find(name);
    return it == others.end() ? nan : it->second;
}

OptionValue num(double v) { return OptionValue::ofNumbers({v}); }
OptionValue nums(std::vector<double> v) { return OptionValue::ofNumbers(std::move(v)); }
// The 0 x 0 shape is given explicitly, to stand for the [] a user would write.
OptionValue none() { return OptionValue::ofNumbers({}, {0, 0}); }
OptionValue complexOne() {
    OptionValue v = num(1);
    // The real part is 1, which numOrientations would accept, so a refusal can only come from this
    // flag.
    v.complex = true;
    return v;
}
// Only the shape is set and the kind stays as constructed, to stand for a value that is neither
// number, text nor logical. A numeric option must refuse it, while the images option takes it.
OptionValue otherValue() {
    OptionValue v;
    v.dims = {1, 1};
    return v;
}

struct Case {
    const char* group;
    const char* name;
    OptionValue value;
    // Read by the loop over the table of cases, not by accepts(). That is why the calls written
    // out in the next test pass true here even where they expect a refusal.
    bool accepted;
};

// The options that others take their count or cap from. With two scales halfSizes must have two
// entries, and with no square filters squareHalfSizes must be empty.
const Others defaults = {{"numOrientations", 8}, {"numScales", 2}, {"numSquareFilters", 0}};

bool accepts(const Case& c, const Others& others = defaults) {
    const OptionRow* row = findOption(c.group, c.name);
    EXPECT_NE(row, nullptr) << c.name;
    // A failed EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
    // value, so this return keeps the null row from being dereferenced.
    if (row == nullptr) return false;
    std::string accepted;
    return checkOption(*row, c.value, lookupIn, &others, OptionIdiom::octave, accepted);
}

TEST(OptionsTable, EachKindAcceptsItsRangeAndRefusesPastItsEnds) {
    // L, D and T shorten the group names in the table that follows; the quoted "L" in some rows is
    // an option's name and has nothing to do with this variable.
    const char* L = "learning";
    const char* D = "detection";
    const char* T = "template";
    // Each range is tried at its ends and just past them. An open end at 0 refuses 0 but takes
    // 1e-300, and a closed end at 2 refuses std::nextafter(2.0, 3.0), the very next double.
    // Refusals by class use contents that would otherwise look right, such as the text "8" or a
    // logical true for numOrientations, so a check that converted first and tested afterwards
    // would fail here.
    const std::vector<Case> cases = {
        // Whole numbers in a closed range.
        {L, "numOrientations", num(1), true}, {L, "numOrientations", num(64), true},
        {L, "numOrientations", num(0), false}, {L, "numOrientations", num(65), false},
        {L, "numOrientations", num(2.5), false}, {L, "numOrientations", num(nan), false},
        {L, "numOrientations", num(inf), false}, {L, "numOrientations", nums({8, 8}), false},
        {L, "numOrientations", none(), false}, {L, "numOrientations", OptionValue::ofText("8"), false},
        {L, "numOrientations", OptionValue::ofLogical(true), false}, {L, "numOrientations", complexOne(), false},
        {L, "numOrientations", otherValue(), false},
        {L, "L", num(0), true}, {L, "L", num(1e6), true}, {L, "L", num(1e6 + 1), false}, {L, "L", num(-1), false},
        // Whole numbers unbounded above: Inf where the range is closed there.
        {L, "maxSelections", num(1), true}, {L, "maxSelections", num(inf), true}, {L, "maxSelections", num(0), false},
        {L, "maxSelections", num(0.4), false}, {L, "maxSelections", num(nan), false},
        {L, "maxImageSide", num(inf), true}, {L, "maxImageSide", num(0), false},
        {T, "miningRounds", num(0), true}, {T, "miningRounds", num(inf), false}, {T, "miningRounds", num(-1), false},
        {T, "negWindows", num(1), true}, {T, "negWindows", num(0), false}, {T, "addElements", num(1.5), false},
        {D, "numDetections", num(0), true}, {D, "numDetections", num(inf), true}, {D, "numDetections", num(-1), false},
        // Numbers: open and closed ends, infinite ends, NaN never.
        {L, "gaborAcross", num(0), false}, {L, "gaborAcross", num(1e-300), true}, {L, "gaborAcross", num(2), true},
        {L, "gaborAcross", num(std::nextafter(2.0, 3.0)), false}, {L, "gaborAcross", num(nan), false},
        {L, "surroundRatio", num(1), false}, {L, "surroundRatio", num(10), true},
        {L, "overlapThreshold", num(0), true}, {L, "overlapThreshold", num(2), true},
        {L, "overlapThreshold", num(-1e-300), false},
        {L, "saturation", num(1e300), true}, {L, "saturation", num(inf), false}, {L, "saturation", num(0), false},
        {L, "stopThreshold", num(-1e300), true}, {L, "stopThreshold", num(inf), false},
        {L, "stopThreshold", num(-inf), false}, {L, "stopThreshold", num(nan), false},
        {L, "stopThreshold", OptionValue::ofText("high"), false},
        {D, "threshold", num(-inf), true}, {D, "threshold", num(1e300), true}, {D, "threshold", num(inf), false},
        {D, "threshold", num(nan), false}, {D, "threshold", nums({1, 2}), false},
        {D, "maxOverlap", num(0), true}, {D, "maxOverlap", num(1), true}, {D, "maxOverlap", num(1.5), false},
        {T, "regularisation", num(0), true}, {T, "regularisation", num(inf), false},
        {T, "levelFloor", num(1), true}, {T, "levelFloor", num(-0.1), false}, {T, "levelFloor", num(nan), false},
        // Half sizes: one per scale (numScales = 2), whole, at least 1.
        {L, "halfSizes", nums({1, 100}), true}, {L, "halfSizes", nums({5}), false},
        {L, "halfSizes", nums({5, 8, 11}), false}, {L, "halfSizes", nums({0, 8}), false},
        {L, "halfSizes", nums({5, inf}), false}, {L, "halfSizes", nums({5.5, 8}), false},
        {L, "halfSizes", none(), false}, {L, "halfSizes", OptionValue::ofText("58"), false},
        {L, "squareHalfSizes", none(), true}, {L, "squareHalfSizes", nums({3}), false},
        {L, "squareHalfSizes", OptionValue::ofText(""), false},
        // Choices, logicals.
        {L, "barDirection", OptionValue::ofText("line"), true}, {L, "barDirection", OptionValue::ofText("Line"), false},
        {L, "barDirection", num(3), false}, {T, "calibration", OptionValue::ofText("none"), true},
        {L, "verbose", OptionValue::ofLogical(false), true}, {L, "verbose", num(1), true},
        {L, "verbose", num(2), false}, {L, "verbose", num(nan), false}, {L, "verbose", OptionValue::ofText("abc"), false},
        {D, "scoreMaps", nums({1, 1}), false},
        // A size pair: [] or two whole numbers from 1 to 100000.
        {L, "imageSize", none(), true}, {L, "imageSize", nums({1, 100000}), true},
        {L, "imageSize", nums({0, 10}), false}, {L, "imageSize", nums({10}), false},
        {L, "imageSize", nums({10, 100001}), false}, {L, "imageSize", nums({2.5, 3}), false},
        {L, "imageSize", nums({nan, 3}), false},
        // Scales: [] or a vector of positive finite numbers.
        {D, "scales", none(), true}, {D, "scales", nums({0.5, 2}), true},
        {D, "scales", OptionValue::ofNumbers({1, 2, 3, 4}, {2, 2}), false},
        {D, "scales", OptionValue::ofNumbers({1, 2}, {1, 1, 2}), false}, {D, "scales", nums({1, 0}), false},
        {D, "scales", nums({1, inf}), false}, {D, "scales", OptionValue::ofText("big"), false},
        // A file name: '' or a row of text.
        {D, "file", OptionValue::ofText(""), true}, {D, "file", none(), true},
        {D, "file", OptionValue::ofText("out.png"), true}, {D, "file", num(3), false},
        {D, "file", [] {
             // The same two characters would pass as a row; standing in a 2 x 1 column they must
             // not, so the shape alone decides.
             OptionValue v = OptionValue::ofText("ab");
             v.dims = {2, 1};
             return v;
         }(), false},
        // Images: anything (the front end reads them).
        {T, "negatives", otherValue(), true},
    };
    // EXPECT rather than ASSERT, so one run lists every wrong case by group and name.
    for (const Case& c : cases) EXPECT_EQ(accepts(c), c.accepted) << c.group << " " << c.name;
}

TEST(OptionsTable, CountsAndCapsComeFromTheOtherOptions) {
    // Each number differs from the one in defaults, so a check that used fixed counts instead of
    // the lookup would give the wrong answer: J = 5 is refused here, although the cap of 8 in
    // defaults would allow it.
    const Others four = {{"numOrientations", 4}, {"numScales", 3}, {"numSquareFilters", 2}};
    EXPECT_TRUE(accepts({"learning", "J", num(4), true}, four));
    EXPECT_FALSE(accepts({"learning", "J", num(5), true}, four));
    EXPECT_TRUE(accepts({"learning", "J", num(8), true}));
    EXPECT_TRUE(accepts({"learning", "halfSizes", nums({2, 3, 4}), true}, four));
    // Two sizes match the two scales in defaults but not the three given here.
    EXPECT_FALSE(accepts({"learning", "halfSizes", nums({2, 3}), true}, four));
    EXPECT_TRUE(accepts({"learning", "squareHalfSizes", nums({2, 3}), true}, four));
    // An empty squareHalfSizes passes even though two square filters are asked for, whereas an
    // empty halfSizes is refused in the table of cases above.
    EXPECT_TRUE(accepts({"learning", "squareHalfSizes", none(), true}, four));
    // A count that is itself no whole number accepts no sizes.
    const Others broken = {{"numScales", 2.5}};
    EXPECT_FALSE(accepts({"learning", "halfSizes", nums({2, 3}), true}, broken));
}

// Expects the value to be refused and returns the text that checkOption wrote into accepted. The
// row is dereferenced at once, so group and name must exist in the table.
std::string refusal(const char* group, const char* name, const OptionValue& v, OptionIdiom idiom,
                    const Others& others = defaults) {
    std::string accepted;
    EXPECT_FALSE(checkOption(*findOption(group, name), v, lookupIn, &others, idiom, accepted)) << name;
    return accepted;
}

TEST(OptionsTable, RefusalsSayWhatIsAcceptedInEachFrontEndsWords) {
    const OptionIdiom O = OptionIdiom::octave, P = OptionIdiom::python;
    // These differ from defaults so that the numbers in the texts can be traced: the 4 in J's
    // range and the 3 in the halfSizes text must have come through the lookup.
    const Others four = {{"numOrientations", 4}, {"numScales", 3}};
    struct Words {
        const char* group;
        const char* name;
        OptionValue value;
        Others others;
        std::string octave, python;
    };
    // Most texts are the same in both idioms; the others differ only in how a user writes things.
    // Names become snake_case, Inf becomes inf, true becomes True, and [] or '' becomes None. A
    // row whose two texts are equal checks that nothing was translated by mistake.
    const std::vector<Words> cases = {
        {"learning", "J", num(9), four, "a whole number from 0 to 4 (at most numOrientations)",
         "a whole number from 0 to 4 (at most num_orientations)"},
        {"learning", "halfSizes", nums({1}), four, "3 whole numbers of at least 1 (one per filter of numScales = 3)",
         "3 whole numbers of at least 1 (one per filter of num_scales = 3)"},
        {"learning", "L", num(-1), defaults, "a whole number from 0 to 1000000", "a whole number from 0 to 1000000"},
        {"learning", "maxSelections", num(0), defaults, "a whole number of at least 1, or Inf (the most elements to select)",
         "a whole number of at least 1, or inf (the most elements to select)"},
        {"learning", "gaborAcross", num(-1), defaults, "a number above 0 and at most 2 (times the half size)",
         "a number above 0 and at most 2 (times the half size)"},
        {"learning", "maxImageSide", num(0), defaults, "a whole number of at least 1 (Inf keeps every size)",
         "a whole number of at least 1 (inf keeps every size)"},
        {"learning", "saturation", num(0), defaults, "a finite number above 0", "a finite number above 0"},
        {"learning", "verbose", num(2), defaults, "true or false", "True or False"},
        {"learning", "barDirection", num(3), defaults, "one of 'line', 'normal'", "one of 'line', 'normal'"},
        {"learning", "imageSize", nums({0, 1}), defaults,
         "[] (the first image's size) or [rows cols], whole numbers from 1 to 100000",
         "None (the first image's size) or [rows, cols], whole numbers from 1 to 100000"},
        {"detection", "threshold", num(nan), defaults, "one real number below Inf (-Inf lists every placement)",
         "one real number below inf (-inf lists every placement)"},
        {"detection", "maxOverlap", num(2), defaults, "one number in [0, 1] (intersection over union)",
         "one number in [0, 1] (intersection over union)"},
        {"detection", "file", num(3), defaults, "a file name (char row) or ''", "a file name (a str or path) or None"},
        {"template", "regularisation", num(-1), defaults, "a finite number of at least 0",
         "a finite number of at least 0"},
        {"template", "levelFloor", num(2), defaults, "a number from 0 to 1", "a number from 0 to 1"},
    };
    for (const Words& w : cases) {
        // Complete strings are compared, so rewording a text in the options table means changing
        // it here too.
        EXPECT_EQ(refusal(w.group, w.name, w.value, O, w.others), w.octave);
        EXPECT_EQ(refusal(w.group, w.name, w.value, P, w.others), w.python);
    }
}

TEST(OptionsTable, EveryDefaultIsAcceptedAndEveryTextIsWrittenOut) {
    // The first loop has to finish before the second begins, because a row may depend on an option
    // that stands later in the table. Only defaults of a single number are gathered, since a count
    // or a cap is one number; looking up any other option gives NaN.
    std::map<std::string, Others> defaultsOf;
    for (const OptionRow& r : optionRows())
        if (r.defaultNumbers.size() == 1) defaultsOf[r.group][r.name] = r.defaultNumbers[0];
    std::set<std::string> seen;
    for (const OptionRow& r : optionRows()) {
        const std::string key = std::string(r.group) + "." + r.name;
        // insert reports false for a key already present, which catches an option entered twice in
        // a group. The same name in two different groups is allowed.
        EXPECT_TRUE(seen.insert(key).second) << key << " twice";
        if (r.countFrom) {
            // The lookup works within one group, so a count taken from an option of another group
            // would come back as NaN and refuse every value.
            EXPECT_NE(findOption(r.group, r.countFrom), nullptr) << key;
        }
        if (r.mostFrom) {
            EXPECT_NE(findOption(r.group, r.mostFrom), nullptr) << key;
        }
        // The default text is tried first, then the logical kind, then numbers. A logical row must
        // therefore hold its default as a number in defaultNumbers[0], with 0 for false.
        OptionValue v = r.defaultText ? OptionValue::ofText(r.defaultText)
                        : r.kind == OptionKind::logical ? OptionValue::ofLogical(r.defaultNumbers[0] != 0)
                                                        : OptionValue::ofNumbers(r.defaultNumbers);
        // A default with neither text nor numbers becomes an explicit 0 x 0 value, the same shape
        // the other tests use for []. An empty text is still text and is not replaced.
        if (r.defaultNumbers.empty() && !r.defaultText) v = none();
        std::string accepted;
        EXPECT_TRUE(checkOption(r, v, lookupIn, &defaultsOf[r.group], OptionIdiom::octave, accepted)) << key;
        for (OptionIdiom idiom : {OptionIdiom::octave, OptionIdiom::python}) {
            // The three texts are joined so that one search covers them all. A brace left over
            // would show a part that was never filled in, and "nan" a number whose lookup found
            // nothing. The search would also hit a word that contains those letters.
            const std::string texts = acceptedText(r, lookupIn, &defaultsOf[r.group], idiom) + helpText(r, idiom) +
                                      defaultText(r, idiom);
            EXPECT_EQ(texts.find('{'), std::string::npos) << key << ": " << texts;
            EXPECT_EQ(texts.find("nan"), std::string::npos) << key << ": " << texts;
        }
    }
    // The table has 37 rows, so adding or removing an option fails here until the sum is changed
    // on purpose.
    EXPECT_EQ(seen.size(), 23u + 6u + 8u);
}

TEST(OptionsTable, NamesAndDefaultsAsEachFrontEndWritesThem) {
    // Each capital inside the name turns into an underscore and its small letter. A name that is
    // one capital letter stays as it is, so L and J are written alike in both front ends.
    EXPECT_EQ(snakeName("numOrientations"), "num_orientations");
    EXPECT_EQ(snakeName("maxImageSide"), "max_image_side");
    EXPECT_EQ(snakeName("L"), "L");
    EXPECT_EQ(snakeName("J"), "J");
    EXPECT_EQ(snakeName("verbose"), "verbose");
    EXPECT_EQ(idiomName("numScales", OptionIdiom::octave), "numScales");
    const OptionIdiom O = OptionIdiom::octave, P = OptionIdiom::python;
    EXPECT_EQ(defaultText(*findOption("learning", "halfSizes"), O), "[5 8]");
    EXPECT_EQ(defaultText(*findOption("learning", "halfSizes"), P), "[5, 8]");
    // Two options with an empty default are written differently in Python: here it is an empty
    // list, while for imageSize it is None, as its accepted text says.
    EXPECT_EQ(defaultText(*findOption("learning", "squareHalfSizes"), P), "[]");
    EXPECT_EQ(defaultText(*findOption("learning", "imageSize"), O), "[]");
    EXPECT_EQ(defaultText(*findOption("learning", "imageSize"), P), "None");
    EXPECT_EQ(defaultText(*findOption("learning", "verbose"), P), "True");
    EXPECT_EQ(defaultText(*findOption("learning", "barDirection"), O), "'normal'");
    EXPECT_EQ(defaultText(*findOption("detection", "threshold"), O), "-Inf");
    EXPECT_EQ(defaultText(*findOption("detection", "file"), O), "''");
    EXPECT_EQ(defaultText(*findOption("detection", "file"), P), "None");
    EXPECT_EQ(defaultText(*findOption("learning", "gaborAcross"), O), "0.25");
    // A scales option exists, but in the detection group, so the search must not cross from one
    // group to another.
    EXPECT_EQ(findOption("learning", "scales"), nullptr);
}

// ---- the adaptor's call -----------------------------------------------------

mxArray* ofClass(mxClassID id, double v) {
    // A 1 x 1 array of the class asked for. The value has to be stored through a pointer of
    // exactly that class, because the elements differ in width: a double written into an int32
    // element would run past its end.
    mxArray* a = standin::array(id, {1, 1});
    void* p = mxGetData(a);
    switch (id) {
        case mxINT32_CLASS: *static_cast<int32_t*>(p) = static_cast<int32_t>(v); break;
        case mxUINT8_CLASS: *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v); break;
        case mxINT64_CLASS: *static_cast<int64_t*>(p) = static_cast<int64_t>(v); break;
        case mxSINGLE_CLASS: *static_cast<float*>(p) = static_cast<float>(v); break;
        // Any class not listed is written as a double, so a new integer or single class needs its
        // own case first.
        default: *static_cast<double*>(p) = v; break;
    }
    return a;
}

std::string textOf(const mxArray* a) {
    // The buffer starts as zeros, so it reads as an empty string if nothing is copied into it. It
    // holds at most 511 characters, enough for the texts compared here.
    char buf[512] = {0};
    mxGetString(a, buf, sizeof buf);
    return buf;
}

// Runs the check as a front end would and asks for two outputs: the name of the first refused
// option, empty when all pass, and the text of what that option accepts.
standin::CallResult check(const char* group, const char* idiom, mxArray* opts) {
    return standin::callEntry(templateCoreEntry,
                              {standin::text("options"), standin::text("check"), standin::text(group),
                               standin::text(idiom), opts},
                              2);
}

TEST(OptionsTableAdaptor, ChecksAHostsValuesOfEveryClass) {
    standin::Workspace ws;
    struct Given {
        const char* field;
        mxArray* value;
        std::string refused;  // the option named, "" when all are accepted
        std::string accepted;
    };
    // Integer and single values are read as the numbers they hold, so an int32 8 passes and an
    // int64 -7 keeps its sign. A logical is refused for a count although true could be read as 1,
    // and a cell is refused although its contents, 5 and 8, would make valid half sizes. That case
    // gives no numScales, yet its text names 2, so a count the struct leaves out is still filled
    // in.
    const std::vector<Given> cases = {
        {"numOrientations", ofClass(mxINT32_CLASS, 8), "", ""},
        {"numOrientations", ofClass(mxUINT8_CLASS, 65), "numOrientations", "a whole number from 1 to 64"},
        {"numOrientations", ofClass(mxSINGLE_CLASS, 2.5), "numOrientations", "a whole number from 1 to 64"},
        {"numOrientations", standin::logicals(1, 1, {true}), "numOrientations", "a whole number from 1 to 64"},
        {"numOrientations", standin::array(mxDOUBLE_CLASS, {1, 1}, true), "numOrientations", "a whole number"},
        {"halfSizes", standin::cell(1, 2, {standin::scalar(5), standin::scalar(8)}), "halfSizes", "2 whole numbers"},
        {"stopThreshold", ofClass(mxINT64_CLASS, -7), "", ""},
        {"verbose", standin::logicals(1, 1, {false}), "", ""},
        {"barDirection", standin::text("line"), "", ""},
        {"imageSize", standin::matrix(1, 2, {80, 90}), "", ""},
        {"bogus", standin::scalar(1), "", ""},  // not an option: the front end names unknown ones
    };
    for (const Given& g : cases) {
        SCOPED_TRACE(g.field);
        const standin::CallResult r = check("learning", "octave", standin::structure({{g.field, g.value}}));
        ASSERT_TRUE(r.ok) << r.errorMessage;
        EXPECT_EQ(textOf(r.outputs[0]), g.refused);
        // Only the beginning is compared, up to the length of the expected text. For an accepted
        // option that length is 0 and the comparison cannot fail, so the empty name checked before
        // it is what counts.
        EXPECT_EQ(textOf(r.outputs[1]).substr(0, g.accepted.size()), g.accepted);
    }
    // The cap of J is the call's numOrientations, of whatever class.
    const standin::CallResult j = check("learning", "python",
                                        standin::structure({{"numOrientations", ofClass(mxINT32_CLASS, 4)},
                                                            {"J", standin::scalar(5)}}));
    // J is 5, which a cap of 8 would let through, so the refusal shows that the int32 4 in the
    // same struct was read and used.
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(textOf(j.outputs[0]), "J");
    EXPECT_EQ(textOf(j.outputs[1]), "a whole number from 0 to 4 (at most num_orientations)");
    // The first refused option in the table's order.
    const standin::CallResult first = check("detection", "octave",
                                            standin::structure({{"maxOverlap", standin::scalar(2)},
                                                                {"threshold", standin::scalar(nan)}}));
    // Both values are bad and maxOverlap stands first in the struct, yet threshold is the one
    // reported: the order of the table decides, not the order of the fields.
    EXPECT_EQ(textOf(first.outputs[0]), "threshold");
}

TEST(OptionsTableAdaptor, GivesTheTableAndRefusesCallsItCannotMake) {
    standin::Workspace ws;
    const standin::CallResult t = standin::callEntry(
        templateCoreEntry, {standin::text("options"), standin::text("table"), standin::text("python")}, 1);
    ASSERT_TRUE(t.ok) << t.errorMessage;
    const mxArray* rows = t.outputs[0];
    const size_t R = optionRows().size();
    // ASSERT, because the loop below computes cell positions from this row count and would read
    // the wrong cells if it were different.
    ASSERT_EQ(mxGetM(rows), R);
    ASSERT_EQ(mxGetN(rows), 10u);
    for (size_t i = 0; i < R; ++i) {
        const OptionRow& r = optionRows()[i];
        // Cells are stored column by column, so row i of column c, counted from 0, lies at i + c x
        // R. The loop samples columns 1, 2, 5 and 6, and moving a column in the adaptor's table
        // means changing these offsets.
        EXPECT_EQ(textOf(mxGetCell(rows, i + R)), r.name);
        EXPECT_EQ(textOf(mxGetCell(rows, i + 2 * R)), snakeName(r.name));
        EXPECT_EQ(textOf(mxGetCell(rows, i + 5 * R)), defaultText(r, OptionIdiom::python));
        // The lower end travels as a number, not as text, so it must come back as exactly the same
        // double.
        EXPECT_EQ(standin::values(mxGetCell(rows, i + 6 * R)), std::vector<double>{r.least});
    }
    // A valid struct, so that the call with the unknown group "pursuit" can fail only because of
    // its group.
    const mxArray* good = standin::structure({{"J", standin::scalar(1)}});
    // Each call is wrong in one way: no request after "options", an unknown request, an unknown
    // idiom, an unknown group, a number where the struct belongs, and no struct at all.
    const std::vector<std::vector<const mxArray*>> bad = {
        {standin::text("options")},
        {standin::text("options"), standin::text("list"), standin::text("octave")},
        {standin::text("options"), standin::text("table"), standin::text("matlab")},
        {standin::text("options"), standin::text("check"), standin::text("pursuit"), standin::text("octave"), good},
        {standin::text("options"), standin::text("check"), standin::text("learning"), standin::text("octave"),
         standin::scalar(1)},
        {standin::text("options"), standin::text("check"), standin::text("learning"), standin::text("octave")},
    };
    for (const auto& in : bad) {
        const standin::CallResult r = standin::callEntry(templateCoreEntry, in, 1);
        EXPECT_FALSE(r.ok);
        // Every malformed call ends with this same identifier, unlike a refused option value,
        // which is an ordinary result of a call that succeeds.
        EXPECT_EQ(r.errorId, "sharedPursuit:badCoreInput") << r.errorMessage;
    }
}

}  // namespace
