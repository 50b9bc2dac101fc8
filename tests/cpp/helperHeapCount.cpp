// The test binary's operator new: malloc, counted while a count runs
// (helperHeapCount.h).
#include "helperHeapCount.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::thread::id counter;

}  // namespace

void* operator new(std::size_t n) {
    if (counting.load() && std::this_thread::get_id() != counter) allocations.fetch_add(1);
    // malloc may return null for zero bytes, which would look like a failure here, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

// The forms that pair with it: a library's nothrow new (std::stable_sort's
// buffer) is released by the plain delete below, so it must come from
// malloc too (with the sanitizers, their own nothrow new does not).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace fixtures {

void startHelperHeapCount() {
    // The id and the zero are stored before counting turns on, so a thread that reads true in
    // operator new also sees both.
    counter = std::this_thread::get_id();
    allocations.store(0);
    counting.store(true);
}

long stopHelperHeapCount() {
    counting.store(false);
    return allocations.load();
}

}  // namespace fixtures
