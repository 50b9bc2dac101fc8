// Learning's resampling of grey images (imageResize.h).
#include "imageResize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

size_t at(int r, int c, int rows) { return static_cast<size_t>(r) + static_cast<size_t>(c) * static_cast<size_t>(rows); }

// The sample positions of target pixels 1 .. m over n source pixels (1-based,
// clamped to the outer pixel centres).
std::vector<double> positions(int n, int m) {
    std::vector<double> t(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
        t[static_cast<size_t>(i)] =
            std::min(std::max(((i + 1) - 0.5) * (static_cast<double>(n) / m) + 0.5, 1.0), static_cast<double>(n));
    return t;
}

// Linear interpolation at the positions: weight 1 - w on lo, w on lo + 1
// (0-based); a single source pixel is every sample.
struct Sample {
    int lo;
    double keep, w;
};

std::vector<Sample> linearSamples(int n, int m) {
    std::vector<Sample> out(static_cast<size_t>(m));
    const std::vector<double> t = positions(n, m);
    for (size_t i = 0; i < out.size(); ++i) {
        if (n == 1) {
            out[i] = {0, 1, 0};
            continue;
        }
        const double lo = std::min(std::floor(t[i]), static_cast<double>(n - 1));
        const double w = t[i] - lo;
        out[i] = {static_cast<int>(lo) - 1, 1 - w, w};
    }
    return out;
}

// The blur's kernel: exp(-d^2 / (2 sigma^2)) for d = -w .. w, summing to 1.
std::vector<double> blurKernel(double sigma, int w) {
    std::vector<double> g(static_cast<size_t>(2 * w + 1));
    double total = 0;
    for (int d = -w; d <= w; ++d) {
        g[static_cast<size_t>(d + w)] = std::exp(-std::pow(static_cast<double>(d), 2.0) / (2 * std::pow(sigma, 2.0)));
        total += g[static_cast<size_t>(d + w)];
    }
    for (double& v : g) v = v / total;
    return g;
}

// out[i * step] = sum over d of g(d) in[(i - d) * step] for i - d inside 0 .. n-1.
void blurLine(const double* in, int n, size_t step, const std::vector<double>& g, int w, double* out) {
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        const int dLow = std::max(-w, i - (n - 1)), dHigh = std::min(w, i);
        for (int d = dLow; d <= dHigh; ++d) sum += g[static_cast<size_t>(d + w)] * in[static_cast<size_t>(i - d) * step];
        out[static_cast<size_t>(i) * step] = sum;
    }
}

// The kernel's weight inside a line of n values, at each position.
std::vector<double> insideWeights(const std::vector<double>& g, int w, int n) {
    std::vector<double> ones(static_cast<size_t>(n), 1.0), out(static_cast<size_t>(n));
    blurLine(ones.data(), n, 1, g, w, out.data());
    return out;
}

}  // namespace

void shrinkSmooth(const double* in, int rows, int cols, double factor, double* out) {
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    if (!(factor < 0.75)) {
        if (count > 0) std::memcpy(out, in, count * sizeof(double));
        return;
    }
    const double sigma = 0.4 / factor;
    const int w = static_cast<int>(std::ceil(3 * sigma));
    const std::vector<double> g = blurKernel(sigma, w);
    std::vector<double> down(count);
    for (int c = 0; c < cols; ++c) blurLine(in + at(0, c, rows), rows, 1, g, w, down.data() + at(0, c, rows));
    for (int r = 0; r < rows; ++r) blurLine(down.data() + r, cols, static_cast<size_t>(rows), g, w, out + r);
    const std::vector<double> columnWeight = insideWeights(g, w, rows), rowWeight = insideWeights(g, w, cols);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            out[at(r, c, rows)] = out[at(r, c, rows)] / (columnWeight[static_cast<size_t>(r)] * rowWeight[static_cast<size_t>(c)]);
}

