// The one module-level pursuit state, and the checked host allocation.
#include "pursuitState.h"

PursuitState pursuitState;

void* allocBlock(size_t n, size_t size) {
    void* block = mxCalloc(static_cast<mwSize>(n), static_cast<mwSize>(size));
    if (block == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate %zu x %zu bytes", n, size);
    return block;
}
