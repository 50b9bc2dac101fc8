// The core's worker threads: for each job, coreState.threads - 1 helpers
// and the calling thread take numbered units from a shared counter. Only the
// calling thread talks to the host (it asks for interrupts between its
// units); the helpers only touch what their units own.
#include <atomic>
#include <thread>

#include "coreHost.h"
#include "coreSteps.h"

namespace {

struct Job {
    int numUnits;
    CoreUnit work;
    void* context;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
};

void helperLoop(Job* job, int worker) {
    for (;;) {
        if (job->stop.load(std::memory_order_relaxed)) return;
        const int u = job->next.fetch_add(1);
        if (u >= job->numUnits) return;
        job->work(u, worker, job->context);
    }
}

}  // namespace

bool runCoreUnits(int numUnits, CoreUnit work, void* context) {
    if (coreInterruptRequested()) return false;
    Job job;
    job.numUnits = numUnits;
    job.work = work;
    job.context = context;
    int helpers = coreState.threads - 1;
    if (helpers > numUnits - 1) helpers = numUnits - 1;
    std::vector<std::thread> pool;
    try {
        for (int w = 1; w <= helpers; ++w) pool.emplace_back(helperLoop, &job, w);
    } catch (...) {
        // Fewer helpers than asked for: the calling thread takes the rest.
    }
    bool interrupted = false;
    for (;;) {
        if (coreInterruptRequested()) {
            interrupted = true;
            job.stop.store(true);
            break;
        }
        const int u = job.next.fetch_add(1);
        if (u >= numUnits) break;
        work(u, 0, context);
    }
    for (std::thread& t : pool) t.join();
    return !interrupted;
}
