// The refit against negatives (negativeFit.h): windows, their preparation,
// the terms through the template core, the added elements, the logistic
// fit and the mining rounds.
#include "negativeFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "../templateCore/coreSteps.h"
#include "imageResize.h"

namespace {

// Each step, an xor with a right shift or a multiplication by an odd number modulo 2^32, can be
// undone, so different inputs give different outputs. Zero maps to zero.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 2146121005u;  // 0x7feb352d
    x ^= x >> 15;
    x *= 2221713035u;  // 0x846ca68b
    x ^= x >> 16;
    return x;
}

// The draws of the windows' sizes and places.
const uint32_t windowStream = 25;

}  // namespace

// The result depends on nothing but seed, stream and index, so a draw can be repeated in any order
// and on any thread. For one seed and stream, different indices give different values, because mix
// never maps two inputs to one.
double seededUniform(uint32_t seed, uint32_t stream, uint32_t index) {
    const uint32_t base = mix(mix(seed) + stream * 2654435761u);
    // The half keeps the value strictly between 0 and 1: the smallest is 0.5 / 2^32 and the
    // largest falls short of 1 by the same amount. Callers rely on this when they floor a product
    // to get an index.
    return (static_cast<double>(mix(base + index)) + 0.5) / 4294967296.0;
}

// Photos that hold the image size less than 1.5 times are taken whole, as one cut; the others give
// perImage random cuts of roughly the image's shape. The cuts come out grouped by photo, in photo
// order, which fitNegatives relies on when it lists the large photos.
std::vector<WindowCut> negativeWindows(const std::vector<GreyPhoto>& photos, int imageRows, int imageCols,
                                       int perImage, uint32_t seed) {
    std::vector<WindowCut> cuts;
    // One counter runs through all photos and each random cut takes three draws, for size, row and
    // column. Changing the order of the photos, perImage or the order of these statements
    // therefore changes the later windows for the same seed.
    uint32_t draw = 0;
    for (size_t i = 0; i < photos.size(); ++i) {
        const GreyPhoto& p = photos[i];
        // How many times the image size fits in the photo along its tighter side: images of 100 x
        // 100 in a photo of 400 x 600 give 4.
        const double biggest = std::min(static_cast<double>(p.rows) / imageRows, static_cast<double>(p.cols) / imageCols);
        WindowCut cut;
        cut.source = static_cast<int>(i);
        if (biggest < 1.5) {
            cut.rows = p.rows;
            cut.cols = p.cols;
            cut.whole = true;
            cuts.push_back(cut);
            continue;
        }
        for (int k = 0; k < perImage; ++k) {
            // The scale is uniform in its logarithm between 1 and biggest, so each doubling is
            // equally likely. With biggest 4, a draw of 0.5 gives exp(0.5 log 4) = 2, a window of
            // 200 x 200 for images of 100 x 100.
            const double s = std::exp(seededUniform(seed, windowStream, draw++) * std::log(biggest));
            // Rounding could carry a side just past the photo, so it is held between 1 and the
            // photo's own size; the places drawn below need cut.rows <= p.rows and cut.cols <=
            // p.cols.
            cut.rows = std::max(1, std::min(p.rows, static_cast<int>(std::round(imageRows * s))));
            cut.cols = std::max(1, std::min(p.cols, static_cast<int>(std::round(imageCols * s))));
            // A window of 200 rows in a photo of 400 has 201 possible tops; the draw is below 1,
            // so the floor gives 0 to 200 and the window stays inside.
            cut.top = static_cast<int>(std::floor(seededUniform(seed, windowStream, draw++) * (p.rows - cut.rows + 1)));
            cut.left = static_cast<int>(std::floor(seededUniform(seed, windowStream, draw++) * (p.cols - cut.cols + 1)));
            cuts.push_back(cut);
        }
    }
    return cuts;
}

