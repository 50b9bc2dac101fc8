// Filtering: the energies cos^2 + sin^2 of the responses of an image to the
// template's filters, tile by tile. Each tile's input region (zeros beyond
// the image) is filtered either through the FFT, both kernels of a filter
// at once as one complex kernel cos + i sin on the real image, or by direct
// correlation. The FFT plans are made once per geometry on the calling
// thread with FFTW_ESTIMATE (the same plan on every run) and executed with
// fftw_execute_dft on each worker's own aligned buffers, so a tile's values
// do not depend on which thread filters it.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "coreSteps.h"

extern "C" int fftw_planner_nthreads(void);
extern "C" void fftw_plan_with_nthreads(int nthreads);

namespace {

// The inverse transform is done in two steps of 1-D transforms, so that a
// filter's product never makes a pass over a whole grid of its own: the
// columns (contiguous, fftRows long) a block at a time right after their
// product, while they are in the first-level cache, then along the rows
// (fftCols long, fftLead apart) only for the rows whose energies are kept.
// (The rows in blocks of 8 or 16 with each block's energies taken at once
// measured slower than all of them in one plan.)
const int columnBlock = 4;

fftw_plan forwardPlan = nullptr;
fftw_plan columnPlan = nullptr, columnTailPlan = nullptr;
fftw_plan rowPlan = nullptr;

// Per filter, the spectrum on the FFT grid of its kernel pair turned by 180
// degrees and centred on (0, 0), divided by the grid's size, fftRows values
// a column; null where the filter is not filtered through the FFT. An even
// cosine kernel with an odd sine kernel has a real spectrum: then only its
// real part is kept (realSpectra), half the values to read for each tile
// and a cheaper product; any other pair keeps the complex one (spectra).
std::vector<std::complex<double>*> spectra;
std::vector<double*> realSpectra;

// A spectrum counts as real when none of its imaginary parts exceeds this
// share of its largest magnitude (the transform's rounding of an even/odd
// pair leaves about 1e-17; an uneven pair is far above).
const double imaginaryBound = 1e-14;

std::complex<double>* complexBlock(size_t n) { return reinterpret_cast<std::complex<double>*>(coreDoubles(2 * n)); }

fftw_complex* asFftw(std::complex<double>* p) { return reinterpret_cast<fftw_complex*>(p); }

// The 2-D transform of a column-major fftRows x fftCols grid whose columns
// are fftLead values apart, in place.
fftw_plan gridPlan(const TileGeometry& g, std::complex<double>* buffer, int sign) {
    fftw_iodim dims[2];
    dims[0].n = g.fftCols;
    dims[0].is = dims[0].os = g.fftLead;
    dims[1].n = g.fftRows;
    dims[1].is = dims[1].os = 1;
    return fftw_plan_guru_dft(2, dims, 0, nullptr, asFftw(buffer), asFftw(buffer), sign, FFTW_ESTIMATE);
}

// `count` 1-D transforms of length n, values `stride` apart, the transforms
// `distance` apart, in place; null for none.
fftw_plan linesPlan(int n, int stride, int count, int distance, std::complex<double>* buffer, int sign) {
    if (count == 0) return nullptr;
    fftw_iodim line{n, stride, stride};
    fftw_iodim many{count, distance, distance};
    return fftw_plan_guru_dft(1, &line, 1, &many, asFftw(buffer), asFftw(buffer), sign, FFTW_ESTIMATE);
}

}  // namespace

