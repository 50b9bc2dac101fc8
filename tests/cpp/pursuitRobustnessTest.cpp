// The pursuit's early ends and its hostile sizes: an interrupt at any point
// of a run, a commit log the host cannot grow, a work table the host cannot
// allocate, and sizes whose literal tables would not fit. Every early end
// must leave the caller's arrays exactly as a run stopped by maxSelections
// after the last committed pass (or, before any commit, untouched).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "callMutations.h"
#include "plainPursuit.h"
#include "problemFixtures.h"
#include "syntheticWorkload.h"
#include "threadCount.h"
#include "workerPool.h"

using namespace fixtures;

namespace {

using callcheck::committedPasses;

// The stand-in's interrupt from the n-th query of each call on (0: never),
// switched off when the guard ends.
class InterruptQuery {
public:
    explicit InterruptQuery(size_t yesFrom) { standin::interruptAtQuery(yesFrom); }
    ~InterruptQuery() { standin::setInterruptHook(nullptr); }
};

// Expects the inputs after an early end to be those of the plain driver run
// with maxSelections = the passes the module committed (untouched inputs
// when it committed none), and the same printed text.
void expectStoppedAfterCommittedPasses(const PursuitProblem& p, const std::vector<mxArray*>& inputs,
                                       const std::string& printed, const std::string& label) {
    const int passes = committedPasses(printed);
    PursuitProblem stopped = p;
    stopped.maxSelections = passes;
    const std::vector<mxArray*> reference = standin::buildInputs(stopped);
    std::string expectedText;
    if (passes > 0) {
        const standin::CallResult plain = standin::callPlain(reference, 0);
        ASSERT_TRUE(plain.ok) << label << ": " << plain.errorMessage;
        expectedText = plain.printed;
    }
    EXPECT_EQ(printed, expectedText) << label;
    // Input 24 (maxSelections) is the one input the two calls differ in.
    std::vector<mxArray*> same = reference;
    same[24] = inputs[24];
    EXPECT_TRUE(callcheck::sameInputs(inputs, same)) << label << ": arrays differ from the stopped plain run";
}

PursuitProblem realisticProblem() {
    workload::WorkloadSize size = workload::standardSize();
    size.numImages = 4;
    size.rows = 56;
    size.cols = 48;
    size.numOrientations = 8;
    size.halfSizes[0] = 3;
    size.halfSizes[1] = 5;
    size.maxSelections = 25;
    size.sharedElements = 20;
    return workload::syntheticWorkload(size, 11);
}

// An interrupt after every number of queries from the first one on, so it
// lands in the first scan, inside the rescoring after a commit and between
// passes, on one thread and on several.
TEST(Interrupt, LeavesExactlyTheCommittedPasses) {
    const PursuitProblem p = realisticProblem();
    for (const int threads : {1, 3}) {
        // The queries of an uninterrupted run (on one thread, exactly the
        // same in every run).
        int totalQueries = 0;
        {
            standin::Workspace ws;
            ThreadCount count(threads);
            InterruptQuery never(0);
            const standin::CallResult r = standin::callModule(standin::buildInputs(p), 0);
            ASSERT_TRUE(r.ok);
            totalQueries = static_cast<int>(r.interruptQueries);
        }
        ASSERT_GT(totalQueries, 30);
        int inFirstScan = 0, midRun = 0;
        for (int yesFrom = 1; yesFrom <= totalQueries; yesFrom += yesFrom < 40 ? 1 : 13) {
            standin::Workspace ws;
            const std::string label = std::to_string(threads) + " threads, interrupt at query " + std::to_string(yesFrom);
            const std::vector<mxArray*> inputs = standin::buildInputs(p);
            standin::CallResult r;
            {
                ThreadCount count(threads);
                InterruptQuery query(static_cast<size_t>(yesFrom));
                r = standin::callModule(inputs, 0);
            }
            // With helpers the calling thread runs a varying share of the
            // units, so a late interrupt may find the run already complete.
            if (threads == 1 || !r.ok) {
                ASSERT_FALSE(r.ok) << label;
                EXPECT_EQ(r.errorId, "sharedPursuit:interrupted") << label;
            }
            const int passes = committedPasses(r.printed);
            inFirstScan += passes == 0;
            midRun += passes > 0 && passes < p.maxSelections;
            expectStoppedAfterCommittedPasses(p, inputs, r.printed, label);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(inFirstScan, 0);
        EXPECT_GT(midRun, 10);
    }
}

// One image, one square filter of half size 0 on a 12 x 12 map, a
// threshold below every score: each commit clears only its own position, so
// the run commits maxSelections = 100 elements and the commit log must grow
// past its first 64 entries.
PursuitProblem longRun() {
    PursuitProblem p = zeroProblem(1, 1, 1, 12, 12, {0.0});
    p.numSquareFilters = 1;
    std::mt19937 rng(5);
    for (double& v : p.scoreMaps[0]) v = std::uniform_real_distribution<double>(0.1, 1.0)(rng);
    p.sineResponses[0] = p.scoreMaps[0];
    p.pairSinSin[0] = {1};
    p.pairCosCos[0] = {1};
    p.sineKernels[0] = {1};
    p.cosineKernels[0] = {1};
    p.sketchTemplates[0] = {1};
    p.maxSelections = 100;
    p.overlapThreshold = 0.5;
    p.stopThreshold = -1;
    return p;
}

TEST(FailedAllocation, OfTheGrowingCommitLogEndsAfterTheCommittedPasses) {
    const PursuitProblem p = longRun();
    size_t allocations = 0;
    {
        standin::Workspace ws;
        const standin::CallResult full = standin::callModule(standin::buildInputs(p), 2);
        ASSERT_TRUE(full.ok) << full.errorMessage;
        ASSERT_EQ(committedPasses(full.printed), 100);
        allocations = full.allocationCount;
    }
    for (const int threads : {1, 2}) {
        standin::Workspace ws;
        const std::vector<mxArray*> inputs = standin::buildInputs(p);
        ThreadCount count(threads);
        // The log grows once, at the 65th commit, and nothing is allocated
        // after it.
        standin::failAllocationNumber(allocations);
        const standin::CallResult r = standin::callModule(inputs, 2);
        standin::failAllocationNumber(0);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory");
        EXPECT_NE(r.errorMessage.find(std::to_string(128 * (4 + 3) * sizeof(double))), std::string::npos)
            << r.errorMessage;
        EXPECT_EQ(committedPasses(r.printed), 64);
        expectStoppedAfterCommittedPasses(p, inputs, r.printed, std::to_string(threads) + " threads");
    }
}

// Every work table of the pursuit comes before the first write: whichever
// allocation fails, the call ends with outOfMemory and every array is as it
// was.
TEST(FailedAllocation, OfAnyWorkTableWritesNothing) {
    const PursuitProblem p = realisticProblem();
    size_t allocations = 0;
    {
        standin::Workspace ws;
        ThreadCount count(3);
        const standin::CallResult full = standin::callModule(standin::buildInputs(p), 2);
        ASSERT_TRUE(full.ok) << full.errorMessage;
        allocations = full.allocationCount;
    }
    ASSERT_GT(allocations, 20u);
    for (size_t n = 1; n <= allocations; ++n) {
        standin::Workspace ws;
        const std::vector<mxArray*> inputs = standin::buildInputs(p);
        const std::vector<mxArray*> before = callcheck::snapshotInputs(inputs);
        ThreadCount count(3);
        standin::failAllocationNumber(n);
        const standin::CallResult r = standin::callModule(inputs, 2);
        standin::failAllocationNumber(0);
        ASSERT_FALSE(r.ok) << "allocation " << n;
        EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory") << "allocation " << n;
        EXPECT_TRUE(r.printed.empty()) << "allocation " << n;
        EXPECT_TRUE(callcheck::sameInputs(before, inputs)) << "allocation " << n;
    }
}

// Sizes whose literal tables (numOrientations x (2L + 1) line steps) would
// not fit in memory, on the 3 x 4 one-filter whole-run example: the module
// needs nothing that grows with them, finishes at once and gives the plain
// driver's results.
struct HostileCase {
    const char* name;
    double numOrientations;
    double L;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileSizes : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileSizes, FinishAtOnceInLittleMemory) {
    const HostileCase& c = GetParam();
    PursuitProblem p = wholeRunProblem();
    p.numOrientations = c.numOrientations;
    p.lineHalfLength = c.L;
    const int S = standin::numScalesOf(p);
    p.commonScaleSketches.assign(S + 1, p.commonSketch);
    p.imageScaleSketches.assign(S + 1, p.commonSketch);
    for (const int threads : {1, 3}) {
        standin::Workspace ws;
        ThreadCount count(threads);
        const std::vector<mxArray*> inputs = standin::buildInputs(p);
        standin::limitCallBytes(size_t{1} << 20);
        const auto start = std::chrono::steady_clock::now();
        const standin::CallResult r = standin::callModule(inputs, 2);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        standin::limitCallBytes(0);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.errorId << " " << r.errorMessage;
        EXPECT_LT(seconds, 0.2) << c.name;
        EXPECT_LT(r.peakAllocatedBytes, size_t{256} << 10) << c.name;
        const std::vector<mxArray*> reference = standin::buildInputs(p);
        const standin::CallResult plain = standin::callPlain(reference, 2);
        ASSERT_TRUE(plain.ok) << plain.errorMessage;
        EXPECT_EQ(r.printed, plain.printed) << c.name;
        EXPECT_TRUE(callcheck::sameInputs(inputs, reference)) << c.name;
        // Only numOrientations changes nothing the search reads here; a
        // huge L leaves no candidate and one pass that selects nothing.
        EXPECT_EQ(committedPasses(r.printed), c.L == 0 ? 7 : 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSizes,
                         ::testing::Values(HostileCase{"ten million orientations", 1e7, 0},
                                           HostileCase{"a hundred million orientations", 1e8, 0},
                                           HostileCase{"L of a hundred million", 1, 1e8},
                                           HostileCase{"L of a billion", 1, 1e9}),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char* ch = info.param.name; *ch; ++ch)
                                 if (std::isalnum(static_cast<unsigned char>(*ch))) name += *ch;
                             return name;
                         });

}  // namespace
