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

// best[r] = the largest of best[r] and in[0][r], ..., in[k-1][r], taken in
// that order (k <= 4 at a time, so best is read and written once for four
// offsets); best is never NaN, and a NaN never counts.
inline void foldLargest(double* __restrict best, const double* const* in, int k, int n) {
    if (k == 4) {
        const double *__restrict a = in[0], *__restrict b = in[1], *__restrict c = in[2], *__restrict d = in[3];
        for (int r = 0; r < n; ++r) {
            double v = best[r];
            v = a[r] > v ? a[r] : v;
            v = b[r] > v ? b[r] : v;
            v = c[r] > v ? c[r] : v;
            v = d[r] > v ? d[r] : v;
            best[r] = v;
        }
        return;
    }
    for (int q = 0; q < k; ++q) {
        const double* __restrict a = in[q];
        for (int r = 0; r < n; ++r) best[r] = a[r] > best[r] ? a[r] : best[r];
    }
}

}  // namespace

CORE_VECTOR_CLONES void searchTile(const TileGeometry& g, TileScratch& s, int rows, int cols, int row0, int col0,
                const std::vector<double*>& searched, int group) {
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
            // The first offset against -Inf (as any other: a NaN never counts).
            const double* in0 = across + static_cast<size_t>(c - col0 + g.reach + f.searchCols[0]) * Er + (g.reach + f.searchRows[0]);
            for (int r = 0; r < coreRows; ++r) best[r] = in0[r] > none ? in0[r] : none;
            const double* in[4];
            int k = 0;
            for (size_t p = 1; p < f.searchRows.size(); ++p) {
                const int dr = f.searchRows[p], dc = f.searchCols[p];
                in[k++] = across + static_cast<size_t>(c - col0 + g.reach + dc) * Er + (g.reach + dr);
                if (k == 4) {
                    foldLargest(best, in, k, coreRows);
                    k = 0;
                }
            }
            foldLargest(best, in, k, coreRows);
            if (!allInside)
                for (int r = 0; r < coreRows; ++r)
                    if (best[r] == none) best[r] = -1e10;
            streamColumn(map + static_cast<size_t>(c) * rows + row0, best, coreRows);
        }
    }
#if defined(__x86_64__)
    // The streamed stores are seen by every thread before the tile's unit
    // counts as done.
    _mm_sfence();
#endif
}
