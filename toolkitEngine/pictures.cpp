// The pictures of a learned sketch and the plots of an evaluation (see
// pictures.h). Each drawing step forms its values in doubles as the
// toolkit did and stores them as bytes at once: the steps after it only
// copy, enlarge or overwrite pixels, so the bytes are those of drawing the
// whole picture in doubles and converting it at the end.
#include "pictures.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char glyphs[] = "0123456789abcdefghijklmnopqrstuvwxyz.,-_:()/=?#+ ";
const int numGlyphs = static_cast<int>(sizeof glyphs - 1);

// Row r of glyph g: five bits, the leftmost pixel the highest.
const unsigned char glyphRows[7][49] = {
    {14, 4, 14, 31, 2, 31, 6, 31, 14, 14, 0, 16, 0, 1, 0, 6, 0, 16, 4, 2, 16, 12, 0, 0, 0,
     0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 8, 0, 0, 14, 10, 0, 0},
    {17, 12, 17, 2, 6, 16, 8, 1, 17, 17, 0, 16, 0, 1, 0, 9, 0, 16, 0, 0, 16, 4, 0, 0, 0,
     0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 4, 4, 1, 0, 17, 10, 4, 0},
    {19, 4, 1, 4, 10, 30, 16, 2, 17, 17, 14, 22, 14, 13, 14, 8, 15, 22, 12, 6, 18, 4, 26, 22, 14,
     30, 15, 22, 14, 28, 17, 17, 17, 17, 17, 31, 0, 0, 0, 0, 12, 8, 2, 2, 31, 1, 31, 4, 0},
    {21, 4, 2, 2, 18, 1, 30, 4, 14, 15, 1, 25, 16, 19, 17, 28, 17, 25, 4, 2, 20, 4, 21, 25, 17,
     17, 17, 25, 16, 8, 17, 17, 17, 10, 17, 2, 0, 0, 31, 0, 0, 8, 2, 4, 0, 2, 10, 31, 0},
    {25, 4, 4, 1, 31, 1, 17, 8, 17, 1, 15, 17, 16, 17, 31, 8, 15, 17, 4, 2, 24, 4, 21, 17, 17,
     30, 15, 16, 14, 8, 17, 17, 21, 4, 15, 4, 0, 12, 0, 0, 12, 8, 2, 8, 31, 4, 31, 4, 0},
    {17, 4, 8, 17, 2, 17, 17, 8, 17, 2, 17, 17, 17, 17, 16, 8, 1, 17, 4, 18, 20, 4, 17, 17, 17,
     16, 1, 16, 1, 9, 19, 10, 21, 10, 1, 8, 12, 4, 0, 0, 12, 4, 4, 16, 0, 0, 10, 4, 0},
    {14, 14, 31, 14, 2, 14, 14, 8, 14, 12, 15, 30, 14, 15, 14, 8, 14, 17, 14, 12, 18, 14, 17, 17, 14,
     16, 1, 16, 30, 6, 13, 4, 10, 17, 14, 31, 12, 8, 0, 31, 0, 2, 8, 0, 0, 4, 10, 0, 0}};

// The glyph (from 0) of a byte: capitals as small letters, '?' for any the
// font lacks.
int glyphOfByte(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<unsigned char>(ch - 'A' + 'a');
    const char* at = ch == 0 ? nullptr : std::strchr(glyphs, ch);
    return at != nullptr ? static_cast<int>(at - glyphs) : static_cast<int>(std::strchr(glyphs, '?') - glyphs);
}

// v clamped to [0, 1] as the toolkit's min(1, max(0, v)): NaN gives 0.
double clampUnit(double v) {
    const double low = v > 0 ? v : 0;
    return low < 1 ? low : 1;
}

const unsigned char white = 255;
const double gapGrey = 0.75;    // the gaps between panels, tiles and columns
const double noteGrey = 0.45;   // the note of an empty panel

// The value at 1-based position k of the n values, sorted (n > 0).
double sortedAt(std::vector<double>& v, size_t k) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k - 1), v.end());
    return v[k - 1];
}

