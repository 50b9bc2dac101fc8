// The readers and makers every sub-call of spTemplateCore shares
// (templateHost/entryArguments.cpp), through the sub-calls that use them:
// the usage refusal of a call with the wrong counts, the idiom, a struct's
// number and word fields, and an output the host cannot make. Each refusal
// is held to its words, since the front ends and their users see them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "standinHost.h"
#include "templateWorkload.h"

namespace {

// The filtering cases expect infinity and NaN to get the same range refusal as an ordinary number
// outside the limits. NaN compares false with both ends of a range, so a reader that asks only
// "below or above?" would let it through.
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The whole message is compared, not a part of it, so rewording a refusal breaks the test that
// expects it. The checks are non-fatal, so one failure still shows the other three. Running out of
// memory carries another identifier, which is why the last test does not use this helper.
void expectRefused(const standin::CallResult& r, const std::string& message) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorId, "sharedPursuit:badCoreInput");
    EXPECT_EQ(r.errorMessage, message);
    EXPECT_TRUE(r.outputs.empty());
}

// Class and shape are those of a valid number, so only the complex flag can be the cause of the
// refusal.
mxArray* complexScalar() { return standin::array(mxDOUBLE_CLASS, {1, 1}, true); }

// A struct of the fields given, `drop` left out and `changed` in place of
// its own value (added when it is not among them).
typedef std::vector<std::pair<std::string, mxArray*>> Fields;
// The list is taken by value because the loop overwrites entries in it; the caller's fields stay
// as they were and serve the next case. A replaced field keeps its position. A name given as both
// `drop` and `changed` loses its old entry and comes back at the end with the new value.
mxArray* structOf(Fields fields, const std::string& drop, const std::string& changed = "", mxArray* value = nullptr) {
    Fields out;
    bool placed = false;
    for (auto& f : fields) {
        if (f.first == drop) continue;
        if (f.first == changed) {
            f.second = value;
            placed = true;
        }
        out.push_back(f);
    }
    // Reached by optional fields that the base list leaves out: changing `scores` in the five
    // filtering settings matches nothing in the loop, so it is appended as a sixth field.
    if (!changed.empty() && !placed) out.emplace_back(changed, value);
    return standin::structure(out);
}

// A struct field left out (value null) or given in place of its own, and
// the words of the refusal after the call's name.
struct FieldCase {
    const char* field;
    mxArray* value;
    std::string message;
};

// Each case differs from `fields` in one field only, so a refusal can be pinned on that field.
// This holds only if the unchanged struct is accepted, which both callers assert first. `run` is
// anything that takes the struct and returns the call's result: a plain function for the bank, a
// capturing lambda for the filtering.
template <class Call>
void expectFieldRefusals(const Fields& fields, const std::vector<FieldCase>& cases, const std::string& call, Call run) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.message);
        // A null value selects the dropping form of structOf, any other value the replacing form.
        // The expected text is the call's prefix followed by the case's own words.
        expectRefused(run(c.value ? structOf(fields, "", c.field, c.value) : structOf(fields, c.field)), call + c.message);
    }
}

