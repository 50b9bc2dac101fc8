// Element search: for each filter an element uses, the largest value of the
// maps its search reads (its slot's neighbouring orientations, or its own
// map for a square filter) over its offsets (along its line, or its
// square), at every position of a tile's core. Points beyond the image never
// count; where none is left the value is -1e10.
#include <algorithm>
#include <cmath>
#include <limits>

#include "coreSteps.h"

void searchTile(const TileGeometry& g, TileScratch& s, int rows, int cols, int row0, int col0,
                const std::vector<double*>& searched) {
    const int Er = g.energyRows, Ec = g.energyCols;
    const double none = -std::numeric_limits<double>::infinity();
    const int lastRow = std::min(row0 + g.coreRows, rows), lastCol = std::min(col0 + g.coreCols, cols);
    const int coreRows = lastRow - row0;
    for (int m = 0; m < coreState.numFilters; ++m) {
        const CoreFilter& f = coreState.filters[static_cast<size_t>(m)];
        if (!f.used) continue;
        // The largest of the maps read, position by position; -Inf beyond the image.
        double* across = s.across;
        for (int ec = 0; ec < Ec; ++ec) {
            const int c = col0 - g.reach + ec;
            double* out = across + static_cast<size_t>(ec) * Er;
            const bool colInside = c >= 0 && c < cols;
            for (int er = 0; er < Er; ++er) {
                const int r = row0 - g.reach + er;
                double best = none;
                if (colInside && r >= 0 && r < rows) {
                    for (int a : f.searchFilters) {
                        const double v = s.energy[static_cast<size_t>(a)][static_cast<size_t>(ec) * Er + er];
                        if (v > best) best = v;
                    }
                }
                out[er] = best;
            }
        }
        double* map = searched[static_cast<size_t>(m)];
        for (int c = col0; c < lastCol; ++c) {
            double* out = map + static_cast<size_t>(c) * rows + row0;
            for (int r = 0; r < coreRows; ++r) out[r] = none;
            for (size_t p = 0; p < f.searchRows.size(); ++p) {
                const int dr = f.searchRows[p], dc = f.searchCols[p];
                const double* in = across + static_cast<size_t>(c - col0 + g.reach + dc) * Er + (g.reach + dr);
                for (int r = 0; r < coreRows; ++r) out[r] = in[r] > out[r] ? in[r] : out[r];
            }
            for (int r = 0; r < coreRows; ++r)
                if (out[r] == none) out[r] = -1e10;
        }
    }
}