// The position max(1, round(fraction n)) of n sorted values.
size_t rankOf(double fraction, size_t n) {
    const double r = std::round(fraction * static_cast<double>(n));
    return r < 1 ? 1 : static_cast<size_t>(r);
}

size_t countOf(const MapView& m) { return static_cast<size_t>(m.rows) * m.cols; }

// Dark strokes on white, the strongest stroke black.
Picture8 sketchPicture(const MapView& s) {
    double top = -HUGE_VAL;
    for (size_t i = 0; i < countOf(s); ++i) top = s.v[i] > top ? s.v[i] : top;
    if (!(top > 0)) top = 1;
    Picture8 p(s.rows, s.cols, 1, 0);
    for (size_t i = 0; i < countOf(s); ++i) p.v[i] = eightBit(1 - clampUnit(s.v[i] / top));
    return p;
}

// Grey values stretched between the 1st and the 99th percentile, as doubles.
std::vector<double> stretchedImage(const MapView& img) {
    const size_t n = countOf(img);
    std::vector<double> sorted(img.v, img.v + n), out(n);
    const double lo = sortedAt(sorted, rankOf(0.01, n));
    double hi = sortedAt(sorted, rankOf(0.99, n));
    if (!(hi > lo)) hi = lo + 1;
    for (size_t i = 0; i < n; ++i) out[i] = clampUnit((img.v[i] - lo) / (hi - lo));
    return out;
}

Picture8 imagePicture(const MapView& img) {
    const std::vector<double> g = stretchedImage(img);
    Picture8 p(img.rows, img.cols, 1, 0);
    for (size_t i = 0; i < g.size(); ++i) p.v[i] = eightBit(g[i]);
    return p;
}

// Zero mid-grey; the 99.5th percentile of the magnitude white or black.
Picture8 signedPicture(const MapView& r) {
    const size_t n = countOf(r);
    std::vector<double> magnitude(n);
    for (size_t i = 0; i < n; ++i) magnitude[i] = std::fabs(r.v[i]);
    double top = sortedAt(magnitude, rankOf(0.995, n));
    if (!(top > 0)) top = 1;
    Picture8 p(r.rows, r.cols, 1, 0);
    for (size_t i = 0; i < n; ++i) p.v[i] = eightBit(clampUnit(0.5 + 0.5 * r.v[i] / top));
    return p;
}

// a's pixels at (top, left) of p (0-based), the rest of p as it is.
void place(Picture8& p, const Picture8& a, int top, int left) {
    for (int q = 0; q < p.planes; ++q)
        for (int c = 0; c < a.cols; ++c)
            std::memcpy(&p.at(top, left + c, q), &a.at(0, c, a.planes == 1 ? 0 : q), static_cast<size_t>(a.rows));
}

// a, a gap of grey, then b; the lower one filled with white below (only a
// label drawn at the smaller size makes them differ).
Picture8 besides(const Picture8& a, const Picture8& b, int gap) {
    if (a.v.empty()) return b;
    Picture8 p(std::max(a.rows, b.rows), a.cols + gap + b.cols, std::max(a.planes, b.planes), white);
    const unsigned char grey = eightBit(gapGrey);
    for (int q = 0; q < p.planes; ++q)
        for (int c = a.cols; c < a.cols + gap; ++c) std::memset(&p.at(0, c, q), grey, static_cast<size_t>(p.rows));
    place(p, a, 0, 0);
    place(p, b, 0, a.cols + gap);
    return p;
}

// a above a gap of grey above b; the narrower one filled with white.
Picture8 below(const Picture8& a, const Picture8& b, int gap) {
    if (a.v.empty()) return b;
    Picture8 p(a.rows + gap + b.rows, std::max(a.cols, b.cols), std::max(a.planes, b.planes), white);
    const unsigned char grey = eightBit(gapGrey);
    for (int q = 0; q < p.planes; ++q)
        for (int c = 0; c < p.cols; ++c) std::memset(&p.at(a.rows, c, q), grey, static_cast<size_t>(gap));
    place(p, a, 0, 0);
    place(p, b, a.rows + gap, 0);
    return p;
}

