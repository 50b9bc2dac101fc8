// The toolkit's options, one table for both front ends: every option of
// learning (spDefaultOptions, sharedpursuit.learn), of detection (spDetect,
// sharedpursuit.detect) and of the template (spTemplate,
// sharedpursuit.template), with its default, its kind, its range, the
// reason a refusal gives and its line of help; and the one check of a value
// against its row. The front ends take their defaults, their per-option
// checks and their help lists from here (spTemplateCore('options', ...));
// checks that need a front end's own data (the filters that must fit in the
// images, memory) stay with it. No host header.
#ifndef SHAREDPURSUIT_TOOLKITENGINE_OPTIONSTABLE_H
#define SHAREDPURSUIT_TOOLKITENGINE_OPTIONSTABLE_H

#include <cstddef>
#include <string>
#include <vector>

enum class OptionKind {
    wholeNumber,  // a whole number in the range (an infinite end is accepted when the range is closed there)
    number,       // a real number in the range (NaN never)
    halfSizes,    // countFrom whole numbers of at least 1; [] too when that is the default
    choice,       // one of the choices, as text
    logical,      // true or false (or 1 or 0)
    sizePair,     // [] or two whole numbers in the range
    scaleList,    // [] or a vector of numbers in the range
    fileName,     // '' or a file name
    images,       // anything: the front end reads it as images
};

// The front end a text is written for: option names, Inf, true and false,
// the empty value and a size pair as its users write them.
enum class OptionIdiom { octave, python };

struct OptionRow {
    const char* group;  // "learning", "detection" or "template"
    const char* name;   // as the Octave toolkit names it (camelCase)
    OptionKind kind;
    std::vector<double> defaultNumbers;  // the default: numbers (a row; empty for [])
    const char* defaultText;             // or text (choices, file names), else nullptr
    double least, most;                  // the range; infinite ends allowed
    bool leastOpen, mostOpen;            // an open end is not itself accepted
    const char* countFrom;               // halfSizes: the option giving their count
    const char* mostFrom;                // wholeNumber: the option whose value caps it
    std::vector<const char*> choices;
    const char* reason;  // said in parentheses after the range; may name options as {name}
    const char* phrase;  // the range in words where the kind's own words do not fit, else nullptr
    const char* help;    // one line for the help lists
};

// Every row, learning's first (in spDefaultOptions' order), then
// detection's and the template's.
const std::vector<OptionRow>& optionRows();

// The row of a group's option, or nullptr.
const OptionRow* findOption(const char* group, const std::string& name);

// The snake_case name of an option (numOrientations -> num_orientations);
// one-letter names (L, J) stay as they are.
std::string snakeName(const std::string& name);

// An option's name as the front end writes it.
std::string idiomName(const std::string& name, OptionIdiom idiom);

// A value as the checks see it, whatever host it came from.
struct OptionValue {
    enum Class { numeric, logical, text, other };
    Class cls = other;
    bool complex = false;
    std::vector<size_t> dims;     // at least two
    std::vector<double> numbers;  // numeric and logical values, column-major
    std::string chars;            // text
    size_t count() const;
    bool empty() const { return count() == 0; }
    static OptionValue ofNumbers(std::vector<double> v, std::vector<size_t> dims = {});
    static OptionValue ofText(const std::string& s);
    static OptionValue ofLogical(bool b);
};

// What the other options of the call say, for the rows whose count or cap
// comes from another option: the value of that option, or NaN when it
// cannot give one (missing or not one number).
using OptionLookup = double (*)(const char* name, const void* context);

// Whether value is accepted for row; when not, accepted holds what would be
// (the range in words, with the reason), written for idiom.
bool checkOption(const OptionRow& row, const OptionValue& value, OptionLookup lookup, const void* context,
                 OptionIdiom idiom, std::string& accepted);

// The range of row in words (with the reason), the count or cap taken from
// lookup as checkOption takes it.
std::string acceptedText(const OptionRow& row, OptionLookup lookup, const void* context, OptionIdiom idiom);

// The line of help of row, written for idiom.
std::string helpText(const OptionRow& row, OptionIdiom idiom);

// The default of row as the front end writes it ([5 8], 'normal', true,
// Inf; [5, 8], 'normal', True, inf, None).
std::string defaultText(const OptionRow& row, OptionIdiom idiom);

#endif
