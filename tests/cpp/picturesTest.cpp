// The pictures engine (toolkitEngine/pictures.cpp) on small fixtures: the
// rounding to bytes, the font (capitals, missing characters, scales, the
// detection picture's bitmap of it), the slot labels, the montage's pages,
// the values of the sketch, panel and overlay pictures, and the plots'
// grid, axes and curves. The Octave tests hold every picture equal to the
// toolkit's old drawing in doubles; these pin what a change of the engine
// alone could break.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../toolkitEngine/pictures.h"

namespace {

TEST(Pictures, BytesAreRoundedHalfAwayFromZeroAfterClamping) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double v;
        int byte;
    } cases[] = {{0, 0},      {1, 255},    {0.75, 191}, {0.45, 115}, {0.3, 77},  {0.5, 128},
                 {0.88, 224}, {0.5 / 255, 1}, {0.49 / 255, 0}, {-0.25, 0}, {1.5, 255}, {nan, 0}};
    for (const auto& c : cases) EXPECT_EQ(eightBit(c.v), c.byte) << c.v;
}

TEST(Pictures, TextInkFoldsCapitalsAndDrawsMissingCharactersAsQuestionMarks) {
    const Ink small = textInk("a?", 1);
    EXPECT_EQ(small.rows, 7);
    EXPECT_EQ(small.cols, 11);
    EXPECT_EQ(textInk("A~", 1).on, small.on);
    // Every byte of a character outside the font is one '?'.
    const Ink accent = textInk("\xc3\xa9", 1);
    EXPECT_EQ(accent.on, textInk("??", 1).on);
    const Ink none = textInk("", 2);
    EXPECT_EQ(none.rows, 14);
    EXPECT_EQ(none.cols, 0);
    // The blank column between letters, and the glyph of '1' (rows 4, 12, 4, .. 14).
    EXPECT_FALSE(small.at(0, 5) || small.at(3, 5) || small.at(6, 5));
    const Ink one = textInk("1", 1);
    EXPECT_TRUE(one.at(0, 2) && !one.at(0, 1) && one.at(1, 1) && one.at(6, 1) && one.at(6, 3) && !one.at(6, 0) && !one.at(6, 4));
    // Twice the size: every pixel a 2 x 2 block.
    const Ink big = textInk("a?", 2);
    ASSERT_EQ(big.rows, 14);
    ASSERT_EQ(big.cols, 22);
    for (int c = 0; c < big.cols; ++c)
        for (int r = 0; r < big.rows; ++r) ASSERT_EQ(big.at(r, c), small.at(r / 2, c / 2)) << r << ", " << c;
}

TEST(Pictures, LabelFontHoldsEveryGlyphWithItsBlankColumn) {
    for (int scale : {1, 2}) {
        std::vector<double> font, glyphOf;
        int rows = 0, cols = 0;
        labelFont(scale, font, rows, cols, glyphOf);
        ASSERT_EQ(rows, 7 * scale);
        ASSERT_EQ(cols % (6 * scale), 0);
        ASSERT_EQ(glyphOf.size(), 256u);
        for (const char* text : {"7", "e", "-", "?", " "}) {
            const Ink ink = textInk(text, scale);
            const int glyph = static_cast<int>(glyphOf[static_cast<unsigned char>(text[0])]) - 1;
            for (int c = 0; c < 6 * scale; ++c)
                for (int r = 0; r < rows; ++r) {
                    const double want = c < ink.cols && ink.at(r, c) ? 1 : 0;
                    ASSERT_EQ(font[static_cast<size_t>(glyph * 6 * scale + c) * rows + r], want) << text << " " << r << ", " << c;
                }
        }
        // Labels are written in small letters: a capital has no glyph of its own.
        EXPECT_EQ(glyphOf['A'], glyphOf['?']);
        EXPECT_EQ(glyphOf[0], glyphOf['?']);
        EXPECT_NE(glyphOf['a'], glyphOf['?']);
    }
}

