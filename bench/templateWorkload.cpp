// Problems for the template core, and their spTemplateCore inputs.
#include "templateWorkload.h"

#include "../templateCore/templateCore.h"
#include "../templateHost/checkCoreInputs.h"

#include <cmath>
#include <random>

namespace workload {

namespace {

// A kernel with zero mean and unit norm.
void normalise(std::vector<double>& k) {
    double mean = 0;
    for (double v : k) mean += v;
    mean /= static_cast<double>(k.size());
    double norm = 0;
    // One pass is enough: the mean is final by now, so each value is centred and its square added
    // to the norm at once.
    for (double& v : k) {
        v -= mean;
        norm += v * v;
    }
    norm = std::sqrt(norm);
    // A constant kernel is all zeros once its mean is gone, as is the single value of a half size
    // 0; dividing by its zero norm would fill it with NaN, so it stays zero.
    if (norm > 0)
        for (double& v : k) v /= norm;
}

}  // namespace

// Filters are numbered scale by scale, then by orientation, with the square ones last: oriented
// filter m has scale m / nO and orientation m % nO. With 8 orientations and half sizes {5, 8},
// filter 10 is orientation 2 at half size 8. The bank's fields are replaced but the elements are
// left alone, so elements placed for a larger bank could point past its end; place them
// afterwards.
void makeBank(TemplateProblem& p, const BankShape& s) {
    const int nO = s.numOrientations;
    const int numScales = static_cast<int>(s.halfSizes.size());
    const int M = nO * numScales + s.numSquareFilters;
    p.halfSizes.assign(static_cast<size_t>(M), 0);
    p.sineKernels.assign(static_cast<size_t>(M), {});
    p.cosineKernels.assign(static_cast<size_t>(M), {});
    p.group.assign(static_cast<size_t>(M), 0);
    p.normalising.assign(static_cast<size_t>(M), false);
    p.searchFilters.assign(static_cast<size_t>(M), {});
    p.searchRows.assign(static_cast<size_t>(M), {});
    p.searchCols.assign(static_cast<size_t>(M), {});
    p.groupHalfSize = s.halfSizes;
    for (int m = 0; m < M; ++m) {
        const bool square = m >= nO * numScales;
        const int q = square ? (m - nO * numScales) % numScales : m / nO;
        const int o = square ? 0 : m % nO;
        const int h = s.halfSizes[static_cast<size_t>(q)], side = 2 * h + 1;
        p.halfSizes[static_cast<size_t>(m)] = h;
        p.group[static_cast<size_t>(m)] = q;
        p.normalising[static_cast<size_t>(m)] = !square;
        std::vector<double> c(static_cast<size_t>(side * side)), sn(static_cast<size_t>(side * side));
        // The orientations cover half a turn only, since a line through the centre looks the same
        // after a half turn.
        const double theta = 3.1415926 * o / nO;
        // The envelope is longer along the filter's direction than across it: half size 5 gives 4
        // and 2.5 pixels, half size 8 gives 6.4 and 4. The lower bound of 0.6 keeps the divisions
        // below away from zero for a half size of 0.
        const double across = std::max(0.6, 0.5 * h), along = std::max(0.6, 0.8 * h);
        for (int dj = -h; dj <= h; ++dj)
            for (int di = -h; di <= h; ++di) {
                // Column-major, with the row offset di running fastest: (di, dj) = (-h, -h) is
                // entry 0 and (h, h) is entry side * side - 1.
                const size_t k = static_cast<size_t>(dj + h) * side + static_cast<size_t>(di + h);
                if (square) {
                    const double r2 = di * di + dj * dj;
                    // The surround is twice as wide as the centre, so it has four times the area;
                    // the weight 0.25 makes the two cancel over the whole plane, and normalise
                    // removes what the cut at the kernel's edge leaves.
                    c[k] = std::exp(-r2 / (2 * across * across)) - 0.25 * std::exp(-r2 / (8 * across * across));
                    sn[k] = 0;
                } else {
                    // u runs along the direction theta, with di as its cosine part and dj as its
                    // sine part, and v runs across it. The search line below steps in the same
                    // direction as u, so it must change along with this.
                    const double u = di * std::cos(theta) + dj * std::sin(theta);
                    const double v = -di * std::sin(theta) + dj * std::cos(theta);
                    const double env = std::exp(-u * u / (2 * along * along) - v * v / (2 * across * across));
                    const double lambda = std::max(2.5, 2.0 * across);
                    c[k] = env * std::cos(2 * 3.141592653589793 * v / lambda);
                    sn[k] = env * std::sin(2 * 3.141592653589793 * v / lambda);
                }
            }
        normalise(c);
        if (!square) normalise(sn);
        p.cosineKernels[static_cast<size_t>(m)] = c;
        p.sineKernels[static_cast<size_t>(m)] = sn;
        if (square) {
            // A square filter has no neighbouring orientations, so it searches itself alone, over
            // all (2L + 1) squared shifts: 49 for L = 3.
            p.searchFilters[static_cast<size_t>(m)] = {m};
            for (int dj = -s.L; dj <= s.L; ++dj)
                for (int di = -s.L; di <= s.L; ++di) {
                    p.searchRows[static_cast<size_t>(m)].push_back(di);
                    p.searchCols[static_cast<size_t>(m)].push_back(dj);
                }
        } else {
            // The orientations wrap around within the filter's own scale. C++ keeps the sign in %,
            // hence the added nO: with nO = 8, q = 1, o = 0 and J = 1 the list is 15, 8, 9. If 2J
            // + 1 exceeds nO, filters repeat.
            for (int d = -s.J; d <= s.J; ++d) p.searchFilters[static_cast<size_t>(m)].push_back(q * nO + ((o + d) % nO + nO) % nO);
            for (int i = -s.L; i <= s.L; ++i) {
                // Halves round upwards here, whereas std::round would take them away from zero.
                // Rounded points may coincide: at 45 degrees steps 1 and 2 both give (1, 1), and
                // both stay in the table, which always has 2L + 1 entries.
                p.searchRows[static_cast<size_t>(m)].push_back(static_cast<int>(std::floor(i * std::cos(theta) + 0.5)));
                p.searchCols[static_cast<size_t>(m)].push_back(static_cast<int>(std::floor(i * std::sin(theta) + 0.5)));
            }
        }
    }
}

// Needs the bank and the window size set first, as the draws are taken modulo both. Nothing keeps
// two elements from being equal.
void placeElements(TemplateProblem& p, int numElements, unsigned seed) {
    std::mt19937 rng(seed);
    const int M = static_cast<int>(p.halfSizes.size());
    p.elementFilter.clear();
    p.elementRow.clear();
    p.elementCol.clear();
    for (int n = 0; n < numElements; ++n) {
        // The order of the draws, filter then row then column, is part of what a seed means;
        // changing it changes every template made from that seed.
        p.elementFilter.push_back(static_cast<int>(rng() % static_cast<unsigned>(M)));
        p.elementRow.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(p.windowRows)));
        p.elementCol.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(p.windowCols)));
    }
}

