// The picture of a detection list, drawn as spDetectionPicture draws it:
// the grey image stretched to [0, 1]; then, from the last detection to the
// first (the best on top), the sketch in red inside the box (red raised to
// the sketch, green and blue times 1 - sketch), the box's outline in
// yellow (thick pixels inside each side) and the label "rank score" in
// yellow on black at the box's top-left corner, above the box where there
// is room. The same arithmetic in the same order, so the same pixels.
#include "detectionPicture.h"

#include "coreSteps.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The label's text as Octave's lower(sprintf('%d %.4g', rank, score)) gives it.
std::string labelText(int rank, double score) {
    char text[64];
    if (std::isnan(score)) std::snprintf(text, sizeof text, "%d nan", rank);
    else std::snprintf(text, sizeof text, "%d %.4g", rank, score);
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A strip of the picture: columns first .. last (from 1) of the three
// planes, in doubles, column c at (c - first) * rows.
struct Strip {
    double* red;
    double* green;
    double* blue;
    int rows, first, last;
};

// Sets row r of column c (from 1, c within the strip) of each plane.
void paint(const Strip& p, int r, int c, double v, double w, double b) {
    const size_t i = static_cast<size_t>(c - p.first) * p.rows + static_cast<size_t>(r - 1);
    p.red[i] = v;
    p.green[i] = w;
    p.blue[i] = b;
}

// The least and greatest of n values, the first of equal ones kept (as a
// loop from the first value keeps them). Four lanes side by side; when an
// extreme is zero, whose sign the first one decides, the plain loop.
void valueRange(const double* v, size_t n, double& least, double& greatest) {
    double lo[4] = {v[0], v[0], v[0], v[0]}, hi[4] = {v[0], v[0], v[0], v[0]};
    size_t i = 1;
    for (; i + 4 <= n; i += 4)
        for (int q = 0; q < 4; ++q) {
            lo[q] = std::min(lo[q], v[i + q]);
            hi[q] = std::max(hi[q], v[i + q]);
        }
    for (; i < n; ++i) {
        lo[0] = std::min(lo[0], v[i]);
        hi[0] = std::max(hi[0], v[i]);
    }
    double a = lo[0], b = hi[0];
    for (int q = 1; q < 4; ++q) {
        a = std::min(a, lo[q]);
        b = std::max(b, hi[q]);
    }
    if (a == 0 || b == 0) {
        a = b = v[0];
        for (size_t k = 1; k < n; ++k) {
            a = std::min(a, v[k]);
            b = std::max(b, v[k]);
        }
    }
    least = a;
    greatest = b;
}

// Grey stretched to [0, 1] into the three planes.
CORE_VECTOR_CLONES void stretchGrey(const double* grey, double lo, double span, size_t n, double* red, double* green,
                                    double* blue) {
    for (size_t i = 0; i < n; ++i) {
        const double v = (grey[i] - lo) / span;
        red[i] = v;
        green[i] = v;
        blue[i] = v;
    }
}

// A column of a box's sketch: red raised to it, green and blue times 1 - it.
CORE_VECTOR_CLONES void blendSketch(const double* s, int n, double* red, double* green, double* blue) {
    for (int r = 0; r < n; ++r) {
        red[r] = s[r] > red[r] ? s[r] : red[r];
        const double f = 1 - s[r];
        green[r] = green[r] * f;
        blue[r] = blue[r] * f;
    }
}

}  // namespace

