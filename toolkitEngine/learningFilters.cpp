// Learning's filtering of normalised images (learningFilters.h), in three
// jobs on the core's workers:
//   1. the spectrum of every image on the FFT grid (a unit an image), when
//      some filter goes through the FFT;
//   2. the responses and energies of every filter that is asked for or
//      counts in a total asked for (a unit a filter and a run of images:
//      the kernel's spectrum is made once for the run);
//   3. per group and image, the total, the level and the scores (a unit a
//      group and an image; the members' energies added in filter order).
// The FFT plans are made on the calling thread with FFTW_ESTIMATE (the same
// plan on every run) and executed with fftw_execute_dft on buffers of one
// alignment, so a map does not depend on which worker made it.
#include "learningFilters.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "../templateCore/coreSteps.h"

extern "C" int fftw_planner_nthreads(void);
extern "C" void fftw_plan_with_nthreads(int nthreads);

int fastFftSize(int n) {
    for (;; ++n) {
        int r = n;
        for (int p : {2, 3, 5})
            while (r % p == 0) r /= p;
        if (r == 1) return n;
    }
}

namespace {

// An FFTW block of n complex values (fftw_malloc's alignment, the same for
// every block), released with the record.
struct FftBlock {
    fftw_complex* data = nullptr;
    FftBlock() = default;
    explicit FftBlock(size_t n) {
        data = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
        if (data == nullptr) throw CoreOutOfMemory{sizeof(fftw_complex) * n};
    }
    FftBlock(const FftBlock&) = delete;
    FftBlock& operator=(const FftBlock&) = delete;
    FftBlock(FftBlock&& o) noexcept : data(o.data) { o.data = nullptr; }
    FftBlock& operator=(FftBlock&& o) noexcept {
        std::swap(data, o.data);
        return *this;
    }
    ~FftBlock() { fftw_free(data); }
};

struct Plans {
    fftw_plan forward = nullptr, inverse = nullptr;
    ~Plans() {
        if (forward) fftw_destroy_plan(forward);
        if (inverse) fftw_destroy_plan(inverse);
    }
};

// A worker's scratch: two FFT grids and three image-sized maps (a direct
// filter's two responses; a group's total, box sums and divisors).
struct WorkerScratch {
    FftBlock kernel, product;
    std::vector<double> maps;
};

struct FilterJob {
    const LearningFilterRequest* q;
    int M, K, rows, cols, Nr, Nc;
    size_t pixels, grid, gridStride;  // values of a map, of the FFT grid, between two images' spectra
    double scale;                     // 1 / (Nr Nc), the inverse transform's factor
    Plans plans;
    FftBlock imageSpectra;            // K grids, gridStride apart
    std::vector<WorkerScratch> scratch;
    std::vector<unsigned char> useFft, active, keepEnergy;
    std::vector<int> filterUnits;     // filter of each unit of the second job
    std::vector<int> firstImage;      // and its first image
    int run = 1;                      // images a unit of the second job filters
    std::vector<double> kept;         // energies phase 3 reads that no output holds
    std::vector<double*> keptAt;      // [m * K + k]
    std::vector<int> groupUnits;      // groups of the third job
    std::vector<int> groupCount;      // normalising members per group
    std::vector<int> groupHalf;       // largest half size per group
    std::atomic<bool> failed{false};
    size_t failedBytes = 0;
};

void imageSpectrumUnit(int k, int, void* context) {
    FilterJob& j = *static_cast<FilterJob*>(context);
    fftw_complex* f = j.imageSpectra.data + j.gridStride * static_cast<size_t>(k);
    const double* image = j.q->images + j.pixels * static_cast<size_t>(k);
    std::memset(static_cast<void*>(f), 0, sizeof(fftw_complex) * j.grid);
    for (int c = 0; c < j.cols; ++c)
        for (int r = 0; r < j.rows; ++r) f[static_cast<size_t>(c) * j.Nr + r][0] = image[static_cast<size_t>(c) * j.rows + r];
    fftw_execute_dft(j.plans.forward, f, f);
}

// Writes the responses of filter m in image k (cosine re, sine im) where
// they are asked for, and the energy where it is asked for or kept.
void storeResponses(FilterJob& j, int m, int k, const double* re, const double* im, size_t reStride, int reLead) {
    const size_t at = static_cast<size_t>(m) * j.K + k;
    double* sine = j.q->sine.empty() ? nullptr : j.q->sine[at];
    double* cosine = j.q->cosine.empty() ? nullptr : j.q->cosine[at];
    double* energy = j.q->energy.empty() ? nullptr : j.q->energy[at];
    double* kept = j.keptAt.empty() ? nullptr : j.keptAt[at];
    for (int c = 0; c < j.cols; ++c) {
        const double* a = re + static_cast<size_t>(c) * reLead * reStride;
        const double* b = im + static_cast<size_t>(c) * reLead * reStride;
        const size_t o = static_cast<size_t>(c) * j.rows;
        for (int r = 0; r < j.rows; ++r) {
            const double x = a[r * reStride], y = b[r * reStride];
            if (cosine) cosine[o + r] = x;
            if (sine) sine[o + r] = y;
            const double e = x * x + y * y;
            if (energy) energy[o + r] = e;
            if (kept) kept[o + r] = e;
        }
    }
}

// Direct correlation of image k with filter m's two kernels into re and im,
// a column at a time (its sums stay in the first-level cache while every
// weight of the kernel is added in; the weights in the same order for
// every position).
void directResponses(const FilterJob& j, int m, int k, double* re, double* im) {
    const int h = j.q->halfSizes[static_cast<size_t>(m)], side = 2 * h + 1;
    const int rows = j.rows, cols = j.cols;
    const double* image = j.q->images + j.pixels * static_cast<size_t>(k);
    const double* ks = j.q->sineKernels[static_cast<size_t>(m)];
    const double* kc = j.q->cosineKernels[static_cast<size_t>(m)];
    for (int c = 0; c < cols; ++c) {
        double* a = re + static_cast<size_t>(c) * rows;
        double* b = im + static_cast<size_t>(c) * rows;
        std::fill(a, a + rows, 0.0);
        std::fill(b, b + rows, 0.0);
        for (int dj = std::max(-h, -c); dj <= std::min(h, cols - 1 - c); ++dj)
            for (int di = -h; di <= h; ++di) {
                const size_t w = static_cast<size_t>(dj + h) * side + static_cast<size_t>(di + h);
                const double wc = kc[w], ws = ks[w];
                const int r0 = std::max(0, -di), r1 = std::min(rows, rows - di);
                const double* in = image + static_cast<size_t>(c + dj) * rows + di;
                for (int r = r0; r < r1; ++r) {
                    a[r] += in[r] * wc;
                    b[r] += in[r] * ws;
                }
            }
    }
}

// The spectrum of filter m's kernel pair cos + i sin on the grid, turned by
// 180 degrees and centred on (0, 0) (a convolution with it is the
// correlation with the pair), times the inverse transform's factor.
void kernelSpectrum(const FilterJob& j, int m, fftw_complex* s) {
    const int h = j.q->halfSizes[static_cast<size_t>(m)], side = 2 * h + 1;
    const double* ks = j.q->sineKernels[static_cast<size_t>(m)];
    const double* kc = j.q->cosineKernels[static_cast<size_t>(m)];
    std::memset(static_cast<void*>(s), 0, sizeof(fftw_complex) * j.grid);
    for (int dj = -h; dj <= h; ++dj)
        for (int di = -h; di <= h; ++di) {
            const size_t w = static_cast<size_t>(dj + h) * side + static_cast<size_t>(di + h);
            const int r = ((-di) % j.Nr + j.Nr) % j.Nr;
            const int c = ((-dj) % j.Nc + j.Nc) % j.Nc;
            s[static_cast<size_t>(c) * j.Nr + r][0] = kc[w];
            s[static_cast<size_t>(c) * j.Nr + r][1] = ks[w];
        }
    fftw_execute_dft(j.plans.forward, s, s);
    for (size_t i = 0; i < j.grid; ++i) {
        s[i][0] = s[i][0] * j.scale;
        s[i][1] = s[i][1] * j.scale;
    }
}

void responseUnit(int u, int worker, void* context) {
    FilterJob& j = *static_cast<FilterJob*>(context);
    const int m = j.filterUnits[static_cast<size_t>(u)];
    const int first = j.firstImage[static_cast<size_t>(u)], last = std::min(j.K, first + j.run);
    WorkerScratch& w = j.scratch[static_cast<size_t>(worker)];
    if (!j.useFft[static_cast<size_t>(m)]) {
        double* re = w.maps.data();
        double* im = re + j.pixels;
        for (int k = first; k < last; ++k) {
            directResponses(j, m, k, re, im);
            storeResponses(j, m, k, re, im, 1, j.rows);
        }
        return;
    }
    kernelSpectrum(j, m, w.kernel.data);
    const double* s = &w.kernel.data[0][0];
    for (int k = first; k < last; ++k) {
        const double* x = &j.imageSpectra.data[j.gridStride * static_cast<size_t>(k)][0];
        double* z = &w.product.data[0][0];
        // The product written out, the same arithmetic whatever the
        // library's complex multiplication does.
        for (size_t i = 0; i < j.grid; ++i) {
            const double a = x[2 * i], b = x[2 * i + 1], c = s[2 * i], d = s[2 * i + 1];
            z[2 * i] = a * c - b * d;
            z[2 * i + 1] = a * d + b * c;
        }
        fftw_execute_dft(j.plans.inverse, w.product.data, w.product.data);
        // Real parts 2 apart, columns Nr complex values apart.
        storeResponses(j, m, k, z, z + 1, 2, j.Nr);
    }
}

// Where the energy of filter m in image k is held: an output or a kept
// table (e), else its responses (re, im), of which it is re * re + im * im.
struct EnergySource {
    const double *e, *re, *im;
};

EnergySource energyOf(const FilterJob& j, int m, int k) {
    const size_t at = static_cast<size_t>(m) * j.K + k;
    if (!j.q->energy.empty() && j.q->energy[at]) return {j.q->energy[at], nullptr, nullptr};
    if (!j.keptAt.empty() && j.keptAt[at]) return {j.keptAt[at], nullptr, nullptr};
    return {nullptr, j.q->cosine[at], j.q->sine[at]};
}

void groupUnit(int u, int worker, void* context) {
    FilterJob& j = *static_cast<FilterJob*>(context);
    const int g = j.groupUnits[static_cast<size_t>(u) / static_cast<size_t>(j.K)];
    const int k = static_cast<int>(static_cast<size_t>(u) % static_cast<size_t>(j.K));
    const LearningFilterRequest& q = *j.q;
    const size_t n = j.pixels;
    WorkerScratch& w = j.scratch[static_cast<size_t>(worker)];
    double* scratch = w.maps.data();
    double* total = q.totals.empty() || !q.totals[static_cast<size_t>(g) * j.K + k] ? scratch
                                                                                    : q.totals[static_cast<size_t>(g) * j.K + k];
    double* down = scratch + n;
    double* divisor = scratch + 2 * n;
    std::fill(total, total + n, 0.0);
    for (int m = 0; m < j.M; ++m) {
        if (q.group[static_cast<size_t>(m)] != g || !q.normalising[static_cast<size_t>(m)]) continue;
        const EnergySource e = energyOf(j, m, k);
        if (e.e) {
            for (size_t i = 0; i < n; ++i) total[i] = total[i] + e.e[i];
        } else {
            for (size_t i = 0; i < n; ++i) total[i] = total[i] + (e.re[i] * e.re[i] + e.im[i] * e.im[i]);
        }
    }
    const double count = j.groupCount[static_cast<size_t>(g)];
    if (count > 0)
        for (size_t i = 0; i < n; ++i) total[i] = total[i] / count;
    // The level: the mean over the inner part.
    const int h = j.groupHalf[static_cast<size_t>(g)];
    int r0 = h, r1 = j.rows - h, c0 = h, c1 = j.cols - h;
    if (r1 <= r0 || c1 <= c0) r0 = 0, r1 = j.rows, c0 = 0, c1 = j.cols;
    double sum = 0;
    for (int c = c0; c < c1; ++c)
        for (int r = r0; r < r1; ++r) sum += total[static_cast<size_t>(c) * j.rows + r];
    double level = sum / (static_cast<double>(r1 - r0) * (c1 - c0));
    if (!(level > 0)) level = 1;
    if (q.local) {
        // Box sums down the columns, then across, over the box inside the
        // image, divided by the box's count there.
        const int b = q.localHalfSize, rows = j.rows, cols = j.cols;
        for (int c = 0; c < cols; ++c) {
            const double* t = total + static_cast<size_t>(c) * rows;
            double* d = down + static_cast<size_t>(c) * rows;
            for (int r = 0; r < rows; ++r) {
                double s = 0;
                for (int i = std::max(0, r - b); i <= std::min(rows - 1, r + b); ++i) s += t[i];
                d[r] = s;
            }
        }
        for (int c = 0; c < cols; ++c) {
            const int a0 = std::max(0, c - b), a1 = std::min(cols - 1, c + b);
            double* out = divisor + static_cast<size_t>(c) * rows;
            for (int r = 0; r < rows; ++r) out[r] = 0;
            for (int a = a0; a <= a1; ++a) {
                const double* d = down + static_cast<size_t>(a) * rows;
                for (int r = 0; r < rows; ++r) out[r] += d[r];
            }
            const double across = a1 - a0 + 1;
            for (int r = 0; r < rows; ++r) {
                const double inside = (std::min(rows - 1, r + b) - std::max(0, r - b) + 1) * across;
                out[r] = out[r] / inside + 0.1 * level;
            }
        }
    }
    for (int m = 0; m < j.M; ++m) {
        if (q.group[static_cast<size_t>(m)] != g || q.score.empty()) continue;
        double* score = q.score[static_cast<size_t>(m) * j.K + k];
        if (!score) continue;
        const EnergySource e = energyOf(j, m, k);
        const double* d = q.local ? divisor : nullptr;
        if (e.e) {
            for (size_t i = 0; i < n; ++i) score[i] = e.e[i] / (d ? d[i] : level);
        } else {
            for (size_t i = 0; i < n; ++i) score[i] = (e.re[i] * e.re[i] + e.im[i] * e.im[i]) / (d ? d[i] : level);
        }
        if (q.scorePower != 1)
            for (size_t i = 0; i < n; ++i) score[i] = std::pow(score[i], q.scorePower);
    }
}

bool anySet(const std::vector<double*>& v, size_t from, size_t count) {
    if (v.empty()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (v[i]) return true;
    return false;
}

void filterImages(FilterJob& j) {
    const LearningFilterRequest& q = *j.q;
    const int M = j.M, K = j.K;
    const size_t Ku = static_cast<size_t>(K);
    int G = 0;
    for (int g : q.group) G = std::max(G, g + 1);
    j.groupCount.assign(static_cast<size_t>(G), 0);
    j.groupHalf.assign(static_cast<size_t>(G), 0);
    std::vector<unsigned char> groupNeeded(static_cast<size_t>(G), 0);
    for (int m = 0; m < M; ++m) {
        const size_t g = static_cast<size_t>(q.group[static_cast<size_t>(m)]);
        j.groupCount[g] += q.normalising[static_cast<size_t>(m)] ? 1 : 0;
        j.groupHalf[g] = std::max(j.groupHalf[g], q.halfSizes[static_cast<size_t>(m)]);
        if (anySet(q.score, static_cast<size_t>(m) * Ku, Ku)) groupNeeded[g] = 1;
    }
    for (int g = 0; g < G; ++g)
        if (anySet(q.totals, static_cast<size_t>(g) * Ku, Ku)) groupNeeded[static_cast<size_t>(g)] = 1;
    for (int g = 0; g < G; ++g)
        if (groupNeeded[static_cast<size_t>(g)]) j.groupUnits.push_back(g);

    // Which filters are filtered, and whose energies are kept for the third
    // job where no output holds them.
    j.useFft.assign(static_cast<size_t>(M), 0);
    j.active.assign(static_cast<size_t>(M), 0);
    j.keepEnergy.assign(static_cast<size_t>(M), 0);
    int reach = 0, numFft = 0;
    size_t keptMaps = 0;
    for (int m = 0; m < M; ++m) {
        const size_t mu = static_cast<size_t>(m);
        const int side = 2 * q.halfSizes[mu] + 1;
        j.useFft[mu] = side * side > directKernelLimit;
        if (j.useFft[mu]) reach = std::max(reach, q.halfSizes[mu]);
        const bool counted = q.normalising[mu] && groupNeeded[static_cast<size_t>(q.group[mu])];
        const bool scored = anySet(q.score, mu * Ku, Ku);
        const bool responses = anySet(q.sine, mu * Ku, Ku) && anySet(q.cosine, mu * Ku, Ku);
        j.active[mu] = counted || scored || anySet(q.sine, mu * Ku, Ku) || anySet(q.cosine, mu * Ku, Ku) ||
                       anySet(q.energy, mu * Ku, Ku);
        if ((counted || scored) && !responses && !anySet(q.energy, mu * Ku, Ku)) {
            j.keepEnergy[mu] = 1;
            ++keptMaps;
        }
        if (j.active[mu] && j.useFft[mu]) ++numFft;
    }
    if (keptMaps > 0) {
        j.kept.resize(keptMaps * Ku * j.pixels);
        j.keptAt.assign(static_cast<size_t>(M) * Ku, nullptr);
        size_t next = 0;
        for (int m = 0; m < M; ++m)
            if (j.keepEnergy[static_cast<size_t>(m)])
                for (int k = 0; k < K; ++k) j.keptAt[static_cast<size_t>(m) * Ku + k] = j.kept.data() + j.pixels * next++;
    }

    // The FFT grid, its plans (for one thread: the host's own FFT setting
    // is set aside while planning) and the image spectra; fewer workers
    // where every worker's two grids would exceed 256 MB.
    if (numFft > 0) {
        j.Nr = fastFftSize(j.rows + reach);
        j.Nc = fastFftSize(j.cols + reach);
        j.grid = static_cast<size_t>(j.Nr) * j.Nc;
        j.gridStride = (j.grid + 3) / 4 * 4;  // every image's spectrum at the blocks' alignment
        j.scale = 1.0 / (static_cast<double>(j.Nr) * j.Nc);
        const double workerBytes = 2.0 * sizeof(fftw_complex) * static_cast<double>(j.grid);
        const int fit = static_cast<int>(std::max(1.0, std::floor(268435456.0 / workerBytes)));
        coreState.threads = std::max(1, std::min(coreState.threads, fit));
        FftBlock probe(j.grid);
        const int hostThreads = fftw_planner_nthreads();
        if (hostThreads != 1) fftw_plan_with_nthreads(1);
        j.plans.forward = fftw_plan_dft_2d(j.Nc, j.Nr, probe.data, probe.data, FFTW_FORWARD, FFTW_ESTIMATE);
        j.plans.inverse = fftw_plan_dft_2d(j.Nc, j.Nr, probe.data, probe.data, FFTW_BACKWARD, FFTW_ESTIMATE);
        if (hostThreads != 1) fftw_plan_with_nthreads(hostThreads);
        if (j.plans.forward == nullptr || j.plans.inverse == nullptr) throw CoreOutOfMemory{0};
        j.imageSpectra = FftBlock(j.gridStride * Ku);
    }
    // No more workers than there is work for, at about a millisecond each:
    // a worker started costs tens of microseconds, and on a loaded machine
    // waking many for a few milliseconds of work made the call slower than
    // one thread (8 crops of 64 x 64: 4.5 ms on one, 11 ms on 15).
    double seconds = 0;
    for (int m = 0; m < M; ++m) {
        if (!j.active[static_cast<size_t>(m)]) continue;
        const double side = 2.0 * q.halfSizes[static_cast<size_t>(m)] + 1;
        if (j.useFft[static_cast<size_t>(m)])
            seconds += (K + 1) * static_cast<double>(j.grid) * std::log2(static_cast<double>(j.grid)) * 0.4e-9;
        else
            seconds += K * static_cast<double>(j.pixels) * side * side * 0.5e-9;
    }
    if (numFft > 0) seconds += K * static_cast<double>(j.grid) * std::log2(static_cast<double>(j.grid)) * 0.4e-9;
    coreState.threads = std::max(1, std::min(coreState.threads, static_cast<int>(seconds / 1e-3)));
    const int workers = std::max(1, coreState.threads);
    j.scratch.resize(static_cast<size_t>(workers));
    for (WorkerScratch& w : j.scratch) {
        w.maps.resize(3 * j.pixels);
        if (numFft > 0) {
            w.kernel = FftBlock(j.grid);
            w.product = FftBlock(j.grid);
        }
    }

    // Runs of images: enough units for about four a worker.
    int units = 0;
    for (int m = 0; m < M; ++m) units += j.active[static_cast<size_t>(m)];
    if (units > 0) {
        const long want = 4L * workers;
        const long perFilter = std::max(1L, (want + units - 1) / units);
        j.run = static_cast<int>(std::max(1L, (K + perFilter - 1) / perFilter));
    }
    for (int m = 0; m < M; ++m)
        if (j.active[static_cast<size_t>(m)])
            for (int k = 0; k < K; k += j.run) {
                j.filterUnits.push_back(m);
                j.firstImage.push_back(k);
            }

    if (numFft > 0) runUnitsOrStop(K, imageSpectrumUnit, &j);
    runUnitsOrStop(static_cast<int>(j.filterUnits.size()), responseUnit, &j);
    j.imageSpectra = FftBlock();
    runUnitsOrStop(static_cast<int>(j.groupUnits.size() * Ku), groupUnit, &j);
}

}  // namespace

LearningFilterResult filterLearningImages(const LearningFilterRequest& request) {
    LearningFilterResult result;
    FilterJob j;
    j.q = &request;
    j.M = static_cast<int>(request.halfSizes.size());
    j.K = request.numImages;
    j.rows = request.rows;
    j.cols = request.cols;
    j.pixels = static_cast<size_t>(request.rows) * static_cast<size_t>(request.cols);
    j.Nr = j.Nc = 0;
    j.grid = j.gridStride = 0;
    j.scale = 1;
    try {
        filterImages(j);
    } catch (const CoreStopped&) {
        result.end = coreInterrupted;
    } catch (const CoreOutOfMemory& e) {
        result.end = coreOutOfMemory;
        result.failedBytes = e.bytes;
    } catch (const std::bad_alloc&) {
        result.end = coreOutOfMemory;
    }
    stopCoreThreads();
    return result;
}
