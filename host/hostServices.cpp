// The host services the module asks for while it runs: its work tables,
// whether the user has asked to stop, and showing the progress printed so
// far. Each host answers them its own way:
//
// - GNU Octave (mkoctfile --mex defines HAVE_OCTAVE): its signal handler
//   marks a caught signal; the module lets Octave turn it into its interrupt
//   exception, catches that, and reports the interrupt itself once the
//   arrays are consistent. A failed mxCalloc raises Octave's own error
//   without an identifier, so it is caught and reported as
//   sharedPursuit:outOfMemory. Progress is flushed by flushing Octave's own
//   stdout stream, which evaluates nothing in the caller's workspace (an
//   evaluated fflush(stdout) would set the caller's ans).
// - MATLAB (the mex command defines MATLAB_MEX_FILE; not tried here): the
//   pending-interrupt query of its utility library, drawnow to show the
//   progress, and work tables from the C library kept in a call-scoped list,
//   since MATLAB ends a MEX-file whose mxCalloc fails with its own error.
//   Its output arrays cannot be had that way: when MATLAB cannot create
//   them it ends the MEX-file with its own out-of-memory error.
// - The stand-in host of the tests: its test hooks (standin/mex.h).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "hostCall.h"
#include "hostPlatform.h"
#include "pursuitState.h"

namespace {

// An interrupt the module has taken from the host during this call.
bool interruptTaken = false;
// Something else the host raised while asked about interrupts (Octave: the
// end of the session on SIGTERM), passed on once the run has ended.
std::exception_ptr hostRequest;

// A call of the module is running: set once its inputs have passed the
// checks, cleared before every way it ends. A callback that the host runs
// while the module waits on it (MATLAB's drawnow) may call the module again;
// that call is refused before it touches the running call's state.
bool callRunning = false;

// Progress is shown at most this often; the last line is always shown.
const std::chrono::milliseconds flushInterval(100);
std::chrono::steady_clock::time_point lastFlush;
// A line printed since the last flush waits to be shown: the next interrupt
// query past the interval shows it, so it never waits for the next pass.
bool linePending = false;

bool sizeOverflows(size_t n, size_t size) { return size != 0 && n > SIZE_MAX / size; }

}  // namespace

void refuseNestedCall() {
    if (!callRunning) return;
    mexErrMsgIdAndTxt("sharedPursuit:nestedCall",
                      "sharedPursuit was called while a call of it is running (from a callback the host ran during "
                      "the running call); this call does nothing and the running call goes on");
}

void* allocBlock(size_t n, size_t size) {
    void* block = platformCalloc(n, size);
    if (block != nullptr) return block;
    callRunning = false;
    if (sizeOverflows(n, size))
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory",
                          "out of memory: could not allocate %zu x %zu bytes, more than the address space holds", n,
                          size);
    mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate %zu x %zu = %zu bytes", n, size,
                      n * size);
    return nullptr;  // not reached: a host error never returns to the module
}

void* tryAllocBlock(size_t n, size_t size) { return platformCalloc(n, size); }

void releaseBlock(void* block) { platformFree(block); }

namespace {

// Shows the printed lines if the interval has passed since the last flush;
// otherwise marks them as waiting.
void flushIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush < flushInterval) {
        linePending = true;
        return;
    }
    lastFlush = now;
    linePending = false;
    platformFlushConsole();
}

}  // namespace

bool interruptPending() {
    if (!interruptTaken && platformInterruptQuery(hostRequest)) interruptTaken = true;
    // After the query, which may itself have taken a while.
    if (linePending) flushIfDue();
    return interruptTaken;
}

void flushProgress() { flushIfDue(); }

int configuredThreadCount() { return platformThreadCount(); }

void flushProgressNow() {
    lastFlush = std::chrono::steady_clock::now();
    linePending = false;
    platformFlushConsole();
}

void beginHostCall() {
    interruptTaken = false;
    hostRequest = nullptr;
    lastFlush = std::chrono::steady_clock::now();
    linePending = false;
    callRunning = true;
    platformBeginCall();
}

void endHostCall() {
    callRunning = false;
    platformEndCall();
}

void reportRunEnd() {
    const PursuitState& s = pursuitState;
    if (hostRequest) {
        std::exception_ptr request = hostRequest;
        hostRequest = nullptr;
        endHostCall();
        std::rethrow_exception(request);
    }
    // An interrupt taken from the host after the last pass (while its line
    // was flushed) still ends the call as one: the user asked to stop.
    if (s.runEnd == runCompleted && !interruptTaken) return;
    endHostCall();
    if (interruptTaken) {
        platformClearInterrupt();
        interruptTaken = false;
    }
    if (s.runEnd != runOutOfMemory) {
        mexErrMsgIdAndTxt("sharedPursuit:interrupted",
                          "interrupted: the arrays hold every pass committed before the interrupt, as if "
                          "maxSelections had stopped the run there");
    }
    mexErrMsgIdAndTxt("sharedPursuit:outOfMemory",
                      "out of memory: could not allocate %zu bytes after the run had begun; the arrays hold every "
                      "pass committed before it",
                      s.failedBytes);
}

void returnSelections(int nlhs, mxArray* plhs[]) {
    // The run is over: nothing of the host runs callbacks from here on, and
    // a host that ends the MEX-file while creating the outputs (MATLAB, out
    // of memory) leaves no running call behind.
    callRunning = false;
    const PursuitState& s = pursuitState;
    // Indices in size_t: N x 3 x K values can exceed the int range.
    const size_t N = static_cast<size_t>(s.commitCount), K = static_cast<size_t>(s.numImages);
    const size_t width = static_cast<size_t>(s.commitLogWidth);
    const mwSize dims[3] = {static_cast<mwSize>(N), 3, static_cast<mwSize>(K)};
    mxArray* selections = nullptr;
    mxArray* matches = nullptr;
#if defined(HAVE_OCTAVE)
    try {
#endif
        selections = mxCreateDoubleMatrix(static_cast<mwSize>(N), 4, mxREAL);
        if (nlhs > 1) matches = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
#if defined(HAVE_OCTAVE)
    } catch (...) {
        selections = matches = nullptr;
    }
#endif
    // Null only where the host hands a failure back (the stand-in; Octave
    // through the catch above). MATLAB never returns here on failure: it ends
    // the MEX-file with its own out-of-memory error.
    if (selections == nullptr || (nlhs > 1 && matches == nullptr))
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory",
                          "out of memory: could not allocate the outputs of %zu committed elements in %zu images "
                          "(the arrays hold every result)",
                          N, K);
    double* sel = mxGetPr(selections);
    for (size_t n = 0; n < N; ++n)
        for (size_t c = 0; c < 4; ++c) sel[n + c * N] = s.commitLog[n * width + c];
    plhs[0] = selections;
    if (nlhs < 2) return;
    double* mat = mxGetPr(matches);
    for (size_t n = 0; n < N; ++n)
        for (size_t k = 0; k < K; ++k)
            for (size_t c = 0; c < 3; ++c) mat[n + c * N + k * 3 * N] = s.commitLog[n * width + 4 + 3 * k + c];
    plhs[1] = matches;
}
