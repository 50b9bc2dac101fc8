// The core's large tables: blocks from the host (zeroed, or unset for the
// tables written before they are read), aligned to 64 bytes for the FFT,
// each remembered so an error can give them all back.
//
// Unset tables of keptTableBytes() or more are the core's own mappings
// instead, kept after the call: the blocks held at its end wait for the
// next call's requests of their very sizes (the next photo of the same
// size), whose pages are then already there; a fresh block costs a page
// fault every 4 kB or 2 MB, on the workers that first write it. A block
// given back during the call is unmapped at once. A call of another shape
// than the last (photo size, scales, threads; see callShape) unmaps the
// kept blocks before it starts, so it never holds two calls' tables. At the
// end of a call the blocks it did not use go too, and the largest until at
// most keptLimit() bytes stay; coreReleaseKept() (the adaptor's 'release'
// sub-call, and the library's unloading) unmaps all.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "coreHost.h"
#include "coreSteps.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define CORE_KEPT_TABLES 1
#endif

namespace {

// Every block held: the host's block (or a kept mapping) and the aligned
// address handed out.
struct HeldBlock {
    void* hostBlock;
    double* aligned;
    size_t bytes;
    bool kept;
};
std::vector<HeldBlock> heldBlocks;
size_t heldBytes = 0, heldPeak = 0;

// The core's own mappings of unset tables, in use or waiting for a request
// of their size.
struct KeptBlock {
    void* base;
    size_t bytes;
    bool inUse, usedThisCall, mappedThisCall;
};
struct KeptBlocks {
    std::vector<KeptBlock> blocks;
    size_t reusedBytes = 0;  // of the call so far: bytes handed out again
    // Of the call so far: bytes mapped (still mapped); what the call holds
    // beyond the memory it began with is the host's blocks and these.
    size_t mappedBytes = 0;
    // The sizes of the call the blocks were kept from (callShape).
    std::vector<double> shape;
    ~KeptBlocks() { unmapAll(); }
    void unmap(size_t i) {
#if defined(CORE_KEPT_TABLES)
        munmap(blocks[i].base, blocks[i].bytes);
#endif
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void unmapAll() {
        for (size_t i = blocks.size(); i-- > 0;)
            if (!blocks[i].inUse) unmap(i);
    }
};
KeptBlocks kept;
#if defined(CORE_KEPT_TABLES)
constexpr bool keptTables = true;
#else
constexpr bool keptTables = false;  // no mappings of its own: the host's blocks
#endif

size_t keptFrom = size_t(8) << 20;

// The most bytes kept between calls: what a detection's bands hold, and
// a quarter gigabyte beside (its scratch, a smoothed photo).
size_t keptLimit() { return coreState.bandBytes + (size_t(256) << 20); }

// A kept block of exactly `bytes` (one waiting, or mapped now); null when
// the system gives none.
void* keptBlock(size_t bytes) {
    for (KeptBlock& b : kept.blocks)
        if (!b.inUse && b.bytes == bytes) {
            b.inUse = b.usedThisCall = true;
            kept.reusedBytes += bytes;
            return b.base;
        }
#if defined(CORE_KEPT_TABLES)
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    try {
        kept.blocks.push_back({base, bytes, true, true, true});
    } catch (...) {
        munmap(base, bytes);
        return nullptr;
    }
    kept.mappedBytes += bytes;
    return base;
#else
    return nullptr;
#endif
}

// A kept block given back: at the end of the call it waits for the next
// one; given back during the call (a smoothed photo, a scale's scratch,
// tables freed to make room) it is unmapped, so that the memory it held is
// the system's again, as a host block's would be.
void giveBackKept(void* base, bool wait) {
    for (size_t i = 0; i < kept.blocks.size(); ++i) {
        if (kept.blocks[i].base != base) continue;
        if (wait) {
            kept.blocks[i].inUse = false;
        } else {
            if (kept.blocks[i].mappedThisCall) kept.mappedBytes -= kept.blocks[i].bytes;
            kept.unmap(i);
        }
        return;
    }
}

// The bytes the call holds beyond the memory it began with (what the limit,
// the memory the system had for it at its start, bounds): the host's
// blocks and the mappings it made.
size_t newlyHeld() {
    size_t keptInUse = 0;
    for (const KeptBlock& b : kept.blocks) keptInUse += b.inUse ? b.bytes : 0;
    return heldBytes - std::min(heldBytes, keptInUse) + kept.mappedBytes;
}

// What sizes a call's blocks: a call of the same shape asks for the same
// blocks in the same order.
std::vector<double> callShape() {
    const TemplateCoreState& st = coreState;
    std::vector<double> k{static_cast<double>(st.mode), static_cast<double>(st.imageRows), static_cast<double>(st.imageCols),
                          static_cast<double>(st.imageCount), static_cast<double>(st.threads), static_cast<double>(st.numFilters),
                          static_cast<double>(st.groups.size()), static_cast<double>(st.numElements),
                          static_cast<double>(st.windowRows), static_cast<double>(st.windowCols),
                          static_cast<double>(st.localNormalisation), st.levelFloor > 0 ? 1.0 : 0.0,
                          static_cast<double>(st.wantMaps), static_cast<double>(st.wantTerms), static_cast<double>(st.bandBytes),
                          static_cast<double>(st.listPool), st.maxDetections, static_cast<double>(st.filtering)};
    for (size_t s = 0; s < st.targetRows.size(); ++s) {
        k.push_back(st.targetRows[s]);
        k.push_back(st.targetCols[s]);
    }
    for (const CoreFilter& f : st.filters) k.push_back(f.halfSize + (f.used ? 0.5 : 0) + (f.normalising ? 0.25 : 0));
    return k;
}

double* heldDoubles(size_t n, bool zeroed) {
    const size_t count = n == 0 ? 1 : n;
    if (count > (SIZE_MAX - 64) / sizeof(double)) throw CoreOutOfMemory{SIZE_MAX};
    const size_t bytes = count * sizeof(double) + 64;
    // Unset tables of keptTableBytes() or more are kept mappings; one of this
    // size that waits is backed already, so the limit counts only new pages.
    const bool keep = keptTables && !zeroed && bytes >= keptFrom && bytes <= keptLimit();
    const bool reused = keep && std::any_of(kept.blocks.begin(), kept.blocks.end(),
                                            [&](const KeptBlock& b) { return !b.inUse && b.bytes == bytes; });
    // Zeroed pages are only taken when first written: a block the system
    // cannot back would end the process later, so it fails here.
    if (!reused && bytes > coreState.memoryLimit - std::min(coreState.memoryLimit, newlyHeld())) throw CoreOutOfMemory{bytes};
    void* block = keep ? keptBlock(bytes) : zeroed ? coreAllocate(bytes) : coreAllocateUnset(bytes);
    if (block == nullptr) throw CoreOutOfMemory{bytes};
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    double* aligned = reinterpret_cast<double*>((address + 63) & ~static_cast<uintptr_t>(63));
    try {
        heldBlocks.push_back({block, aligned, bytes, keep});
    } catch (...) {
        if (keep) giveBackKept(block, false);
        else coreRelease(block);
        throw CoreOutOfMemory{sizeof(HeldBlock)};
    }
    heldBytes += bytes;
    heldPeak = std::max(heldPeak, heldBytes);
#if defined(__linux__)
    // Large tables in huge pages where the system allows it: a table of
    // hundreds of megabytes otherwise costs a page fault every 4 kB (for an
    // unset block the advice comes before any page is touched).
    if (bytes >= (size_t(8) << 20) && !reused) {
        const uintptr_t page = 4096;
        const uintptr_t first = (address + page - 1) & ~(page - 1), last = (address + bytes) & ~(page - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return aligned;
}

}  // namespace

double* coreDoubles(size_t n) { return heldDoubles(n, true); }

double* coreTableDoubles(size_t n) { return heldDoubles(n, false); }

void coreFreeBlock(double* block) {
    if (block == nullptr) return;
    for (size_t i = heldBlocks.size(); i-- > 0;) {
        if (heldBlocks[i].aligned != block) continue;
        if (heldBlocks[i].kept) giveBackKept(heldBlocks[i].hostBlock, false);
        else coreRelease(heldBlocks[i].hostBlock);
        heldBytes -= heldBlocks[i].bytes;
        heldBlocks.erase(heldBlocks.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void allocateImageTables(size_t pixels, bool unset, std::vector<double*>& searched, std::vector<double*>& totals,
                         double*& scratch) {
    const TemplateCoreState& st = coreState;
    searched.assign(static_cast<size_t>(st.numFilters), nullptr);
    for (int m = 0; m < st.numFilters; ++m)
        if (st.filters[static_cast<size_t>(m)].used) searched[static_cast<size_t>(m)] = heldDoubles(pixels, !unset);
    totals.assign(st.groups.size(), nullptr);
    for (double*& total : totals) total = heldDoubles(pixels, !unset);
    if (st.localNormalisation) scratch = heldDoubles(pixels, !unset);
}

size_t coreHeldPeak() { return heldPeak; }

void coreResetHeldPeak() { heldPeak = heldBytes; }

void coreFreeAll() {
    for (const HeldBlock& b : heldBlocks) {
        if (b.kept) giveBackKept(b.hostBlock, true);
        else coreRelease(b.hostBlock);
    }
    heldBlocks.clear();
    heldBytes = 0;
}

void coreEndKept(bool keep) {
    // What this call did not use goes (and with keep false all that
    // waits), then the largest until at most keptLimit() stay.
    for (size_t i = kept.blocks.size(); i-- > 0;)
        if (!kept.blocks[i].inUse && (!keep || !kept.blocks[i].usedThisCall)) kept.unmap(i);
    for (;;) {
        size_t total = 0, largest = SIZE_MAX;
        for (size_t i = 0; i < kept.blocks.size(); ++i) {
            total += kept.blocks[i].bytes;
            if (!kept.blocks[i].inUse && (largest == SIZE_MAX || kept.blocks[i].bytes > kept.blocks[largest].bytes)) largest = i;
        }
        if (total <= keptLimit() || largest == SIZE_MAX) break;
        kept.unmap(largest);
    }
    for (KeptBlock& b : kept.blocks) b.usedThisCall = b.mappedThisCall = false;
}

// Unmaps every kept block that waits. The call's memory limit was measured
// with their pages in use: what they held is the call's to take again.
static void unmapKeptForCall() {
    const size_t freed = coreKeptBytes();
    kept.unmapAll();
    size_t& limit = coreState.memoryLimit;
    limit = freed > SIZE_MAX - limit ? SIZE_MAX : limit + freed;
}

void coreBeginKept() {
    kept.reusedBytes = kept.mappedBytes = 0;
    // A call of another shape (the photo's size, the scales, the threads,
    // ...) gives the last one's blocks back before it takes its own.
    std::vector<double> shape = callShape();
    if (shape != kept.shape) unmapKeptForCall();
    kept.shape.swap(shape);
}

void coreReleaseKept() { unmapKeptForCall(); }

size_t coreKeptBytes() {
    size_t total = 0;
    for (const KeptBlock& b : kept.blocks) total += b.inUse ? 0 : b.bytes;
    return total;
}

size_t coreReusedBytes() { return kept.reusedBytes; }

size_t keptTableBytes() { return keptFrom; }

void setKeptTableBytes(size_t bytes) { keptFrom = bytes; }
