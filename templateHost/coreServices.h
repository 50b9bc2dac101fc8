// The adaptor's side of the core's host services: the start and end of a
// call and what an interrupt leaves to clear.
#ifndef SHAREDPURSUIT_TEMPLATEHOST_CORESERVICES_H
#define SHAREDPURSUIT_TEMPLATEHOST_CORESERVICES_H

#include <cstddef>

#include "mex.h"

// No interrupt taken yet; (MATLAB) the blocks of an earlier call freed.
void beginCoreCall();
void endCoreCall();
// Rethrows what the host raised while asked about interrupts (Octave: the
// end of the session), if anything.
void passOnHostRequest();
// Leaves the host with no interrupt pending once the core has taken one.
void clearCoreInterrupt();

// Asks the system to back a large host array with huge pages before its
// first touch (Linux; elsewhere nothing): a 4 kB page fault per 4 kB of a
// fresh array of tens of megabytes costs milliseconds.
void adviseHugePages(void* data, size_t bytes);


// The most memory the call can hope for: the system's available memory and
// the room under the process's address-space and data limits (SIZE_MAX
// where unknown).
size_t systemMemoryLimit();

// What make() returns, a new host array, or null where the host cannot
// make it: Octave raises its out-of-memory error, MATLAB returns null. The
// caller ends the call with its own words.
template <class Make>
mxArray* hostArrayOrNull(Make make) {
#if defined(HAVE_OCTAVE)
    try {
        return make();
    } catch (...) {
        return nullptr;
    }
#else
    return make();
#endif
}

#endif
