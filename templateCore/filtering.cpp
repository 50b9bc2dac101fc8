// Filtering: the energies cos^2 + sin^2 of the responses of an image to the
// template's filters, tile by tile. Each tile's input region (zeros beyond
// the image) is filtered either through the FFT, both kernels of a filter
// at once as one complex kernel cos + i sin on the real image, or by direct
// correlation. The FFT plans are made once per geometry on the calling
// thread with FFTW_ESTIMATE (the same plan on every run) and executed with
// fftw_execute_dft on each worker's own aligned buffers, so a tile's values
// do not depend on which thread filters it.
#include <fftw3.h>

#include <cmath>
#include <cstring>

#include "coreSteps.h"

extern "C" int fftw_planner_nthreads(void);
extern "C" void fftw_plan_with_nthreads(int nthreads);

namespace {

fftw_plan forwardPlan = nullptr;
fftw_plan backwardPlan = nullptr;
// Per filter, the spectrum on the FFT grid of its kernel pair turned by 180
// degrees and centred on (0, 0), divided by the grid's size; null where the
// filter is not filtered through the FFT.
std::vector<std::complex<double>*> spectra;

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
    // Both in place: the forward transform of a tile's input, the backward
    // of each filter's product.
    forwardPlan = gridPlan(g, b, FFTW_FORWARD);
    backwardPlan = gridPlan(g, b, FFTW_BACKWARD);
    if (hostThreads != 1) fftw_plan_with_nthreads(hostThreads);
    if (forwardPlan == nullptr || backwardPlan == nullptr) throw CoreOutOfMemory{n * 32};

    spectra.assign(static_cast<size_t>(coreState.numFilters), nullptr);
    const double scale = 1.0 / (static_cast<double>(g.fftRows) * g.fftCols);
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
        std::complex<double>* s = complexBlock(n);
        std::memcpy(static_cast<void*>(s), a, sizeof(std::complex<double>) * n);
        fftw_execute_dft(forwardPlan, asFftw(s), asFftw(s));
        for (size_t i = 0; i < n; ++i) s[i] *= scale;
        spectra[static_cast<size_t>(m)] = s;
    }
    coreFreeBlock(reinterpret_cast<double*>(a));
    coreFreeBlock(reinterpret_cast<double*>(b));
}

void finishFiltering() {
    if (forwardPlan) fftw_destroy_plan(forwardPlan);
    if (backwardPlan) fftw_destroy_plan(backwardPlan);
    forwardPlan = backwardPlan = nullptr;
    for (std::complex<double>* s : spectra) coreFreeBlock(reinterpret_cast<double*>(s));
    spectra.clear();
}

void allocateTileScratch(const TileGeometry& g, int workers, std::vector<TileScratch>& scratch) {
    const size_t n = static_cast<size_t>(g.useFft ? g.fftLead : g.fftRows) * g.fftCols;
    const size_t e = static_cast<size_t>(g.energyRows) * g.energyCols;
    scratch.assign(static_cast<size_t>(workers), TileScratch{});
    for (TileScratch& s : scratch) {
        if (g.useFft) {
            s.spectrum = complexBlock(n);
            s.output = complexBlock(n);
        } else {
            s.direct = coreDoubles(n);
        }
        s.energy.assign(static_cast<size_t>(coreState.numFilters), nullptr);
        for (int m = 0; m < coreState.numFilters; ++m) s.energy[static_cast<size_t>(m)] = coreDoubles(e);
        s.across = coreDoubles(e);
        s.column = coreDoubles(static_cast<size_t>(g.coreRows));
    }
}

CORE_VECTOR_CLONES_NO_FMA void filterTile(const TileGeometry& g, const FilterPass& pass, const double* image, int rows, int cols, int row0,
                int col0, TileScratch& s, bool sameTile) {
    const int Nr = g.fftRows, Nc = g.fftCols, Er = g.energyRows, Ec = g.energyCols, lead = g.fftLead;
    const int firstRow = row0 - g.reach - g.halo, firstCol = col0 - g.reach - g.halo;
    // The input region, zeros beyond the image.
    for (int c = 0; c < Nc && !sameTile; ++c) {
        const int ic = firstCol + c;
        const bool colInside = ic >= 0 && ic < cols;
        for (int r = 0; r < Nr; ++r) {
            const int ir = firstRow + r;
            const double v = colInside && ir >= 0 && ir < rows ? image[static_cast<size_t>(ic) * rows + ir] : 0.0;
            if (g.useFft) s.spectrum[static_cast<size_t>(c) * lead + r] = {v, 0.0};
            else s.direct[static_cast<size_t>(c) * Nr + r] = v;
        }
    }
    if (g.useFft && !sameTile) fftw_execute_dft(forwardPlan, asFftw(s.spectrum), asFftw(s.spectrum));
    const size_t n = static_cast<size_t>(lead) * Nc;
    for (int m = 0; m < coreState.numFilters; ++m) {
        if (!pass.active[static_cast<size_t>(m)]) continue;
        double* energy = s.energy[static_cast<size_t>(m)];
        if (g.useFft) {
            const std::complex<double>* k = spectra[static_cast<size_t>(m)];
            // The complex product written out, so that it is the same
            // arithmetic whatever the library's complex multiplication does.
            const double* x = reinterpret_cast<const double*>(s.spectrum);
            const double* y = reinterpret_cast<const double*>(k);
            double* z = reinterpret_cast<double*>(s.output);
            for (size_t i = 0; i < n; ++i) {
                const double a = x[2 * i], b = x[2 * i + 1], c = y[2 * i], d = y[2 * i + 1];
                z[2 * i] = a * c - b * d;
                z[2 * i + 1] = a * d + b * c;
            }
            fftw_execute_dft(backwardPlan, asFftw(s.output), asFftw(s.output));
            for (int ec = 0; ec < Ec; ++ec) {
                const double* col = reinterpret_cast<const double*>(s.output + static_cast<size_t>(g.halo + ec) * lead + g.halo);
                double* out = energy + static_cast<size_t>(ec) * Er;
                for (int er = 0; er < Er; ++er) out[er] = col[2 * er] * col[2 * er] + col[2 * er + 1] * col[2 * er + 1];
            }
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
