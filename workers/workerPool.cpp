// The call's worker threads: helpers that spin a while, then sleep on a
// condition variable between jobs, and take units of the current job from
// a counter tagged with the job's number, so that a helper that wakes late
// can never take a unit of a job that is over or of the next one.
#include "workerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// How long a thread watches for the next event before it sleeps: the jobs
// of one step follow one another within microseconds (a pass's scan and
// rescoring, the resampling's passes, a scale's phases), and a sleeping
// thread's wake-up costs tens of microseconds to a millisecond on a loaded
// machine.
constexpr auto spinTime = std::chrono::microseconds(300);

// Spins until `condition()` holds or spinTime has passed.
template <class Condition>
void spinUntil(Condition condition) {
    const auto start = std::chrono::steady_clock::now();
    for (int spins = 1; !condition(); ++spins) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (spins % 64 == 0 && std::chrono::steady_clock::now() - start > spinTime) return;
    }
}

struct Pool {
    std::mutex lock;
    std::condition_variable wake;      // a new job, or the end
    std::condition_variable finished;  // the last awaited unit of a job done
    std::vector<std::thread> helpers;  // helper i is worker i + 1
    bool startFailed = false;          // the system refused a thread: none is asked for until stopWorkers
    bool quit = false;                 // under lock
    std::atomic<bool> quitting{false};  // quit, for the spinning helpers
    uint32_t generation = 0;           // the last job's number (the calling thread's own count)
    // The job, written before its number is published in claim. The
    // helpers read it without the lock and keep what they read only if the
    // job was still open after they read it: the calling thread closes a
    // job before it writes the next one.
    std::atomic<int> numUnits{0};
    std::atomic<int> workers{0};
    std::atomic<UnitWork> work{nullptr};
    std::atomic<void*> context{nullptr};
    std::exception_ptr failure;  // the first exception a unit of the job threw, under lock (null between jobs)
    // The job's number (high half) and its next unit (low half, `closed`
    // once the job is over): a unit is taken only while its job is the
    // current one and open. The running workers claim here while idle
    // helpers watch `current`, on a line of its own, and the helpers count
    // their finished units on a third.
    alignas(64) std::atomic<uint64_t> claim{0xffffffffu};  // no job yet: job 0, closed
    std::atomic<bool> stop{false};  // no unit of the current job starts any more
    alignas(64) std::atomic<uint32_t> current{0};  // the number of the last job published
    alignas(64) std::atomic<int> done{0};       // units of the current job the helpers finished
    std::atomic<int> awaited{-1};   // of those, how many the calling thread waits for (-1: not yet known)
};

Pool pool;

const uint32_t closed = 0xffffffffu;

uint64_t claimWord(uint32_t generation, uint32_t unit) { return (static_cast<uint64_t>(generation) << 32) | unit; }
uint32_t jobOf(uint64_t claim) { return static_cast<uint32_t>(claim >> 32); }
uint32_t unitOf(uint64_t claim) { return static_cast<uint32_t>(claim & 0xffffffffu); }

// Takes the next unit of job `generation`; -1 when none is left, the job
// was stopped or a later job has started.
int takeUnit(uint32_t generation, int numUnits) {
    uint64_t c = pool.claim.load();
    for (;;) {
        if (jobOf(c) != generation) return -1;
        if (unitOf(c) >= static_cast<uint32_t>(numUnits) || pool.stop.load(std::memory_order_relaxed)) return -1;
        if (pool.claim.compare_exchange_weak(c, c + 1)) return static_cast<int>(unitOf(c));
    }
}

// Inside a catch block: keeps the first exception of the job and stops it.
void unitFailed() {
    std::lock_guard<std::mutex> hold(pool.lock);
    if (!pool.failure) pool.failure = std::current_exception();
    pool.stop.store(true);
}

void helperUnitDone() {
    if (pool.done.fetch_add(1) + 1 == pool.awaited.load()) {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.finished.notify_all();
    }
}

