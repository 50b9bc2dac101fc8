// Synthetic workloads. The filters are real quadrature pairs (oriented Gabor
// pairs, and centre-surround square filters), so the pair windows and with
// them the explained-away regions have realistic sizes and shapes. The score
// maps are a smooth random background plus a set of elements shared by the
// images, each placed in every image with a small shift in position and
// orientation and a random strength.
#include "syntheticWorkload.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "pursuitOps.h"

namespace workload {

namespace {

using standin::PursuitProblem;
using standin::Values;

const double pi = 3.14159265358979323846;

// Halves go up, also for negative values: 2.5 gives 3 and -2.5 gives -2, where std::round would
// give -3.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Unit-variance smooth noise: white noise blurred twice by a box of the
// given radius along each axis.
Values smoothField(int rows, int cols, int radius, std::mt19937& rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    Values v(static_cast<size_t>(rows) * cols), tmp(v.size());
    for (double& x : v) x = normal(rng);
    // One pass averages `count` values spaced `stride` apart on each of `lines` lines. The window
    // is cut at the ends and the sum divided by the n values really taken, so with radius 2 the
    // first value is the mean of three, not five.
    auto blur = [&](int stride, int count, int lines, int lineStride) {
        for (int l = 0; l < lines; ++l) {
            double* base = v.data() + static_cast<size_t>(l) * lineStride;
            for (int i = 0; i < count; ++i) {
                double sum = 0;
                int n = 0;
                for (int d = std::max(0, i - radius); d <= std::min(count - 1, i + radius); ++d, ++n)
                    sum += base[static_cast<size_t>(d) * stride];
                tmp[static_cast<size_t>(l) * lineStride + static_cast<size_t>(i) * stride] = sum / n;
            }
        }
        // The averages go to tmp because the neighbours still need the unblurred values. Each pass
        // fills all of tmp, so after the swap v is a complete field again.
        v.swap(tmp);
    };
    for (int pass = 0; pass < 2; ++pass) {
        blur(1, rows, cols, rows);     // along each column
        blur(rows, cols, rows, 1);     // along each row
    }
    // Blurring shrinks the spread, so mean and deviation are measured only now; the factors the
    // callers apply then act on a field of known scale.
    double mean = 0, var = 0;
    for (double x : v) mean += x;
    mean /= v.size();
    for (double x : v) var += (x - mean) * (x - mean);
    const double sd = std::sqrt(var / v.size());
    for (double& x : v) x = (x - mean) / sd;
    return v;
}

// Scales to unit sum of squares. A kernel of zeros stays zero rather than turning into NaN.
void normalise(Values& w) {
    double n = 0;
    for (double x : w) n += x * x;
    if (n > 0)
        for (double& x : w) x /= std::sqrt(n);
}

// The mean is taken over the whole square window, so a constant image patch gives no response.
void removeMean(Values& w) {
    double m = 0;
    for (double x : w) m += x;
    m /= w.size();
    for (double& x : w) x -= m;
}

// Kernels and template of one filter; steps along the filter's line move
// rows by cos(theta) and columns by sin(theta), as the search's line does.
void orientedFilter(int h, double theta, Values& sine, Values& cosine, Values& tpl) {
    // Kernels are stored by columns: offset (di, dj) sits at (di + h) + (dj + h) * n. For h = 5, n
    // is 11 and the centre is entry 60.
    const int n = 2 * h + 1;
    sine.assign(n * n, 0);
    cosine.assign(n * n, 0);
    tpl.assign(n * n, 0);
    // For h = 5 this gives an envelope of about 2.8 along the line and 2 across it, with a wave of
    // length 6.
    const double along = h / 1.8, across = h / 2.5, wavelength = 1.2 * h;
    for (int dj = -h; dj <= h; ++dj)
        for (int di = -h; di <= h; ++di) {
            // u runs along the filter's line and v across it. At theta = 0, u equals di, so the
            // line runs down the rows.
            const double u = di * std::cos(theta) + dj * std::sin(theta);
            const double v = -di * std::sin(theta) + dj * std::cos(theta);
            const double env = std::exp(-(u * u) / (2 * along * along) - (v * v) / (2 * across * across));
            const int t = (di + h) + (dj + h) * n;
            sine[t] = env * std::sin(2 * pi * v / wavelength);
            cosine[t] = env * std::cos(2 * pi * v / wavelength);
            // A thin ridge on the line v = 0: one pixel off it the value is already exp(-2), about
            // 0.14. The test on u cuts slanted lines at length h, short of the window's corners.
            tpl[t] = std::exp(-(v * v) / 0.5) * (std::fabs(u) <= h ? 1.0 : 0.0);
        }
    // The sine kernel is odd in v and sums to zero by symmetry, so only the cosine kernel needs
    // its mean removed. That comes before the scaling, since it changes the norm.
    removeMean(cosine);
    normalise(sine);
    normalise(cosine);
}

// The sine kernel stays all zero, so only the cosine part contributes to the pair sums of a square
// filter.
void squareFilter(int h, Values& sine, Values& cosine, Values& tpl) {
    const int n = 2 * h + 1;
    sine.assign(n * n, 0);
    cosine.assign(n * n, 0);
    tpl.assign(n * n, 0);
    const double inner = std::max(1.0, h / 3.0), outer = std::max(1.5, h / 1.5);
    for (int dj = -h; dj <= h; ++dj)
        for (int di = -h; di <= h; ++di) {
            const double r2 = di * di + dj * dj;
            const int t = (di + h) + (dj + h) * n;
            // A narrow centre minus a wider surround of half its height; for h = 5 the widths are
            // about 1.7 and 3.3.
            cosine[t] = std::exp(-r2 / (2 * inner * inner)) - 0.5 * std::exp(-r2 / (2 * outer * outer));
            tpl[t] = r2 <= h * h ? 0.5 : 0.0;
        }
    removeMean(cosine);
    normalise(cosine);
}

// Inner product of kernel a (half size ha) with kernel b (half size hb)
// displaced by (di, dj): sum over z of a(z) b(z - d).
double innerProduct(const Values& a, int ha, const Values& b, int hb, int di, int dj) {
    const int na = 2 * ha + 1, nb = 2 * hb + 1;
    double sum = 0;
    // The bounds keep both z and z - d inside their windows. With ha = 2, hb = 1 and dj = 3 only
    // zj = 2 is left; windows that do not meet give empty loops and the sum 0.
    for (int zj = std::max(-ha, dj - hb); zj <= std::min(ha, dj + hb); ++zj)
        for (int zi = std::max(-ha, di - hb); zi <= std::min(ha, di + hb); ++zi)
            sum += a[(zi + ha) + (zj + ha) * na] * b[(zi - di + hb) + (zj - dj + hb) * nb];
    return sum;
}

}  // namespace

// The values follow the field order of WorkloadSize, so a field inserted there shifts their
// meaning here.
WorkloadSize standardSize() { return {"standard", 20, 128, 128, 16, 2, {5, 8}, 2, 3, 1, 60, 58, 0.65}; }

// With J = 2 the background's maxima run higher, and so does the threshold.
WorkloadSize largeSize() { return {"large", 40, 200, 200, 16, 2, {5, 8}, 2, 3, 2, 80, 78, 0.72}; }

PursuitProblem syntheticWorkload(const WorkloadSize& size, unsigned seed) {
    // One generator serves all draws in a fixed order. Adding, dropping or moving a draw changes
    // everything drawn after it for the same seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PursuitProblem p;
    const int K = size.numImages, N = size.numOrientations, R = size.rows, C = size.cols;
    // Oriented filters come first, numbered orientation + scale * N, then the square ones. In the
    // standard size 0 to 15 have half size 5, 16 to 31 half size 8, and 32 and 33 are square.
    const int oriented = N * size.numScales, M = oriented + size.numSquareFilters;
    p.numImages = K;
    p.numFilters = M;
    p.numOrientations = N;
    p.numSquareFilters = size.numSquareFilters;
    p.rows = R;
    p.cols = C;
    p.lineHalfLength = size.lineHalfLength;
    p.orientationJitter = size.orientationJitter;
    p.maxSelections = size.maxSelections;
    p.saturation = 6;
    p.overlapThreshold = 0.1;
    p.stopThreshold = size.stopThreshold;

    // The filter bank.
    std::vector<int> h(M);
    p.sineKernels.resize(M);
    p.cosineKernels.resize(M);
    p.sketchTemplates.resize(M);
    for (int m = 0; m < M; ++m) {
        if (m < oriented) {
            p.halfSizes.push_back(size.halfSizes[(m / N) % 2]);
            h[m] = roundHalfUp(p.halfSizes[m]);
            orientedFilter(h[m], pi * (m % N) / N, p.sineKernels[m], p.cosineKernels[m], p.sketchTemplates[m]);
        } else {
            p.halfSizes.push_back(size.halfSizes[(m - oriented) % 2]);
            h[m] = roundHalfUp(p.halfSizes[m]);
            squareFilter(h[m], p.sineKernels[m], p.cosineKernels[m], p.sketchTemplates[m]);
        }
    }

    // Pair windows: entry m + m2*M, displacement of m2 from m. The pair
    // (m2, m) at -d is the same sum with the roles of sine and cosine of the
    // two filters exchanged, so each unordered pair is computed once.
    for (auto* t : {&p.pairSinSin, &p.pairSinCos, &p.pairCosSin, &p.pairCosCos}) t->resize(M * M);
    for (int m2 = 0; m2 < M; ++m2)
        for (int m = 0; m <= m2; ++m) {
            // w is the largest displacement at which the two windows still overlap: half sizes 5
            // and 8 give w = 13 and a window of 27 x 27.
            const int w = h[m] + h[m2], n = 2 * w + 1;
            // For m = m2 both indices name the same window; each entry is then written twice, from
            // d and from -d, with the same sum.
            const size_t e = m + m2 * M, f = m2 + m * M;
            for (auto* t : {&p.pairSinSin, &p.pairSinCos, &p.pairCosSin, &p.pairCosCos}) {
                (*t)[e].assign(n * n, 0);
                (*t)[f].assign(n * n, 0);
            }
            for (int dj = -w; dj <= w; ++dj)
                for (int di = -w; di <= w; ++di) {
                    const int t = (di + w) + (dj + w) * n, mirrored = (-di + w) + (-dj + w) * n;
                    const double ss = innerProduct(p.sineKernels[m], h[m], p.sineKernels[m2], h[m2], di, dj);
                    const double sc = innerProduct(p.sineKernels[m], h[m], p.cosineKernels[m2], h[m2], di, dj);
                    const double cs = innerProduct(p.cosineKernels[m], h[m], p.sineKernels[m2], h[m2], di, dj);
                    const double cc = innerProduct(p.cosineKernels[m], h[m], p.cosineKernels[m2], h[m2], di, dj);
                    p.pairSinSin[e][t] = ss;
                    p.pairSinCos[e][t] = sc;
                    p.pairCosSin[e][t] = cs;
                    p.pairCosCos[e][t] = cc;
                    p.pairSinSin[f][mirrored] = ss;
                    // In entry f the first filter is m2, so its sine-cosine sum is the cosine of m
                    // with the sine of m2, which is cs.
                    p.pairSinCos[f][mirrored] = cs;
                    p.pairCosSin[f][mirrored] = sc;
                    p.pairCosCos[f][mirrored] = cc;
                }
        }

    // Score maps: background, then the shared elements.
    const size_t mapSize = static_cast<size_t>(R) * C;
    // The image index runs fastest: image k of filter m is at k + m * K.
    p.scoreMaps.resize(static_cast<size_t>(K) * M);
    p.sineResponses.resize(p.scoreMaps.size());
    p.cosineResponses.resize(p.scoreMaps.size());
    for (int m = 0; m < M; ++m)
        for (int k = 0; k < K; ++k) {
            Values field = smoothField(R, C, 2, rng);
            // The absolute value keeps the scores from going negative, and the elements added
            // later are positive; the square root taken for the responses depends on this.
            for (double& x : field) x = 0.35 * std::fabs(x);
            p.scoreMaps[k + m * K] = field;
        }
    // In the standard size the margin is 8 + 3 + 3 = 14, so centres lie in 14 to 114 and, shifted
    // by up to 2, in 12 to 116. That stays within the 12 to 117 scanned for the largest filters.
    const int margin = *std::max_element(h.begin(), h.end()) + size.lineHalfLength + 3;
    std::uniform_int_distribution<int> row(margin, R - margin), col(margin, C - margin), shift(-2, 2);
    for (int e = 0; e < size.sharedElements; ++e) {
        const int m = unit(rng) < 0.9 ? static_cast<int>(unit(rng) * oriented) : oriented + static_cast<int>(unit(rng) * size.numSquareFilters);
        const int x = row(rng), y = col(rng);
        const double strength = 1.5 + 2.5 * unit(rng);
        // Half size 8 gives sigma 2.67 and reach 6, half size 5 gives 1.67 and 4.
        const double sigma = std::max(1.0, h[m] / 3.0);
        const int reach = static_cast<int>(std::ceil(2 * sigma));
        for (int k = 0; k < K; ++k) {
            // About one image in ten lacks the element, and then none of its further draws are
            // made.
            if (unit(rng) > 0.9) continue;
            const int xs = x + shift(rng), ys = y + shift(rng);
            const double a = strength * (0.7 + 0.6 * unit(rng));
            // In about 30 % of the images the element is turned by one orientation, either way
            // with equal chance.
            const int turn = unit(rng) < 0.3 ? (unit(rng) < 0.5 ? -1 : 1) : 0;
            for (int step = -1; step <= 1; ++step) {
                int target = m;
                double weight = 1.0;
                if (m < oriented) {
                    // Adding 2 * N keeps the remainder non-negative, as turn + step can reach -2.
                    // With N = 16, m = 16 and both at -1, o is 14 and the target is filter 30,
                    // still in the same scale.
                    const int q = m / N, o = ((m % N) + turn + step + 2 * N) % N;
                    target = q * N + o;
                    weight = step == 0 ? 1.0 : 0.4;
                } else if (step != 0) {
                    // A square filter has no neighbouring orientations, so it gets only the middle
                    // step.
                    continue;
                }
                Values& map = p.scoreMaps[k + target * K];
                for (int dj = -reach; dj <= reach; ++dj)
                    for (int di = -reach; di <= reach; ++di) {
                        const int i = xs + di, j = ys + dj;
                        // Positions count from 1 here; the part of a blob beyond the border is
                        // dropped.
                        if (i < 1 || i > R || j < 1 || j > C) continue;
                        map[(i - 1) + (j - 1) * static_cast<size_t>(R)] +=
                            weight * a * std::exp(-(di * di + dj * dj) / (2 * sigma * sigma));
                    }
            }
        }
    }
    // Responses whose energy follows the score, with a smooth random phase.
    for (size_t e = 0; e < p.scoreMaps.size(); ++e) {
        const Values phase = smoothField(R, C, 3, rng);
        Values& s = p.sineResponses[e];
        Values& c = p.cosineResponses[e];
        s.resize(mapSize);
        c.resize(mapSize);
        for (size_t u = 0; u < mapSize; ++u) {
            // With r the root of the score, s * s + c * c gives the score back whatever the phase.
            const double r = std::sqrt(p.scoreMaps[e][u]);
            s[u] = r * std::cos(2 * phase[u]);
            c[u] = r * std::sin(2 * phase[u]);
        }
    }

    const int S = standin::numScalesOf(p);
    const Values zeroMap(mapSize, 0.0);
    p.commonSketch = zeroMap;
    p.commonScaleSketches.assign(S + 1, zeroMap);
    p.reconstructions.assign(K, zeroMap);
    p.imageScaleSketches.assign(static_cast<size_t>(K) * (S + 1), zeroMap);
    p.imageSketches.assign(K, zeroMap);
    return p;
}

std::vector<double> firstPassAverages(const standin::PursuitProblem& p) {
    standin::Workspace ws;
    std::vector<mxArray*> in = standin::buildInputs(p);
    std::vector<const mxArray*> prhs(in.begin(), in.end());
    // The searches work on the global pursuitState, so the inputs are unpacked into it and the
    // line offsets built before the first search.
    unpackInputs(prhs.data());
    buildLineOffsets();
    const PursuitState& s = pursuitState;
    std::vector<double> averages;
    LocalMatch match;
    for (int m = 0; m < s.numFilters; ++m) {
        // Only positions whose window and line stay inside the image are visited. Half size 5 with
        // L = 3 gives reach 8, so 9 to 120 in a map of 128, or 12544 averages per filter; a map
        // too small for the reach adds none.
        const int reach = halfSizeOf(m) + s.lineHalfLength;
        for (int x = reach + 1; x <= s.rows - reach; ++x)
            for (int y = reach + 1; y <= s.cols - reach; ++y) {
                double total = 0.0;
                // The match is overwritten by each search and not used; only the returned score
                // counts.
                for (int k = 0; k < s.numImages; ++k) total = total + searchCandidate(k, m, x, y, &match);
                averages.push_back(total / s.numImages);
            }
    }
    standin::releaseBlocks();
    return averages;
}

}  // namespace workload