void prepareFiltering(const TileGeometry& g) {
    finishFiltering();
    if (!g.useFft) return;
    // The buffers hold fftLead x fftCols values; the rows past fftRows stay
    // zero (the transforms neither read nor write them).
    const size_t n = static_cast<size_t>(g.fftLead) * g.fftCols;
    std::complex<double>* a = complexBlock(n);
    std::complex<double>* b = complexBlock(n);
    // Plans for one thread: the host's own FFT setting (Octave may plan with
    // several threads) is set aside while planning and restored after. A
    // setting above 1 means the host has started FFTW's threads.
    const int hostThreads = fftw_planner_nthreads();
    if (hostThreads != 1) fftw_plan_with_nthreads(1);
    // The forward transform of a tile's input (in place), and the inverse
    // of each filter's product in its two steps.
    forwardPlan = gridPlan(g, b, FFTW_FORWARD);
    columnPlan = linesPlan(g.fftRows, 1, columnBlock, g.fftLead, b, FFTW_BACKWARD);
    columnTailPlan = linesPlan(g.fftRows, 1, g.fftCols % columnBlock, g.fftLead, b, FFTW_BACKWARD);
    // Planned where it runs: the energies' rows start halo values into
    // each column, at the same alignment in every worker's buffer.
    rowPlan = linesPlan(g.fftCols, g.fftLead, g.energyRows, 1, b + g.halo, FFTW_BACKWARD);
    if (hostThreads != 1) fftw_plan_with_nthreads(hostThreads);
    if (forwardPlan == nullptr || columnPlan == nullptr || rowPlan == nullptr ||
        (columnTailPlan == nullptr && g.fftCols % columnBlock != 0))
        throw CoreOutOfMemory{n * 32};

    spectra.assign(static_cast<size_t>(coreState.numFilters), nullptr);
    realSpectra.assign(static_cast<size_t>(coreState.numFilters), nullptr);
    const double scale = 1.0 / (static_cast<double>(g.fftRows) * g.fftCols);
    const size_t grid = static_cast<size_t>(g.fftRows) * g.fftCols;
    for (int m = 0; m < coreState.numFilters; ++m) {
        const CoreFilter& f = coreState.filters[static_cast<size_t>(m)];
        const int h = f.halfSize, side = 2 * h + 1;
        std::memset(static_cast<void*>(a), 0, sizeof(std::complex<double>) * n);
        for (int dj = -h; dj <= h; ++dj)
            for (int di = -h; di <= h; ++di) {
                const size_t k = static_cast<size_t>(dj + h) * side + static_cast<size_t>(di + h);
                const int r = ((-di) % g.fftRows + g.fftRows) % g.fftRows;
                const int c = ((-dj) % g.fftCols + g.fftCols) % g.fftCols;
                a[static_cast<size_t>(c) * g.fftLead + r] = {f.cosineKernel[k], f.sineKernel[k]};
            }
        fftw_execute_dft(forwardPlan, asFftw(a), asFftw(a));
        double largest = 0, largestImaginary = 0;
        for (int c = 0; c < g.fftCols; ++c)
            for (int r = 0; r < g.fftRows; ++r) {
                const std::complex<double> v = a[static_cast<size_t>(c) * g.fftLead + r];
                largest = std::max(largest, std::abs(v));
                largestImaginary = std::max(largestImaginary, std::fabs(v.imag()));
            }
        if (largestImaginary <= imaginaryBound * largest) {
            double* s = coreDoubles(grid);
            for (int c = 0; c < g.fftCols; ++c)
                for (int r = 0; r < g.fftRows; ++r)
                    s[static_cast<size_t>(c) * g.fftRows + r] = a[static_cast<size_t>(c) * g.fftLead + r].real() * scale;
            realSpectra[static_cast<size_t>(m)] = s;
        } else {
            std::complex<double>* s = complexBlock(grid);
            for (int c = 0; c < g.fftCols; ++c)
                for (int r = 0; r < g.fftRows; ++r)
                    s[static_cast<size_t>(c) * g.fftRows + r] = a[static_cast<size_t>(c) * g.fftLead + r] * scale;
            spectra[static_cast<size_t>(m)] = s;
        }
    }
    coreFreeBlock(reinterpret_cast<double*>(a));
    coreFreeBlock(reinterpret_cast<double*>(b));
}

void finishFiltering() {
    for (fftw_plan* p : {&forwardPlan, &columnPlan, &columnTailPlan, &rowPlan}) {
        if (*p) fftw_destroy_plan(*p);
        *p = nullptr;
    }
    for (std::complex<double>* s : spectra) coreFreeBlock(reinterpret_cast<double*>(s));
    for (double* s : realSpectra) coreFreeBlock(s);
    spectra.clear();
    realSpectra.clear();
}

bool realSpectrum(int filter) {
    return static_cast<size_t>(filter) < realSpectra.size() && realSpectra[static_cast<size_t>(filter)] != nullptr;
}

