// The worker pool both compiled parts run their jobs on: every unit runs
// exactly once on a worker within the job's count, each worker takes its
// units in increasing order, a stop asked on the calling thread or a unit
// that throws ends the job only after every taken unit has finished, and
// helpers kept from a job of more workers take no unit of one of fewer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../templateCore/coreSteps.h"
#include "../../templateCore/templateCore.h"
#include "../../workers/workerPool.h"

namespace {

// What a job's units saw: per unit how often it ran and on which worker,
// per worker the units it ran in the order it ran them, and how many units
// are running at this moment.
struct Record {
    explicit Record(int numUnits, int workers)
        : runs(static_cast<size_t>(numUnits)), worker(static_cast<size_t>(numUnits)),
          order(static_cast<size_t>(workers)), orderLength(static_cast<size_t>(workers)) {
        for (auto& o : order) o.resize(static_cast<size_t>(numUnits));
    }
    std::vector<std::atomic<int>> runs;
    std::vector<std::atomic<int>> worker;
    std::vector<std::vector<int>> order;  // written by its worker only
    std::vector<int> orderLength;
    std::atomic<int> running{0};
    std::atomic<int> total{0};
    std::atomic<int> badWorker{0};  // units run on a worker beyond the job's count
    int workers = 0;
    std::chrono::microseconds pause{0};
    int throwAt = -1;        // the unit that throws (-1: none)
    bool throwOnHelper = false;  // the first unit a helper runs throws
    std::atomic<bool> helperRan{false};
};

void recordUnit(int unit, int worker, void* context) {
    Record& r = *static_cast<Record*>(context);
    r.running.fetch_add(1);
    r.runs[unit].fetch_add(1);
    r.worker[unit].store(worker);
    r.total.fetch_add(1);
    if (worker < 0 || worker >= r.workers) {
        r.badWorker.fetch_add(1);
    } else {
        r.order[worker][r.orderLength[worker]++] = unit;
    }
    if (r.pause.count() > 0) std::this_thread::sleep_for(r.pause);
    if (r.throwOnHelper) {
        if (worker != 0) {
            // Only the first: the rest of the job may be stopped already.
            if (!r.helperRan.exchange(true)) {
                r.running.fetch_sub(1);
                throw std::runtime_error("helper unit " + std::to_string(unit));
            }
        } else {
            // The calling thread holds its first unit until a helper has
            // run one, so that the throw surely comes from a helper.
            const auto start = std::chrono::steady_clock::now();
            while (!r.helperRan.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
                std::this_thread::yield();
        }
    }
    r.running.fetch_sub(1);
    if (unit == r.throwAt) throw std::runtime_error("unit " + std::to_string(unit));
}

// Every unit ran once, on a worker within the count, and each worker took
// its units in increasing order.
void expectEveryUnitOnce(const Record& r, const std::string& what) {
    for (size_t u = 0; u < r.runs.size(); ++u) ASSERT_EQ(r.runs[u].load(), 1) << what << ": unit " << u;
    EXPECT_EQ(r.badWorker.load(), 0) << what;
    for (size_t w = 0; w < r.order.size(); ++w)
        for (int i = 1; i < r.orderLength[w]; ++i)
            EXPECT_LT(r.order[w][i - 1], r.order[w][i]) << what << ": worker " << w;
}

struct PoolGuard {
    ~PoolGuard() { stopWorkers(); }
};

}  // namespace

TEST(WorkerPool, RunsEveryUnitOnceOnAWorkerWithinTheCount) {
    PoolGuard guard;
    const struct {
        int units, workers;
        int pauseMicroseconds;
    } cases[] = {
        {0, 1, 0},   {0, 15, 0},    {1, 1, 0},     {1, 15, 0},   {7, 1, 0},   {7, 2, 0},  {3, 15, 50},
        {100, 2, 0}, {100, 15, 20}, {2000, 15, 0}, {64, 2, 200}, {14, 15, 100},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.units) + " units on " + std::to_string(c.workers) + " workers";
        Record r(c.units, c.workers);
        r.workers = c.workers;
        r.pause = std::chrono::microseconds(c.pauseMicroseconds);
        EXPECT_TRUE(runUnits(c.units, recordUnit, &r, c.workers, nullptr)) << what;
        EXPECT_EQ(r.running.load(), 0) << what << ": returned while a unit ran";
        expectEveryUnitOnce(r, what);
        if (c.workers == 1) {
            for (int u = 0; u < c.units; ++u) EXPECT_EQ(r.order[0][u], u) << what;
        }
    }
    // With slow units on two workers the helper takes part.
    Record r(64, 2);
    r.workers = 2;
    r.pause = std::chrono::microseconds(2000);
    ASSERT_TRUE(runUnits(64, recordUnit, &r, 2, nullptr));
    EXPECT_GT(r.orderLength[1], 0) << "the helper took no unit of 64 slow ones";
}