// The result is column-major and not clamped: the waves can take it below 0, and bars that cross
// add up. Both sizes must be positive. The real-valued distribution is left to the standard
// library, so the same seed may give other pixels with another library.
std::vector<double> syntheticPhoto(int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> img(static_cast<size_t>(rows) * cols);
    // Smooth background: a few random waves, plus noise and bars.
    double a[6], f[6], g[6];
    for (int i = 0; i < 6; ++i) {
        a[i] = u(rng);
        // Between 0.01 and 0.11 radians per pixel, so along one axis a wave repeats after about 57
        // to 628 pixels.
        f[i] = 0.01 + 0.1 * u(rng);
        g[i] = 0.01 + 0.1 * u(rng);
    }
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            double v = 0.2 * u(rng);
            for (int i = 0; i < 6; ++i) v += 0.1 * a[i] * std::sin(f[i] * r + g[i] * c + i);
            img[static_cast<size_t>(c) * rows + r] = v;
        }
    // One bar per 4000 pixels, 307 for a 960 x 1280 photo, and at least one for a tiny image.
    const int bars = std::max(1, rows * cols / 4000);
    for (int b = 0; b < bars; ++b) {
        const int r0 = static_cast<int>(rng() % static_cast<unsigned>(rows)), c0 = static_cast<int>(rng() % static_cast<unsigned>(cols));
        const bool vertical = rng() % 2 == 0;
        for (int i = 0; i < 12; ++i) {
            const int r = vertical ? r0 + i : r0, c = vertical ? c0 : c0 + i;
            // Bars that start near the lower or right edge are cut off there. Without the column
            // test they would write past the end, and without the row test they would run on into
            // the next column.
            if (r < rows && c < cols) img[static_cast<size_t>(c) * rows + r] += 1;
        }
    }
    return img;
}

