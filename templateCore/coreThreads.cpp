// The core's worker threads: coreState.threads - 1 helpers, started at the
// call's first job and kept until its end, and the calling thread take
// numbered units of each job from a shared counter. The calling thread
// waits only for the units taken, never for a helper to start: on a loaded
// machine a new thread can wait milliseconds for a processor, and a call
// runs about 90 jobs. Only the calling thread talks to the host (it asks
// for interrupts between its units); the helpers only touch what their
// units own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "coreHost.h"
#include "coreSteps.h"

namespace {

struct Pool {
    std::mutex lock;
    std::condition_variable wake;      // a new job, or the end
    std::condition_variable finished;  // the last unit of a job done
    std::vector<std::thread> helpers;
    bool quit = false;
    std::atomic<bool> quitting{false};  // quit, for the spinning helpers
    // The job, under lock.
    uint32_t generation = 0;
    int numUnits = 0;
    CoreUnit work = nullptr;
    void* context = nullptr;
    // The job's generation (high half) and its next unit (low half): a unit
    // is taken only while its job is the current one.
    std::atomic<uint64_t> claim{0};
    std::atomic<int> done{0};  // units of the current job finished
};

Pool pool;

uint64_t claimWord(uint32_t generation, uint32_t unit) { return (static_cast<uint64_t>(generation) << 32) | unit; }

// Takes the next unit of job `generation`; -1 when it has none left or a
// later job has started.
int takeUnit(uint32_t generation, int numUnits) {
    uint64_t c = pool.claim.load();
    for (;;) {
        if (static_cast<uint32_t>(c >> 32) != generation) return -1;
        const int u = static_cast<int>(c & 0xffffffffu);
        if (u >= numUnits) return -1;
        if (pool.claim.compare_exchange_weak(c, c + 1)) return u;
    }
}

void unitDone(int numUnits) {
    if (pool.done.fetch_add(1) + 1 == numUnits) {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.finished.notify_all();
    }
}

// A job's helpers and its calling thread look for the next event a while
// before they sleep: jobs follow one another within microseconds (the
// resampling's passes, a scale's phases), and a sleeping thread's wake-up
// costs tens of microseconds to a millisecond on this kind of machine.
constexpr auto spinBeforeSleep = std::chrono::microseconds(300);

template <class Condition>
void spinFor(Condition condition) {
    const auto start = std::chrono::steady_clock::now();
    for (int spins = 1; !condition(); ++spins) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (spins % 64 == 0 && std::chrono::steady_clock::now() - start > spinBeforeSleep) return;
    }
}

void helperLoop(int worker, uint32_t seen) {
    for (;;) {
        uint32_t generation;
        int numUnits;
        CoreUnit work;
        void* context;
        spinFor([&] { return static_cast<uint32_t>(pool.claim.load(std::memory_order_relaxed) >> 32) != seen ||
                             pool.quitting.load(std::memory_order_relaxed); });
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            pool.wake.wait(hold, [&] { return pool.quit || pool.generation != seen; });
            if (pool.quit) return;
            seen = generation = pool.generation;
            numUnits = pool.numUnits;
            work = pool.work;
            context = pool.context;
        }
        for (int u; (u = takeUnit(generation, numUnits)) >= 0;) {
            work(u, worker, context);
            unitDone(numUnits);
        }
    }
}

void startHelpers() {
    const int wanted = coreState.threads - 1;
    pool.quit = false;
    try {
        while (static_cast<int>(pool.helpers.size()) < wanted)
            pool.helpers.emplace_back(helperLoop, static_cast<int>(pool.helpers.size()) + 1, pool.generation);
    } catch (...) {
        // Fewer helpers than asked for: the calling thread takes the rest.
    }
}

}  // namespace

bool runCoreUnits(int numUnits, CoreUnit work, void* context) {
    if (coreInterruptRequested()) return false;
    if (numUnits <= 0) return true;
    // Helpers kept from a job of more workers would number themselves past
    // the tables this job sized for coreState.threads: end them first.
    if (static_cast<int>(pool.helpers.size()) > coreState.threads - 1) stopCoreThreads();
    if (coreState.threads > 1 && numUnits > 1 && pool.helpers.empty()) startHelpers();
    uint32_t generation;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        generation = ++pool.generation;
        pool.numUnits = numUnits;
        pool.work = work;
        pool.context = context;
        pool.done.store(0);
        pool.claim.store(claimWord(generation, 0));
    }
    if (numUnits > 1) pool.wake.notify_all();
    bool interrupted = false;
    int taken = numUnits;
    for (;;) {
        if (coreInterruptRequested()) {
            // No unit starts from now on; those taken are finished.
            const uint64_t before = pool.claim.exchange(claimWord(generation, static_cast<uint32_t>(numUnits)));
            const int next = static_cast<int>(before & 0xffffffffu);
            taken = next < numUnits ? next : numUnits;
            interrupted = true;
            break;
        }
        const int u = takeUnit(generation, numUnits);
        if (u < 0) break;
        work(u, 0, context);
        unitDone(numUnits);
    }
    if (taken == numUnits) {
        spinFor([&] { return pool.done.load() == numUnits; });
        std::unique_lock<std::mutex> hold(pool.lock);
        pool.finished.wait(hold, [&] { return pool.done.load() == numUnits; });
    } else {
        while (pool.done.load() != taken) std::this_thread::yield();
    }
    return !interrupted;
}

void stopCoreThreads() {
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.quit = true;
        pool.quitting.store(true);
    }
    pool.wake.notify_all();
    for (std::thread& t : pool.helpers) t.join();
    pool.helpers.clear();
    pool.quit = false;
    pool.quitting.store(false);
}
