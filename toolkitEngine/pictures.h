// The pictures the front ends write, drawn once for both (the toolkit's
// spPictures and spEvaluate, sharedpursuit.pictures and evaluate, through
// spTemplateCore('pictures', ...)); no host header.
//
// Every picture is 8-bit: each value v the drawing forms in [0, 1] (NaN
// taken as 0) is stored as round(255 v), half away from zero, which is
// what an image file of the drawing holds. The values are formed with the
// same operations in the same order as the toolkit's drawing in doubles
// did, so the bytes are those it wrote.
//
// The text is a 5 x 7 pixel font (letters, digits, space and . , - _ : ( )
// / = ? # +; capitals drawn as small letters, any other byte as '?'), one
// blank column between letters, every font pixel a scale x scale block.
#ifndef SHAREDPURSUIT_TOOLKITENGINE_PICTURES_H
#define SHAREDPURSUIT_TOOLKITENGINE_PICTURES_H

#include <string>
#include <vector>

// rows x cols x planes bytes, column-major, plane after plane.
struct Picture8 {
    int rows = 0, cols = 0, planes = 1;
    std::vector<unsigned char> v;
    Picture8() = default;
    Picture8(int r, int c, int p, unsigned char fill) : rows(r), cols(c), planes(p), v(size_t(r) * c * p, fill) {}
    unsigned char& at(int r, int c, int p = 0) { return v[(size_t(p) * cols + c) * rows + r]; }
    const unsigned char& at(int r, int c, int p = 0) const { return v[(size_t(p) * cols + c) * rows + r]; }
};

// A bitmap of text: true where there is ink, rows x cols column-major.
struct Ink {
    int rows = 0, cols = 0;
    std::vector<bool> on;
    bool at(int r, int c) const { return on[size_t(c) * rows + r]; }
};

// A read-only rows x cols map of doubles, column-major.
struct MapView {
    const double* v = nullptr;
    int rows = 0, cols = 0;
};

// round(255 v) of v clamped to [0, 1] (NaN as 0).
unsigned char eightBit(double v);

// The text in the font at the scale: 7 scale rows, (6 n - 1) scale columns
// for n characters (none for no text).
Ink textInk(const std::string& text, int scale);

// The font as the detection picture takes it: 7 scale x 6 scale G values
// (0 or 1), glyph k (from 0) in columns 6 scale k .. 6 scale (k + 1) - 1,
// its blank column last; glyphOf[c] the glyph (from 1) of byte c.
void labelFont(int scale, std::vector<double>& font, int& fontRows, int& fontCols, std::vector<double>& glyphOf);

// A template's sketch in its working window (rows x cols, column-major):
// each element's sketch template (templates[filter], odd-sized squares)
// stamped with its centre at the element's row and column (from 1), the
// largest value where they overlap, cut to the window. elements is N x 3
// [filter from 0, row, column], column-major.
struct SketchTemplate {
    const double* v;
    int side;
};
std::vector<double> templateSketch(const double* elements, int numElements, int rows, int cols,
                                   const std::vector<SketchTemplate>& templates);

// The pictures of a learned sketch.
//  commonSketch  every selected element at its selected place
//  scaleSlots    the common sketch per scale slot of the bank, from slot 0
//  images, imageSketches, reconstructions   per image, all of the common
//                sketch's size
//  names         per image its file name ("" or missing: none)
//  the bank's layout, for the slot labels: numScales, numSquareFilters and
//  per filter its slot, whether it is square and its half size.
struct LearnedPictureInput {
    MapView commonSketch;
    std::vector<MapView> scaleSlots;
    std::vector<MapView> images, imageSketches, reconstructions;
    std::vector<std::string> names;
    int numScales = 0, numSquareFilters = 0;
    std::vector<double> filterSlot, filterIsSquare, filterHalfSize;
};

// The slots drawn: those some filter of the bank can fill (the scales, and
// the slot after them when the bank has square filters).
int usedScaleSlots(const LearnedPictureInput& in);
// The label of scale slot q (from 0), and of image k (from 1).
std::string slotLabel(const LearnedPictureInput& in, int q);
std::string imageLabel(const LearnedPictureInput& in, int k);

// The pictures in the order they are written: the common sketch, the scale
// panels side by side (each under its label; one where nothing was
// selected says so), the montage pages (per image its picture, its sketch
// and its reconstruction under its label; five to a column, as many
// columns as keep a page within about 4000 pixels, at most 25 images a
// page) and the first image with the common sketch on it in red (3
// planes). The common sketch and the overlay are enlarged to about 300
// pixels, the panels too, the montage's triples to about 200 per tile.
std::vector<Picture8> drawLearnedPictures(const LearnedPictureInput& in);
// How many montage pages K images of cols columns take (the layout above).
int montagePages(int numImages, int cols);

// A plot of curves on a white 360 x 420 canvas (3 planes): axes with ticks
// at 0, 0.2, .. 1 and a light grid, the first curve in blue, the second in
// orange (drawn first, under it), joined in order by lines 2 pixels wide
// (rows with a NaN or an infinity left out), the axis names, the label
// line and the title above it. steps starts each curve at x 0 with its
// first y (a precision-recall curve from recall 0).
struct PlotCurve {
    std::vector<double> x, y;
};
Picture8 drawPlot(const std::vector<PlotCurve>& curves, const std::string& xName, const std::string& yName,
                  const std::string& label, const std::string& title, bool steps);
// The precision-recall plot of an evaluation at IoU 0.5 and 0.3 with its
// average precisions, and the ROC plot with its area and counts.
Picture8 precisionRecallPlot(const PlotCurve& at50, const PlotCurve& at30, double ap, double ap30,
                             const std::string& title);
Picture8 rocPlot(const PlotCurve& roc, double auc, double numPositives, double numNegatives, const std::string& title);

#endif
