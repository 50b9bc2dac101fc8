// Element search: for each filter an element uses, the largest value of the
// maps its search reads (its slot's neighbouring orientations, or its own
// map for a square filter) over its offsets (along its line, or its
// square), at every position of a tile's core. Points beyond the image never
// count; where none is left the value is -1e10.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "coreSteps.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// A column's maxima into the map, past the caches: the searched maps are
// far larger than the last-level cache and read only after the scale's
// tiles, so a plain store would first read each line in. The values and
// their order are those of memcpy.
inline void streamColumn(double* to, const double* from, int n) {
#if defined(__x86_64__)
    int i = 0;
    if ((reinterpret_cast<uintptr_t>(to) & 15) != 0 && n > 0) {
        to[0] = from[0];
        i = 1;
    }
    for (; i + 1 < n; i += 2) _mm_stream_pd(to + i, _mm_loadu_pd(from + i));
    if (i < n) to[i] = from[i];
#else
    std::memcpy(to, from, sizeof(double) * static_cast<size_t>(n));
#endif
}

// best[r] = the largest of in[0][r], ..., in[K-1][r], taken in that order,
// after -Inf (first) or best[r]: up to 8 offsets a pass, so best is read and
// written once for all of them. best is never NaN, and a NaN never counts.
template <int K, bool first>
inline void foldLargest(double* __restrict best, const double* const* in, int n) {
    const double* __restrict a[K];
    for (int q = 0; q < K; ++q) a[q] = in[q];
    for (int r = 0; r < n; ++r) {
        double v = first ? -std::numeric_limits<double>::infinity() : best[r];
        for (int q = 0; q < K; ++q) v = a[q][r] > v ? a[q][r] : v;
        best[r] = v;
    }
}

template <bool first>
inline void foldLargest(double* best, const double* const* in, int k, int n) {
    switch (k) {
        case 1: foldLargest<1, first>(best, in, n); break;
        case 2: foldLargest<2, first>(best, in, n); break;
        case 3: foldLargest<3, first>(best, in, n); break;
        case 4: foldLargest<4, first>(best, in, n); break;
        case 5: foldLargest<5, first>(best, in, n); break;
        case 6: foldLargest<6, first>(best, in, n); break;
        case 7: foldLargest<7, first>(best, in, n); break;
        case 8: foldLargest<8, first>(best, in, n); break;
        default: break;
    }
}

}  // namespace

CORE_VECTOR_CLONES void searchTile(const TileGeometry& g, TileScratch& s, int rows, int cols, int row0, int col0,
                const std::vector<double*>& searched, int group, int ld, int base) {
    if (ld == 0) ld = rows;
    const int Er = g.energyRows, Ec = g.energyCols;
    const size_t E = static_cast<size_t>(Er) * Ec;
    const double none = -std::numeric_limits<double>::infinity();
    const int lastRow = std::min(row0 + g.coreRows, rows), lastCol = std::min(col0 + g.coreCols, cols);
    const int coreRows = lastRow - row0;
    // The part of the energy region inside the image.
    const int firstInRow = std::max(0, g.reach - row0), endInRow = std::min(Er, rows - row0 + g.reach);
    const int firstInCol = std::max(0, g.reach - col0), endInCol = std::min(Ec, cols - col0 + g.reach);
    const bool allInside = firstInRow == 0 && endInRow == Er && firstInCol == 0 && endInCol == Ec;
    for (int m = 0; m < coreState.numFilters; ++m) {
        const CoreFilter& f = coreState.filters[static_cast<size_t>(m)];
        if (!f.used || (group >= 0 && f.group != group)) continue;
        // The largest of the maps read, position by position; -Inf beyond the image.
        // Three maps (an orientation and its neighbours) in one pass.
        double* __restrict across = s.across;
        const size_t reads = f.searchFilters.size();
        const double* __restrict first = s.energy[static_cast<size_t>(f.searchFilters[0])];
        size_t a = 1;
        if (reads >= 3) {
            const double* __restrict e1 = s.energy[static_cast<size_t>(f.searchFilters[1])];
            const double* __restrict e2 = s.energy[static_cast<size_t>(f.searchFilters[2])];
            for (size_t i = 0; i < E; ++i) {
                const double v = e1[i] > first[i] ? e1[i] : first[i];
                across[i] = e2[i] > v ? e2[i] : v;
            }
            a = 3;
        } else {
            for (size_t i = 0; i < E; ++i) across[i] = first[i];
        }
        for (; a < reads; ++a) {
            const double* e = s.energy[static_cast<size_t>(f.searchFilters[a])];
            for (size_t i = 0; i < E; ++i) across[i] = e[i] > across[i] ? e[i] : across[i];
        }
        if (!allInside) {
            for (int ec = 0; ec < Ec; ++ec) {
                double* col = across + static_cast<size_t>(ec) * Er;
                if (ec < firstInCol || ec >= endInCol) {
                    for (int er = 0; er < Er; ++er) col[er] = none;
                    continue;
                }
                for (int er = 0; er < firstInRow; ++er) col[er] = none;
                for (int er = endInRow; er < Er; ++er) col[er] = none;
            }
        }
        // Each column's maxima are made in a buffer of the worker's own (in
        // its cache) and written to the map once.
        double* map = searched[static_cast<size_t>(m)];
        double* best = s.column;
        for (int c = col0; c < lastCol; ++c) {
            // The offsets in order, the first against -Inf (as any other: a
            // NaN never counts), eight at a time.
            const double* in[8];
            int k = 0;
            bool first = true;
            for (size_t p = 0; p < f.searchRows.size(); ++p) {
                const int dr = f.searchRows[p], dc = f.searchCols[p];
                in[k++] = across + static_cast<size_t>(c - col0 + g.reach + dc) * Er + (g.reach + dr);
                if (k == 8 || p + 1 == f.searchRows.size()) {
                    if (first) foldLargest<true>(best, in, k, coreRows);
                    else foldLargest<false>(best, in, k, coreRows);
                    first = false;
                    k = 0;
                }
            }
            if (!allInside)
                for (int r = 0; r < coreRows; ++r)
                    if (best[r] == none) best[r] = -1e10;
            streamColumn(map + static_cast<size_t>(c) * ld + (row0 - base), best, coreRows);
        }
    }
#if defined(__x86_64__)
    // The streamed stores are seen by every thread before the tile's unit
    // counts as done.
    _mm_sfence();
#endif
}