// Three steps in a fixed order: the cut is copied out, brought to the learning image size, then
// resized to the working size and normalised into out, which must have room for workRows x
// workCols doubles.
void prepareWindow(const GreyPhoto& photo, const WindowCut& cut, int imageRows, int imageCols, int workRows,
                   int workCols, double* out) {
    std::vector<double> window(static_cast<size_t>(cut.rows) * static_cast<size_t>(cut.cols));
    // Pixels are stored column by column, so each column of the cut is one contiguous run starting
    // at row top of the photo's column left + c.
    for (int c = 0; c < cut.cols; ++c)
        std::memcpy(window.data() + static_cast<size_t>(c) * cut.rows,
                    photo.pixels + static_cast<size_t>(cut.top) + static_cast<size_t>(cut.left + c) * photo.rows,
                    sizeof(double) * static_cast<size_t>(cut.rows));
    if (cut.rows != imageRows || cut.cols != imageCols) {
        std::vector<double> covered(static_cast<size_t>(imageRows) * static_cast<size_t>(imageCols));
        coverImage(window.data(), cut.rows, cut.cols, imageRows, imageCols, covered.data());
        window.swap(covered);
    }
    const size_t n = static_cast<size_t>(workRows) * static_cast<size_t>(workCols);
    // The plain copy is reached only when the working size equals the image size, so window then
    // holds exactly n values.
    if (imageRows != workRows || imageCols != workCols) resizeImage(window.data(), imageRows, imageCols, workRows, workCols, out);
    else std::memcpy(out, window.data(), sizeof(double) * n);
    normaliseImage(out, n, out);  // as learning's images: the same bits
}

// ---- the logistic fit ---------------------------------------------------

namespace {

// H \ g for a symmetric positive definite H (n x n, column-major) by its
// Cholesky factor; false when H is not positive definite.
bool choleskySolve(const std::vector<double>& H, const std::vector<double>& g, int n, std::vector<double>& x) {
    // Builds the lower triangular L with L L' = H, then solves L y = g and L' x = y. When it
    // returns false, x is left as it was.
    const size_t N = static_cast<size_t>(n);
    std::vector<double> L(N * N, 0.0);
    for (size_t j = 0; j < N; ++j) {
        // The diagonal entry comes first (i = j), so a failing pivot ends the work before its
        // column is divided by it.
        for (size_t i = j; i < N; ++i) {
            double v = H[i + j * N];
            for (size_t k = 0; k < j; ++k) v -= L[i + k * N] * L[j + k * N];
            // Written as !(v > 0) rather than v <= 0 so that a NaN pivot is refused too.
            if (i == j && !(v > 0)) return false;
            L[i + j * N] = i == j ? std::sqrt(v) : v;
        }
        const double d = L[j + j * N];
        for (size_t i = j + 1; i < N; ++i) L[i + j * N] /= d;
    }
    std::vector<double> y(N);
    // Forward substitution: y[i] needs only the entries before it.
    for (size_t i = 0; i < N; ++i) {
        double v = g[i];
        for (size_t k = 0; k < i; ++k) v -= L[i + k * N] * y[k];
        y[i] = v / L[i + i * N];
    }
    x.assign(N, 0.0);
    // Back substitution from the last unknown. The index is unsigned, so the test decrements it
    // after comparing; a plain i >= 0 would never end.
    for (size_t i = N; i-- > 0;) {
        double v = y[i];
        for (size_t k = i + 1; k < N; ++k) v -= L[k + i * N] * x[k];
        x[i] = v / L[i + i * N];
    }
    return true;
}

// The fit's samples: features with a row of ones (the bias) after them,
// feature-major (each feature's n values together) for the Hessian's sums.
struct FitProblem {
    int D = 0;           // weights; the bias is unknown D
    size_t n = 0;
    std::vector<double> byFeature;  // (D + 1) x n: byFeature[a * n + j]
    const std::vector<double>* y = nullptr;
    std::vector<double> c;          // class-balanced weights of the samples
    // For each unknown, how strongly it is pulled and towards what value. The bias has a pull of
    // 0, so its target has no effect.
    std::vector<double> pull, target;
};

// The weighted logistic loss plus half the weighted squared distance from the targets. The
// gradient and Hessian in logisticFit are the derivatives of exactly this sum, so a change here
// must be made there too.
double objective(const FitProblem& f, const std::vector<double>& theta) {
    const size_t P = static_cast<size_t>(f.D) + 1;
    double value = 0;
    for (size_t j = 0; j < f.n; ++j) {
        double z = 0;
        for (size_t a = 0; a < P; ++a) z += theta[a] * f.byFeature[a * f.n + j];
        // log(1 + exp(-z)) for a positive and log(1 + exp(z)) for a
        // negative, without overflow.
        const double s = (2 * (*f.y)[j] - 1) * z;
        // For s = -800 this gives 800 + log(1 + exp(-800)) = 800, where exp(800) would overflow;
        // for a large positive s it goes to 0.
        value += f.c[j] * (std::max(-s, 0.0) + std::log(1 + std::exp(-std::fabs(s))));
    }
    double pulled = 0;
    for (size_t a = 0; a < P; ++a) pulled += f.pull[a] * (theta[a] - f.target[a]) * (theta[a] - f.target[a]);
    return value + 0.5 * pulled;
}

// What the units share: f and w are only read, and H must already have its P x P entries.
struct HessianJob {
    const FitProblem* f;
    const std::vector<double>* w;
    std::vector<double>* H;
};

// Column a of the Hessian's sample part, rows a .. P - 1 (then mirrored).
void hessianColumn(int a, int, void* context) {
    const HessianJob& job = *static_cast<const HessianJob*>(context);
    const FitProblem& f = *job.f;
    const size_t P = static_cast<size_t>(f.D) + 1, A = static_cast<size_t>(a);
    const double* xa = f.byFeature.data() + A * f.n;
    const double* w = job.w->data();
    // Unit a writes just the entries whose smaller index is a, so units running at the same time
    // never touch the same place and need no lock. Entries are assigned, not added to, so H need
    // not be cleared between iterations.
    for (size_t b = A; b < P; ++b) {
        const double* xb = f.byFeature.data() + b * f.n;
        double sum = 0;
        for (size_t j = 0; j < f.n; ++j) sum += xa[j] * w[j] * xb[j];
        (*job.H)[b + A * P] = sum;
        (*job.H)[A + b * P] = sum;
    }
}

}  // namespace

