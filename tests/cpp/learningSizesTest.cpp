// Learning's sizes (toolkitEngine/learningSizes.cpp) on their own: the
// size images are brought to and filtered at, the refusals and notes both
// front ends print (each naming the options as its users write them), the
// pair tables' bytes against a count filter by filter, and the memory the
// process can use under a data-size limit. The Octave tests hold the
// toolkit's messages to the character (testToolkitImageErrors.m).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "../../toolkitEngine/learningSizes.h"

namespace {

// These tests hand hand-built SizeOptions and image sizes to the sizing functions, and compare the
// sizes, byte counts, notes and refusals that come back with values worked out independently. Most
// of them start from defaults() and override just the fields a case needs, so changing a number
// here shifts the expected values and message texts further down. Sizes flow from the first image
// or imageSize to a common target, and from there to the working size that filtering uses. The
// last test lowers a limit of the whole process and has to put it back before it checks anything.
SizeOptions defaults() {
    SizeOptions o;
    o.maxImageSide = 300;
    o.minImageSide = 64;
    o.halfSizes = {5, 8};
    o.squareHalfSizes = {5};
    o.numOrientations = 8;
    o.numScales = 2;
    o.numSquareFilters = 1;
    o.L = 3;
    return o;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LearningSizes, SmallImagesAreScaledUpToTheWorkingSize) {
    // Each case: input rows, cols, minImageSide, expected working rows, cols.
    const double cases[][5] = {{28, 28, 64, 64, 64},   {40, 50, 64, 64, 80}, {100, 80, 64, 100, 80},
                               {28, 28, 0, 28, 28},    {3, 1000, 64, 64, 21333}, {45, 45, 64, 64, 64},
                               {25, 37, 64, 64, 95},   {1, 100000, 100000, 100000, 1e10}};
    // The shorter side is raised to minImageSide and the other follows by the same factor, rounded
    // to the nearest whole: 25 x 37 at 64 has the factor 2.56, and 37 x 2.56 = 94.72 gives 95. A
    // minimum of 0 turns scaling off, and 100 x 80 already passes 64, so it stays. The last case
    // yields 1e10 columns, more than a 32-bit int can hold.
    for (const auto& c : cases) {
        const Size2 w = workingSize({c[0], c[1]}, c[2]);
        EXPECT_EQ(w.rows, c[3]) << c[0] << " x " << c[1] << " at " << c[2];
        EXPECT_EQ(w.cols, c[4]) << c[0] << " x " << c[1] << " at " << c[2];
    }
}

TEST(LearningSizes, PairTableBytesCountEveryPairOfFilters) {
    const SizeOptions o = defaults();
    // One entry per filter, not per half size: 8 orientations at each of 2 scales plus one square
    // filter make 17.
    std::vector<double> h;
    for (double x : o.halfSizes)
        for (int i = 0; i < o.numOrientations; ++i) h.push_back(x);
    h.insert(h.end(), o.squareHalfSizes.begin(), o.squareHalfSizes.end());
    double windows = 0;
    // Every ordered pair counts, a filter with itself included. Half sizes 5 and 8 need a window
    // of 2 x 13 + 1 = 27 on a side, 729 places.
    for (double a : h)
        for (double b : h) windows += (2 * (a + b) + 1) * (2 * (a + b) + 1);
    const double M = static_cast<double>(h.size());
    // With the defaults the windows sum to 210393 and M is 17, so the expected size is 4 x
    // (1683144 + 28900) = 6848176 bytes. The memory cases further down lie on either side of this
    // figure.
    EXPECT_DOUBLE_EQ(bankBytes(o), 4 * (8 * windows + 100 * M * M));
}

TEST(LearningSizes, TheFirstImageSetsTheSizeShrunkToTheLongestSide) {
    SizeOptions o = defaults();
    // Each case: the first image, maxImageSide, imageSize (0: none), the target.
    const double cases[][7] = {{600, 400, 300, 0, 0, 300, 200},
                               {120, 90, 300, 0, 0, 120, 90},
                               {600, 400, 300, 80, 70, 80, 70},
                               {1001, 30, 100, 0, 0, 100, 3}};
    // The longest side is cut to maxImageSide and the other rounded: 1001 x 30 at 100 gives 30 x
    // 100 / 1001 = 2.997, so 3. A given imageSize wins over both the first image and maxImageSide,
    // as in the 80 x 70 case.
    for (const auto& c : cases) {
        o.maxImageSide = c[2];
        o.imageSize = c[3] ? std::vector<double>{c[3], c[4]} : std::vector<double>{};
        o.minImageSide = 0;
        o.L = 0;
        // Half size 1 with L = 0 needs only 2 x (1 + 0) + 1 = 3 pixels a side, so even the 100 x 3
        // target is not refused as too small.
        o.halfSizes = {1, 1};
        o.squareHalfSizes = {1};
        const CommonSizePlan p =
            planCommonSize({{c[0], c[1]}, {50, 50}}, {"", ""}, o, OptionIdiom::octave);
        EXPECT_TRUE(p.tooSmall.empty()) << p.tooSmall;
        EXPECT_EQ(p.target.rows, c[5]) << "case " << c[0] << " x " << c[1];
        EXPECT_EQ(p.target.cols, c[6]) << "case " << c[0] << " x " << c[1];
    }
}

TEST(LearningSizes, TheResizeNoteNamesTheImagesThatChangedAndTheCropped) {
    const SizeOptions o = defaults();
    // Same shape: scaled, named with their sizes, not cropped.
    CommonSizePlan p = planCommonSize({{100, 80}, {200, 160}}, {"a.png", "b.png"}, o, OptionIdiom::octave);
    // The whole note is compared, so any change of wording or punctuation in it must be repeated
    // here. The factor from 200 x 160 is exactly one half on both sides, which is why no crop is
    // mentioned.
    EXPECT_EQ(p.resizeNote, "images brought to 100 x 80, the first image's (a.png) size; 1 of 2 images scaled to cover "
                            "it (b.png 200 x 160); set opts.imageSize to choose the size");
    // Another shape is cropped; more than five are counted, not named.
    std::vector<Size2> sizes(8, Size2{50, 100});
    // Only the first image differs, and it sets the target. Each 50 x 100 image must double to
    // reach 100 rows, which makes it 100 x 200, and then loses columns down to 80. With empty
    // names the note falls back on the image's number, counted from 1.
    sizes[0] = {100, 80};
    std::vector<std::string> names(8, "");
    p = planCommonSize(sizes, names, o, OptionIdiom::octave);
    EXPECT_TRUE(has(p.resizeNote, "7 of 8 images scaled to cover it, and 7 of them, of another shape, cropped about "
                                  "their centre (image 2 50 x 100, image 3 50 x 100, image 4 50 x 100, image 5 50 x 100, "
                                  "image 6 50 x 100 and 2 more: their edges are lost)"))
        << p.resizeNote;
    // Scaled up for filtering, in Python's words.
    p = planCommonSize({{28, 28}, {28, 28}}, {"", ""}, o, OptionIdiom::python);
    // Both images already share one size, so this note comes from the scaling up alone: 28 is
    // below the default minimum of 64.
    EXPECT_EQ(p.working.rows, 64);
    EXPECT_EQ(p.resizeNote, "images filtered at 64 x 64: 28 x 28 scaled up so that the shorter side is min_image_side = "
                            "64; set image_size to choose the size the images are brought to (min_image_side still "
                            "scales small ones up, so that the filters, of half size up to 8, and their search have room)");
    // Nothing changed: no note.
    p = planCommonSize({{100, 80}, {100, 80}}, {"", ""}, o, OptionIdiom::octave);
    EXPECT_EQ(p.resizeNote, "");
    // The largest filter needs 2 x (8 + 3) + 1 = 23 pixels a side, and 80 leaves ample room, so no
    // filter is reported as unusable.
    EXPECT_EQ(p.searchNote, "");
}

TEST(LearningSizes, ImagesTooSmallAreRefusedInEachFrontEndsWords) {
    SizeOptions o = defaults();
    o.imageSize = {8, 8};
    // With scaling up turned off, the 8 x 8 size is judged as it stands. The smallest filter needs
    // 2 x (5 + 3) + 1 = 17 a side and the largest 2 x (8 + 3) + 1 = 23, the two figures in the
    // message.
    o.minImageSide = 0;
    CommonSizePlan p = planCommonSize({{40, 40}}, {""}, o, OptionIdiom::octave);
    EXPECT_EQ(p.tooSmall, "images too small for the filters and the position search: opts.imageSize is 8 x 8, but the "
                          "smallest size that works is 17 x 17, 2 x (smallest half size 5 + L 3) + 1 on each side (23 x "
                          "23 for every filter); use larger images (opts.imageSize, opts.maxImageSide, "
                          "opts.minImageSide) or smaller opts.halfSizes, opts.squareHalfSizes or opts.L");
    p = planCommonSize({{40, 40}}, {""}, o, OptionIdiom::python);
    EXPECT_TRUE(has(p.tooSmall, "image_size is 8 x 8") && has(p.tooSmall, "or smaller half_sizes, square_half_sizes or L"))
        << p.tooSmall;
    // Large enough once scaled up, but smaller than a filter window: scaling
    // adds no detail.
    o.imageSize = {9, 9};
    // Scaled to 64 x 64 there is room for the search, so the refusal must come from the size
    // before scaling: 9 is less than the window of the smallest filter, 2 x 5 + 1 = 11.
    o.minImageSide = 64;
    p = planCommonSize({{40, 40}}, {""}, o, OptionIdiom::octave);
    EXPECT_TRUE(has(p.tooSmall, "they are 9 x 9, smaller than the smallest filter window, 11 x 11")) << p.tooSmall;
    // Room for the small filters only: a note names the others.
    o.imageSize = {20, 20};
    o.minImageSide = 0;
    p = planCommonSize({{40, 40}}, {""}, o, OptionIdiom::octave);
    EXPECT_TRUE(p.tooSmall.empty());
    // A side of 20 lies between 17 and 23, so half size 5 can still be searched and half size 8
    // cannot. That is reported in searchNote while tooSmall stays empty, so learning may go on.
    EXPECT_EQ(p.searchNote, "images filtered at 20 x 20 leave no place to search for the filters of half size 8 (they "
                            "need 23 x 23 or more): only the smaller filters can be selected; use larger images or "
                            "smaller opts.halfSizes");
}

TEST(LearningSizes, OptionsThatCannotFitAreRefusedWithWhatFits) {
    struct Case {
        const char* what;
        // NAN in available means the free memory is unknown, and then only the sizes are checked.
        double maxImageSide, minImageSide, L, available;
        std::vector<double> halfSizes;
        bool withPairs;
        const char* name;   // "" when accepted
        const char* words;  // part of what is accepted
    };
    // The limits in the texts are the largest values that still fit. For a side of 20 and half
    // size 5, L = 4 needs 19 pixels and L = 5 needs 21; for a side of 30 and L = 3, half size 11
    // needs 29 and 12 needs 31. The default pair tables take about 6.8 MB, so 3e5 bytes refuse
    // them, while at 3e6 bytes without pairs the refusal concerns one image instead.
    const Case cases[] = {
        {"the search leaves the images", 20, 0, 8, NAN, {5, 8}, true, "L", "a whole number from 0 to 4"},
        {"scaled up, the search fits", 20, 64, 8, NAN, {5, 8}, true, "", ""},
        {"a filter too large", 30, 0, 3, NAN, {5, 14}, true, "halfSizes", "whole numbers from 1 to 11"},
        {"no memory known: only the sizes", 300, 64, 3, NAN, {5, 8}, true, "", ""},
        {"the pair tables too large", 300, 64, 3, 3e5, {5, 8}, true, "numOrientations", "a whole number from 1 to "},
        {"no pair tables made", 300, 64, 3, 3e6, {5, 8}, false, "minImageSide", "one image scaled up to 64 x 64"},
        {"all fits", 300, 64, 3, 1e10, {5, 8}, true, "", ""},
    };
    for (const Case& c : cases) {
        SizeOptions o = defaults();
        o.maxImageSide = c.maxImageSide;
        o.minImageSide = c.minImageSide;
        o.L = static_cast<int>(c.L);
        o.halfSizes = c.halfSizes;
        const SizeRefusal r = checkLearningSizes(o, c.available, c.withPairs, OptionIdiom::octave);
        EXPECT_EQ(r.name, c.name) << c.what << ": " << r.accepted;
        // An empty string is found in any text, so for the accepted cases the empty name above is
        // the real check.
        EXPECT_TRUE(has(r.accepted, c.words)) << c.what << ": " << r.accepted;
    }
    // Python's words name the options as its keyword arguments.
    SizeOptions o = defaults();
    o.maxImageSide = 20;
    o.minImageSide = 0;
    o.L = 8;
    EXPECT_TRUE(has(checkLearningSizes(o, NAN, true, OptionIdiom::python).accepted,
                    "(max_image_side = 20, min_image_side = 0; raise max_image_side for larger filters)"));
}

TEST(LearningSizes, MemoryVerdictsNoteWarnAndRefuseByShare) {
    const double GB = 1024.0 * 1024 * 1024;
    struct Case {
        double bytes, available;
        const char* remedy;
        OptionIdiom idiom;
        MemoryLevel level;
        const char* text;  // "" when there is none
    };
    // The verdict follows the share of the available memory: 25% is noted, 60% warned about and
    // 95% refused. Unknown memory drops the share from the text, and zero memory gives Inf% and a
    // refusal. Below 1 GB the amount is written in MB, as 0.6 x 1024 = 614. An empty remedy brings
    // the general advice in the caller's idiom.
    const Case cases[] = {
        {0.1 * GB, 8 * GB, "", OptionIdiom::octave, memoryFine, ""},
        {2 * GB, 8 * GB, "", OptionIdiom::octave, memoryNoted, "step needs about 2.0 GB, 25% of the 8.0 GB of free memory"},
        {2 * GB, NAN, "", OptionIdiom::octave, memoryNoted, "step needs about 2.0 GB"},
        {0.6 * GB, 1 * GB, "", OptionIdiom::octave, memoryWarned,
         "step needs about 614 MB, 60% of the 1.0 GB of free memory; if the machine slows down, use smaller images "
         "(opts.maxImageSide, opts.imageSize), fewer images, or fewer filters (opts.numOrientations, opts.numScales)"},
        {0.95 * GB, 1 * GB, "use fewer", OptionIdiom::octave, memoryRefused,
         "step needs about 973 MB, 95% of the 1.0 GB of free memory: use fewer"},
        {1 * GB, 0, "", OptionIdiom::python, memoryRefused,
         "step needs about 1.0 GB, Inf% of the 0 MB of free memory: use smaller images (max_image_side, image_size), "
         "fewer images, or fewer filters (num_orientations, num_scales)"},
    };
    for (const Case& c : cases) {
        const MemoryVerdict v = memoryVerdict(c.bytes, c.available, "free memory", "step", c.remedy, c.idiom);
        EXPECT_EQ(v.level, c.level) << c.text;
        EXPECT_EQ(v.text, c.text);
    }
}

// Linux reports VmData in kB, hence the factor 1024; std::stod skips the blanks before the number
// and stops at the unit. The result is NAN where the line or the file does not exist.
double vmData() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmData:", 0) == 0) return std::stod(line.substr(7)) * 1024;
    return NAN;
}