// A job of fewer workers after one of more, and then one of more again,
// without the helpers stopped in between: no unit runs on a worker numbered
// beyond its job's count, whose scratch the job sized for that count.
TEST(WorkerPool, KeptHelpersTakeNoUnitOfAJobOfFewerWorkers) {
    PoolGuard guard;
    const int sequence[] = {15, 1, 2, 15, 3, 8, 2};
    for (int round = 0; round < 2; ++round) {
        for (int workers : sequence) {
            const std::string what = "a job of " + std::to_string(workers) + " workers";
            Record r(256, workers);
            r.workers = workers;
            r.pause = std::chrono::microseconds(30);
            ASSERT_TRUE(runUnits(256, recordUnit, &r, workers, nullptr)) << what;
            expectEveryUnitOnce(r, what);
        }
        stopWorkers();  // the second round starts every helper again
    }
}

// The same guard through the template core's own entry, sized by
// coreState.threads.
namespace {
struct WorkerSeen {
    std::atomic<int> most{-1};
};
void noteWorker(int, int worker, void* context) {
    auto* seen = static_cast<WorkerSeen*>(context);
    int m = seen->most.load();
    while (worker > m && !seen->most.compare_exchange_weak(m, worker)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}
}  // namespace

TEST(CoreThreads, AJobOfFewerWorkersUsesNoWorkerBeyondItsCount) {
    const int before = coreState.threads;
    for (int fewer : {1, 2, 3}) {
        WorkerSeen wide, narrow;
        coreState.threads = 8;
        ASSERT_TRUE(runCoreUnits(64, noteWorker, &wide));
        coreState.threads = fewer;
        ASSERT_TRUE(runCoreUnits(256, noteWorker, &narrow));
        EXPECT_LT(narrow.most.load(), fewer) << "on " << fewer << " workers";
        stopCoreThreads();
    }
    coreState.threads = before;
}

// The stop query: asked on the calling thread only, after each of its
// units; once it says yes the job ends with false, after the units taken
// have finished, and the next job runs whole.
namespace {
std::atomic<int> queries{0};
std::atomic<int> stopAtQuery{0};  // 0: never
std::atomic<int> queriesOffThread{0};
std::thread::id callingThread;
bool countedStop() {
    if (std::this_thread::get_id() != callingThread) queriesOffThread.fetch_add(1);
    const int q = queries.fetch_add(1) + 1;
    return stopAtQuery.load() != 0 && q >= stopAtQuery.load();
}
}  // namespace

TEST(WorkerPool, StopAskedOnTheCallingThreadEndsTheJob) {
    PoolGuard guard;
    callingThread = std::this_thread::get_id();
    const struct {
        int workers, units, stopAt;
    } cases[] = {{1, 50, 1}, {1, 50, 7}, {1, 50, 50}, {1, 50, 0}, {2, 400, 1}, {2, 400, 5}, {15, 400, 1},
                 {15, 400, 3}, {15, 400, 0}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.workers) + " workers, stop at query " + std::to_string(c.stopAt);
        queries = 0;
        queriesOffThread = 0;
        stopAtQuery = c.stopAt;
        Record r(c.units, c.workers);
        r.workers = c.workers;
        r.pause = std::chrono::microseconds(c.workers == 1 ? 0 : 500);
        const bool complete = runUnits(c.units, recordUnit, &r, c.workers, countedStop);
        EXPECT_EQ(r.running.load(), 0) << what << ": returned while a unit ran";
        EXPECT_EQ(queriesOffThread.load(), 0) << what << ": asked off the calling thread";
        EXPECT_EQ(queries.load(), r.orderLength[0]) << what << ": not asked once after each unit of the calling thread";
        EXPECT_EQ(r.badWorker.load(), 0) << what;
        for (int u = 0; u < c.units; ++u) EXPECT_LE(r.runs[u].load(), 1) << what << ": unit " << u;
        if (c.stopAt == 0) {
            EXPECT_TRUE(complete) << what;
            expectEveryUnitOnce(r, what);
        } else {
            EXPECT_EQ(complete, c.stopAt > c.units) << what;
            // The calling thread started no unit after its stop.
            EXPECT_EQ(r.orderLength[0], c.stopAt) << what;
            if (c.workers == 1) {
                EXPECT_EQ(r.total.load(), c.stopAt) << what;
            } else {
                // 500 us units: the helpers stop within a few of theirs.
                EXPECT_LT(r.total.load(), c.units / 2) << what;
            }
        }
        if (c.stopAt != 0 && c.stopAt <= c.units) {
            // The pool is left ready: the next job runs whole.
            stopAtQuery = 0;
            Record next(c.units, c.workers);
            next.workers = c.workers;
            EXPECT_TRUE(runUnits(c.units, recordUnit, &next, c.workers, countedStop)) << what;
            expectEveryUnitOnce(next, what + ", the next job");
        }
    }
    // No query for a job of no units.
    queries = 0;
    Record none(0, 4);
    EXPECT_TRUE(runUnits(0, recordUnit, &none, 4, countedStop));
    EXPECT_EQ(queries.load(), 0);
}