// A damped Newton iteration over the D weights and the bias, starting from prior and bias0. X
// holds one sample after another, D values each; y holds 1 or 0. Both classes must have samples,
// since their counts are divisors. A step is kept only if it does not raise the objective.
LogisticResult logisticFit(const std::vector<double>& X, const std::vector<double>& y, int D,
                           const std::vector<double>& prior, double strength, double bias0) {
    FitProblem f;
    f.D = D;
    f.n = y.size();
    f.y = &y;
    const size_t P = static_cast<size_t>(D) + 1, n = f.n;
    // Filling with ones leaves the last row, which the copy below does not touch, as the constant
    // feature of the bias.
    f.byFeature.assign(P * n, 1.0);
    for (size_t j = 0; j < n; ++j)
        for (size_t a = 0; a < static_cast<size_t>(D); ++a) f.byFeature[a * n + j] = X[a + j * static_cast<size_t>(D)];
    double positives = 0;
    for (double v : y) positives += v;
    const double negatives = static_cast<double>(n) - positives;
    f.c.resize(n);
    // Each class weighs one half in total, whatever its size: with 10 positives and 200 negatives
    // a positive counts 0.05 and a negative 0.0025. Negatives added by mining thus do not drown
    // the positives.
    for (size_t j = 0; j < n; ++j) f.c[j] = y[j] / (2 * positives) + (1 - y[j]) / (2 * negatives);
    f.pull.assign(P, strength);
    // The bias is left free, so that regularisation does not shift the decision level.
    f.pull[P - 1] = 0;
    f.target.assign(prior.begin(), prior.end());
    f.target.push_back(0);
    std::vector<double> theta(prior.begin(), prior.end());
    theta.push_back(bias0);

    double value = objective(f, theta);
    // With no damping the first attempt is practically the full Newton step; damping appears only
    // once a step fails.
    double damping = 0;
    std::vector<double> p(n), w(n), g(P), H(P * P), damped, step, candidate(P);
    HessianJob job{&f, &w, &H};
    for (int iteration = 0; iteration < 100; ++iteration) {
        std::fill(g.begin(), g.end(), 0.0);
        for (size_t j = 0; j < n; ++j) {
            double z = 0;
            for (size_t a = 0; a < P; ++a) z += theta[a] * f.byFeature[a * n + j];
            p[j] = 1 / (1 + std::exp(-z));
            // The curvature of the sample's loss in z. It goes to 0 for samples classified with
            // certainty, which is why H may need the damping to be invertible.
            w[j] = f.c[j] * p[j] * (1 - p[j]);
        }
        for (size_t a = 0; a < P; ++a) {
            double sum = 0;
            for (size_t j = 0; j < n; ++j) sum += f.byFeature[a * n + j] * (f.c[j] * (p[j] - y[j]));
            g[a] = sum + f.pull[a] * (theta[a] - f.target[a]);
        }
        // One unit per column of H. A false return means the units did not all finish, so H is
        // unusable; the exception reaches fitNegatives, which reports an interruption.
        const bool completed = runCoreUnits(static_cast<int>(P), hessianColumn, &job);
        if (!completed) {
            stopCoreThreads();
            throw CoreStopped{};
        }
        // The pull goes on the diagonal after the units are done, since they overwrite those
        // entries.
        for (size_t a = 0; a < P; ++a) H[a + a * P] += f.pull[a];
        bool improved = false;
        double next = value;
        for (int attempt = 0; attempt < 30; ++attempt) {
            // Each attempt starts again from the undamped H, so the damping replaces the last
            // attempt's instead of adding to it.
            damped = H;
            for (size_t a = 0; a < P; ++a) damped[a + a * P] += damping + 1e-12;
            // Not positive definite: no step, the damping grows.
            if (choleskySolve(damped, g, static_cast<int>(P), step)) {
                for (size_t a = 0; a < P; ++a) candidate[a] = theta[a] - step[a];
                next = objective(f, candidate);
                // A NaN objective compares false, so such a step is rejected and tried again with
                // more damping.
                if (next <= value) {
                    improved = true;
                    break;
                }
            }
            // The damping goes from 0 to 1e-8, then 1e-7 and so on; more of it shortens the step
            // and turns it towards the plain gradient.
            damping = std::max(1e-8, 10 * damping);
        }
        // When no attempt helps, theta keeps the last accepted values and the fit ends with them.
        if (!improved) break;
        damping /= 10;
        // Must be computed before value is replaced. Below 1 the test is on the absolute decrease,
        // above it on the relative one.
        const bool done = value - next < 1e-12 * std::max(1.0, std::fabs(value));
        theta = candidate;
        value = next;
        if (done) break;
    }
    stopCoreThreads();  // the core's runs start their own helpers
    LogisticResult r;
    r.beta.assign(theta.begin(), theta.end() - 1);
    r.bias = theta.back();
    return r;
}