TEST(LearningSizes, TheDataSizeLimitBindsWhenItIsTheSmallerRoom) {
    const ProcessMemory free = processMemory();
    ASSERT_FALSE(std::isnan(free.bytes));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
    const double room = 256.0 * (1 << 20);
    // The limit can only show up as the smaller room if it lies clearly below the free memory, so
    // the test is skipped on a machine that is short of it.
    if (!(room < free.bytes / 2)) GTEST_SKIP() << "less than 512 MB free";
    struct rlimit lowered = saved;
    // The limit covers data the process already holds, so the current amount is added to leave
    // about 256 MB of room.
    lowered.rlim_cur = static_cast<rlim_t>(vmData() + room);
    // A soft limit above the hard one would be rejected by setrlimit, so such a machine skips the
    // test.
    if (saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved.rlim_max) GTEST_SKIP() << "hard limit too low";
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &lowered), 0);
    const ProcessMemory limited = processMemory();
    // Restored before any expectation runs: a failing one allocates its message, and the tests
    // that follow in this process need the old limit.
    setrlimit(RLIMIT_DATA, &saved);
    EXPECT_STREQ(limited.source, "room under the data-size limit");
    // Data may grow between reading VmData and measuring, so half of the room is enough to pass,
    // while more than the room would mean the limit was misread.
    EXPECT_GT(limited.bytes, 0.5 * room);
    EXPECT_LE(limited.bytes, room);
}

}  // namespace
