// The detection list: greedy non-maximum suppression across scales. Taking
// the best remaining placement and dropping every placement that overlaps
// it too much is the same as going through the placements in score order
// (ties to the earlier scale, then the lower column-major index) and
// listing each one that overlaps no listed box too much. The placements at
// or above the threshold are ordered in batches (nth_element, then a sort of
// the batch), since only the first few hundred are usually needed, and the
// listed boxes sit in a grid of cells at least as large as any box, so a
// placement is only held against the boxes of the cells it touches. Each
// batch (the next B placements in that order) is chosen by the workers, each
// keeping the best B of its own runs of columns, then among theirs; when
// that would hold more than the whole list, the rest is listed and ordered
// on the calling thread. The maps' block maxima (made with the scores) give
// a batch a least score: B blocks whose maxima come after the last batch
// hold B placements at or above the B-th greatest of those maxima, so no
// placement below it is in the batch; the workers read only the blocks
// reaching it, and each also rejects what falls behind its own B-th best so
// far.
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

inline bool eligible(double v) { return v >= coreState.threshold && v > -std::numeric_limits<double>::infinity(); }

// The detection a candidate's key (scale << 40 | column-major index) names.
CoreDetection detectionOf(uint64_t key, double score, const std::vector<double>& boxHeights,
                          const std::vector<double>& boxWidths) {
    const int s = static_cast<int>(key >> 40);
    const long long index = static_cast<long long>(key & ((uint64_t(1) << 40) - 1));
    const int nr = coreState.numTops[static_cast<size_t>(s)];
    CoreDetection d;
    d.score = score;
    d.top = static_cast<int>(index % nr) + 1;
    d.left = static_cast<int>(index / nr) + 1;
    d.height = static_cast<int>(std::round(boxHeights[static_cast<size_t>(s)]));
    d.width = static_cast<int>(std::round(boxWidths[static_cast<size_t>(s)]));
    d.scale = s;
    d.index = index;
    return d;
}

}  // namespace

// The listed boxes' grid (cells as large as the largest box, so a box can
// overlap only those listed in its own cells and their neighbours), kept
// between the passes of a list that needs more.
struct ListCells {
    int cell = 1, gridRows = 0, gridCols = 0;
    std::vector<std::vector<int>> grid;
};