// ---- the added elements ---------------------------------------------------

std::vector<double> fisherRatios(const std::vector<double>& pos, int K, const std::vector<double>& neg, int W,
                                 size_t candidates) {
    // Both tables hold one column of candidates values per image, so candidate i of image k is at
    // i + k * candidates.
    std::vector<double> ratio(candidates);
    auto moments = [&](const std::vector<double>& v, int count, size_t i, double& mean, double& variance) {
        double sum = 0;
        for (int k = 0; k < count; ++k) sum += v[i + static_cast<size_t>(k) * candidates];
        mean = sum / count;
        double squares = 0;
        for (int k = 0; k < count; ++k) {
            const double d = v[i + static_cast<size_t>(k) * candidates] - mean;
            squares += d * d;
        }
        // The sample variance; one image alone shows no spread, so it counts as 0.
        variance = count > 1 ? squares / (count - 1) : 0;
    };
    for (size_t i = 0; i < candidates; ++i) {
        double mp, vp, mn, vn;
        moments(pos, K, i, mp, vp);
        moments(neg, W, i, mn, vn);
        // Means of 3 and 1 with variances of 1 each give 4 / 2 = 2. The small term keeps the
        // quotient finite when neither class varies.
        ratio[i] = (mp - mn) * (mp - mn) / (vp + vn + 1e-9);
    }
    return ratio;
}

// A greedy choice from the highest ratio down. The result indexes the candidates and can be
// shorter than count when too many lie near taken places. The taken lists are passed by value
// because they grow with each choice; their rows and columns must be counted from the same origin
// as the candidates'.
std::vector<size_t> pickCandidates(const std::vector<double>& ratio, const std::vector<int>& candFilter,
                                   const std::vector<int>& candRow, const std::vector<int>& candCol,
                                   std::vector<int> takenFilter, std::vector<int> takenRow,
                                   std::vector<int> takenCol, int count) {
    std::vector<size_t> order(ratio.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The stable sort keeps equal ratios in candidate order, so the choice is repeatable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ratio[a] > ratio[b]; });
    std::vector<size_t> chosen;
    for (size_t i : order) {
        if (static_cast<int>(chosen.size()) >= count) break;
        bool near = false;
        // Near means the same filter with both distances at most 3. On a grid of every third
        // pixel, a choice at row 10 rules out rows 7 and 13 in its column but leaves 16 free.
        for (size_t t = 0; t < takenFilter.size() && !near; ++t)
            near = takenFilter[t] == candFilter[i] && std::abs(takenRow[t] - candRow[i]) <= 3 &&
                   std::abs(takenCol[t] - candCol[i]) <= 3;
        if (near) continue;
        chosen.push_back(i);
        takenFilter.push_back(candFilter[i]);
        takenRow.push_back(candRow[i]);
        takenCol.push_back(candCol[i]);
    }
    return chosen;
}

