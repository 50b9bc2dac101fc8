// The core's large tables: zeroed blocks from the host, aligned to 64 bytes
// for the FFT, each remembered so an error can give them all back.
#include <cstdint>
#include <cstring>

#include "coreHost.h"
#include "coreSteps.h"

namespace {

// Every block held: the host's block and the aligned address handed out.
struct HeldBlock {
    void* hostBlock;
    double* aligned;
};
std::vector<HeldBlock> heldBlocks;

}  // namespace

double* coreDoubles(size_t n) {
    const size_t count = n == 0 ? 1 : n;
    if (count > (SIZE_MAX - 64) / sizeof(double)) throw CoreOutOfMemory{SIZE_MAX};
    const size_t bytes = count * sizeof(double) + 64;
    void* block = coreAllocate(bytes);
    if (block == nullptr) throw CoreOutOfMemory{bytes};
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    double* aligned = reinterpret_cast<double*>((address + 63) & ~static_cast<uintptr_t>(63));
    try {
        heldBlocks.push_back({block, aligned});
    } catch (...) {
        coreRelease(block);
        throw CoreOutOfMemory{sizeof(HeldBlock)};
    }
    return aligned;
}

void coreFreeBlock(double* block) {
    if (block == nullptr) return;
    for (size_t i = heldBlocks.size(); i-- > 0;) {
        if (heldBlocks[i].aligned != block) continue;
        coreRelease(heldBlocks[i].hostBlock);
        heldBlocks.erase(heldBlocks.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void coreFreeAll() {
    for (const HeldBlock& b : heldBlocks) coreRelease(b.hostBlock);
    heldBlocks.clear();
}
