// The core's large tables: blocks from the host (zeroed, or unset for the
// tables written before they are read), aligned to 64 bytes for the FFT,
// each remembered so an error can give them all back.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "coreHost.h"
#include "coreSteps.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Every block held: the host's block and the aligned address handed out.
struct HeldBlock {
    void* hostBlock;
    double* aligned;
    size_t bytes;
};
std::vector<HeldBlock> heldBlocks;
size_t heldBytes = 0, heldPeak = 0;

double* heldDoubles(size_t n, bool zeroed) {
    const size_t count = n == 0 ? 1 : n;
    if (count > (SIZE_MAX - 64) / sizeof(double)) throw CoreOutOfMemory{SIZE_MAX};
    const size_t bytes = count * sizeof(double) + 64;
    // Zeroed pages are only taken when first written: a block the system
    // cannot back would end the process later, so it fails here.
    if (bytes > coreState.memoryLimit - std::min(coreState.memoryLimit, heldBytes)) throw CoreOutOfMemory{bytes};
    void* block = zeroed ? coreAllocate(bytes) : coreAllocateUnset(bytes);
    if (block == nullptr) throw CoreOutOfMemory{bytes};
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    double* aligned = reinterpret_cast<double*>((address + 63) & ~static_cast<uintptr_t>(63));
    try {
        heldBlocks.push_back({block, aligned, bytes});
    } catch (...) {
        coreRelease(block);
        throw CoreOutOfMemory{sizeof(HeldBlock)};
    }
    heldBytes += bytes;
    heldPeak = std::max(heldPeak, heldBytes);
#if defined(__linux__)
    // Large tables in huge pages where the system allows it: a table of
    // hundreds of megabytes otherwise costs a page fault every 4 kB (for an
    // unset block the advice comes before any page is touched).
    if (bytes >= (size_t(8) << 20)) {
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
        coreRelease(heldBlocks[i].hostBlock);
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
    for (const HeldBlock& b : heldBlocks) coreRelease(b.hostBlock);
    heldBlocks.clear();
    heldBytes = 0;
}