// Rewrites in coreState where each filter may move. It has to run before a copy of that state is
// taken, as fitNegatives does, or the copy keeps the old geometry.
void setSearchGeometry(int numOrientations, int numOriented, int L, int J) {
    TemplateCoreState& s = coreState;
    for (int m = 0; m < s.numFilters; ++m) {
        CoreFilter& f = s.filters[static_cast<size_t>(m)];
        f.searchFilters.clear();
        f.searchRows.clear();
        f.searchCols.clear();
        // Filters from numOriented on keep their own index and search the full square of (2L +
        // 1)^2 offsets, 9 for L = 1.
        if (m >= numOriented) {
            f.searchFilters.push_back(m);
            for (int dc = -L; dc <= L; ++dc)
                for (int dr = -L; dr <= L; ++dr) {
                    f.searchRows.push_back(dr);
                    f.searchCols.push_back(dc);
                }
            continue;
        }
        // Oriented filters lie in consecutive groups of numOrientations: q is the group and o the
        // orientation within it.
        const int q = m / numOrientations, o = m - q * numOrientations;
        const double theta = (3.1415926 * o) / numOrientations;
        // Orientations wrap around within the group; the second addition and remainder are there
        // because % keeps the sign of a negative number. With 16 orientations, o = 0 and J = 1
        // give 15, 0 and 1.
        for (int a = -J; a <= J; ++a) f.searchFilters.push_back(q * numOrientations + ((o + a) % numOrientations + numOrientations) % numOrientations);
        // The offsets are 2L + 1 points on a line at angle theta, rounded to pixels: orientation 0
        // moves along rows only, orientation 8 of 16 along columns only.
        for (int i = -L; i <= L; ++i) {
            f.searchRows.push_back(static_cast<int>(std::floor(i * std::cos(theta) + 0.5)));
            f.searchCols.push_back(static_cast<int>(std::floor(i * std::sin(theta) + 0.5)));
        }
    }
}

// ---- the whole refit ------------------------------------------------------

namespace {

// Parallel lists: entry i of each belongs to element i, so an element must be added to all five.
struct Elements {
    std::vector<int> filter, row, col;  // rows and columns from 0
    std::vector<double> weights, offsets;
    size_t size() const { return filter.size(); }
};

// The run failed or was interrupted: its end is the fit's.
struct RunEnded {};

struct Refit {
    const NegativeFitRequest& q;
    NegativeFitResult& out;
    TemplateCoreState base;  // the template's filters and options, no outputs

    // The core on `el`: score mode on the K prepared images `stack`
    // (terms: N x K), or detect mode on one photo.
    void run(const Elements& el) {
        // The caller has already set the mode, the images and the options in coreState; this adds
        // the elements and runs.
        TemplateCoreState& s = coreState;
        s.numElements = static_cast<int>(el.size());
        s.elementFilter = el.filter;
        s.elementRow = el.row;
        s.elementCol = el.col;
        s.weights = el.weights;
        s.offsets = el.offsets;
        runTemplateCore();
        if (s.runEnd != coreCompleted) {
            // The outcome is copied into out before the core is released, then the exception
            // carries control past the rest of the refit.
            out.end = s.runEnd;
            out.failedBytes = s.failedBytes;
            releaseTemplateCore();
            throw RunEnded{};
        }
    }

    std::vector<double> terms(const Elements& el, const double* stack, int K) {
        // Weights of 1 and offsets of 0 replace those of el, so the terms do not depend on the
        // current fit and tables from different rounds can be joined.
        Elements plain = el;
        plain.weights.assign(el.size(), 1.0);
        plain.offsets.assign(el.size(), 0.0);
        // Starting from a fresh copy of base drops whatever the previous run left in the shared
        // state.
        coreState = base;
        coreState.mode = coreScore;
        coreState.images = stack;
        coreState.imageRows = base.windowRows;
        coreState.imageCols = base.windowCols;
        coreState.imageCount = K;
        std::vector<double> t;
        if (K > 0 && !el.filter.empty()) {
            run(plain);
            // The terms are taken out before the release.
            t.swap(coreState.terms);
            releaseTemplateCore();
        }
        t.resize(el.size() * static_cast<size_t>(K));
        return t;
    }