// Every pixel a factor x factor block.
Picture8 enlarge(const Picture8& a, int factor) {
    if (factor == 1) return a;
    Picture8 p(a.rows * factor, a.cols * factor, a.planes, 0);
    for (int q = 0; q < a.planes; ++q)
        for (int c = 0; c < p.cols; ++c) {
            const unsigned char* from = &a.at(0, c / factor, q);
            unsigned char* to = &p.at(0, c, q);
            for (int r = 0; r < p.rows; ++r) to[r] = from[r / factor];
        }
    return p;
}

// Text at twice the font size where it fits in width, else at its size,
// cut to the width.
Ink fitText(const std::string& text, int width) {
    Ink ink = textInk(text, 2);
    if (ink.cols > width) ink = textInk(text, 1);
    if (ink.cols > width) {
        ink.cols = std::max(0, width);
        ink.on.resize(static_cast<size_t>(ink.cols) * ink.rows);
    }
    return ink;
}

// The picture under a white strip with the text in black.
Picture8 labelled(const Picture8& p, const std::string& text) {
    const Ink ink = fitText(text, p.cols - 4);
    Picture8 strip(ink.rows + 6, p.cols, p.planes, white);
    for (int q = 0; q < p.planes; ++q)
        for (int c = 0; c < ink.cols; ++c)
            for (int r = 0; r < ink.rows; ++r)
                if (ink.at(r, c)) strip.at(3 + r, 2 + c, q) = 0;
    Picture8 out(strip.rows + p.rows, p.cols, p.planes, 0);
    place(out, strip, 0, 0);
    place(out, p, strip.rows, 0);
    return out;
}

// The note of an empty panel in grey, centred.
void emptyNote(Picture8& p) {
    const Ink inks[2] = {fitText("nothing selected", p.cols - 4), fitText("at this scale", p.cols - 4)};
    const int height = inks[0].rows + 4 + inks[1].rows;
    int top = std::max(0, (p.rows - height) / 2);
    const unsigned char grey = eightBit(noteGrey);
    for (const Ink& ink : inks) {
        const int left = (p.cols - ink.cols) / 2;
        for (int c = 0; c < ink.cols; ++c)
            for (int r = 0; r < ink.rows && top + r < p.rows; ++r)
                if (ink.at(r, c)) p.at(top + r, left + c) = grey;
        top += ink.rows + 4;
    }
}

// The whole factor that brings the longer side to at least about target.
int zoomFor(int rows, int cols, int target) {
    const int longer = std::max(rows, cols);
    return std::max(1, (target + longer - 1) / longer);
}

// The montage's layout: five triples to a column, columns to a page.
const int perColumn = 5;
int montageColumns(int cols) {
    const int small = zoomFor(1, cols, 200);
    const int tileWidth = 3 * cols * small + 6 * small;
    return std::max(1, std::min(5, (4000 + 8) / (tileWidth + 8)));
}

}  // namespace

unsigned char eightBit(double v) {
    const double x = 255 * clampUnit(v);
    const int whole = static_cast<int>(x);
    return static_cast<unsigned char>(whole + (x - whole >= 0.5 ? 1 : 0));
}

Ink textInk(const std::string& text, int scale) {
    const int n = static_cast<int>(text.size());
    Ink ink;
    ink.rows = 7 * scale;
    ink.cols = std::max(0, 6 * n - 1) * scale;
    ink.on.assign(static_cast<size_t>(ink.rows) * ink.cols, false);
    for (int i = 0; i < n; ++i) {
        const int g = glyphOfByte(static_cast<unsigned char>(text[static_cast<size_t>(i)]));
        for (int b = 0; b < 5; ++b)
            for (int r = 0; r < 7; ++r) {
                if (!(glyphRows[r][g] & (1 << (4 - b)))) continue;
                for (int dc = 0; dc < scale; ++dc)
                    for (int dr = 0; dr < scale; ++dr)
                        ink.on[static_cast<size_t>((6 * i + b) * scale + dc) * ink.rows + r * scale + dr] = true;
            }
    }
    return ink;
}