// A result of K images of rows x cols: ramps, a diagonal stroke sketch.
struct Fixture {
    int rows, cols;
    std::vector<double> stroke, zeros, ramp, signedMap;
    LearnedPictureInput in;
    Fixture(int r, int c, int K, int numSquare) : rows(r), cols(c) {
        stroke.assign(size_t(r) * c, 0);
        zeros.assign(size_t(r) * c, 0);
        ramp.resize(size_t(r) * c);
        signedMap.resize(size_t(r) * c);
        for (int j = 0; j < c; ++j)
            for (int i = 0; i < r; ++i) {
                const size_t at = size_t(j) * r + i;
                if (i == j) stroke[at] = i == 0 ? 2 : 1;  // the strongest stroke at (0, 0)
                ramp[at] = i + 2 * j;
                signedMap[at] = (i - j) * 0.5;
            }
        in.commonSketch = view(stroke);
        in.scaleSlots = {view(stroke), view(zeros), view(stroke)};
        for (int k = 0; k < K; ++k) {
            in.images.push_back(view(ramp));
            in.imageSketches.push_back(view(stroke));
            in.reconstructions.push_back(view(signedMap));
        }
        in.numScales = 2;
        in.numSquareFilters = numSquare;
        in.filterSlot = {0, 0, 1, 1, 2};
        in.filterIsSquare = {0, 0, 0, 0, 1};
        in.filterHalfSize = {3, 3, 5.4, 5.4, 2};
    }
    MapView view(const std::vector<double>& v) const { return MapView{v.data(), rows, cols}; }
};

TEST(Pictures, SlotAndImageLabels) {
    Fixture f(6, 6, 3, 2);
    f.in.names = {"a.png", ""};
    EXPECT_EQ(slotLabel(f.in, 0), "scale 0: half size 3");
    EXPECT_EQ(slotLabel(f.in, 1), "scale 1: half size 5");
    EXPECT_EQ(slotLabel(f.in, 2), "centre-surround");
    EXPECT_EQ(slotLabel(f.in, 3), "slot 3");
    EXPECT_EQ(imageLabel(f.in, 1), "image 1: a.png");
    EXPECT_EQ(imageLabel(f.in, 2), "image 2");
    EXPECT_EQ(imageLabel(f.in, 3), "image 3");  // beyond the names
    EXPECT_EQ(usedScaleSlots(f.in), 3);
    f.in.numSquareFilters = 0;
    EXPECT_EQ(usedScaleSlots(f.in), 2);
    EXPECT_EQ(slotLabel(f.in, 2), "slot 2");
}

TEST(Pictures, MontagePagesHoldFiveImagesAColumnWithinAbout4000Pixels) {
    const struct {
        int K, cols, pages;
    } cases[] = {
        {1, 30, 1}, {25, 30, 1}, {26, 30, 2},  // 5 columns of 672 pixels
        {20, 300, 1}, {21, 300, 2},            // 4 columns of 906 pixels
        {5, 2000, 1}, {6, 2000, 2},            // one column, wider than a page
    };
    for (const auto& c : cases) EXPECT_EQ(montagePages(c.K, c.cols), c.pages) << c.K << " images of " << c.cols;
    Fixture f(30, 30, 26, 2);
    const std::vector<Picture8> pictures = drawLearnedPictures(f.in);
    ASSERT_EQ(pictures.size(), 2u + 2u + 1u);
    // Page 2 holds image 26 alone: its tile under its label.
    const int small = 7, label = 7 * 2 + 6;
    EXPECT_EQ(pictures[3].rows, label + 30 * small);
    EXPECT_EQ(pictures[3].cols, (3 * 30 + 6) * small);
    EXPECT_EQ(pictures[2].cols, 5 * (3 * 30 + 6) * small + 4 * 8);
}