    // The boxes the current template detects on photo i (detection as
    // spDetect makes it: its default scales, no maps, no terms).
    std::vector<WindowCut> detect(const Elements& el, int i) {
        const GreyPhoto& p = q.photos[static_cast<size_t>(i)];
        coreState = base;
        TemplateCoreState& s = coreState;
        s.mode = coreDetect;
        s.images = p.pixels;
        s.imageRows = p.rows;
        s.imageCols = p.cols;
        s.imageCount = 1;
        // Scales go up in steps of a quarter octave until the photo is about as small as the
        // image. A shorter side of 800 and images of 200 give 4 log2(4) = 8, hence nine scales
        // from 1 to 4. The 1e-9 saves a whole number that rounding left just below itself.
        const double top = std::floor(4 * std::log2(std::min(p.rows, p.cols) / static_cast<double>(std::max(q.imageRows, q.imageCols))) + 1e-9);
        // The template works at the working size, not the image size, so the photo is scaled by
        // the same ratio before each scale divides it.
        const double ratioRows = static_cast<double>(base.windowRows) / q.imageRows;
        const double ratioCols = static_cast<double>(base.windowCols) / q.imageCols;
        bool fits = false;
        // A negative top still leaves scale 1.
        for (int k = 0; k <= std::max(0.0, top); ++k) {
            const double scale = std::pow(2.0, k / 4.0);
            const int rows = std::max(1, static_cast<int>(std::round(p.rows * ratioRows / scale)));
            const int cols = std::max(1, static_cast<int>(std::round(p.cols * ratioCols / scale)));
            s.scales.push_back(scale);
            s.targetRows.push_back(rows);
            s.targetCols.push_back(cols);
            fits = fits || (rows >= base.windowRows && cols >= base.windowCols);
        }
        std::vector<WindowCut> boxes;
        // If no scaled photo can hold the window there is nothing to detect, and the core is not
        // run.
        if (!fits) return boxes;
        s.threshold = q.threshold;
        // The number of random windows per photo also caps the detections taken from each.
        s.maxDetections = q.negWindows;
        s.maxOverlap = q.maxOverlap;
        s.wantMaps = false;
        s.wantTerms = false;
        run(el);
        for (const CoreDetection& d : coreState.detections) {
            WindowCut cut;
            cut.source = i;
            // Detections count from 1 and may reach past the photo. One with top -2 and height 10
            // ends at row 7, so it is clipped to rows 1 to 7 and becomes top 0 with 7 rows in the
            // cut, which counts from 0.
            const int r0 = std::max(1, d.top), r1 = std::min(p.rows, d.top + d.height - 1);
            const int c0 = std::max(1, d.left), c1 = std::min(p.cols, d.left + d.width - 1);
            if (r1 < r0 || c1 < c0) continue;
            cut.top = r0 - 1;
            cut.left = c0 - 1;
            cut.rows = r1 - r0 + 1;
            cut.cols = c1 - c0 + 1;
            boxes.push_back(cut);
        }
        releaseTemplateCore();
        return boxes;
    }
};

struct PrepareJob {
    const NegativeFitRequest* q;
    const std::vector<WindowCut>* cuts;
    int workRows, workCols;
    double* out;
    bool failed = false;
};

// Unit k writes only image k's stretch of out, so the units can run in any order. Running out of
// memory is turned into a flag here and thrown again by prepareAll.
void prepareUnit(int k, int, void* context) {
    PrepareJob& j = *static_cast<PrepareJob*>(context);
    const WindowCut& cut = (*j.cuts)[static_cast<size_t>(k)];
    try {
        prepareWindow(j.q->photos[static_cast<size_t>(cut.source)], cut, j.q->imageRows, j.q->imageCols, j.workRows,
                      j.workCols, j.out + static_cast<size_t>(k) * static_cast<size_t>(j.workRows) * j.workCols);
    } catch (const std::bad_alloc&) {
        j.failed = true;  // read after the units, on the calling thread
    }
}

// Every cut prepared, spread over the core's workers.
std::vector<double> prepareAll(const NegativeFitRequest& q, const std::vector<WindowCut>& cuts, int workRows, int workCols) {
    std::vector<double> stack(cuts.size() * static_cast<size_t>(workRows) * static_cast<size_t>(workCols));
    PrepareJob job{&q, &cuts, workRows, workCols, stack.data()};
    const bool completed = runCoreUnits(static_cast<int>(cuts.size()), prepareUnit, &job);
    // Done before either throw, so the helpers are stopped however the units ended.
    stopCoreThreads();  // the core's runs start their own helpers
    if (!completed) throw CoreStopped{};
    if (job.failed) throw std::bad_alloc();
    return stack;
}

// Rows `keep` of an R x K column-major table.
std::vector<double> rowsOf(const std::vector<double>& t, size_t R, size_t K, const std::vector<size_t>& keep) {
    // With R = 5 and keep = {0, 3}, column k of the result is t[5k] and t[5k + 3]. The order of
    // keep becomes the order of the rows.
    std::vector<double> out(keep.size() * K);
    for (size_t k = 0; k < K; ++k)
        for (size_t i = 0; i < keep.size(); ++i) out[i + k * keep.size()] = t[keep[i] + k * R];
    return out;
}

}  // namespace