namespace {

// A worker's scratch blocks, zeroed.
struct ScratchZeroing {
    std::vector<TileScratch>* scratch;
    size_t spectrum, direct, energy, column;  // doubles each block holds
};

void zeroScratchUnit(int unit, int, void* context) {
    const ScratchZeroing& z = *static_cast<ScratchZeroing*>(context);
    TileScratch& s = (*z.scratch)[static_cast<size_t>(unit)];
    auto zero = [](void* p, size_t doubles) {
        if (p) std::memset(p, 0, sizeof(double) * doubles);
    };
    zero(s.spectrum, z.spectrum);
    zero(s.output, z.spectrum);
    zero(s.direct, z.direct);
    for (double* e : s.energy) zero(e, z.energy);
    zero(s.across, z.energy);
    zero(s.column, z.column);
}

}  // namespace

// The blocks are taken unset on the calling thread and zeroed by the
// workers side by side: a call's scratch is a few megabytes a worker, and
// zeroing it on one thread cost about 2 ms a call on 15 workers.
void allocateTileScratch(const TileGeometry& g, int workers, std::vector<TileScratch>& scratch) {
    const size_t n = static_cast<size_t>(g.useFft ? g.fftLead : g.fftRows) * g.fftCols;
    const size_t e = static_cast<size_t>(g.energyRows) * g.energyCols;
    scratch.assign(static_cast<size_t>(workers), TileScratch{});
    for (TileScratch& s : scratch) {
        if (g.useFft) {
            s.spectrum = reinterpret_cast<std::complex<double>*>(coreTableDoubles(2 * n));
            s.output = reinterpret_cast<std::complex<double>*>(coreTableDoubles(2 * n));
        } else {
            s.direct = coreTableDoubles(n);
        }
        s.energy.assign(static_cast<size_t>(coreState.numFilters), nullptr);
        for (int m = 0; m < coreState.numFilters; ++m) s.energy[static_cast<size_t>(m)] = coreTableDoubles(e);
        s.across = coreTableDoubles(e);
        s.column = coreTableDoubles(static_cast<size_t>(g.coreRows));
    }
    ScratchZeroing z{&scratch, 2 * n, n, e, static_cast<size_t>(g.coreRows)};
    runUnitsOrStop(workers, zeroScratchUnit, &z);
}

namespace {

// The product of `n` values of a tile's spectrum with a filter's, written
// out so that it is the same arithmetic whatever the library's complex
// multiplication does.
inline void complexProduct(const double* __restrict x, const double* __restrict y, double* __restrict z, int n) {
    for (int i = 0; i < n; ++i) {
        const double a = x[2 * i], b = x[2 * i + 1], c = y[2 * i], d = y[2 * i + 1];
        z[2 * i] = a * c - b * d;
        z[2 * i + 1] = a * d + b * c;
    }
}

// (No adds: its AVX-512 clone cannot fuse anything.)
CORE_VECTOR_CLONES void realProduct(const double* __restrict x, const double* __restrict y, double* __restrict z, int n) {
    for (int i = 0; i < n; ++i) {
        z[2 * i] = x[2 * i] * y[i];
        z[2 * i + 1] = x[2 * i + 1] * y[i];
    }
}

// Energies re^2 + im^2 of `n` complex values.
inline void energies(const double* __restrict z, double* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = z[2 * i] * z[2 * i] + z[2 * i + 1] * z[2 * i + 1];
}

// The energies of filter m from the tile's spectrum: the product and the
// inverse transform in the steps described above (the inline loops above
// are compiled into each of its clones).
CORE_VECTOR_CLONES_NO_FMA void fftEnergies(const TileGeometry& g, int m, TileScratch& s, double* energy) {
    const int Nr = g.fftRows, Nc = g.fftCols, Er = g.energyRows, Ec = g.energyCols, lead = g.fftLead;
    const double* x = reinterpret_cast<const double*>(s.spectrum);
    double* z = reinterpret_cast<double*>(s.output);
    const double* real = realSpectra[static_cast<size_t>(m)];
    const double* full = reinterpret_cast<const double*>(spectra[static_cast<size_t>(m)]);
    for (int c0 = 0; c0 < Nc; c0 += columnBlock) {
        const int c1 = std::min(Nc, c0 + columnBlock);
        for (int c = c0; c < c1; ++c) {
            const size_t at = 2 * static_cast<size_t>(c) * lead;
            if (real) realProduct(x + at, real + static_cast<size_t>(c) * Nr, z + at, Nr);
            else complexProduct(x + at, full + 2 * static_cast<size_t>(c) * Nr, z + at, Nr);
        }
        fftw_execute_dft(c1 - c0 == columnBlock ? columnPlan : columnTailPlan, asFftw(s.output + static_cast<size_t>(c0) * lead),
                         asFftw(s.output + static_cast<size_t>(c0) * lead));
    }
    fftw_execute_dft(rowPlan, asFftw(s.output + g.halo), asFftw(s.output + g.halo));
    for (int ec = 0; ec < Ec; ++ec)
        energies(z + 2 * (static_cast<size_t>(g.halo + ec) * lead + g.halo), energy + static_cast<size_t>(ec) * Er, Er);
}

}  // namespace

