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

struct SmoothJob {
    const double* in;
    double* out;
    int rows, cols, w;
    const double* g;
    const double* columnWeight;  // rows values: the kernel's weight inside, down the rows
    const double* rowWeight;     // cols values: across the columns
    int blockCols;               // output columns per unit
    size_t scratchDoubles;       // per worker: 2w + 1 columns blurred down
    double* scratch;
};

// A photo column blurred down its rows (each value's terms in the kernel's
// order; the rows within w of an end without the terms beyond it).
CORE_VECTOR_CLONES void blurDown(const double* __restrict in, int rows, int w, const double* __restrict g,
                                 double* __restrict out) {
    const int lo = std::min(w, rows), hi = std::max(lo, rows - w);
    auto edge = [&](int r) {
        double sum = 0;
        for (int d = -w; d <= w; ++d) {
            const int q = r - d;
            if (q >= 0 && q < rows) sum += g[d + w] * in[q];
        }
        out[r] = sum;
    };
    for (int r = 0; r < lo; ++r) edge(r);
    for (int r = lo; r < hi; ++r) out[r] = 0;
    for (int d = -w; d <= w; ++d) {
        const double gd = g[d + w];
        for (int r = lo; r < hi; ++r) out[r] += gd * in[r - d];
    }
    for (int r = hi; r < rows; ++r) edge(r);
}