namespace {

void makeCells(ListCells& c, const std::vector<double>& boxHeights, const std::vector<double>& boxWidths) {
    const TemplateCoreState& st = coreState;
    c.cell = 1;
    for (size_t s = 0; s < st.scales.size(); ++s)
        c.cell = std::max(c.cell, static_cast<int>(std::max(std::round(boxHeights[s]), std::round(boxWidths[s]))));
    c.gridRows = (st.imageRows + c.cell) / c.cell + 2;
    c.gridCols = (st.imageCols + c.cell) / c.cell + 2;
    c.grid.assign(static_cast<size_t>(c.gridRows) * c.gridCols, {});
}

// d listed, unless it overlaps a listed box by more than maxOverlap.
void listIfApart(ListCells& c, const CoreDetection& d) {
    TemplateCoreState& st = coreState;
    const int r0 = std::min(c.gridRows - 1, (d.top - 1) / c.cell);
    const int r1 = std::min(c.gridRows - 1, std::max(r0, (d.top + d.height - 2) / c.cell));
    const int c0 = std::min(c.gridCols - 1, (d.left - 1) / c.cell);
    const int c1 = std::min(c.gridCols - 1, std::max(c0, (d.left + d.width - 2) / c.cell));
    for (int gr = std::max(0, r0 - 1); gr <= std::min(c.gridRows - 1, r1 + 1); ++gr)
        for (int gc = std::max(0, c0 - 1); gc <= std::min(c.gridCols - 1, c1 + 1); ++gc)
            for (int other : c.grid[static_cast<size_t>(gr) * c.gridCols + gc])
                if (tooClose(d, st.detections[static_cast<size_t>(other)], st.maxOverlap)) return;
    const int id = static_cast<int>(st.detections.size());
    st.detections.push_back(d);
    for (int gr = r0; gr <= r1; ++gr)
        for (int gc = c0; gc <= c1; ++gc) c.grid[static_cast<size_t>(gr) * c.gridCols + gc].push_back(id);
}

// A run of whole columns of one scale's map, [first, last).
struct Chunk {
    int scale;
    size_t first, last;
};

struct SelectJob {
    const std::vector<Chunk>* chunks;
    const std::vector<double*>* blockMax;  // null: every block is read
    Candidate* buffers;
    const size_t* offsets;  // per unit, where its buffer starts (min(2 batch, its run's length) candidates)
    size_t* kept;           // per unit, how many it keeps (at most batch)
    size_t batch;
    double least;           // no placement below it is in the batch
    bool bounded;           // only placements after `bound` in the order
    Candidate bound;
};

// The best `batch` candidates (after the bound) of one chunk, in no order.
void selectUnit(int u, int, void* context) {
    const SelectJob& j = *static_cast<SelectJob*>(context);
    const Chunk& c = (*j.chunks)[static_cast<size_t>(u)];
    const size_t nr = static_cast<size_t>(coreState.numTops[static_cast<size_t>(c.scale)]);
    const size_t perColumn = (nr + listBlockRows - 1) / listBlockRows;
    const double* map = coreState.maps[static_cast<size_t>(c.scale)];
    const double* blockMax = j.blockMax ? (*j.blockMax)[static_cast<size_t>(c.scale)] : nullptr;
    Candidate* buffer = j.buffers + j.offsets[u];
    const size_t room = std::min(2 * j.batch, (c.last - c.first) * nr);
    size_t k = 0;
    // After the buffer's first cut, only candidates before its B-th best.
    double least = j.least;
    bool cut = false;
    Candidate worst{0, 0};
    for (size_t col = c.first; col < c.last; ++col)
        for (size_t b = 0; b < perColumn; ++b) {
            if (blockMax && !(blockMax[col * perColumn + b] >= least)) continue;
            const size_t first = col * nr + b * listBlockRows, last = col * nr + std::min(nr, (b + 1) * listBlockRows);
            for (size_t i = first; i < last; ++i) {
                const double v = map[i];
                if (!(v >= least) || !eligible(v)) continue;
                const Candidate x{v, (static_cast<uint64_t>(c.scale) << 40) | i};
                if (j.bounded && !before(j.bound, x)) continue;
                if (cut && !before(x, worst)) continue;
                buffer[k++] = x;
                if (k == room && room > j.batch) {
                    std::nth_element(buffer, buffer + (j.batch - 1), buffer + k, before);
                    k = j.batch;
                    worst = buffer[j.batch - 1];
                    cut = true;
                    least = std::max(least, worst.score);
                }
            }
        }
    if (k > j.batch) {
        std::nth_element(buffer, buffer + j.batch, buffer + k, before);
        k = j.batch;
    }
    j.kept[u] = k;
}

}  // namespace

