// Resampling a photo to a scale's size, as the toolkit's spResize and
// spShrinkSmooth do: when shrinking below 0.75 a Gaussian blur of sigma
// 0.4 / factor divided by the kernel's weight inside the image, then
// bilinear sampling at the centres of the target pixels (the borders
// clamped), rows first and then columns. Finally zero mean and unit
// standard deviation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "coreSteps.h"

namespace {

// Row i of the m x n interpolation matrix: weight 1 - w at lo, w at lo + 1.
struct Sample {
    int lo;
    double w;
};

std::vector<Sample> samples(int n, int m) {
    std::vector<Sample> out(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        double t = ((i + 1) - 0.5) * (static_cast<double>(n) / m) + 0.5;
        t = std::min(std::max(t, 1.0), static_cast<double>(n));
        const double lo = std::min(std::floor(t), static_cast<double>(std::max(n - 1, 1)));
        out[static_cast<size_t>(i)] = {static_cast<int>(lo) - 1, t - lo};
    }
    return out;
}

// One sample of a line of n values: (1 - w) * a[lo] + w * a[lo + 1].
inline double sampleAt(const Sample& s, const double* line, size_t stride, int n) {
    if (n == 1) return line[0];
    return (1 - s.w) * line[static_cast<size_t>(s.lo) * stride] + s.w * line[static_cast<size_t>(s.lo + 1) * stride];
}

struct SmoothJob {
    const double* in;
    double* out;
    int rows, cols, w;
    const double* g;
    const double* columnWeight;  // rows values: the kernel's weight inside, down the rows
    const double* rowWeight;     // cols values: across the columns
    bool down;                   // pass along the rows of each column (else along columns)
};

// The blur down each column (unit = column) or across each row (unit = row).
void smoothUnit(int u, int, void* context) {
    const SmoothJob& j = *static_cast<SmoothJob*>(context);
    if (j.down) {
        const double* in = j.in + static_cast<size_t>(u) * j.rows;
        double* out = j.out + static_cast<size_t>(u) * j.rows;
        for (int r = 0; r < j.rows; ++r) {
            double sum = 0;
            for (int d = -j.w; d <= j.w; ++d) {
                const int q = r - d;
                if (q >= 0 && q < j.rows) sum += j.g[d + j.w] * in[q];
            }
            out[r] = sum;
        }
    } else {
        for (int c = 0; c < j.cols; ++c) {
            double sum = 0;
            for (int d = -j.w; d <= j.w; ++d) {
                const int q = c - d;
                if (q >= 0 && q < j.cols) sum += j.g[d + j.w] * j.in[static_cast<size_t>(q) * j.rows + u];
            }
            j.out[static_cast<size_t>(c) * j.rows + u] = sum / (j.columnWeight[u] * j.rowWeight[c]);
        }
    }
}

// Weight of the kernel inside a line of n values at each position.
std::vector<double> insideWeights(const std::vector<double>& g, int w, int n) {
    std::vector<double> out(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        double sum = 0;
        for (int d = -w; d <= w; ++d) {
            const int q = r - d;
            if (q >= 0 && q < n) sum += g[static_cast<size_t>(d + w)];
        }
        out[static_cast<size_t>(r)] = sum;
    }
    return out;
}

struct BilinearJob {
    const double* in;
    double* mid;  // rows x photoCols: rows resampled
    double* out;
    int photoRows, photoCols, rows, cols;
    const std::vector<Sample>* rowSamples;
    const std::vector<Sample>* colSamples;
    bool rowsPass;
};

void bilinearUnit(int u, int, void* context) {
    const BilinearJob& j = *static_cast<BilinearJob*>(context);
    if (j.rowsPass) {  // unit = photo column
        const double* in = j.in + static_cast<size_t>(u) * j.photoRows;
        double* mid = j.mid + static_cast<size_t>(u) * j.rows;
        for (int i = 0; i < j.rows; ++i) mid[i] = sampleAt((*j.rowSamples)[static_cast<size_t>(i)], in, 1, j.photoRows);
    } else {  // unit = target column
        const Sample& s = (*j.colSamples)[static_cast<size_t>(u)];
        double* out = j.out + static_cast<size_t>(u) * j.rows;
        if (j.photoCols == 1) {
            std::memcpy(out, j.mid, sizeof(double) * static_cast<size_t>(j.rows));
            return;
        }
        const double* a = j.mid + static_cast<size_t>(s.lo) * j.rows;
        const double* b = a + j.rows;
        for (int i = 0; i < j.rows; ++i) out[i] = (1 - s.w) * a[i] + s.w * b[i];
    }
}

struct MomentJob {
    double* image;
    int rows;
    double* partial;  // per column
    double mean;
    int pass;         // 0: sums, 1: squared deviations, 2: normalise
    double sd;
};

void momentUnit(int u, int, void* context) {
    MomentJob& j = *static_cast<MomentJob*>(context);
    double* col = j.image + static_cast<size_t>(u) * j.rows;
    double sum = 0;
    if (j.pass == 0) {
        for (int i = 0; i < j.rows; ++i) sum += col[i];
    } else if (j.pass == 1) {
        for (int i = 0; i < j.rows; ++i) sum += (col[i] - j.mean) * (col[i] - j.mean);
    } else {
        for (int i = 0; i < j.rows; ++i) col[i] = (col[i] - j.mean) / j.sd;
        return;
    }
    j.partial[u] = sum;
}

}  // namespace