// Every row names a real sub-call but gets one count wrong. In the rows for cover, negatives,
// pictures and detectionBytes the inputs are right in number and one output too many is asked for;
// in the others an input is missing or extra.
TEST(EntryArguments, AWrongCountOfInputsOrOutputsIsRefusedWithTheCallsUsage) {
    standin::Workspace ws;
    // One number stands in for every argument, even where a struct is needed, as for the template
    // of checkTemplate. The usage refusal is still expected there, so the counts have to be
    // checked before the values are read.
    mxArray* x = standin::scalar(1);
    struct Case {
        // The sub-call's name is the first input and is counted here, though `nlhs` counts outputs
        // only. The calibrate row, for example, has four entries but gives three of the four
        // arguments its usage lists.
        std::vector<const mxArray*> in;
        int nlhs;
        std::string message;
    };
    const auto t = [](const char* s) { return standin::text(s); };
    const std::vector<Case> cases = {
        {{t("resize"), x}, 1, "spTemplateCore('resize', ...): expected out = spTemplateCore('resize', images, [rows cols])"},
        {{t("cover"), x, x}, 2, "spTemplateCore('cover', ...): expected out = spTemplateCore('cover', images, [rows cols])"},
        {{t("normalise"), x, x}, 1, "spTemplateCore('normalise', ...): expected out = spTemplateCore('normalise', images)"},
        {{t("filterBank"), x}, 1,
         "spTemplateCore('filterBank', ...): expected [numbers, kernels, pairs] = spTemplateCore('filterBank', opts, "
         "withPairs)"},
        {{t("logisticFit"), x, x, x, x}, 1,
         "spTemplateCore('logisticFit', ...): expected [beta, bias] = spTemplateCore('logisticFit', X, y, prior, "
         "strength, bias0)"},
        {{t("negatives"), x, x, x, x}, 5,
         "spTemplateCore('negatives', ...): expected [added, weights, offsets, counts] = spTemplateCore('negatives', "
         "positives, core, negatives, fit)"},
        {{t("backgroundTable"), x}, 1,
         "spTemplateCore('backgroundTable', ...): expected [ratios, centres, q, fault] = "
         "spTemplateCore('backgroundTable', text, file) or [centres, q, ratio, fault] = "
         "spTemplateCore('backgroundTable', text, file, scaleUp)"},
        {{t("calibrate"), x, x, x}, 1,
         "spTemplateCore('calibrate', ...): expected [weights, offsets] = spTemplateCore('calibrate', raw, filters, q, "
         "centres)"},
        {{t("evaluate"), t("roc"), x}, 1,
         "spTemplateCore('evaluate', ...): expected [thresholds, rates, summary] = spTemplateCore('evaluate', 'roc', "
         "scores, labels)"},
        {{t("pictures"), t("font"), x}, 3,
         "spTemplateCore('pictures', ...): expected [font, glyphOf] = spTemplateCore('pictures', 'font', scale)"},
        {{t("sizes"), t("bank")}, 1, "spTemplateCore('sizes', ...): expected bytes = spTemplateCore('sizes', 'bank', opts)"},
        {{t("options"), t("table"), t("octave"), x}, 1,
         "spTemplateCore('options', ...): expected rows = spTemplateCore('options', 'table', idiom)"},
        {{t("checkTemplate"), x}, 1,
         "spTemplateCore('checkTemplate', ...): expected [field, words, showValue] = spTemplateCore('checkTemplate', "
         "template, idiom)"},
        {{t("detectionBytes"), x, x}, 2,
         "spTemplateCore('detectionBytes', ...): expected bytes = spTemplateCore('detectionBytes', core, request)"},
        {{t("filterImages"), x, x}, 1,
         "spTemplateCore('filterImages', ...): expected [score, sine, cosine, energy, totals] = "
         "spTemplateCore('filterImages', images, bank, settings)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The expectations inside do not stop the loop, so one run reports every row that fails,
        // each under its own trace.
        expectRefused(standin::callEntry(templateCoreEntry, c.in, c.nlhs), c.message);
    }
    // The same counts right: the call goes on to read its inputs.
    const standin::CallResult normalised = standin::callEntry(templateCoreEntry, {t("normalise"), standin::matrix(2, 2, {1, 2, 3, 5})}, 1);
    // This must be fatal: a refused call returns no outputs, and the next line indexes the first
    // one.
    ASSERT_TRUE(normalised.ok) << normalised.errorMessage;
    EXPECT_EQ(mxGetNumberOfElements(normalised.outputs[0]), 4u);
}

// The idiom is tried through two sub-calls that take it in the same position, so both have to
// refuse it in the same words, apart from their own names.
TEST(EntryArguments, TheIdiomIsOctaveOrPythonAndNothingElse) {
    standin::Workspace ws;
    // Near misses of the two accepted words. 'octaves' would pass a comparison that stops at the
    // length of 'octave', 'python ' one that trims, and 'Octave' one that ignores case. The cell
    // holds a valid word, so it must not be unwrapped.
    const std::vector<std::pair<const char*, mxArray*>> hostile = {
        {"a number", standin::scalar(1)},    {"capitalised", standin::text("Octave")},
        {"empty text", standin::text("")},   {"a trailing space", standin::text("python ")},
        {"a longer word", standin::text("octaves")}, {"[]", standin::matrix(0, 0)},
        {"a cell", standin::cell(1, 1, {standin::text("octave")})},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.first);
        expectRefused(standin::callEntry(templateCoreEntry, {standin::text("options"), standin::text("table"), h.second}, 1),
                      "spTemplateCore('options', ...): the idiom must be 'octave' or 'python'");
        // Read before the template, which is no struct here.
        expectRefused(standin::callEntry(templateCoreEntry, {standin::text("checkTemplate"), standin::scalar(0), h.second}, 1),
                      "spTemplateCore('checkTemplate', ...): the idiom must be 'octave' or 'python'");
    }
    for (const char* idiom : {"octave", "python"}) {
        SCOPED_TRACE(idiom);
        const standin::CallResult table =
            standin::callEntry(templateCoreEntry, {standin::text("options"), standin::text("table"), standin::text(idiom)}, 1);
        EXPECT_TRUE(table.ok) << table.errorMessage;
        // The same bad template as above, now with a good idiom: the refusal moves on to the
        // template, which shows that the idiom was accepted. It is input 2 because the sub-call's
        // name counts as input 1.
        expectRefused(
            standin::callEntry(templateCoreEntry, {standin::text("checkTemplate"), standin::scalar(0), standin::text(idiom)}, 1),
            "spTemplateCore('checkTemplate', ...): input 2 (template) must be a 1 x 1 struct");
    }
}