TemplateProblem smallTemplate(int numElements, unsigned seed) {
    TemplateProblem p;
    BankShape shape;
    shape.numOrientations = 4;
    shape.halfSizes = {2, 3};
    shape.L = 2;
    makeBank(p, shape);
    // Set before placeElements, which would otherwise spread the elements over the default 64 x 64
    // window.
    p.windowRows = p.windowCols = 16;
    placeElements(p, numElements, seed);
    return p;
}

TemplateProblem benchmarkProblem() {
    TemplateProblem p;
    makeBank(p, BankShape());
    p.windowRows = p.windowCols = 64;
    placeElements(p, 40, 7);
    p.rows = 960;
    p.cols = 1280;
    p.images = syntheticPhoto(p.rows, p.cols, 11);
    const int S = 8;
    for (int s = 0; s < S; ++s) {
        // The factors grow geometrically, each about 1.126 times the last. S - 1.0 forces a
        // floating-point division; in integers every step but the last would give 0.8.
        const double f = 0.8 * std::pow(1.83 / 0.8, s / (S - 1.0));
        p.targetRows.push_back(static_cast<int>(std::round(p.rows * f)));
        p.targetCols.push_back(static_cast<int>(std::round(p.cols * f)));
        // The inverse of the exact factor, not the ratio of the rounded sizes: the last target is
        // 1757 x 2342 with scale 1 / 1.83, about 0.546.
        p.scales.push_back(1 / f);
    }
    p.maxDetections = 200;
    p.maxOverlap = 0.3;
    return p;
}

namespace {

mxArray* row(const std::vector<double>& v) { return standin::matrix(1, v.size(), v); }

mxArray* kernelCell(const std::vector<std::vector<double>>& kernels, const std::vector<int>& half) {
    std::vector<mxArray*> cells;
    for (size_t m = 0; m < kernels.size(); ++m) {
        const size_t side = static_cast<size_t>(2 * half[m] + 1);
        cells.push_back(standin::matrix(side, side, kernels[m]));
    }
    return standin::cell(1, cells.size(), cells);
}

std::vector<double> asDoubles(const std::vector<int>& v) { return std::vector<double>(v.begin(), v.end()); }

}  // namespace