// The blur down and across in one job, a block of output columns a unit:
// its photo columns are blurred down into a ring of 2w + 1 columns in the
// worker's scratch as the output columns come to need them, and each output
// column adds them weight by weight in the kernel's order (each value's own
// order of terms), then is divided by the kernel's weight inside.
CORE_VECTOR_CLONES void smoothUnit(int u, int worker, void* context) {
    const SmoothJob& j = *static_cast<SmoothJob*>(context);
    const int c0 = u * j.blockCols, c1 = std::min(j.cols, c0 + j.blockCols), ringColumns = 2 * j.w + 1;
    double* ring = j.scratch + static_cast<size_t>(worker) * j.scratchDoubles;
    int next = std::max(0, c0 - j.w);
    for (int c = c0; c < c1; ++c) {
        for (; next <= std::min(j.cols - 1, c + j.w); ++next)
            blurDown(j.in + static_cast<size_t>(next) * j.rows, j.rows, j.w, j.g,
                     ring + static_cast<size_t>(next % ringColumns) * j.rows);
        double* out = j.out + static_cast<size_t>(c) * j.rows;
        for (int r = 0; r < j.rows; ++r) out[r] = 0;
        for (int d = -j.w; d <= j.w; ++d) {
            const int q = c - d;
            if (q < 0 || q >= j.cols) continue;
            const double* in = ring + static_cast<size_t>(q % ringColumns) * j.rows;
            const double gd = j.g[d + j.w];
            for (int r = 0; r < j.rows; ++r) out[r] += gd * in[r];
        }
        const double rowWeight = j.rowWeight[c];
        for (int r = 0; r < j.rows; ++r) out[r] = out[r] / (j.columnWeight[r] * rowWeight);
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

// The resampled image is made three times over, block of target columns by
// block, never held unnormalised: once for its column sums (the mean), once
// for the squared deviations (the standard deviation) and once written
// normalised. Each pass makes the photo columns a block reads sampled down
// the rows (the "mid" columns) one by one in the worker's scratch, as its
// target columns, made from pairs of them, come to need them; this costs
// less than three passes over an image of up to 45 MB in memory that all
// cores share.
struct ResampleJob {
    const double* source;  // the photo, smoothed when shrinking
    int photoRows, photoCols, rows, cols;
    const int* rowLo;      // the row samples: lo, 1 - w and w of each target row
    const double* rowKeep;
    const double* rowW;
    const std::vector<Sample>* colSamples;
    bool direct;           // target = photo: its columns as they are
    int blockCols;         // target columns per unit
    int ringColumns;       // mid columns a worker's scratch holds
    size_t scratchDoubles; // per worker
    double* scratch;
    double* partial;       // per target column: its sum
    double* out;
    double mean, sd;
    int pass;              // 0: sums, 1: squared deviations, 2: normalised values written
    bool storeValues;      // pass 0 writes the values too
    int rowOffset;         // pass 2 of a band: its first row (rowLo, rowKeep, rowW start there)
    bool bands;            // the values are never stored whole
};

// Sums of up to four target columns at once, each in its own order (four
// chains of additions side by side instead of one).
template <int K>
void columnSums(const double* const* a, const double* const* b, const double* w, const double* mean,
                int rows, bool direct, double* sums, double* const* store) {
    double s[K];
    double keep[K];
    for (int q = 0; q < K; ++q) {
        s[q] = 0;
        keep[q] = 1 - w[q];
    }
    for (int i = 0; i < rows; ++i) {
        for (int q = 0; q < K; ++q) {
            const double v = direct ? a[q][i] : keep[q] * a[q][i] + w[q] * b[q][i];
            if (store) store[q][i] = v;
            if (mean) {
                const double dev = v - *mean;
                s[q] += dev * dev;
            } else {
                s[q] += v;
            }
        }
    }
    for (int q = 0; q < K; ++q) sums[q] = s[q];
}

CORE_VECTOR_CLONES void normalisedColumn(const double* a, const double* b, double w, double mean, double sd, int rows,
                                         bool direct, double* out) {
    if (direct) {
        for (int i = 0; i < rows; ++i) out[i] = (a[i] - mean) / sd;
        return;
    }
    const double keep = 1 - w;
    for (int i = 0; i < rows; ++i) out[i] = (keep * a[i] + w * b[i] - mean) / sd;
}

// A photo column sampled at the target rows: (1 - w) * in[lo] + w * in[lo + 1],
// the samples' fields in arrays so that the loads can be gathered.
CORE_VECTOR_CLONES void midColumn(const double* __restrict in, const int* __restrict lo, const double* __restrict keep,
                                  const double* __restrict w, int rows, double* __restrict out) {
    const double* next = in + 1;
    for (int i = 0; i < rows; ++i) out[i] = keep[i] * in[lo[i]] + w[i] * next[lo[i]];
}

void resampleUnit(int u, int worker, void* context) {
    const ResampleJob& j = *static_cast<ResampleJob*>(context);
    const int j0 = u * j.blockCols, j1 = std::min(j.cols, j0 + j.blockCols);
    const Sample* cs = j.colSamples ? j.colSamples->data() : nullptr;  // none when direct
    // The mid columns, made as the block's target columns come to need
    // them, in a ring of j.ringColumns columns of the worker's scratch
    // (mid column p in slot p % ringColumns).
    double* ring = j.scratch + static_cast<size_t>(worker) * j.scratchDoubles;
    int next = j.direct || j.photoCols == 1 ? 0 : cs[static_cast<size_t>(j0)].lo;
    auto makeUpTo = [&](int last) {
        for (; next <= last; ++next) {
            const double* in = j.source + static_cast<size_t>(next) * j.photoRows;
            double* m = ring + static_cast<size_t>(next % j.ringColumns) * j.rows;
            if (j.photoRows == 1) {
                for (int i = 0; i < j.rows; ++i) m[i] = in[0];
            } else {
                midColumn(in, j.rowLo, j.rowKeep, j.rowW, j.rows, m);
            }
        }
    };
    // Target column c reads columns a and b with weight w on b (a alone when direct).
    const bool direct = j.direct || j.photoCols == 1;
    auto columns = [&](int c, const double*& a, const double*& b, double& w) {
        if (j.direct) {
            a = b = j.source + static_cast<size_t>(c) * j.photoRows + j.rowOffset;
            w = 0;
        } else if (j.photoCols == 1) {
            makeUpTo(0);
            a = b = ring;
            w = 0;
        } else {
            const Sample& s = cs[static_cast<size_t>(c)];
            makeUpTo(s.lo + 1);
            a = ring + static_cast<size_t>(s.lo % j.ringColumns) * j.rows;
            b = ring + static_cast<size_t>((s.lo + 1) % j.ringColumns) * j.rows;
            w = s.w;
        }
    };
    const double* meanOf = j.pass == 1 ? &j.mean : nullptr;
    int c = j0;
    for (; j.pass < 2 && c + 4 <= j1; c += 4) {
        const double* a[4];
        const double* b[4];
        double w[4];
        double* store[4];
        for (int q = 0; q < 4; ++q) {
            columns(c + q, a[q], b[q], w[q]);
            store[q] = j.out + static_cast<size_t>(c + q) * j.rows;
        }
        columnSums<4>(a, b, w, meanOf, j.rows, direct, j.partial + c, j.storeValues ? store : nullptr);
    }
    for (; c < j1; ++c) {
        const double* a;
        const double* b;
        double w;
        columns(c, a, b, w);
        double* store = j.out + static_cast<size_t>(c) * j.rows;
        if (j.pass < 2) columnSums<1>(&a, &b, &w, meanOf, j.rows, direct, j.partial + c, j.storeValues ? &store : nullptr);
        else normalisedColumn(a, b, w, j.mean, j.sd, j.rows, direct, j.out + static_cast<size_t>(c) * j.rows);
    }
}

// The moments of the image the job makes, and the image written normalised:
// zero mean, unit standard deviation (n - 1); a deviation <= 0 or NaN counts as 1.
void resampleNormalised(ResampleJob& job) {
    const size_t count = static_cast<size_t>(job.rows) * job.cols;
    std::vector<double> partial(static_cast<size_t>(job.cols));
    job.partial = partial.data();
    const int units = (job.cols + job.blockCols - 1) / job.blockCols;
    job.pass = 0;
    // On a thread or two the image is made once and read back (making its
    // mid columns three times costs more there than the passes over memory).
    job.storeValues = !job.direct && coreState.threads <= 2 && !job.bands;
    runUnitsOrStop(units, resampleUnit, &job);
    if (job.storeValues) {
        job.source = job.out;
        job.direct = true;
        job.photoRows = job.rows;
        job.photoCols = job.cols;
        job.storeValues = false;
    }
    double sum = 0;
    for (double p : partial) sum += p;
    job.mean = sum / static_cast<double>(count);
    job.pass = 1;
    runUnitsOrStop(units, resampleUnit, &job);
    double squares = 0;
    for (double p : partial) squares += p;
    double sd = count > 1 ? std::sqrt(squares / static_cast<double>(count - 1)) : 0;
    if (!(sd > 0)) sd = 1;
    job.sd = sd;
    job.pass = 2;
    if (!job.bands) runUnitsOrStop(units, resampleUnit, &job);
}

}  // namespace

namespace {

// What a resampling holds while it runs (one scale at a time).
struct Resampling {
    ResampleJob job{};
    std::vector<Sample> rowSamples, colSamples;
    std::vector<int> rowLo;
    std::vector<double> rowKeep, rowW;
    double* smoothed = nullptr;
    bool ownSmoothed = false;
};
Resampling current;

// Smooths (when shrinking) and sets up the job; the passes are the caller's.
void prepareResampling(Resampling& z, const double* photo, int photoRows, int photoCols, int rows, int cols,
                       double* out, double* spare, size_t spareDoubles, bool bands) {
    const size_t photoCount = static_cast<size_t>(photoRows) * photoCols;
    const int threads = std::max(1, coreState.threads);
    ResampleJob& job = z.job;
    job = ResampleJob{};
    job.photoRows = photoRows;
    job.photoCols = photoCols;
    job.rows = rows;
    job.cols = cols;
    job.out = out;
    job.bands = bands;
    z.smoothed = nullptr;
    z.ownSmoothed = false;
    // About eight blocks a worker (the results do not depend on the blocks).
    job.blockCols = std::max(4, (cols + 8 * threads - 1) / (8 * threads));
    if (rows == photoRows && cols == photoCols) {
        job.source = photo;
        job.direct = true;
        return;
    }
    const double factor = std::min(static_cast<double>(rows) / photoRows, static_cast<double>(cols) / photoCols);
    job.source = photo;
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
        // The smoothed photo in the spare table when it is large enough (its
        // pages already touched by an earlier scale's use of it).
        z.ownSmoothed = spareDoubles < photoCount;
        z.smoothed = z.ownSmoothed ? coreTableDoubles(photoCount) : spare;
        SmoothJob smooth{photo, z.smoothed, photoRows, photoCols, w, g.data(), columnWeight.data(), rowWeight.data(), 0, 0,
                         nullptr};
        // Two blocks a worker: each makes 2w columns blurred down beyond its own.
        smooth.blockCols = std::max(4 * w + 4, (photoCols + 2 * threads - 1) / (2 * threads));
        smooth.scratchDoubles = (static_cast<size_t>(2 * w + 1) * photoRows + 7) / 8 * 8;
        smooth.scratch = coreTableDoubles(smooth.scratchDoubles * static_cast<size_t>(threads));
        runUnitsOrStop((photoCols + smooth.blockCols - 1) / smooth.blockCols, smoothUnit, &smooth);
        coreFreeBlock(smooth.scratch);
        job.source = z.smoothed;
    }
    z.rowSamples = samples(photoRows, rows);
    z.colSamples = samples(photoCols, cols);
    z.rowLo.assign(static_cast<size_t>(rows), 0);
    z.rowKeep.assign(static_cast<size_t>(rows), 0.0);
    z.rowW.assign(static_cast<size_t>(rows), 0.0);
    for (size_t i = 0; i < z.rowSamples.size(); ++i) {
        z.rowLo[i] = z.rowSamples[i].lo;
        z.rowKeep[i] = 1 - z.rowSamples[i].w;
        z.rowW[i] = z.rowSamples[i].w;
    }
    job.rowLo = z.rowLo.data();
    job.rowKeep = z.rowKeep.data();
    job.rowW = z.rowW.data();
    job.colSamples = &z.colSamples;
    // The ring holds the mid columns of four target columns side by side.
    int span = 1;
    if (photoCols > 1)
        for (int c = 0; c < cols; ++c) {
            const int last = std::min(cols - 1, c + 3);
            span = std::max(span, z.colSamples[static_cast<size_t>(last)].lo + 2 - z.colSamples[static_cast<size_t>(c)].lo);
        }
    job.ringColumns = span;
    job.scratchDoubles = (static_cast<size_t>(span) * rows + 7) / 8 * 8;
    job.scratch = coreTableDoubles(job.scratchDoubles * static_cast<size_t>(threads));
}

void finishResampling(Resampling& z) {
    coreFreeBlock(z.job.scratch);
    z.job.scratch = nullptr;
    if (z.ownSmoothed) coreFreeBlock(z.smoothed);
    z.smoothed = nullptr;
    z.ownSmoothed = false;
}

}  // namespace

void resampleScale(const double* photo, int photoRows, int photoCols, int rows, int cols, double* out, double* spare,
                   size_t spareDoubles) {
    prepareResampling(current, photo, photoRows, photoCols, rows, cols, out, spare, spareDoubles, false);
    resampleNormalised(current.job);
    finishResampling(current);
}

void resampleBandsBegin(const double* photo, int photoRows, int photoCols, int rows, int cols) {
    prepareResampling(current, photo, photoRows, photoCols, rows, cols, nullptr, nullptr, 0, true);
    resampleNormalised(current.job);
}

void resampleBandRows(int first, int last, double* out) {
    ResampleJob job = current.job;
    job.pass = 2;
    job.out = out;
    job.rows = last - first;
    job.rowOffset = job.direct ? first : 0;
    if (!job.direct) {
        job.rowLo = current.rowLo.data() + first;
        job.rowKeep = current.rowKeep.data() + first;
        job.rowW = current.rowW.data() + first;
    }
    runUnitsOrStop((job.cols + job.blockCols - 1) / job.blockCols, resampleUnit, &job);
}

void resampleBandsEnd() { finishResampling(current); }