// A bank of three filters: 2 orientations at one scale and a square one.
Fields bankOptions() {
    // The half sizes hold one value for the single scale and one for the single square filter, in
    // step with the counts beside them.
    return {{"numOrientations", standin::scalar(2)}, {"numScales", standin::scalar(1)},
            {"numSquareFilters", standin::scalar(1)}, {"halfSizes", standin::scalar(3)},
            {"squareHalfSizes", standin::scalar(2)},  {"gaborAcross", standin::scalar(0.25)},
            {"gaborAlong", standin::scalar(0.5)},     {"gaborWavelength", standin::scalar(0.5)},
            {"surroundRatio", standin::scalar(1.5)},  {"barDirection", standin::text("normal")}};
}

// Passes 0 for withPairs and asks for the first output alone, as the option checks need neither
// the kernels nor the pairs.
standin::CallResult bank(mxArray* opts) {
    return standin::callEntry(templateCoreEntry, {standin::text("filterBank"), opts, standin::scalar(0)}, 1);
}

TEST(EntryArguments, TheFilterBanksOptionsAreFoundAndRead) {
    standin::Workspace ws;
    const standin::CallResult good = bank(structOf(bankOptions(), ""));
    ASSERT_TRUE(good.ok) << good.errorMessage;
    // One column per filter: 2 orientations x 1 scale + 1 square filter = 3.
    EXPECT_EQ(mxGetN(good.outputs[0]), 3u);
    const std::string call = "spTemplateCore('filterBank', ...): ";
    // The Gabor numbers need only be finite real scalars, while the counts are also held to whole
    // numbers in a range, so 2.5 orientations gets a different message. The text "1" must not be
    // converted to a number, and the bar direction is matched exactly, case and length included.
    expectFieldRefusals(bankOptions(), {
        {"gaborAcross", nullptr, "opts has no field gaborAcross"},
        {"gaborAcross", standin::scalar(nan), "opts.gaborAcross must be a finite real double scalar"},
        {"gaborAlong", standin::scalar(-inf), "opts.gaborAlong must be a finite real double scalar"},
        {"gaborWavelength", standin::matrix(1, 2, {1, 2}), "opts.gaborWavelength must be a finite real double scalar"},
        {"surroundRatio", complexScalar(), "opts.surroundRatio must be a finite real double scalar"},
        {"surroundRatio", standin::text("1"), "opts.surroundRatio must be a finite real double scalar"},
        {"numScales", nullptr, "opts has no field numScales"},
        {"numOrientations", standin::scalar(2.5), "opts.numOrientations must hold whole numbers from 1 to 64"},
        {"barDirection", nullptr, "opts has no field barDirection"},
        {"barDirection", standin::text("Normal"), "opts.barDirection must be 'normal' or 'line'"},
        {"barDirection", standin::text("normals"), "opts.barDirection must be 'normal' or 'line'"},
        {"barDirection", standin::scalar(1), "opts.barDirection must be 'normal' or 'line'"},
    }, call, bank);
    expectRefused(bank(standin::scalar(1)), call + "opts must be a 1 x 1 struct");
    // The base options use 'normal', so this covers the other accepted word.
    EXPECT_TRUE(bank(structOf(bankOptions(), "", "barDirection", standin::text("line"))).ok);
}