// Tables go in column by column, as MATLAB stores them, so each is built by appending whole
// columns: all filters, then all rows, then all columns of the elements. The local offsets hold
// the search shifts per filter, unlike p.offsets, which has one value per element.
mxArray* coreStruct(const TemplateProblem& p) {
    const size_t M = p.halfSizes.size(), N = p.elementFilter.size();
    std::vector<mxArray*> filters, offsets;
    std::vector<bool> used(M, false);
    for (int m : p.elementFilter) used[static_cast<size_t>(m)] = true;
    for (size_t m = 0; m < M; ++m) {
        // Filters that no element uses get empty search entries but keep their place, so that cell
        // m still belongs to filter m.
        if (!used[m]) {
            filters.push_back(standin::matrix(0, 0));
            offsets.push_back(standin::matrix(0, 0));
            continue;
        }
        filters.push_back(row(asDoubles(p.searchFilters[m])));
        std::vector<double> table = asDoubles(p.searchRows[m]);
        for (int c : p.searchCols[m]) table.push_back(c);
        offsets.push_back(standin::matrix(p.searchRows[m].size(), 2, table));
    }
    std::vector<double> elements = asDoubles(p.elementFilter);
    for (int r : p.elementRow) elements.push_back(r);
    for (int c : p.elementCol) elements.push_back(c);
    std::vector<std::pair<std::string, mxArray*>> fields = {
        {"sineKernels", kernelCell(p.sineKernels, p.halfSizes)},
        {"cosineKernels", kernelCell(p.cosineKernels, p.halfSizes)},
        {"group", row(asDoubles(p.group))},
        {"normalising", standin::logicals(1, M, p.normalising)},
        {"groupHalfSize", row(asDoubles(p.groupHalfSize))},
        {"searchFilters", standin::cell(1, M, filters)},
        {"searchOffsets", standin::cell(1, M, offsets)},
        {"elements", standin::matrix(N, 3, elements)},
        {"saturation", standin::scalar(p.saturation)},
        {"scorePower", standin::scalar(p.scorePower)},
        {"normalisation", standin::text(p.local ? "local" : "image")},
        {"localHalfSize", standin::scalar(p.localHalfSize)},
        {"windowSize", row({static_cast<double>(p.windowRows), static_cast<double>(p.windowCols)})},
    };
    // Optional fields are left out altogether when unset, rather than sent as zeros or empty
    // arrays.
    if (p.levelFloor > 0) fields.push_back({"levelFloor", standin::scalar(p.levelFloor)});
    if (!p.weights.empty()) fields.push_back({"weights", standin::matrix(N, 1, p.weights)});
    if (!p.offsets.empty()) fields.push_back({"offsets", standin::matrix(N, 1, p.offsets)});
    return standin::structure(fields);
}

mxArray* requestStruct(const TemplateProblem& p) {
    // Scoring sends the mode alone; targets, scales and limits set in the problem are ignored.
    if (!p.detect) return standin::structure({{"mode", standin::text("score")}});
    const size_t S = p.targetRows.size();
    std::vector<double> targets = asDoubles(p.targetRows);
    for (int c : p.targetCols) targets.push_back(c);
    return standin::structure({{"mode", standin::text("detect")},
                               {"targets", standin::matrix(S, 2, targets)},
                               {"scales", standin::matrix(S, 1, p.scales)},
                               {"threshold", standin::scalar(p.threshold)},
                               {"maxDetections", standin::scalar(p.maxDetections)},
                               {"maxOverlap", standin::scalar(p.maxOverlap)}});
}

std::vector<mxArray*> coreInputs(const TemplateProblem& p) {
    mxArray* images;
    // Detection takes a single image whatever count says. A single crop also goes in as a plain
    // matrix, as MATLAB drops a trailing dimension of 1.
    if (p.detect || p.count == 1) {
        images = standin::matrix(static_cast<size_t>(p.rows), static_cast<size_t>(p.cols), p.images);
    } else {
        images = standin::array(mxDOUBLE_CLASS, {static_cast<size_t>(p.rows), static_cast<size_t>(p.cols), static_cast<size_t>(p.count)});
        double* d = mxGetPr(images);
        // The crops lie one after another in p.images, each column-major, which is already the
        // order of the three-dimensional array. p.images must not hold more than rows * cols *
        // count values.
        for (size_t i = 0; i < p.images.size(); ++i) d[i] = p.images[i];
    }
    return {images, coreStruct(p), requestStruct(p)};
}

void unpackForced(const TemplateProblem& p, int filtering, int threads) {
    std::vector<mxArray*> in = coreInputs(p);
    const mxArray* prhs[3] = {in[0], in[1], in[2]};
    checkCoreInputs(3, 3, prhs);
    unpackCoreInputs(prhs);
    // Written after unpacking, so that nothing unpackCoreInputs stores in these two fields can
    // replace the forced values.
    coreState.threads = threads;
    coreState.filtering = filtering;
}

}  // namespace workload