void listDetections(const std::vector<double>& boxHeights, const std::vector<double>& boxWidths,
                    const std::vector<double*>* blockMax) {
    TemplateCoreState& st = coreState;
    st.detections.clear();
    const int S = static_cast<int>(st.scales.size());
    const double cap = st.maxDetections;
    if (!(cap >= 1)) return;

    size_t placements = 0;
    for (int s = 0; s < S; ++s)
        placements += static_cast<size_t>(st.numTops[static_cast<size_t>(s)]) * st.numLefts[static_cast<size_t>(s)];
    if (placements == 0) return;
    size_t batch = cap > 1e15 ? placements : std::max<size_t>(1024, static_cast<size_t>(4 * cap));
    // The runs of columns the workers choose from: about 32 runs of
    // placements, each at least four batches long where it can be.
    const size_t chunkSize = std::min(size_t(1) << 18, std::max(4 * std::min(batch, placements), placements / 32));
    std::vector<Chunk> chunks;
    size_t blocks = 0;
    for (int s = 0; s < S; ++s) {
        const size_t nr = static_cast<size_t>(st.numTops[static_cast<size_t>(s)]);
        const size_t nc = static_cast<size_t>(st.numLefts[static_cast<size_t>(s)]);
        if (nr == 0 || nc == 0) continue;
        const size_t columns = std::max<size_t>(1, chunkSize / nr);
        for (size_t first = 0; first < nc; first += columns) chunks.push_back({s, first, std::min(nc, first + columns)});
        blocks += nc * ((nr + listBlockRows - 1) / listBlockRows);
    }
    std::vector<double> maxima;
    if (blockMax) maxima.reserve(blocks);

    // The grid of listed boxes; the next candidate in the order is listed
    // unless it overlaps a listed box too much.
    ListCells cells;
    makeCells(cells, boxHeights, boxWidths);
    auto consider = [&](const Candidate& x) { listIfApart(cells, detectionOf(x.key, x.score, boxHeights, boxWidths)); };
    auto full = [&]() { return static_cast<double>(st.detections.size()) >= cap; };

    // After each batch the next one is twice what the rest of the list
    // needs at the rate of placements per listed detection so far (at least
    // 1024, at most eightfold, so a list that needs many placements takes
    // few passes over the maps). The benchmark's 200 detections took 1024,
    // 8192 and 65536 placements, the last 17 detections 20 ms of a serial
    // merge; now about 1024, 7700 and 2000. The order of the list does not
    // depend on the batches.
    Candidate bound{0, 0};
    bool bounded = false;
    size_t consumed = 0;
    const size_t U = chunks.size();
    std::vector<size_t> offsets(U + 1, 0), kept(U, 0);
    for (;;) {
        // The workers' buffers and the merged batch, while they hold no more
        // than the whole list would.
        size_t mergedRoom = 0;
        for (size_t u = 0; u < U; ++u) {
            const size_t length = (chunks[u].last - chunks[u].first) * static_cast<size_t>(st.numTops[static_cast<size_t>(chunks[u].scale)]);
            offsets[u + 1] = offsets[u] + std::min(2 * batch, length);
            mergedRoom += std::min(batch, length);
        }
        if (full() || offsets[U] + mergedRoom > placements) break;
        // The batch's least score: the B-th greatest block maximum below
        // the last batch's end (each such block holds a placement after it).
        double least = -std::numeric_limits<double>::infinity();
        bool cut = false;
        if (blockMax) {
            maxima.clear();
            for (int s = 0; s < S; ++s) {
                const double* bm = (*blockMax)[static_cast<size_t>(s)];
                const size_t nr = static_cast<size_t>(st.numTops[static_cast<size_t>(s)]);
                const size_t n = static_cast<size_t>(st.numLefts[static_cast<size_t>(s)]) * ((nr + listBlockRows - 1) / listBlockRows);
                for (size_t b = 0; b < n && bm; ++b)
                    if (eligible(bm[b]) && (!bounded || bm[b] < bound.score)) maxima.push_back(bm[b]);
            }
            if (maxima.size() >= batch) {
                std::nth_element(maxima.begin(), maxima.begin() + static_cast<std::ptrdiff_t>(batch - 1), maxima.end(),
                                 [](double a, double b) { return a > b; });
                least = maxima[batch - 1];
                cut = true;
            }
        }
        Candidate* buffers = reinterpret_cast<Candidate*>(coreTableDoubles(2 * (offsets[U] + mergedRoom)));
        Candidate* merged = buffers + offsets[U];
        SelectJob job{&chunks, blockMax, buffers, offsets.data(), kept.data(), batch, least, bounded, bound};
        runUnitsOrStop(static_cast<int>(U), selectUnit, &job);
        size_t m = 0;
        for (size_t u = 0; u < U; ++u)
            for (size_t i = 0; i < kept[u]; ++i) merged[m++] = buffers[offsets[u] + i];
        // With a least score, placements below it may remain.
        const bool more = m > batch || cut;
        if (more) std::nth_element(merged, merged + batch, merged + m, before);
        const size_t take = std::min(m, batch);
        std::sort(merged, merged + take, before);
        for (size_t b = 0; b < take && !full(); ++b) consider(merged[b]);
        if (take > 0) bound = merged[take - 1];
        consumed += take;
        coreFreeBlock(reinterpret_cast<double*>(buffers));
        if (!more) return;
        bounded = true;
        const double listed = static_cast<double>(st.detections.size());
        const double wanted = listed > 0 ? 2 * (cap - listed) * static_cast<double>(consumed) / listed : 8.0 * batch;
        batch = static_cast<size_t>(std::max(1024.0, std::min(8.0 * batch, std::ceil(wanted))));
    }
    if (full()) return;

    // The rest on the calling thread: listed, then ordered in batches.
    // Every placement after the bound, scale by scale in column-major order.
    auto forEachRemaining = [&](auto visit) {
        for (int sc = 0; sc < S; ++sc) {
            const double* map = st.maps[static_cast<size_t>(sc)];
            const size_t n = static_cast<size_t>(st.numTops[static_cast<size_t>(sc)]) * st.numLefts[static_cast<size_t>(sc)];
            for (size_t i = 0; i < n; ++i) {
                const Candidate x{map[i], (static_cast<uint64_t>(sc) << 40) | i};
                if (eligible(x.score) && (!bounded || before(bound, x))) visit(x);
            }
        }
    };
    size_t count = 0;
    forEachRemaining([&](const Candidate&) { ++count; });
    if (count == 0) return;
    Candidate* list = reinterpret_cast<Candidate*>(coreTableDoubles(2 * count));
    size_t k = 0;
    forEachRemaining([&](const Candidate& x) { list[k++] = x; });
    size_t done = 0;
    while (done < count && !full()) {
        batch = std::min(batch, count - done);
        Candidate* next = list + done;
        if (batch < count - done) std::nth_element(next, next + batch, list + count, before);
        std::sort(next, next + batch, before);
        for (size_t b = 0; b < batch && !full(); ++b) consider(next[b]);
        done += batch;
        batch = batch > count / 8 ? count : 8 * batch;
    }
    coreFreeBlock(reinterpret_cast<double*>(list));
}