TEST(Pictures, SketchPanelsAndOverlayValues) {
    Fixture f(6, 6, 1, 2);
    const std::vector<Picture8> pictures = drawLearnedPictures(f.in);
    ASSERT_EQ(pictures.size(), 4u);
    const int big = 50;  // 300 / 6
    const Picture8& common = pictures[0];
    ASSERT_EQ(common.rows, 6 * big);
    ASSERT_EQ(common.cols, 6 * big);
    EXPECT_EQ(common.at(0, 0), 0);                      // the strongest stroke black
    EXPECT_EQ(common.at(big * 2 + 7, big * 2 + 49), 128);  // half of it mid-grey
    EXPECT_EQ(common.at(big * 3, 0), 255);               // no stroke white
    // The panels: three under their labels, the empty one with its grey note.
    const Picture8& panels = pictures[1];
    const int label = 7 * 2 + 6;
    ASSERT_EQ(panels.rows, label + 6 * big);
    ASSERT_EQ(panels.cols, 3 * 6 * big + 2 * 3 * big);
    for (int q = 0; q < 3; ++q) {
        int grey = 0;
        for (int c = q * (6 + 3) * big; c < q * (6 + 3) * big + 6 * big; ++c)
            for (int r = label; r < panels.rows; ++r) grey += panels.at(r, c) == 115;
        EXPECT_EQ(grey > 0, q == 1) << "panel " << q;
    }
    EXPECT_EQ(panels.at(label, 6 * big + 1), 191);  // the gap between panels
    // The overlay: red where the sketch is strongest, the image in grey elsewhere.
    const Picture8& overlay = pictures[3];
    ASSERT_EQ(overlay.planes, 3);
    EXPECT_EQ(overlay.at(0, 0, 0), 255);
    EXPECT_EQ(overlay.at(0, 0, 1), 0);
    EXPECT_EQ(overlay.at(0, 0, 2), 0);
    const int r = 5 * big, c = 0;  // the ramp's 5 of 0 .. 15, no stroke there
    EXPECT_EQ(overlay.at(r, c, 0), overlay.at(r, c, 1));
    EXPECT_EQ(overlay.at(r, c, 1), overlay.at(r, c, 2));
    EXPECT_GT(overlay.at(r, c, 1), 0);
    EXPECT_LT(overlay.at(r, c, 1), 255);
}

TEST(Pictures, PlotGridAxesAndCurves) {
    const int x0 = 52, y0 = 320;  // the pixel of (0, 0), from 1
    const auto pixel = [](const Picture8& p, int r, int c, int q) { return p.at(r - 1, c - 1, q); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Picture8 empty = drawPlot({}, "x", "y", "", "", false);
    ASSERT_EQ(empty.rows, 360);
    ASSERT_EQ(empty.cols, 420);
    EXPECT_EQ(pixel(empty, y0, x0 + 100, 0), 0);         // the x axis
    EXPECT_EQ(pixel(empty, y0 - 100, x0, 0), 0);         // the y axis
    EXPECT_EQ(pixel(empty, y0 - 100, x0 + 348, 0), 224); // the grid line at x = 1
    EXPECT_EQ(pixel(empty, y0 - 100, x0 + 100, 0), 255); // white between
    // A diagonal in blue, a NaN row left out; the second curve in orange
    // under it where they cross.
    const PlotCurve diagonal{{0, 0.5, nan, 1}, {0, 0.5, 0.2, 1}};
    const PlotCurve flat{{0, 1}, {0.5, 0.5}};
    const Picture8 plot = drawPlot({diagonal, flat}, "x", "y", "", "", false);
    const int middleRow = y0 - 138, middleCol = x0 + 174;
    EXPECT_EQ(pixel(plot, middleRow, middleCol, 2), 217);  // blue on top
    EXPECT_EQ(pixel(plot, middleRow, middleCol, 0), 26);
    EXPECT_EQ(pixel(plot, middleRow, x0 + 300, 0), 242);   // orange elsewhere on its line
    EXPECT_EQ(pixel(plot, y0 - 69, x0 + 87, 2), 217);      // the diagonal a quarter up
    // steps starts the curve at x 0 with its first y: the line from (0, 1).
    const Picture8 stepped = drawPlot({PlotCurve{{0.5}, {0.9}}}, "x", "y", "", "", true);
    EXPECT_EQ(pixel(stepped, 72, x0 + 80, 2), 217);
    EXPECT_EQ(pixel(drawPlot({PlotCurve{{0.5}, {0.9}}}, "x", "y", "", "", false), 72, x0 + 80, 2), 255);
}

}  // namespace
