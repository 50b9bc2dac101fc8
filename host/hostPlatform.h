// The host-specific pieces both MEX files use (sharedPursuit and
// spTemplateCore): zeroed blocks that report failure, the host's
// pending-interrupt query, showing the console, and the call-scoped block
// list MATLAB needs. Each host answers them its own way (hostPlatform.cpp).
// Also the one reading of the thread count both use.
#ifndef SHAREDPURSUIT_HOST_HOSTPLATFORM_H
#define SHAREDPURSUIT_HOST_HOSTPLATFORM_H

#include <cstddef>
#include <exception>

// A zeroed block of n x size bytes from the host, or null; never raises.
void* platformCalloc(size_t n, size_t size);

// A block of n x size bytes whose contents are not set (for tables written
// before they are read: the host need not clear it on the calling thread),
// or null; never raises.
void* platformMalloc(size_t n, size_t size);

// Gives back a block of platformCalloc or platformMalloc; null is ignored.
void platformFree(void* block);

// Asks the host once whether the user has asked to stop. Something else
// the host raised while asked (Octave: the end of the session) is kept in
// `request`, to be passed on once the call has cleaned up, and counts as a
// stop.
bool platformInterruptQuery(std::exception_ptr& request);

// Shows what has been printed so far.
void platformFlushConsole();

// Leaves the host with no interrupt pending (the MEX file reports it).
void platformClearInterrupt();

// At the start and end of a call: MATLAB frees the blocks a call ended by
// the host left behind; elsewhere the host frees them itself.
void platformBeginCall();
void platformEndCall();

// The threads a call of either MEX file uses: SHAREDPURSUIT_THREADS when it
// holds a whole number of at least 1 (at most platformMaxThreads),
// otherwise every online core (at most platformMaxThreads). Read at every
// call.
const int platformMaxThreads = 256;
int platformThreadCount();

#endif