void helperLoop(int worker, uint32_t seen) {
    for (;;) {
        auto idle = [&] {
            return pool.current.load(std::memory_order_relaxed) == seen &&
                   !pool.quitting.load(std::memory_order_relaxed);
        };
        spinUntil([&] { return !idle(); });
        if (idle()) {
            std::unique_lock<std::mutex> hold(pool.lock);
            pool.wake.wait(hold, [&] { return pool.quit || !idle(); });
        }
        if (pool.quitting.load()) return;
        seen = pool.current.load();
        const uint64_t published = pool.claim.load(std::memory_order_acquire);
        const uint32_t generation = jobOf(published);
        // Over, or a later job is being published (its number comes next).
        if (generation != seen || unitOf(published) == closed) continue;
        const int workers = pool.workers.load(std::memory_order_relaxed);
        const int numUnits = pool.numUnits.load(std::memory_order_relaxed);
        const UnitWork work = pool.work.load(std::memory_order_relaxed);
        void* const context = pool.context.load(std::memory_order_relaxed);
        // What was read belongs to this job if it was still open after the
        // reads (the calling thread closes a job, then writes the next).
        std::atomic_thread_fence(std::memory_order_acquire);
        const uint64_t after = pool.claim.load(std::memory_order_relaxed);
        if (jobOf(after) != generation || unitOf(after) == closed || worker >= workers) continue;
        for (int u; (u = takeUnit(generation, numUnits)) >= 0;) {
            try {
                work(u, worker, context);
            } catch (...) {
                unitFailed();
            }
            helperUnitDone();
        }
    }
}

// Helpers 1 ... wanted running, as far as the system allows.
void startHelpers(int wanted) {
    if (pool.startFailed) return;
    try {
        while (static_cast<int>(pool.helpers.size()) < wanted)
            pool.helpers.emplace_back(helperLoop, static_cast<int>(pool.helpers.size()) + 1, pool.generation);
    } catch (...) {
        // Fewer helpers than asked for: the calling thread takes the rest.
        pool.startFailed = true;
    }
}

}  // namespace

bool runUnits(int numUnits, UnitWork work, void* context, int workers, StopQuery stopAsked) {
    if (numUnits <= 0) return true;
    if (workers > numUnits) workers = numUnits;
    if (workers > 1) startHelpers(workers - 1);
    if (workers > static_cast<int>(pool.helpers.size()) + 1) workers = static_cast<int>(pool.helpers.size()) + 1;
    if (workers <= 1) {
        for (int unit = 0; unit < numUnits; ++unit) {
            work(unit, 0, context);
            if (stopAsked && stopAsked()) return false;
        }
        return true;
    }
    // The last job is closed (claim's unit is `closed`): a helper that reads
    // these fields while they change drops what it read.
    const uint32_t generation = ++pool.generation;
    std::atomic_thread_fence(std::memory_order_release);
    pool.numUnits.store(numUnits, std::memory_order_relaxed);
    pool.workers.store(workers, std::memory_order_relaxed);
    pool.work.store(work, std::memory_order_relaxed);
    pool.context.store(context, std::memory_order_relaxed);
    pool.stop.store(false);
    pool.done.store(0);
    pool.awaited.store(-1);
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.claim.store(claimWord(generation, 0));
        pool.current.store(generation);
    }
    pool.wake.notify_all();
    bool interrupted = false;
    int own = 0;  // units the calling thread ran
    for (int u; (u = takeUnit(generation, numUnits)) >= 0;) {
        ++own;
        try {
            work(u, 0, context);
            if (stopAsked && stopAsked()) {
                interrupted = true;
                pool.stop.store(true);
            }
        } catch (...) {
            unitFailed();
        }
    }
    // Closed: no unit is taken from here on; wait for the helpers' units.
    const int taken = static_cast<int>(unitOf(pool.claim.exchange(claimWord(generation, closed))));
    const int theirs = taken - own;
    pool.awaited.store(theirs);
    if (pool.done.load() != theirs) {
        spinUntil([&] { return pool.done.load() == theirs; });
        std::unique_lock<std::mutex> hold(pool.lock);
        pool.finished.wait(hold, [&] { return pool.done.load() == theirs; });
    }
    if (pool.stop.load()) {
        // Stopped by the query or by a unit's exception.
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> hold(pool.lock);
            failure = pool.failure;
            pool.failure = nullptr;
        }
        if (failure) std::rethrow_exception(failure);
    }
    return !interrupted;
}

void stopWorkers() {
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
    pool.startFailed = false;
}
