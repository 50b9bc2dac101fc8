// The host services the template core asks for. The core never includes a
// host header: each build links an adaptor that defines these (the MEX
// adaptor in templateHost/, the stand-in host of the tests). All of them are
// called on the calling thread only.
#ifndef SHAREDPURSUIT_TEMPLATECORE_COREHOST_H
#define SHAREDPURSUIT_TEMPLATECORE_COREHOST_H

#include <cstddef>

// A zeroed block of `bytes` bytes that lives until coreRelease or the end of
// the call; null when the host cannot give it. Never raises.
void* coreAllocate(size_t bytes);

// A block whose contents are not set, for tables the core writes before it
// reads them (so the host does not clear them on the calling thread, and
// the workers are the first to touch their pages); null as coreAllocate.
void* coreAllocateUnset(size_t bytes);

// Gives back a block of coreAllocate or coreAllocateUnset; null is ignored.
void coreRelease(void* block);

// Whether the user has asked to stop (Ctrl-C); once true it stays true for
// the rest of the call.
bool coreInterruptRequested();

// Prints one progress line (with its newline) and shows it at once.
void coreProgressLine(const char* text);

#endif