namespace {

// Every drawing step on the strip's columns, in the order of the whole
// picture's: a pixel's value depends only on the steps that touch it, so a
// strip gets the values the whole picture would.
void drawStrip(const PictureInput& in, double lo, double span, const Strip& p) {
    const int rows = in.rows, cols = in.cols;
    const size_t n = static_cast<size_t>(rows) * (p.last - p.first + 1);
    stretchGrey(in.grey + static_cast<size_t>(p.first - 1) * rows, lo, span, n, p.red, p.green, p.blue);

    const int thick = std::max(1, static_cast<int>(std::round(std::min(rows, cols) / 500.0)));
    const int fontScale = in.fontRows / 7, glyphWidth = 6 * fontScale;
    const int D = in.numDetections;
    for (int d = D; d >= 1; --d) {
        const double* row = in.detections + (d - 1);
        const double score = row[0];
        const int top = static_cast<int>(row[D]), left = static_cast<int>(row[2 * D]);
        const int height = static_cast<int>(row[3 * D]), width = static_cast<int>(row[4 * D]);
        if (height < 1 || width < 1) continue;
        // The box cut to the image and the strip.
        const int r0 = std::max(top, 1), r1 = std::min(top + height - 1, rows);
        const int c0 = std::max({left, 1, p.first}), c1 = std::min({left + width - 1, cols, p.last});
        const double* sketch = in.sketches[static_cast<size_t>(d - 1)];
        if (sketch != nullptr && r0 <= r1 && c0 <= c1) {
            for (int c = c0; c <= c1; ++c) {
                const double* s = sketch + static_cast<size_t>(c - left) * height + (r0 - top);
                const size_t at = static_cast<size_t>(c - p.first) * rows + static_cast<size_t>(r0 - 1);
                blendSketch(s, r1 - r0 + 1, p.red + at, p.green + at, p.blue + at);
            }
        }
        // The outline: thick rows at the top and bottom of the box, thick
        // columns at its sides, inside the box.
        for (int k = 0; k < 2 * thick; ++k) {
            const int r = k < thick ? top + k : top + height - 2 * thick + k;
            if (r < 1 || r > rows) continue;
            for (int c = c0; c <= c1; ++c) paint(p, r, c, 1, 1, 0);
        }
        for (int k = 0; k < 2 * thick; ++k) {
            const int c = k < thick ? left + k : left + width - 2 * thick + k;
            if (c < std::max(1, p.first) || c > std::min(cols, p.last)) continue;
            for (int r = r0; r <= r1; ++r) paint(p, r, c, 1, 1, 0);
        }
        // The label: its glyphs' columns (each glyph's blank column after
        // it, the last one's dropped) framed by one pixel of black.
        const std::string text = labelText(d, score);
        const int h = in.fontRows + 2;
        const int w = static_cast<int>(text.size()) * glyphWidth - fontScale + 2;
        int labelTop = top - h;
        if (labelTop < 1) labelTop = top;
        labelTop = std::max(1, std::min(labelTop, rows - h + 1));
        const int labelLeft = std::max(1, std::min(left, cols - w + 1));
        if (labelLeft > p.last || labelLeft + w - 1 < p.first) continue;
        std::vector<int> fontColumns;
        for (unsigned char ch : text) {
            const int glyph = static_cast<int>(in.glyphOf[std::min(static_cast<int>(ch), 255)]);
            for (int j = 0; j < glyphWidth; ++j) fontColumns.push_back((glyph - 1) * glyphWidth + j);
        }
        fontColumns.resize(fontColumns.size() - static_cast<size_t>(fontScale));
        for (int j = 0; j < w; ++j) {
            const int c = labelLeft + j;
            if (c < std::max(1, p.first) || c > std::min(cols, p.last)) continue;
            for (int i = 0; i < h; ++i) {
                const int r = labelTop + i;
                if (r < 1 || r > rows) continue;
                const bool inner = i >= 1 && i < h - 1 && j >= 1 && j < w - 1;
                const double mark = inner ? in.font[static_cast<size_t>(fontColumns[static_cast<size_t>(j - 1)]) * in.fontRows + (i - 1)] : 0.0;
                paint(p, r, c, mark, mark, 0 * mark);
            }
        }
    }
}

// 255 v rounded (half away from zero, as a conversion to an 8-bit integer
// rounds), v clamped to [0, 1]: the whole part and its fraction (exact
// below 2^52), no library call, so the loop becomes vector code.
inline unsigned char eightBit(double v) {
    const double x = 255 * (v < 0 ? 0 : v > 1 ? 1 : v);
    const int whole = static_cast<int>(x);
    return static_cast<unsigned char>(whole + (x - whole >= 0.5 ? 1 : 0));
}

CORE_VECTOR_CLONES void eightBits(const double* v, size_t n, unsigned char* out) {
    for (size_t i = 0; i < n; ++i) out[i] = eightBit(v[i]);
}

}  // namespace

void drawDetectionPicture(const PictureInput& in, double* picture) {
    const size_t n = static_cast<size_t>(in.rows) * in.cols;
    double lo, hi;
    valueRange(in.grey, n, lo, hi);
    drawStrip(in, lo, std::max(hi - lo, DBL_EPSILON), Strip{picture, picture + n, picture + 2 * n, in.rows, 1, in.cols});
}

void drawDetectionPicture8(const PictureInput& in, unsigned char* picture, int stripCols) {
    const size_t n = static_cast<size_t>(in.rows) * in.cols;
    double lo, hi;
    valueRange(in.grey, n, lo, hi);
    const double span = std::max(hi - lo, DBL_EPSILON);
    // Strips of about 4 MB of doubles: the drawing's tables stay small
    // beside the picture.
    if (stripCols < 1) stripCols = std::max(1, static_cast<int>((size_t(1) << 19) / (3 * static_cast<size_t>(in.rows))));
    std::vector<double> planes(3 * static_cast<size_t>(in.rows) * std::min(stripCols, in.cols));
    for (int first = 1; first <= in.cols; first += stripCols) {
        const int last = std::min(in.cols, first + stripCols - 1);
        const size_t m = static_cast<size_t>(in.rows) * (last - first + 1);
        const Strip p{planes.data(), planes.data() + m, planes.data() + 2 * m, in.rows, first, last};
        drawStrip(in, lo, span, p);
        const size_t at = static_cast<size_t>(first - 1) * in.rows;
        eightBits(p.red, m, picture + at);
        eightBits(p.green, m, picture + n + at);
        eightBits(p.blue, m, picture + 2 * n + at);
    }
}
