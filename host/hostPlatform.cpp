// The host-specific pieces both MEX files share:
//
// - GNU Octave (HAVE_OCTAVE): mxCalloc, whose failure raises Octave's own
//   error and is caught here; its signal flag and interrupt exception for
//   the pending-interrupt query; its own stdout stream flushed for progress.
// - MATLAB (MATLAB_MEX_FILE; not tried here): blocks from the C library in
//   a call-scoped list (MATLAB ends a MEX-file whose mxCalloc fails with its
//   own error), its utility library's interrupt query, drawnow.
// - Python (the extension modules of python/, whose mex.h defines
//   SHAREDPURSUIT_PYTHON_HOST): Python's pending signals and sys.stdout,
//   each asked for with the GIL taken briefly (python/src/pythonHost.cpp).
// - The stand-in host of the tests: its mxCalloc and test hooks.
#include "hostPlatform.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "mex.h"

#if defined(HAVE_OCTAVE)
#include <octave/pager.h>
#include <octave/quit.h>
#elif defined(MATLAB_MEX_FILE)
extern "C" bool utIsInterruptPending(void);
extern "C" bool utSetInterruptPending(bool);
#endif

namespace {

bool sizeOverflows(size_t n, size_t size) { return size != 0 && n > SIZE_MAX / size; }

#if defined(MATLAB_MEX_FILE)
// Blocks from the C library, each behind a header that links it into the
// list of the call's blocks.
struct alignas(std::max_align_t) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
};
BlockHeader* callBlocks = nullptr;

void* listedCalloc(size_t n, size_t size) {
    if (sizeOverflows(n, size) || n * size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    BlockHeader* h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + n * size));
    if (h == nullptr) return nullptr;
    h->prev = nullptr;
    h->next = callBlocks;
    if (callBlocks) callBlocks->prev = h;
    callBlocks = h;
    return h + 1;
}

void unlistedFree(void* block) {
    BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
    if (h->prev) h->prev->next = h->next;
    else callBlocks = h->next;
    if (h->next) h->next->prev = h->prev;
    std::free(h);
}

void freeCallBlocks() {
    while (callBlocks) unlistedFree(callBlocks + 1);
}

bool exitHookSet = false;
#endif

}  // namespace

void* platformCalloc(size_t n, size_t size) {
    if (sizeOverflows(n, size)) return nullptr;
    // At least one element, since a host may answer a request of 0 bytes
    // with null.
    const size_t count = n == 0 ? 1 : n, width = size == 0 ? 1 : size;
#if defined(HAVE_OCTAVE)
    try {
        return mxCalloc(count, width);
    } catch (...) {
        return nullptr;
    }
#elif defined(MATLAB_MEX_FILE)
    return listedCalloc(count, width);
#else
    return mxCalloc(static_cast<mwSize>(count), static_cast<mwSize>(width));
#endif
}

void* platformMalloc(size_t n, size_t size) {
    if (sizeOverflows(n, size)) return nullptr;
    const size_t count = n == 0 ? 1 : n, width = size == 0 ? 1 : size;
#if defined(HAVE_OCTAVE)
    // Octave clears an mxCalloc block itself, page by page on this thread.
    try {
        return mxMalloc(count * width);
    } catch (...) {
        return nullptr;
    }
#elif defined(SHAREDPURSUIT_STANDIN_HOST)
    return mxMalloc(static_cast<mwSize>(count * width));
#else
    // The C library's calloc maps large blocks as fresh pages: nothing is
    // written here.
    return platformCalloc(count, width);
#endif
}

void platformFree(void* block) {
    if (block == nullptr) return;
#if defined(MATLAB_MEX_FILE)
    unlistedFree(block);
#else
    mxFree(block);
#endif
}

bool platformInterruptQuery(std::exception_ptr& request) {
#if defined(HAVE_OCTAVE)
    if (!octave_signal_caught) return false;
    try {
        octave_quit();
    } catch (const octave::interrupt_exception&) {
        return true;
    } catch (...) {
        request = std::current_exception();
        return true;
    }
    return false;
#elif defined(MATLAB_MEX_FILE)
    (void)request;
    return utIsInterruptPending();
#elif defined(SHAREDPURSUIT_PYTHON_HOST)
    (void)request;
    return pythonInterruptQuery();
#else
    (void)request;
    return standinInterruptQuery();
#endif
}

void platformFlushConsole() {
#if defined(HAVE_OCTAVE)
    octave::flush_stdout();
#elif defined(MATLAB_MEX_FILE)
    // With the trap, an error of a callback (such as a refused nested call)
    // comes back as an exception object instead of ending the MEX-file.
    mxArray* callbackError = mexEvalStringWithTrap("drawnow;");
    if (callbackError != nullptr) mxDestroyArray(callbackError);
#elif defined(SHAREDPURSUIT_PYTHON_HOST)
    pythonFlushConsole();
#else
    standinFlushConsole();
#endif
}

void platformClearInterrupt() {
#if defined(HAVE_OCTAVE)
    octave_interrupt_state = 0;
#elif defined(MATLAB_MEX_FILE)
    utSetInterruptPending(false);
#endif
}

void platformBeginCall() {
#if defined(MATLAB_MEX_FILE)
    freeCallBlocks();
    if (!exitHookSet) exitHookSet = mexAtExit(freeCallBlocks) == 0;
#endif
}

void platformEndCall() {
#if defined(MATLAB_MEX_FILE)
    freeCallBlocks();
#endif
}

int platformThreadCount() {
    const char* text = std::getenv("SHAREDPURSUIT_THREADS");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (*end == '\0' && n >= 1) return n > platformMaxThreads ? platformMaxThreads : static_cast<int>(n);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores > static_cast<unsigned>(platformMaxThreads) ? platformMaxThreads : static_cast<int>(cores);
}