// One 3 x 3 filter over a 6 x 5 image.
struct Filtering {
    // A half size of 1 goes with kernels of side 2 x 1 + 1 = 3. Both kernels are symmetric, so it
    // makes no difference whether their values are read by rows or by columns.
    Fields bank = {{"sineKernels", standin::cell(1, 1, {standin::matrix(3, 3, {0, 1, 0, 1, -4, 1, 0, 1, 0})})},
                   {"cosineKernels", standin::cell(1, 1, {standin::matrix(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1})})},
                   {"halfSizes", standin::scalar(1)}};
    // With a single filter, 0 is the only group number allowed, which is why the refusal of 1
    // speaks of a range from 0 to 0. `layout` and `scores` are absent because they are optional;
    // the cases add them.
    Fields settings = {{"group", standin::scalar(0)},          {"normalising", standin::scalar(1)},
                       {"normalisation", standin::text("local")}, {"localHalfSize", standin::scalar(2)},
                       {"scorePower", standin::scalar(0.5)}};

    // The bank is built afresh for each call and only the settings vary, so a refusal comes from
    // `s`. Only the first output, the score, is asked for.
    standin::CallResult call(mxArray* s) const {
        std::vector<double> pixels(30);
        // Sines of the index give an image that is neither constant nor random, so local
        // normalisation has variation to work on and each run sees the same pixels.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::sin(static_cast<double>(i));
        return standin::callEntry(templateCoreEntry,
                                  {standin::text("filterImages"), standin::matrix(6, 5, pixels), structOf(bank, ""), s}, 1);
    }
};

TEST(EntryArguments, TheFilteringSettingsAreNumbersAndWordsInTheirRanges) {
    standin::Workspace ws;
    const Filtering f;
    const standin::CallResult good = f.call(structOf(f.settings, ""));
    ASSERT_TRUE(good.ok) << good.errorMessage;
    const std::string call = "spTemplateCore('filterImages', ...): ";
    // Two kinds of refusal are kept apart. A value that is no real double scalar, such as [] or a
    // complex number, is refused for its type; a scalar outside its range is refused with the
    // limits and the value itself, NaN and infinity included. The lower limit of 1e-300 for
    // scorePower is what shuts out 0.
    expectFieldRefusals(f.settings, {
        {"localHalfSize", nullptr, "settings has no field localHalfSize"},
        {"localHalfSize", standin::scalar(2.5), "settings.localHalfSize must be a whole number in [1, 10000]; it is 2.5"},
        {"localHalfSize", standin::scalar(0), "settings.localHalfSize must be a whole number in [1, 10000]; it is 0"},
        {"localHalfSize", standin::scalar(nan), "settings.localHalfSize must be a whole number in [1, 10000]; it is nan"},
        {"localHalfSize", standin::scalar(inf), "settings.localHalfSize must be a whole number in [1, 10000]; it is inf"},
        {"localHalfSize", standin::matrix(0, 0), "settings.localHalfSize must be a real double scalar"},
        {"localHalfSize", complexScalar(), "settings.localHalfSize must be a real double scalar"},
        {"scorePower", standin::scalar(0), "settings.scorePower must be a number in [1e-300, 10]; it is 0"},
        {"scorePower", standin::scalar(10.5), "settings.scorePower must be a number in [1e-300, 10]; it is 10.5"},
        {"scores", standin::scalar(2), "settings.scores must be a whole number in [0, 1]; it is 2"},
        {"normalisation", nullptr, "settings has no field normalisation"},
        {"normalisation", standin::text("Image"), "settings.normalisation must be 'image' or 'local'"},
        {"normalisation", standin::scalar(0), "settings.normalisation must be 'image' or 'local'"},
        {"layout", standin::text("pages"), "settings.layout must be 'stacks' or 'images'"},
        {"group", nullptr, "settings has no field group"},
        {"group", standin::scalar(1), "settings.group must hold whole numbers from 0 to 0; value 1 is 1"},
    }, call, [&](mxArray* s) { return f.call(s); });
    // A 1 x 1 cell has the right shape, so the refusal must come from its class.
    expectRefused(f.call(standin::cell(1, 1, {nullptr})), call + "settings must be a 1 x 1 struct");
    // The optional words and numbers at their other values.
    const standin::CallResult images = f.call(structOf(f.settings, "", "layout", standin::text("images")));
    ASSERT_TRUE(images.ok) << images.errorMessage;
    const standin::CallResult none = f.call(structOf(f.settings, "", "scores", standin::scalar(0)));
    ASSERT_TRUE(none.ok) << none.errorMessage;
    // Turning the scores off does not remove the output: the cell is still returned, and its first
    // element is an array with no elements.
    EXPECT_EQ(mxGetNumberOfElements(mxGetCell(none.outputs[0], 0)), 0u);
}