void normaliseImage(double* image, int rows, int cols);

void resampleScale(const double* photo, int photoRows, int photoCols, int rows, int cols, double* out) {
    const size_t photoCount = static_cast<size_t>(photoRows) * photoCols;
    if (rows == photoRows && cols == photoCols) {
        std::memcpy(out, photo, sizeof(double) * photoCount);
    } else {
        const double factor = std::min(static_cast<double>(rows) / photoRows, static_cast<double>(cols) / photoCols);
        const double* source = photo;
        double* smoothed = nullptr;
        if (factor < 0.75) {
            const double sigma = 0.4 / factor;
            const int w = static_cast<int>(std::ceil(3 * sigma));
            std::vector<double> g(static_cast<size_t>(2 * w + 1));
            double total = 0;
            for (int d = -w; d <= w; ++d) {
                g[static_cast<size_t>(d + w)] = std::exp(-static_cast<double>(d) * d / (2 * sigma * sigma));
                total += g[static_cast<size_t>(d + w)];
            }
            for (double& v : g) v /= total;
            const std::vector<double> columnWeight = insideWeights(g, w, photoRows);
            const std::vector<double> rowWeight = insideWeights(g, w, photoCols);
            double* down = coreTableDoubles(photoCount);
            smoothed = coreTableDoubles(photoCount);
            SmoothJob job{photo, down, photoRows, photoCols, w, g.data(), columnWeight.data(), rowWeight.data(), true};
            runUnitsOrStop(photoCols, smoothUnit, &job);
            job.in = down;
            job.out = smoothed;
            job.down = false;
            runUnitsOrStop(photoRows, smoothUnit, &job);
            coreFreeBlock(down);
            source = smoothed;
        }
        const std::vector<Sample> rowSamples = samples(photoRows, rows);
        const std::vector<Sample> colSamples = samples(photoCols, cols);
        double* mid = coreTableDoubles(static_cast<size_t>(rows) * photoCols);
        BilinearJob job{source, mid, out, photoRows, photoCols, rows, cols, &rowSamples, &colSamples, true};
        runUnitsOrStop(photoCols, bilinearUnit, &job);
        job.rowsPass = false;
        runUnitsOrStop(cols, bilinearUnit, &job);
        coreFreeBlock(mid);
        coreFreeBlock(smoothed);
    }
    normaliseImage(out, rows, cols);
}

void normaliseImage(double* image, int rows, int cols) {
    const size_t count = static_cast<size_t>(rows) * cols;
    std::vector<double> partial(static_cast<size_t>(cols));
    MomentJob job{image, rows, partial.data(), 0, 0, 1};
    runUnitsOrStop(cols, momentUnit, &job);
    double sum = 0;
    for (double p : partial) sum += p;
    job.mean = sum / static_cast<double>(count);
    job.pass = 1;
    runUnitsOrStop(cols, momentUnit, &job);
    double squares = 0;
    for (double p : partial) squares += p;
    double sd = count > 1 ? std::sqrt(squares / static_cast<double>(count - 1)) : 0;
    if (!(sd > 0)) sd = 1;
    job.sd = sd;
    job.pass = 2;
    runUnitsOrStop(cols, momentUnit, &job);
}
