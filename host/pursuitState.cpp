// The one module-level pursuit state, and the checked host allocation.
#include "pursuitState.h"

PursuitState pursuitState;

void* allocBlock(size_t n, size_t size) {
    // At least one element, since a host may answer a request of 0 bytes
    // with null.
    void* block = mxCalloc(static_cast<mwSize>(n == 0 ? 1 : n), static_cast<mwSize>(size == 0 ? 1 : size));
    if (block == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate %zu x %zu bytes", n, size);
    return block;
}

void* tryAllocBlock(size_t n, size_t size) {
    return mxCalloc(static_cast<mwSize>(n == 0 ? 1 : n), static_cast<mwSize>(size == 0 ? 1 : size));
}