// ---- the list without maps ---------------------------------------------

namespace {

inline bool poolBefore(const ListCandidate& a, const ListCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.key < b.key;
}

// The next `poolChunk` of a worker's candidates [from, n) put in the list's
// order at from (the rest after them, unordered); the end of the ordered.
constexpr size_t poolChunk = 4096;
size_t orderChunk(ListCandidate* b, size_t from, size_t n) {
    const size_t end = std::min(n, from + poolChunk);
    if (end < n) std::nth_element(b + from, b + (end - 1), b + n, poolBefore);
    std::sort(b + from, b + end, poolBefore);
    return end;
}

struct PoolOrder {
    ListPool* pool;
    std::vector<size_t>* ordered;
};

// A worker's best `keep` candidates (all it has when fewer; counts[w]
// becomes how many), the first chunk of them in order.
void sortPoolUnit(int w, int, void* context) {
    const PoolOrder& job = *static_cast<PoolOrder*>(context);
    ListPool& pool = *job.pool;
    ListCandidate* b = pool.buffers[static_cast<size_t>(w)];
    size_t& n = pool.counts[static_cast<size_t>(w)];
    if (n > pool.keep) {
        std::nth_element(b, b + (pool.keep - 1), b + n, poolBefore);
        n = pool.keep;
    }
    (*job.ordered)[static_cast<size_t>(w)] = orderChunk(b, 0, n);
}

}  // namespace

void preparePool(ListPool& pool, size_t keep) {
    const size_t workers = static_cast<size_t>(std::max(1, coreState.threads));
    for (ListCandidate* b : pool.buffers) coreFreeBlock(reinterpret_cast<double*>(b));
    pool.keep = std::max<size_t>(1, keep);
    pool.buffers.assign(workers, nullptr);
    for (ListCandidate*& b : pool.buffers) b = reinterpret_cast<ListCandidate*>(coreTableDoubles(4 * pool.keep));
    pool.counts.assign(workers, 0);
    pool.worst.assign(workers, ListCandidate{0, 0});
    pool.cut.assign(workers, 0);
}

