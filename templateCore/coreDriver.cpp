// The core's entry: derives what the passes need from the template, runs
// the detection or the scoring, and turns a failed allocation or an
// interrupt into the call's end state.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "coreSteps.h"

TemplateCoreState coreState;

namespace {

// The FFT grid of a detection tile. 128 x 128 measured as fast as 256 x 256
// a kept value and keeps each worker's buffers in its cache.
const int detectionTileSide = 128;

int goodFftSize(int n) {
    for (;; ++n) {
        int r = n;
        for (int p : {2, 3, 5, 7})
            while (r % p == 0) r /= p;
        if (r == 1) return n;
    }
}

// Marks the filters elements use and the maps their searches read.
void markFilters() {
    TemplateCoreState& s = coreState;
    for (CoreFilter& f : s.filters) f.used = f.searched = false;
    for (int n = 0; n < s.numElements; ++n) s.filters[static_cast<size_t>(s.elementFilter[static_cast<size_t>(n)])].used = true;
    for (CoreFilter& f : s.filters)
        if (f.used)
            for (int a : f.searchFilters) s.filters[static_cast<size_t>(a)].searched = true;
}

}  // namespace

FilterPass totalsPass() {
    FilterPass p;
    for (const CoreFilter& f : coreState.filters) p.active.push_back(f.normalising);
    return p;
}

FilterPass scoresPass() {
    FilterPass p;
    for (const CoreFilter& f : coreState.filters) p.active.push_back(f.searched);
    return p;
}

FilterPass imagePass() {
    FilterPass p;
    for (const CoreFilter& f : coreState.filters) p.active.push_back(f.searched || f.normalising);
    return p;
}

std::vector<FilterPass> groupPasses(const FilterPass& pass) {
    const TemplateCoreState& st = coreState;
    for (const CoreFilter& f : st.filters)
        if (f.used)
            for (int a : f.searchFilters)
                if (st.filters[static_cast<size_t>(a)].group != f.group) return {pass};
    std::vector<FilterPass> passes(st.groups.size());
    for (size_t q = 0; q < passes.size(); ++q) {
        passes[q].group = static_cast<int>(q);
        for (size_t m = 0; m < st.filters.size(); ++m)
            passes[q].active.push_back(pass.active[m] && st.filters[m].group == static_cast<int>(q));
    }
    return passes;
}

TileGeometry tileGeometry(int cropRows, int cropCols, bool detection) {
    TileGeometry g{};
    for (const CoreFilter& f : coreState.filters) {
        if (f.searched || f.normalising) g.halo = std::max(g.halo, f.halfSize);
        if (!f.used) continue;
        for (size_t p = 0; p < f.searchRows.size(); ++p)
            g.reach = std::max(g.reach, std::max(std::abs(f.searchRows[p]), std::abs(f.searchCols[p])));
    }
    const int border = 2 * (g.reach + g.halo);
    if (detection) {
        int side = detectionTileSide;
        while (side - border < side / 2) side *= 2;
        g.coreRows = g.coreCols = side - border;
    } else {
        g.coreRows = cropRows;
        g.coreCols = cropCols;
    }
    const int filtering = coreState.filtering;
    g.useFft = filtering == 1 || (filtering == 0 && fftIsFaster(g.coreRows, g.coreCols, g.halo));
    if (g.useFft) {
        g.fftRows = goodFftSize(g.coreRows + border);
        g.fftCols = goodFftSize(g.coreCols + border);
    } else {
        g.fftRows = g.coreRows + border;
        g.fftCols = g.coreCols + border;
    }
    // Columns of a power-of-two-like length (2 KB for 128 rows) put a row's
    // values in the same few cache sets, and the transform along the rows
    // waits on memory: 4 more complex values a column (64 bytes, so columns
    // stay aligned) halve the transform's time (63 against 29 us for 128 x
    // 128, FFTW_ESTIMATE, one core).
    // A multiple of 4 complex values, so every column starts on a 64-byte
    // line as the plans' buffers do.
    g.fftLead = g.useFft ? (g.fftRows + 3) / 4 * 4 : g.fftRows;
    if (g.useFft && g.fftLead % 16 == 0) g.fftLead += 4;
    g.energyRows = g.coreRows + 2 * g.reach;
    g.energyCols = g.coreCols + 2 * g.reach;
    return g;
}

void placementGrid(int s, std::vector<int>& tops, std::vector<int>& lefts) {
    const TemplateCoreState& st = coreState;
    const int targetRows = st.targetRows[static_cast<size_t>(s)], targetCols = st.targetCols[static_cast<size_t>(s)];
    const double f1 = static_cast<double>(targetRows) / st.imageRows, f2 = static_cast<double>(targetCols) / st.imageCols;
    tops.clear();
    lefts.clear();
    for (int i = 0; i < st.imageRows; ++i) {
        const double t = std::round(i * f1);
        if (t > targetRows - st.windowRows) break;
        tops.push_back(static_cast<int>(t));
    }
    for (int j = 0; j < st.imageCols; ++j) {
        const double t = std::round(j * f2);
        if (t > targetCols - st.windowCols) break;
        lefts.push_back(static_cast<int>(t));
    }
    if (tops.empty() || lefts.empty()) {
        tops.clear();
        lefts.clear();
    }
}

void runTemplateCore() {
    TemplateCoreState& s = coreState;
    s.runEnd = coreCompleted;
    s.failedBytes = 0;
    coreResetHeldPeak();
    s.maps.clear();
    s.scores.clear();
    s.detections.clear();
    s.terms.clear();
    if (s.threads < 1) s.threads = 1;
    try {
        markFilters();
        coreBeginKept();
        if (s.mode == coreDetect) detectScales();
        else scoreCrops();
    } catch (const CoreOutOfMemory& e) {
        s.runEnd = coreOutOfMemory;
        s.failedBytes = e.bytes;
    } catch (const std::length_error&) {
        s.runEnd = coreOutOfMemory;
        s.failedBytes = SIZE_MAX;
    } catch (const std::bad_alloc&) {
        s.runEnd = coreOutOfMemory;
        s.failedBytes = 0;
    } catch (const CoreStopped&) {
        s.runEnd = coreInterrupted;
    }
    stopCoreThreads();
    finishFiltering();
    if (s.runEnd != coreCompleted) {
        coreFreeAll();
        coreEndKept(s.runEnd != coreOutOfMemory);
        s.maps.clear();
        s.scores.clear();
        s.detections.clear();
        s.terms.clear();
    }
}

size_t detectionBytes() {
    markFilters();
    return detectionTableBytes();
}

void releaseTemplateCore() {
    finishFiltering();
    coreFreeAll();
    coreEndKept(true);
    coreState.maps.clear();
    coreState.mapStorage.clear();  // the adaptor's arrays: the next call brings its own
}