void labelFont(int scale, std::vector<double>& font, int& fontRows, int& fontCols, std::vector<double>& glyphOf) {
    const Ink ink = textInk(glyphs, scale);
    fontRows = ink.rows;
    fontCols = ink.cols + scale;  // the last glyph's blank column too
    font.assign(static_cast<size_t>(fontRows) * fontCols, 0.0);
    for (size_t i = 0; i < ink.on.size(); ++i) font[i] = ink.on[i] ? 1.0 : 0.0;
    glyphOf.assign(256, 0.0);
    for (int c = 0; c < 256; ++c) {
        // Byte for byte, as the label's text: no capitals are folded here
        // (the labels are written in small letters).
        const char* at = c == 0 ? nullptr : std::strchr(glyphs, c);
        glyphOf[static_cast<size_t>(c)] = 1 + (at != nullptr ? static_cast<double>(at - glyphs)
                                                             : static_cast<double>(std::strchr(glyphs, '?') - glyphs));
    }
}

std::vector<double> templateSketch(const double* elements, int numElements, int rows, int cols,
                                   const std::vector<SketchTemplate>& templates) {
    std::vector<double> sketch(static_cast<size_t>(rows) * cols, 0.0);
    const size_t N = static_cast<size_t>(numElements);
    for (size_t n = 0; n < N; ++n) {
        const SketchTemplate& t = templates[static_cast<size_t>(elements[n])];
        const int h = (t.side - 1) / 2;
        const int row = static_cast<int>(elements[n + N]), col = static_cast<int>(elements[n + 2 * N]);
        for (int j = -h; j <= h; ++j) {
            const int c = col + j;
            if (c < 1 || c > cols) continue;
            for (int i = -h; i <= h; ++i) {
                const int r = row + i;
                if (r < 1 || r > rows) continue;
                double& at = sketch[static_cast<size_t>(c - 1) * rows + (r - 1)];
                const double v = t.v[static_cast<size_t>(j + h) * t.side + (i + h)];
                at = v > at ? v : at;
            }
        }
    }
    return sketch;
}

int usedScaleSlots(const LearnedPictureInput& in) {
    return std::min(static_cast<int>(in.scaleSlots.size()), in.numScales + (in.numSquareFilters > 0 ? 1 : 0));
}

std::string slotLabel(const LearnedPictureInput& in, int q) {
    char text[64];
    if (q < in.numScales) {
        for (size_t m = 0; m < in.filterSlot.size(); ++m)
            if (in.filterSlot[m] == q && in.filterIsSquare[m] == 0) {
                std::snprintf(text, sizeof text, "scale %d: half size %.0f", q, std::round(in.filterHalfSize[m]));
                return text;
            }
        std::snprintf(text, sizeof text, "scale %d", q);
    } else if (q == in.numScales && in.numSquareFilters > 0) {
        return "centre-surround";
    } else {
        std::snprintf(text, sizeof text, "slot %d", q);
    }
    return text;
}

std::string imageLabel(const LearnedPictureInput& in, int k) {
    std::string label = "image " + std::to_string(k);
    if (static_cast<size_t>(k) <= in.names.size() && !in.names[static_cast<size_t>(k - 1)].empty())
        label += ": " + in.names[static_cast<size_t>(k - 1)];
    return label;
}

int montagePages(int numImages, int cols) {
    const int perPage = perColumn * montageColumns(cols);
    return (numImages + perPage - 1) / perPage;
}

