// The template check (toolkitEngine/templateCheck.cpp) on small templates:
// a sound one passes, and each broken field is the first fault named, with
// the words each front end writes (its field references and size pairs);
// empty optional fields count as absent. The front ends' tests hold the
// same refusals through spCheckTemplate and check_template.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../../toolkitEngine/templateCheck.h"

namespace {

// Builds one valid set of template fields, edits a copy of it for each scenario and compares the
// fault returned by checkTemplateFields with the expected one. A fault whose field name is empty
// means the template passed. The first test walks through accepted variations; the second runs a
// table of single edits through both idioms, then a shape on which the idioms disagree. Since the
// valid set is returned by value, an edit made for one table case can't leak into the next.
OptionValue numbers(std::vector<double> v, std::vector<size_t> dims) { return OptionValue::ofNumbers(std::move(v), std::move(dims)); }

// Two elements of a 16-filter bank; 40 x 40 images filtered at 64 x 64.
TemplateFields sound() {
    TemplateFields t;
    // Values are stored column by column: filters {3, 15}, rows {10, 64}, columns {20, 1}, scores
    // {0.5, 0.25}. Filter 15, row 64 and column 1 sit on the inclusive limits, so a check that is
    // too strict by one fails the sound template. The table below edits these values by flat
    // index, such as numbers[3] for the second element's row, so keep the order.
    t.elements = numbers({3, 15, 10, 64, 20, 1, 0.5, 0.25}, {2, 4});
    t.numElements = numbers({2}, {1, 1});
    t.imageSize = numbers({40, 40}, {1, 2});
    t.workingSize = numbers({64, 64}, {1, 2});
    // Presence is flagged apart from the value, which lets the first test tell an empty field from
    // a missing one.
    t.hasWeights = t.hasOffsets = t.hasLevelFloor = t.hasNumImages = t.hasCalibration = true;
    t.weights = numbers({0.5, 2}, {2, 1});
    t.offsets = numbers({-1, 0}, {2, 1});
    t.levelFloor = numbers({0.5}, {1, 1});
    t.numImages = numbers({8}, {1, 1});
    t.calibration = OptionValue::ofText("background");
    t.numFilters = 16;
    // The shorter image side is enlarged to this: 40 x 40 grows by 64 / 40 = 1.6 to the 64 x 64
    // working size above.
    t.minImageSide = 64;
    t.optsImageSize = {40, 40};
    return t;
}

TEST(TemplateCheck, ASoundTemplatePassesAndEmptyOptionalFieldsAreAbsent) {
    EXPECT_EQ(checkTemplateFields(sound(), OptionIdiom::octave).field, "");
    TemplateFields t = sound();
    // The presence flags stay true here, so emptiness alone must make these three count as absent,
    // even with two elements.
    t.weights = t.offsets = t.levelFloor = numbers({}, {0, 0});
    // These two are dropped through their flags instead: an empty numImages whose flag is set is a
    // fault, as the "images empty" case shows.
    t.hasNumImages = t.hasCalibration = false;
    t.optsImageSize.clear();
    EXPECT_EQ(checkTemplateFields(t, OptionIdiom::python).field, "");
    // No elements at all.
    t.elements = numbers({}, {0, 0});
    // The count has to follow the emptied table, since a count that differs from the number of
    // rows is a fault. Weights and offsets are still empty from above.
    t.numElements = numbers({0}, {1, 1});
    EXPECT_EQ(checkTemplateFields(t, OptionIdiom::octave).field, "");
    // 32 x 41 scaled up by 2 is 64 x 82 (not the image size itself).
    t = sound();
    t.imageSize = numbers({32, 41}, {1, 2});
    t.workingSize = numbers({64, 82}, {1, 2});
    // Changed together with imageSize, because a differing size in the options would be reported
    // as an imageSize fault.
    t.optsImageSize = {32, 41};
    EXPECT_EQ(checkTemplateFields(t, OptionIdiom::octave).field, "");
}

TEST(TemplateCheck, NamesTheFirstBrokenFieldInTheFrontEndsWords) {
    const struct {
        const char* name;
        // Edits a fresh sound template in place, normally in one field, so that the fault can be
        // traced to that edit.
        std::function<void(TemplateFields&)> breakIt;
        const char* field;
        // Expected showValue. It is false where the words already spell out the size (" = [64 80],
        // but ...") and for filters, rows or columns out of range.
        bool show;
        // A fragment to be found anywhere in the fault's words, so a short piece such as "finite"
        // is enough where another case holds the longer wording.
        const char* octave;
        const char* python;
    } cases[] = {
        {"image size NaN", [](TemplateFields& t) { t.imageSize = numbers({NAN, 40}, {1, 2}); }, "imageSize", true,
         " is not [rows cols] of whole numbers from 1 to 100000", " is not [rows, cols] of whole numbers from 1 to 100000"},
        {"image size huge", [](TemplateFields& t) { t.imageSize = numbers({1e6, 40}, {1, 2}); }, "imageSize", true,
         "from 1 to 100000", "from 1 to 100000"},
        {"working size of three", [](TemplateFields& t) { t.workingSize = numbers({64, 64, 1}, {1, 3}); }, "workingSize",
         true, "whole numbers", "whole numbers"},
        {"working size logical", [](TemplateFields& t) { t.workingSize = OptionValue::ofLogical(true); }, "workingSize",
         true, "whole numbers", "whole numbers"},
        {"working size unfit", [](TemplateFields& t) { t.workingSize = numbers({64, 80}, {1, 2}); }, "workingSize", false,
         " = [64 80], but its options filter images of [40 40] at [64 64]",
         " = [64, 80], but its options filter images of [40, 40] at [64, 64]"},
        {"opts image size", [](TemplateFields& t) { t.optsImageSize = {20, 20}; }, "imageSize", false,
         " = [40 40], but its opts.imageSize = [20 20]", " = [40, 40], but its opts['imageSize'] = [20, 20]"},
        {"elements text", [](TemplateFields& t) { t.elements = OptionValue::ofText("abcd"); }, "elements", true,
         " is not an N x 4 table of finite numbers (filter, row, column, score)", "N x 4"},
        {"elements Inf", [](TemplateFields& t) { t.elements.numbers[7] = INFINITY; }, "elements", true, "finite", "finite"},
        {"elements 2 x 3", [](TemplateFields& t) { t.elements = numbers({3, 15, 10, 64, 20, 1}, {2, 3}); }, "elements",
         true, "N x 4", "N x 4"},
        {"count wrong", [](TemplateFields& t) { t.numElements = numbers({3}, {1, 1}); }, "numElements", true,
         ", but template.elements has 2 rows", ", but template['elements'] has 2 rows"},
        {"count logical", [](TemplateFields& t) { t.numElements = OptionValue::ofLogical(true); }, "numElements", true,
         "has 2 rows", "has 2 rows"},
        {"filter 16", [](TemplateFields& t) { t.elements.numbers[1] = 16; }, "elements", false,
         " names filters outside 0 .. 15, the 16 filters of its options", "outside 0 .. 15"},
        {"filter -1", [](TemplateFields& t) { t.elements.numbers[0] = -1; }, "elements", false, "outside 0 .. 15",
         "outside 0 .. 15"},
        {"row 65", [](TemplateFields& t) { t.elements.numbers[3] = 65; }, "elements", false,
         " has rows or columns outside its working size 64 x 64", "working size 64 x 64"},
        {"column 1.5", [](TemplateFields& t) { t.elements.numbers[4] = 1.5; }, "elements", false, "working size 64 x 64",
         "working size 64 x 64"},
        {"weights too few", [](TemplateFields& t) { t.weights = numbers({1}, {1, 1}); }, "weights", true,
         " is not 2 finite numbers, one per element", " is not 2 finite numbers, one per element"},
        {"offsets NaN", [](TemplateFields& t) { t.offsets.numbers[1] = NAN; }, "offsets", true, "2 finite numbers",
         "2 finite numbers"},
        {"offsets text", [](TemplateFields& t) { t.offsets = OptionValue::ofText("no"); }, "offsets", true,
         "2 finite numbers", "2 finite numbers"},
        {"level floor 2", [](TemplateFields& t) { t.levelFloor = numbers({2}, {1, 1}); }, "levelFloor", true,
         " is not a number from 0 to 1", " is not a number from 0 to 1"},
        {"level floor NaN", [](TemplateFields& t) { t.levelFloor = numbers({NAN}, {1, 1}); }, "levelFloor", true,
         "from 0 to 1", "from 0 to 1"},
        {"images -1", [](TemplateFields& t) { t.numImages = numbers({-1}, {1, 1}); }, "numImages", true,
         " is not a whole number of at least 0", " is not a whole number of at least 0"},
        {"images empty", [](TemplateFields& t) { t.numImages = numbers({}, {0, 0}); }, "numImages", true, "whole number",
         "whole number"},
        {"calibration number", [](TemplateFields& t) { t.calibration = numbers({1}, {1, 1}); }, "calibration", true,
         " is not a text", " is not a text"},
        // The first fault wins: sizes before elements before weights.
        {"two faults", [](TemplateFields& t) { t.weights = numbers({1}, {1, 1}); t.elements.numbers[0] = 99; },
         "elements", false, "outside", "outside"},
    };
    for (const auto& c : cases) {
        for (OptionIdiom idiom : {OptionIdiom::octave, OptionIdiom::python}) {
            // Rebuilt for each idiom as well as each case, so both start from the same unedited
            // fields.
            TemplateFields t = sound();
            c.breakIt(t);
            const TemplateFault f = checkTemplateFields(t, idiom);
            const char* words = idiom == OptionIdiom::octave ? c.octave : c.python;
            EXPECT_EQ(f.field, c.field) << c.name;
            EXPECT_EQ(f.showValue, c.show) << c.name;
            EXPECT_NE(f.words.find(words), std::string::npos) << c.name << ": " << f.words;
        }
    }
    // A flat row of four is one element in Python's idiom only.
    TemplateFields t = sound();
    // A single dimension of 4: filter 3, row 15, column 10, score 1. The values are all in range,
    // leaving the shape as the one thing in question.
    t.elements = numbers({3, 15, 10, 1}, {4});
    t.numElements = numbers({1}, {1, 1});
    // The per-element fields shrink to one value too; two weights for one element would be a fault
    // of their own.
    t.weights = numbers({1}, {1});
    t.offsets = numbers({0}, {1});
    EXPECT_EQ(checkTemplateFields(t, OptionIdiom::python).field, "");
    // The same fields are refused here, and the fault names the table itself rather than the
    // one-dimensional weights or offsets.
    EXPECT_EQ(checkTemplateFields(t, OptionIdiom::octave).field, "elements");
}

}  // namespace