CORE_VECTOR_CLONES_NO_FMA void filterTile(const TileGeometry& g, const FilterPass& pass, const double* image, int rows, int cols, int row0,
                int col0, TileScratch& s, bool sameTile, int ld, int base) {
    if (ld == 0) ld = rows;
    const int Nr = g.fftRows, Nc = g.fftCols, Er = g.energyRows, Ec = g.energyCols, lead = g.fftLead;
    const int firstRow = row0 - g.reach - g.halo, firstCol = col0 - g.reach - g.halo;
    // The input region, zeros beyond the image.
    for (int c = 0; c < Nc && !sameTile; ++c) {
        const int ic = firstCol + c;
        const bool colInside = ic >= 0 && ic < cols;
        for (int r = 0; r < Nr; ++r) {
            const int ir = firstRow + r;
            const double v = colInside && ir >= 0 && ir < rows ? image[static_cast<size_t>(ic) * ld + (ir - base)] : 0.0;
            if (g.useFft) s.spectrum[static_cast<size_t>(c) * lead + r] = {v, 0.0};
            else s.direct[static_cast<size_t>(c) * Nr + r] = v;
        }
    }
    if (g.useFft && !sameTile) fftw_execute_dft(forwardPlan, asFftw(s.spectrum), asFftw(s.spectrum));
    for (int m = 0; m < coreState.numFilters; ++m) {
        if (!pass.active[static_cast<size_t>(m)]) continue;
        double* energy = s.energy[static_cast<size_t>(m)];
        if (g.useFft) {
            fftEnergies(g, m, s, energy);
        } else {
            const CoreFilter& f = coreState.filters[static_cast<size_t>(m)];
            const int h = f.halfSize, side = 2 * h + 1;
            double* re = energy;
            double* im = s.across;
            std::memset(re, 0, sizeof(double) * static_cast<size_t>(Er) * Ec);
            std::memset(im, 0, sizeof(double) * static_cast<size_t>(Er) * Ec);
            for (int dj = -h; dj <= h; ++dj)
                for (int di = -h; di <= h; ++di) {
                    const size_t k = static_cast<size_t>(dj + h) * side + static_cast<size_t>(di + h);
                    const double kc = f.cosineKernel[k], ks = f.sineKernel[k];
                    for (int ec = 0; ec < Ec; ++ec) {
                        const double* in = s.direct + static_cast<size_t>(g.halo + ec + dj) * Nr + (g.halo + di);
                        double* a = re + static_cast<size_t>(ec) * Er;
                        double* b = im + static_cast<size_t>(ec) * Er;
                        for (int er = 0; er < Er; ++er) {
                            a[er] += in[er] * kc;
                            b[er] += in[er] * ks;
                        }
                    }
                }
            const size_t e = static_cast<size_t>(Er) * Ec;
            for (size_t i = 0; i < e; ++i) re[i] = re[i] * re[i] + im[i] * im[i];
        }
    }
}

bool fftIsFaster(int coreRows, int coreCols, int halo) {
    // Direct correlation costs about 7 (2h+1)^2 units a value, the FFT about
    // 3 * 5 log2(n) over the share of the grid that is kept: fitted to the
    // benchmark's crops of 64 x 64 (direct / FFT 1.1x at h = 2, 1.6x at 3,
    // 3.7x at 5, 5.1x at 8; docs/templateCore.md).
    const double side = 2.0 * halo + 1;
    const double n = (coreRows + 2.0 * halo) * (coreCols + 2.0 * halo);
    const double kept = static_cast<double>(coreRows) * coreCols / n;
    const double fftCost = 3 * 5 * std::log2(n) / kept;
    const double directCost = 7 * side * side;
    return fftCost < directCost;
}