// Each output in turn is made to fail. For n = 2 and 3 earlier outputs have already been made by
// then, and the caller must still receive none of them.
TEST(EntryArguments, AnOutputTheHostCannotMakeEndsTheCallWithNothing) {
    standin::Workspace ws;
    const std::vector<const mxArray*> roc = {standin::text("evaluate"), standin::text("roc"),
                                             standin::matrix(1, 4, {0.9, 0.2, 0.7, 0.1}), standin::matrix(1, 4, {1, 0, 1, 0})};
    // Run once without a failure, so that the refusals below can be put down to the failed
    // creation and not to the inputs.
    const standin::CallResult whole = standin::callEntry(templateCoreEntry, roc, 3);
    ASSERT_TRUE(whole.ok) << whole.errorMessage;
    // thresholds and rates hold 5 rows (Inf and the 4 scores); the summary 3 values.
    const size_t bytes[3] = {5 * 8, 10 * 8, 3 * 8};
    // Counted from 1, because 0 is the value that switches the failure off. The message must give
    // the size of the output that failed: 40 bytes for the thresholds, 80 for the two columns of
    // rates, 24 for the summary.
    for (size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        standin::failOutputCreationNumber(n);
        const standin::CallResult r = standin::callEntry(templateCoreEntry, roc, 3);
        // Switched off straight after the call, before anything else is made or checked, so that
        // no later call inherits the failure.
        standin::failOutputCreationNumber(0);
        EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory");
        EXPECT_EQ(r.errorMessage,
                  "out of memory: could not allocate an output matrix (" + std::to_string(bytes[n - 1]) + " bytes)");
        EXPECT_TRUE(r.outputs.empty());
    }
    // A cell: the options table's.
    standin::failOutputCreationNumber(1);
    // The input texts are made while the failure is already set, so this relies on making them not
    // counting as the creation of an output.
    const standin::CallResult table = standin::callEntry(
        templateCoreEntry, {standin::text("options"), standin::text("table"), standin::text("octave")}, 1);
    standin::failOutputCreationNumber(0);
    EXPECT_EQ(table.errorId, "sharedPursuit:outOfMemory");
    // rfind from position 0 returns 0 only if the message starts with these words. The byte count
    // after them is left unchecked, so the test does not depend on the size of the table.
    EXPECT_EQ(table.errorMessage.rfind("out of memory: could not allocate an output cell (", 0), 0u) << table.errorMessage;
    EXPECT_TRUE(table.outputs.empty());
}

}  // namespace