void poolScores(ListPool& pool, int worker, int scale, size_t first, const double* scores, size_t n) {
    const size_t w = static_cast<size_t>(worker);
    ListCandidate* buffer = pool.buffers[w];
    size_t k = pool.counts[w];
    const size_t keep = pool.keep;
    const bool cut = pool.cut[w] != 0;
    const ListCandidate worst = pool.worst[w];
    const unsigned long long high = static_cast<unsigned long long>(scale) << 40;
    for (size_t i = 0; i < n; ++i) {
        const double v = scores[i];
        if (!eligible(v) || (cut && v < worst.score)) continue;
        const ListCandidate x{v, high | (first + i)};
        if (cut && !poolBefore(x, worst)) continue;
        if (pool.bounded && !poolBefore(pool.bound, x)) continue;
        buffer[k++] = x;
        if (k == 2 * keep) {
            std::nth_element(buffer, buffer + (keep - 1), buffer + k, poolBefore);
            k = keep;
            pool.worst[w] = buffer[keep - 1];
            pool.cut[w] = 1;
            pool.counts[w] = k;
            poolScores(pool, worker, scale, first + i + 1, scores + i + 1, n - i - 1);
            return;
        }
    }
    pool.counts[w] = k;
}

bool listFromPool(ListPool& pool, const std::vector<double>& boxHeights, const std::vector<double>& boxWidths,
                  std::shared_ptr<ListCells>& cells) {
    TemplateCoreState& st = coreState;
    const double cap = st.maxDetections;
    if (!cells) {
        st.detections.clear();
        cells = std::make_shared<ListCells>();
        makeCells(*cells, boxHeights, boxWidths);
    }
    ListCells& c = *cells;
    auto full = [&]() { return static_cast<double>(st.detections.size()) >= cap; };
    // The workers' best, merged: when any worker cut its buffer, only the
    // best `keep` of all are certain to be the next in the order. Each
    // worker's best `keep` are found and the first few thousand of them
    // sorted on the workers, then taken in the order of all, one at a time,
    // as the list needs them (a worker's next few thousand sorted when it
    // runs out; the list is usually full long before).
    bool dropped = false;
    for (size_t w = 0; w < pool.buffers.size(); ++w) dropped = dropped || pool.cut[w];
    const size_t W = pool.buffers.size();
    std::vector<size_t> next(W, 0), ordered(W, 0);
    PoolOrder order{&pool, &ordered};
    runUnitsOrStop(static_cast<int>(W), sortPoolUnit, &order);
    // A heap of the workers whose next candidate is the best first.
    std::vector<size_t> heap;
    auto later = [&](size_t a, size_t b) { return poolBefore(pool.buffers[b][next[b]], pool.buffers[a][next[a]]); };
    for (size_t w = 0; w < W; ++w)
        if (pool.counts[w] > 0) heap.push_back(w);
    std::make_heap(heap.begin(), heap.end(), later);
    size_t taken = 0;
    ListCandidate last{0, 0};
    while (!heap.empty() && !full() && !(dropped && taken == pool.keep)) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t w = heap.back();
        const ListCandidate x = pool.buffers[w][next[w]++];
        if (next[w] == ordered[w] && next[w] < pool.counts[w]) ordered[w] = orderChunk(pool.buffers[w], next[w], pool.counts[w]);
        if (next[w] < pool.counts[w]) std::push_heap(heap.begin(), heap.end(), later);
        else heap.pop_back();
        ++taken;
        last = x;
        listIfApart(c, detectionOf(x.key, x.score, boxHeights, boxWidths));
    }
    if (full() || !dropped || taken == 0) {
        for (ListCandidate* b : pool.buffers) coreFreeBlock(reinterpret_cast<double*>(b));
        pool.buffers.clear();
        cells.reset();
        return true;
    }
    pool.bounded = true;
    pool.bound = last;
    preparePool(pool, 8 * pool.keep);
    return false;
}