// A unit that throws, on the calling thread or on a helper: the job stops,
// every taken unit finishes, the exception reaches the caller, and the pool
// runs the next job whole.
TEST(WorkerPool, AUnitsExceptionReachesTheCaller) {
    PoolGuard guard;
    const struct {
        int workers, units, throwAt;
        bool onHelper;
    } cases[] = {{1, 20, 0, false},  {1, 20, 19, false}, {2, 200, 0, false}, {2, 200, 150, false},
                 {15, 200, 3, false}, {15, 200, 199, false}, {2, 64, -1, true}, {15, 64, -1, true}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.workers) + " workers, " +
                                 (c.onHelper ? std::string("a helper's unit") : "unit " + std::to_string(c.throwAt));
        Record r(c.units, c.workers);
        r.workers = c.workers;
        r.throwAt = c.throwAt;
        r.throwOnHelper = c.onHelper;
        r.pause = std::chrono::microseconds(c.workers == 1 ? 0 : 100);
        std::string message;
        try {
            runUnits(c.units, recordUnit, &r, c.workers, nullptr);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(r.running.load(), 0) << what << ": returned while a unit ran";
        if (c.onHelper) {
            EXPECT_EQ(message.rfind("helper unit ", 0), 0u) << what << ": caught '" << message << "'";
        } else {
            EXPECT_EQ(message, "unit " + std::to_string(c.throwAt)) << what;
        }
        for (int u = 0; u < c.units; ++u) EXPECT_LE(r.runs[u].load(), 1) << what << ": unit " << u;
        if (c.workers == 1) {
            EXPECT_EQ(r.total.load(), c.throwAt + 1) << what << ": units after the throw ran";
        }
        Record next(c.units, c.workers);
        next.workers = c.workers;
        EXPECT_TRUE(runUnits(c.units, recordUnit, &next, c.workers, nullptr)) << what;
        expectEveryUnitOnce(next, what + ", the next job");
    }
}
