// The call's worker threads (C++ standard library threads): a fixed set of
// helpers that sleep on a condition variable between jobs and take units
// from a shared counter while a job runs.
#include "workerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "../host/hostPlatform.h"
#include "../host/pursuitState.h"

namespace {

// How long a worker keeps watching for the next job before it sleeps: the
// jobs of one pass follow each other within a fraction of this, so a helper
// rarely has to be woken by the system.
const std::chrono::microseconds spinTime(300);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins while `waiting()` holds, for at most spinTime; true when it ended
// because waiting() stopped holding.
template <typename Waiting>
bool spinWhile(Waiting waiting) {
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1;; ++n) {
        if (!waiting()) return true;
        relax();
        if (n % 64 == 0 && std::chrono::steady_clock::now() - start > spinTime) return !waiting();
    }
}

struct Pool {
    std::vector<std::thread> helpers;
    std::mutex lock;
    std::condition_variable wake;      // a new job or the end
    std::condition_variable finished;  // the last helper left the current job
    std::atomic<unsigned long long> generation{0};  // counts jobs, so a helper joins each once
    std::atomic<unsigned long long> open{0};        // the job helpers may still join (0: none)
    std::atomic<bool> ending{false};
    std::atomic<int> busy{0};          // helpers inside the current job

    // The current job, written before its generation is published.
    UnitWork work = nullptr;
    void* context = nullptr;
    int numUnits = 0;
    int maxWorkers = 0;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
};

Pool pool;

// Takes units of the current job until none is left or the job is stopped.
void takeUnits(int worker) {
    if (worker >= pool.maxWorkers) return;
    for (;;) {
        if (pool.stop.load(std::memory_order_relaxed)) return;
        const int unit = pool.next.fetch_add(1, std::memory_order_relaxed);
        if (unit >= pool.numUnits) return;
        pool.work(unit, worker, pool.context);
    }
}

void helperLoop(int worker, unsigned long long seen) {
    for (;;) {
        auto idle = [&] {
            return !pool.ending.load(std::memory_order_acquire) &&
                   pool.generation.load(std::memory_order_acquire) == seen;
        };
        if (!spinWhile(idle)) {
            std::unique_lock<std::mutex> hold(pool.lock);
            pool.wake.wait(hold, [&] { return !idle(); });
        }
        if (pool.ending.load(std::memory_order_acquire)) return;
        seen = pool.generation.load(std::memory_order_acquire);
        // Join the job only while it is open: a helper that wakes after the
        // calling thread has finished it backs out without touching it, so
        // the calling thread never waits for a helper that took no unit.
        pool.busy.fetch_add(1, std::memory_order_seq_cst);
        if (pool.open.load(std::memory_order_seq_cst) == seen) takeUnits(worker);
        if (pool.busy.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            std::lock_guard<std::mutex> hold(pool.lock);
            pool.finished.notify_one();
        }
    }
}

}  // namespace

int configuredThreadCount() { return platformThreadCount(); }

void startWorkers(int threadCount) {
    pool.ending.store(false);
    pool.busy.store(0);
    pool.open.store(0);
    for (int w = 1; w < threadCount; ++w) {
        try {
            pool.helpers.emplace_back(helperLoop, w, pool.generation.load());
        } catch (...) {
            // A system that will not start another thread: work with the
            // helpers that did start.
            break;
        }
    }
}

void stopWorkers() {
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.ending.store(true, std::memory_order_release);
    }
    pool.wake.notify_all();
    for (std::thread& t : pool.helpers) t.join();
    pool.helpers.clear();
}

bool runUnits(int numUnits, UnitWork work, void* context, bool checkInterrupts, int maxWorkers) {
    if (numUnits <= 0) return true;
    if (pool.helpers.empty() || maxWorkers <= 1) {
        for (int unit = 0; unit < numUnits; ++unit) {
            work(unit, 0, context);
            if (checkInterrupts && interruptPending()) return false;
        }
        return true;
    }
    pool.work = work;
    pool.context = context;
    pool.numUnits = numUnits;
    pool.maxWorkers = maxWorkers;
    pool.next.store(0, std::memory_order_relaxed);
    pool.stop.store(false, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        const unsigned long long job = pool.generation.load() + 1;
        pool.open.store(job, std::memory_order_seq_cst);
        pool.generation.store(job, std::memory_order_seq_cst);
    }
    pool.wake.notify_all();
    bool interrupted = false;
    for (;;) {
        if (pool.stop.load(std::memory_order_relaxed)) break;
        const int unit = pool.next.fetch_add(1, std::memory_order_relaxed);
        if (unit >= numUnits) break;
        work(unit, 0, context);
        if (checkInterrupts && interruptPending()) {
            interrupted = true;
            pool.stop.store(true, std::memory_order_relaxed);
        }
    }
    // Closed: from here on no helper joins; wait for those inside.
    pool.open.store(0, std::memory_order_seq_cst);
    auto working = [] { return pool.busy.load(std::memory_order_seq_cst) != 0; };
    if (!spinWhile(working)) {
        std::unique_lock<std::mutex> hold(pool.lock);
        pool.finished.wait(hold, [&] { return !working(); });
    }
    return !interrupted;
}