std::vector<Picture8> drawLearnedPictures(const LearnedPictureInput& in) {
    std::vector<Picture8> out;
    const int rows = in.commonSketch.rows, cols = in.commonSketch.cols;
    const int big = zoomFor(rows, cols, 300), small = zoomFor(rows, cols, 200);
    out.push_back(enlarge(sketchPicture(in.commonSketch), big));

    Picture8 row;
    for (int q = 0; q < usedScaleSlots(in); ++q) {
        const MapView& slot = in.scaleSlots[static_cast<size_t>(q)];
        Picture8 panel = enlarge(sketchPicture(slot), big);
        bool any = false;
        for (size_t i = 0; i < countOf(slot) && !any; ++i) any = slot.v[i] > 0;
        if (!any) emptyNote(panel);
        row = besides(row, labelled(panel, slotLabel(in, q)), 3 * big);
    }
    out.push_back(std::move(row));

    const int K = static_cast<int>(in.images.size());
    const int perPage = perColumn * montageColumns(cols);
    for (int first = 1; first <= K; first += perPage) {
        const int last = std::min(K, first + perPage - 1);
        Picture8 montage;
        for (int top = first; top <= last; top += perColumn) {
            Picture8 column;
            for (int k = top; k <= std::min(last, top + perColumn - 1); ++k) {
                const size_t i = static_cast<size_t>(k - 1);
                const Picture8 triple = besides(besides(imagePicture(in.images[i]), sketchPicture(in.imageSketches[i]), 3),
                                                signedPicture(in.reconstructions[i]), 3);
                column = below(column, labelled(enlarge(triple, small), imageLabel(in, k)), 3 * small);
            }
            // Columns side by side from the top, a shorter one filled with
            // white below.
            if (montage.v.empty()) {
                montage = std::move(column);
            } else {
                Picture8 joined(std::max(montage.rows, column.rows), montage.cols + 8 + column.cols, 1, white);
                for (int c = montage.cols; c < montage.cols + 8; ++c)
                    std::memset(&joined.at(0, c), eightBit(gapGrey), static_cast<size_t>(montage.rows));
                place(joined, montage, 0, 0);
                place(joined, column, 0, montage.cols + 8);
                montage = std::move(joined);
            }
        }
        out.push_back(std::move(montage));
    }

    // The first image in grey, the common sketch on it in red.
    const std::vector<double> base = stretchedImage(in.images[0]);
    double top = DBL_EPSILON;
    for (size_t i = 0; i < countOf(in.commonSketch); ++i) top = in.commonSketch.v[i] > top ? in.commonSketch.v[i] : top;
    Picture8 overlay(rows, cols, 3, 0);
    const size_t n = countOf(in.commonSketch);
    for (size_t i = 0; i < n; ++i) {
        const double strength = clampUnit(in.commonSketch.v[i] / top);
        const double kept = base[i] * (1 - strength);
        overlay.v[i] = eightBit(kept + strength);
        overlay.v[n + i] = eightBit(kept);
        overlay.v[2 * n + i] = eightBit(kept);
    }
    out.push_back(enlarge(overlay, big));
    return out;
}

namespace {

// The plot's canvas: 1-based rows and columns, those outside left out.
struct Canvas {
    Picture8 p{360, 420, 3, white};
    void paint(int r0, int r1, int c0, int c1, const double colour[3]) {
        r0 = std::max(r0, 1), r1 = std::min(r1, p.rows);
        c0 = std::max(c0, 1), c1 = std::min(c1, p.cols);
        for (int q = 0; q < 3; ++q) {
            const unsigned char v = eightBit(colour[q]);
            for (int c = c0; c <= c1; ++c)
                for (int r = r0; r <= r1; ++r) p.at(r - 1, c - 1, q) = v;
        }
    }
    // The ink's top-left pixel at (top, left).
    void ink(const Ink& bits, int top, int left) {
        for (int c = 0; c < bits.cols; ++c)
            for (int r = 0; r < bits.rows; ++r) {
                const int pr = r + top - 1, pc = c + left - 1;
                if (!bits.at(r, c) || pr < 0 || pr >= p.rows || pc < 0 || pc >= p.cols) continue;
                for (int q = 0; q < 3; ++q) p.at(pr, pc, q) = 0;
            }
    }
};

// The ink turned a quarter counter-clockwise (read from below).
Ink turned(const Ink& a) {
    Ink b;
    b.rows = a.cols;
    b.cols = a.rows;
    b.on.assign(a.on.size(), false);
    for (int c = 0; c < b.cols; ++c)
        for (int r = 0; r < b.rows; ++r) b.on[static_cast<size_t>(c) * b.rows + r] = a.at(c, a.cols - 1 - r);
    return b;
}

}  // namespace