void resizeImage(const double* in, int rows, int cols, int outRows, int outCols, double* out) {
    if (rows == outRows && cols == outCols) {
        shrinkSmooth(in, rows, cols, 1, out);
        return;
    }
    const double factor = std::min(static_cast<double>(outRows) / rows, static_cast<double>(outCols) / cols);
    std::vector<double> smoothed(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    shrinkSmooth(in, rows, cols, factor, smoothed.data());
    // Down the rows: the outRows x cols image of the row samples.
    const std::vector<Sample> rs = linearSamples(rows, outRows), cs = linearSamples(cols, outCols);
    std::vector<double> mid(static_cast<size_t>(outRows) * static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c) {
        const double* column = smoothed.data() + at(0, c, rows);
        for (int i = 0; i < outRows; ++i) {
            const Sample& s = rs[static_cast<size_t>(i)];
            mid[at(i, c, outRows)] = rows == 1 ? column[0] : s.keep * column[s.lo] + s.w * column[s.lo + 1];
        }
    }
    for (int j = 0; j < outCols; ++j) {
        const Sample& s = cs[static_cast<size_t>(j)];
        const double* a = mid.data() + at(0, s.lo, outRows);
        double* target = out + at(0, j, outRows);
        if (cols == 1) {
            std::memcpy(target, a, static_cast<size_t>(outRows) * sizeof(double));
            continue;
        }
        const double* b = a + outRows;
        for (int i = 0; i < outRows; ++i) target[i] = s.keep * a[i] + s.w * b[i];
    }
}

void coverImage(const double* in, int rows, int cols, int outRows, int outCols, double* out) {
    if (rows == outRows && cols == outCols) {
        shrinkSmooth(in, rows, cols, 1, out);
        return;
    }
    const double factor = std::max(static_cast<double>(outRows) / rows, static_cast<double>(outCols) / cols);
    std::vector<double> img(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    shrinkSmooth(in, rows, cols, factor, img.data());
    // The scaled size in doubles (it can be far larger than the crop, and is
    // never made): max(target, round(side * factor)), and the crop's offset.
    const double nr = std::max(static_cast<double>(outRows), std::floor(rows * factor + 0.5));
    const double nc = std::max(static_cast<double>(outCols), std::floor(cols * factor + 0.5));
    const double r0 = std::floor((nr - outRows) / 2), c0 = std::floor((nc - outCols) / 2);
    // Where kept pixel i (from 0) of the scaled side samples the n pixels.
    auto position = [](double i, double offset, int n, double scaled) {
        return std::min(std::max(((offset + i + 1) - 0.5) * (n / scaled) + 0.5, 1.0), static_cast<double>(n));
    };
    std::vector<double> rr(static_cast<size_t>(outRows)), cc(static_cast<size_t>(outCols));
    for (int i = 0; i < outRows; ++i) rr[static_cast<size_t>(i)] = position(i, r0, rows, nr);
    for (int j = 0; j < outCols; ++j) cc[static_cast<size_t>(j)] = position(j, c0, cols, nc);
    for (int j = 0; j < outCols; ++j) {
        const double x = cc[static_cast<size_t>(j)];
        for (int i = 0; i < outRows; ++i) {
            const double y = rr[static_cast<size_t>(i)];
            double v;
            if (rows == 1 || cols == 1) {
                // Nearest: positions are at least 1, so rounding half up is
                // rounding half away from zero.
                v = img[at(static_cast<int>(std::floor(y + 0.5)) - 1, static_cast<int>(std::floor(x + 0.5)) - 1, rows)];
            } else {
                // Bilinear in the cell whose top-left pixel is (yi, xi),
                // the last cell for a position on the last pixel.
                const int xi = static_cast<int>(std::min(std::floor(x), static_cast<double>(cols - 1)));
                const int yi = static_cast<int>(std::min(std::floor(y), static_cast<double>(rows - 1)));
                const double tx = x - xi, ty = y - yi;
                const double a = img[at(yi - 1, xi - 1, rows)];
                const double b = img[at(yi - 1, xi, rows)] - a;
                const double c = img[at(yi, xi - 1, rows)] - a;
                const double d = img[at(yi, xi, rows)] - a - b - c;
                v = a + b * tx + c * ty + d * tx * ty;
            }
            out[at(i, j, outRows)] = v;
        }
    }
}

void normaliseImage(const double* in, size_t n, double* out) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += in[i];
    const double mean = sum / static_cast<double>(n);
    double squares = 0;
    for (size_t i = 0; i < n; ++i) squares += (in[i] - mean) * (in[i] - mean);
    double sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0;
    if (!(sd > 0)) sd = 1;
    for (size_t i = 0; i < n; ++i) out[i] = (in[i] - mean) / sd;
}
