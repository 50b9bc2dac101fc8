// The detection list: greedy non-maximum suppression across scales. Taking
// the best remaining placement and dropping every placement that overlaps
// it too much is the same as going through the placements in score order
// (ties to the earlier scale, then the lower column-major index) and
// listing each one that overlaps no listed box too much. The placements at
// or above the threshold are ordered in batches (nth_element, then a sort of
// the batch), since only the first few hundred are usually needed, and the
// listed boxes sit in a grid of cells at least as large as any box, so a
// placement is only held against the boxes of the cells it touches.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "coreSteps.h"

namespace {

struct Candidate {
    double score;
    uint64_t key;  // scale << 40 | column-major index
};

inline bool before(const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.key < b.key;
}

// Whether box a (top, left, height, width) overlaps box b by more than the limit.
inline bool tooClose(const CoreDetection& a, const CoreDetection& b, double maxOverlap) {
    const double rowsOver = std::max(0, std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top));
    const double colsOver = std::max(0, std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left));
    const double inter = rowsOver * colsOver;
    if (maxOverlap <= 0) return inter > 0;
    const double overlap = inter / (static_cast<double>(a.height) * a.width + static_cast<double>(b.height) * b.width - inter);
    return overlap > maxOverlap;
}

}  // namespace

void listDetections(const std::vector<double>& boxHeights, const std::vector<double>& boxWidths) {
    TemplateCoreState& st = coreState;
    st.detections.clear();
    const int S = static_cast<int>(st.scales.size());
    const double cap = st.maxDetections;
    if (!(cap >= 1)) return;

    size_t count = 0;
    for (int s = 0; s < S; ++s) {
        const size_t n = static_cast<size_t>(st.numTops[static_cast<size_t>(s)]) * st.numLefts[static_cast<size_t>(s)];
        for (size_t i = 0; i < n; ++i) {
            const double v = st.maps[static_cast<size_t>(s)][i];
            if (v >= st.threshold && v > -std::numeric_limits<double>::infinity()) ++count;
        }
    }
    if (count == 0) return;
    Candidate* list = reinterpret_cast<Candidate*>(coreTableDoubles(2 * count));
    size_t k = 0;
    for (int s = 0; s < S; ++s) {
        const size_t n = static_cast<size_t>(st.numTops[static_cast<size_t>(s)]) * st.numLefts[static_cast<size_t>(s)];
        for (size_t i = 0; i < n; ++i) {
            const double v = st.maps[static_cast<size_t>(s)][i];
            if (v >= st.threshold && v > -std::numeric_limits<double>::infinity())
                list[k++] = {v, (static_cast<uint64_t>(s) << 40) | i};
        }
    }

    // The grid of listed boxes.
    int cell = 1;
    for (int s = 0; s < S; ++s)
        cell = std::max(cell, static_cast<int>(std::max(std::round(boxHeights[static_cast<size_t>(s)]),
                                                        std::round(boxWidths[static_cast<size_t>(s)]))));
    const int gridRows = (st.imageRows + cell) / cell + 2, gridCols = (st.imageCols + cell) / cell + 2;
    std::vector<std::vector<int>> grid(static_cast<size_t>(gridRows) * gridCols);
    auto cellRange = [&](const CoreDetection& d, int& r0, int& r1, int& c0, int& c1) {
        r0 = std::min(gridRows - 1, (d.top - 1) / cell);
        r1 = std::min(gridRows - 1, std::max(r0, (d.top + d.height - 2) / cell));
        c0 = std::min(gridCols - 1, (d.left - 1) / cell);
        c1 = std::min(gridCols - 1, std::max(c0, (d.left + d.width - 2) / cell));
    };

    // Batches grow eightfold, so a list that needs many placements takes
    // few passes over the rest.
    size_t done = 0;
    size_t batch = cap > 1e15 ? count : std::max<size_t>(1024, static_cast<size_t>(4 * cap));
    while (done < count && static_cast<double>(st.detections.size()) < cap) {
        batch = std::min(batch, count - done);
        Candidate* first = list + done;
        if (batch < count - done) std::nth_element(first, first + batch, list + count, before);
        std::sort(first, first + batch, before);
        for (size_t b = 0; b < batch && static_cast<double>(st.detections.size()) < cap; ++b) {
            const int s = static_cast<int>(first[b].key >> 40);
            const long long index = static_cast<long long>(first[b].key & ((uint64_t(1) << 40) - 1));
            const int nr = st.numTops[static_cast<size_t>(s)];
            CoreDetection d;
            d.score = first[b].score;
            d.top = static_cast<int>(index % nr) + 1;
            d.left = static_cast<int>(index / nr) + 1;
            d.height = static_cast<int>(std::round(boxHeights[static_cast<size_t>(s)]));
            d.width = static_cast<int>(std::round(boxWidths[static_cast<size_t>(s)]));
            d.scale = s;
            d.index = index;
            int r0, r1, c0, c1;
            cellRange(d, r0, r1, c0, c1);
            bool free = true;
            for (int gr = std::max(0, r0 - 1); free && gr <= std::min(gridRows - 1, r1 + 1); ++gr)
                for (int gc = std::max(0, c0 - 1); free && gc <= std::min(gridCols - 1, c1 + 1); ++gc)
                    for (int other : grid[static_cast<size_t>(gr) * gridCols + gc])
                        if (tooClose(d, st.detections[static_cast<size_t>(other)], st.maxOverlap)) {
                            free = false;
                            break;
                        }
            if (!free) continue;
            const int id = static_cast<int>(st.detections.size());
            st.detections.push_back(d);
            for (int gr = r0; gr <= r1; ++gr)
                for (int gc = c0; gc <= c1; ++gc) grid[static_cast<size_t>(gr) * gridCols + gc].push_back(id);
        }
        done += batch;
        batch = batch > count / 8 ? count : 8 * batch;
    }
    coreFreeBlock(reinterpret_cast<double*>(list));
}