Picture8 drawPlot(const std::vector<PlotCurve>& curves, const std::string& xName, const std::string& yName,
                  const std::string& label, const std::string& title, bool steps) {
    const int W = 420, H = 360;
    const int x0 = 52, y0 = H - 40;                  // the pixel of (0, 0)
    const double side[2] = {W - x0 - 20.0, y0 - 44.0};  // the unit square's width and height
    Canvas canvas;
    const double grid[3] = {0.88, 0.88, 0.88}, black[3] = {0, 0, 0};
    const int topRow = static_cast<int>(std::round(y0 - side[1]));
    const int rightCol = static_cast<int>(std::round(x0 + side[0]));
    for (int i = 0; i <= 5; ++i) {
        const double t = i * 0.2;
        const int c = static_cast<int>(std::round(x0 + t * side[0]));
        const int r = static_cast<int>(std::round(y0 - t * side[1]));
        canvas.paint(topRow, y0, c, c, grid);
        canvas.paint(r, r, x0, rightCol, grid);
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", t);
        const Ink tick = textInk(text, 1);
        canvas.ink(tick, y0 + 4, c - tick.cols / 2);
        canvas.ink(tick, r - 3, x0 - tick.cols - 4);
    }
    canvas.paint(topRow, y0, x0, x0, black);
    canvas.paint(y0, y0, x0, rightCol, black);
    const double colours[2][3] = {{0.1, 0.3, 0.85}, {0.95, 0.5, 0.1}};
    for (size_t i = std::min(curves.size(), size_t(2)); i-- > 0;) {
        std::vector<double> px, py;
        const PlotCurve& curve = curves[i];
        for (size_t k = 0; k < curve.x.size(); ++k) {
            if (!std::isfinite(curve.x[k]) || !std::isfinite(curve.y[k])) continue;
            if (steps && px.empty()) {
                px.push_back(x0 + 0 * side[0]);
                py.push_back(y0 - curve.y[k] * side[1]);
            }
            px.push_back(x0 + curve.x[k] * side[0]);
            py.push_back(y0 - curve.y[k] * side[1]);
        }
        for (size_t k = 0; k + 1 < px.size(); ++k) {
            const double dx = px[k + 1] - px[k], dy = py[k + 1] - py[k];
            const int n = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
            for (int j = 0; j <= n; ++j) {
                const double t = static_cast<double>(j) / n;
                const int r = static_cast<int>(std::round(py[k] + t * dy));
                const int c = static_cast<int>(std::round(px[k] + t * dx));
                canvas.paint(r, r + 1, c, c + 1, colours[i]);
            }
        }
    }
    const Ink xInk = textInk(xName, 1);
    canvas.ink(xInk, H - 14, static_cast<int>(std::round(x0 + side[0] / 2 - xInk.cols / 2.0)));
    const Ink yInk = turned(textInk(yName, 1));
    canvas.ink(yInk, static_cast<int>(std::round(y0 - side[1] / 2 - yInk.rows / 2.0)), 6);
    canvas.ink(textInk(label, 1), 26, x0);
    if (!title.empty()) canvas.ink(textInk(title, 1), 10, x0);
    return canvas.p;
}

Picture8 precisionRecallPlot(const PlotCurve& at50, const PlotCurve& at30, double ap, double ap30,
                             const std::string& title) {
    char label[96];
    std::snprintf(label, sizeof label, "ap(iou 0.5) = %.3f   ap(iou 0.3) = %.3f", ap, ap30);
    return drawPlot({at50, at30}, "recall", "precision", label, title, true);
}

Picture8 rocPlot(const PlotCurve& roc, double auc, double numPositives, double numNegatives, const std::string& title) {
    char label[96];
    std::snprintf(label, sizeof label, "auc = %.4f   (%.0f objects, %.0f others)", auc, numPositives, numNegatives);
    return drawPlot({roc}, "false positive rate", "true positive rate", label, title, false);
}
