// The host services of the template core, through the pieces both MEX
// files share (host/hostPlatform.h): blocks that report failure, the
// interrupt query on the calling thread, progress lines shown at once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <thread>
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#endif

#include "../host/hostPlatform.h"
#include "../templateCore/coreHost.h"
#include "coreServices.h"
#include "mex.h"

namespace {

bool interruptTaken = false;
std::exception_ptr hostRequest;

}  // namespace

void* coreAllocate(size_t bytes) { return platformCalloc(1, bytes); }

void* coreAllocateUnset(size_t bytes) { return platformMalloc(1, bytes); }

void coreRelease(void* block) { platformFree(block); }

bool coreInterruptRequested() {
    if (!interruptTaken && platformInterruptQuery(hostRequest)) interruptTaken = true;
    return interruptTaken;
}

void coreProgressLine(const char* text) {
    mexPrintf("%s\n", text);
    platformFlushConsole();
}

void adviseHugePages(void* data, size_t bytes) {
#if defined(__linux__)
    if (data == nullptr || bytes < (size_t(8) << 20)) return;
    const uintptr_t page = 4096, address = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (address + page - 1) & ~(page - 1), last = (address + bytes) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

#if defined(__linux__)
namespace {

// A "Name: value kB" line of a /proc file, in bytes; 0 when not found.
size_t procBytes(const char* file, const char* name) {
    size_t bytes = 0;
    if (FILE* f = std::fopen(file, "r")) {
        char line[256];
        const size_t n = std::strlen(name);
        while (std::fgets(line, sizeof line, f)) {
            unsigned long long kb = 0;
            if (std::strncmp(line, name, n) == 0 && std::sscanf(line + n, ": %llu kB", &kb) == 1) {
                bytes = static_cast<size_t>(kb) * 1024;
                break;
            }
        }
        std::fclose(f);
    }
    return bytes;
}

// The room under a resource limit, given what the process holds of it.
size_t roomUnder(int resource, size_t used) {
    rlimit r{};
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const size_t cap = static_cast<size_t>(r.rlim_cur);
    return cap > used ? cap - used : 0;
}

}  // namespace
#endif

size_t systemMemoryLimit() {
    size_t limit = SIZE_MAX;
#if defined(__linux__)
    const size_t available = procBytes("/proc/meminfo", "MemAvailable");
    if (available > 0) limit = available;
    limit = std::min(limit, roomUnder(RLIMIT_AS, procBytes("/proc/self/status", "VmSize")));
    limit = std::min(limit, roomUnder(RLIMIT_DATA, procBytes("/proc/self/status", "VmData")));
#endif
    return limit;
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