// Scores the template's elements on the learning images and on windows of the negative photos, may
// add discriminating elements, then alternates fitting and mining. Failures are reported through
// out.end; weights, offsets and windows are set only when the rounds finish, while the added lists
// may already be filled.
NegativeFitResult fitNegatives(const NegativeFitRequest& q) {
    NegativeFitResult out;
    // Comes before the copy into refit.base, from which every later run takes its filters.
    setSearchGeometry(q.numOrientations, q.numOriented, q.L, q.J);
    Refit refit{q, out, coreState};
    // The base is copied for each run, so maps left in it would be copied each time as well.
    refit.base.maps.clear();
    const int R = refit.base.windowRows, C = refit.base.windowCols, K = q.positiveCount;
    Elements el;
    el.filter = refit.base.elementFilter;
    el.row = refit.base.elementRow;
    el.col = refit.base.elementCol;
    el.weights = refit.base.weights;
    el.offsets = refit.base.offsets;
    const size_t N0 = el.size();
    try {
        const std::vector<WindowCut> cuts = negativeWindows(q.photos, q.imageRows, q.imageCols, q.negWindows, q.seed);
        const std::vector<double> windows = prepareAll(q, cuts, R, C);
        size_t W = cuts.size();

        // The terms of the template's elements (and of the candidates: every
        // filter at every third pixel) in the learning images and the windows.
        Elements probe = el;
        std::vector<int> candFilter, candRow, candCol;
        if (q.addElements > 0)
            for (int m = 0; m < refit.base.numFilters; ++m)
                for (int c = 1; c < C - 1; c += 3)
                    for (int r = 1; r < R - 1; r += 3) {
                        candFilter.push_back(m);
                        candRow.push_back(r);
                        candCol.push_back(c);
                    }
        // The template's elements stay first, so candidate i is row N0 + i of both tables.
        probe.filter.insert(probe.filter.end(), candFilter.begin(), candFilter.end());
        probe.row.insert(probe.row.end(), candRow.begin(), candRow.end());
        probe.col.insert(probe.col.end(), candCol.begin(), candCol.end());
        probe.weights.resize(probe.size(), 1.0);
        probe.offsets.resize(probe.size(), 0.0);
        const size_t P = probe.size();
        // Elements and candidates are scored together, so the rows of those chosen can be picked
        // out later without another run.
        const std::vector<double> posAll = refit.terms(probe, q.positives, K);
        const std::vector<double> negAll = refit.terms(probe, windows.data(), static_cast<int>(W));
        std::vector<size_t> keep(N0);
        std::iota(keep.begin(), keep.end(), size_t(0));
        if (!candFilter.empty()) {
            std::vector<size_t> candRows(candFilter.size());
            std::iota(candRows.begin(), candRows.end(), N0);
            const std::vector<double> ratio = fisherRatios(rowsOf(posAll, P, static_cast<size_t>(K), candRows), K,
                                                           rowsOf(negAll, P, W, candRows), static_cast<int>(W),
                                                           candFilter.size());
            // Rows and columns are shifted to count from 1 on both sides; pickCandidates looks
            // only at differences, so what matters is that the two agree.
            std::vector<int> takenRow(el.row), takenCol(el.col);
            for (int& v : takenRow) ++v;
            for (int& v : takenCol) ++v;
            std::vector<int> oneRow(candRow), oneCol(candCol);
            for (int& v : oneRow) ++v;
            for (int& v : oneCol) ++v;
            const std::vector<size_t> chosen =
                pickCandidates(ratio, candFilter, oneRow, oneCol, el.filter, takenRow, takenCol, q.addElements);
            for (size_t i : chosen) {
                double sum = 0;
                for (int k = 0; k < K; ++k) sum += posAll[N0 + i + static_cast<size_t>(k) * P];
                out.addedFilter.push_back(candFilter[i]);
                out.addedRow.push_back(candRow[i] + 1);
                out.addedCol.push_back(candCol[i] + 1);
                out.addedScore.push_back(sum / K);
                el.filter.push_back(candFilter[i]);
                el.row.push_back(candRow[i]);
                el.col.push_back(candCol[i]);
                // Zero weight and offset are placeholders until the first fit, and leave the
                // starting bias, the sum of the offsets, unchanged.
                el.weights.push_back(0);
                el.offsets.push_back(0);
                // keep must grow in step with el, so that row i of pos and neg is element i.
                keep.push_back(N0 + i);
            }
        }
        const std::vector<double> pos = rowsOf(posAll, P, static_cast<size_t>(K), keep);
        std::vector<double> neg = rowsOf(negAll, P, W, keep);
        const size_t N = el.size();

        // Photos from which random windows were cut. Those taken whole are already negatives in
        // full and are not mined. Cuts are grouped by photo, so comparing with the last entry is
        // enough to avoid repeats.
        std::vector<int> large;
        for (const WindowCut& c : cuts)
            if (!c.whole && (large.empty() || large.back() != c.source)) large.push_back(c.source);
        // Round 0 fits the first windows; each later round mines with the weights of the fit
        // before it, so there are at most miningRounds + 1 fits.
        for (int round = 0; round <= q.miningRounds; ++round) {
            if (round > 0) {
                // Hard negatives: the detections on the large photos that the
                // current fit gets wrong or nearly so (above the threshold).
                std::vector<WindowCut> found;
                for (int i : large) {
                    const std::vector<WindowCut> boxes = refit.detect(el, i);
                    found.insert(found.end(), boxes.begin(), boxes.end());
                }
                // Without new negatives the fit would not change, so the last one stands.
                if (found.empty()) break;
                const std::vector<double> hard = prepareAll(q, found, R, C);
                const std::vector<double> t = refit.terms(el, hard.data(), static_cast<int>(found.size()));
                // Each window is a column of N terms, so appending the new table adds samples
                // after the earlier ones, which stay in the fit.
                neg.insert(neg.end(), t.begin(), t.end());
                W += found.size();
                out.hard += static_cast<int>(found.size());
            }
            // Positives come first, then negatives, matching the K ones at the head of y.
            std::vector<double> X(pos);
            X.insert(X.end(), neg.begin(), neg.end());
            std::vector<double> y(static_cast<size_t>(K) + W, 0.0);
            std::fill(y.begin(), y.begin() + K, 1.0);
            double bias0 = 0;
            for (double o : el.offsets) bias0 += o;
            // The prior is all zeros: weights are pulled towards 0 rather than towards the
            // template's, and only the bias carries over as a starting point.
            const LogisticResult fit = logisticFit(X, y, static_cast<int>(N), std::vector<double>(N, 0.0), q.regularisation, bias0);
            el.weights = fit.beta;
            // The bias is shared out evenly because the core takes an offset per element: -6 over
            // 30 elements is -0.2 each, and their sum gives the bias back as the next bias0.
            el.offsets.assign(N, fit.bias / static_cast<double>(N));
            if (large.empty()) break;  // a crop set: every negative is in the fit already
        }
        out.windows = static_cast<int>(W);
        out.weights = el.weights;
        out.offsets = el.offsets;
    } catch (const RunEnded&) {
    } catch (const CoreStopped&) {
        out.end = coreInterrupted;
    } catch (const CoreOutOfMemory& e) {
        out.end = coreOutOfMemory;
        out.failedBytes = e.bytes;
    } catch (const std::bad_alloc&) {
        out.end = coreOutOfMemory;
        // This exception does not say how much was asked for, unlike CoreOutOfMemory.
        out.failedBytes = 0;
    }
    stopCoreThreads();
    return out;
}
