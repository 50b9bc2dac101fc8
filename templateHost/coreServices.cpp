// The host services of the template core, through the pieces both MEX
// files share (host/hostPlatform.h): blocks that report failure, the
// interrupt query on the calling thread, progress lines shown at once.
#include <exception>

#include "../host/hostPlatform.h"
#include "../templateCore/coreHost.h"
#include "coreServices.h"
#include "mex.h"

namespace {

bool interruptTaken = false;
std::exception_ptr hostRequest;

}  // namespace

void* coreAllocate(size_t bytes) { return platformCalloc(1, bytes); }

void coreRelease(void* block) { platformFree(block); }

bool coreInterruptRequested() {
    if (!interruptTaken && platformInterruptQuery(hostRequest)) interruptTaken = true;
    return interruptTaken;
}

void coreProgressLine(const char* text) {
    mexPrintf("%s\n", text);
    platformFlushConsole();
}

void beginCoreCall() {
    interruptTaken = false;
    hostRequest = nullptr;
    platformBeginCall();
}

void endCoreCall() { platformEndCall(); }

void passOnHostRequest() {
    if (!hostRequest) return;
    std::exception_ptr request = hostRequest;
    hostRequest = nullptr;
    interruptTaken = false;
    std::rethrow_exception(request);
}

void clearCoreInterrupt() {
    if (interruptTaken) platformClearInterrupt();
    interruptTaken = false;
}
