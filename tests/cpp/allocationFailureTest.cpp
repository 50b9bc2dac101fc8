// Failed allocations and memory limits: whichever block the host cannot
// give, the call ends with sharedPursuit:outOfMemory naming the bytes. A
// work table refused before the run leaves every array as it was; a commit
// log refused during the run ends it after the last committed pass, as
// maxSelections would have. Sizes whose literal tables would not fit need
// no such table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "callMutations.h"
#include "hostCall.h"
#include "plainPursuit.h"
#include "problemFixtures.h"
#include "realisticWorkloads.h"
#include "stoppedRun.h"
#include "threadCount.h"

using namespace fixtures;

namespace {

using callcheck::committedPasses;

std::vector<mxArray*> validCall() { return standin::buildInputs(tableProblem()); }

// Every allocation of a call, made to fail in turn, ends the call with
// outOfMemory; without outputs all of them come before the first write.
TEST(FailedAllocation, EndsTheCallWithOutOfMemory) {
    standin::Workspace ws;
    size_t count;
    {
        std::vector<mxArray*> in = validCall();
        const standin::CallResult r = standin::callModule(in);
        ASSERT_TRUE(r.ok);
        count = r.allocationCount;
    }
    ASSERT_GT(count, 3u);
    for (size_t n = 1; n <= count; ++n) {
        std::vector<mxArray*> in = validCall();
        const std::vector<mxArray*> before = callcheck::snapshotInputs(in);
        standin::failAllocationNumber(n);
        const standin::CallResult r = standin::callModule(in);
        standin::failAllocationNumber(0);
        ASSERT_FALSE(r.ok) << "allocation " << n;
        EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory") << "allocation " << n;
        EXPECT_TRUE(callcheck::sameInputs(before, in)) << "allocation " << n;
    }
    std::vector<mxArray*> in = validCall();
    standin::failAllocationNumber(count + 1);
    const standin::CallResult r = standin::callModule(in);
    standin::failAllocationNumber(0);
    EXPECT_TRUE(r.ok);
}

// With outputs the commit log grows while the pursuit writes; a failure
// there still ends the call with the host error.
TEST(FailedAllocation, OfTheCommitLogEndsTheCall) {
    standin::Workspace ws;
    size_t withoutLog, withLog;
    {
        std::vector<mxArray*> in = validCall();
        withoutLog = standin::callModule(in).allocationCount;
        std::vector<mxArray*> din = validCall();
        withLog = standin::callModule(din, 1).allocationCount;
    }
    ASSERT_GT(withLog, withoutLog);
    for (size_t n = withoutLog + 1; n <= withLog; ++n) {
        std::vector<mxArray*> in = validCall();
        standin::failAllocationNumber(n);
        const standin::CallResult r = standin::callModule(in, 1);
        standin::failAllocationNumber(0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory");
    }
}

// A valid call whose work tables the host cannot hold: refused before
// anything is written, with the figure of the request that failed.
TEST(FailedAllocation, OfWorkTablesBeyondTheHostWritesNothing) {
    standin::Workspace ws;
    PursuitProblem p = zeroProblem(1, 1, 1, 300, 300, {0.0});
    p.numSquareFilters = 1;
    p.scoreMaps[0].assign(p.scoreMaps[0].size(), 0.5);
    std::vector<mxArray*> in = standin::buildInputs(p);
    const std::vector<mxArray*> before = callcheck::snapshotInputs(in);
    // Far below the tables of 90000 candidates, above what the checks take.
    standin::limitCallBytes(size_t{64} << 10);
    const standin::CallResult r = standin::callModule(in);
    standin::limitCallBytes(0);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.errorId, "sharedPursuit:outOfMemory");
    EXPECT_NE(r.errorMessage.find(" bytes"), std::string::npos) << r.errorMessage;
    EXPECT_TRUE(r.printed.empty()) << r.printed;
    EXPECT_TRUE(callcheck::sameInputs(before, in));
}

// A valid L far beyond the map needs no table that grows with it: the call
// runs within a small memory limit and selects nothing.
TEST(FailedAllocation, AHugeLineHalfLengthNeedsNoLargeTable) {
    standin::Workspace ws;
    std::vector<mxArray*> in = validCall();
    in[22] = standin::scalar(1073741800);
    standin::limitCallBytes(size_t{16} << 20);
    const standin::CallResult r = standin::callModule(in);
    standin::limitCallBytes(0);
    EXPECT_TRUE(r.ok) << r.errorId << ": " << r.errorMessage;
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

// An entry that asks for one block through allocBlock or tryAllocBlock.
// It notes whether the block came zeroed, then scribbles over it, so that a
// later block on the same memory shows whether it was zeroed again.
size_t requestCount, requestSize;
bool requestTried;
void* tryResult;
bool blockZeroed;
void allocatingEntry(int, mxArray*[], int, const mxArray*[]) {
    beginHostCall();
    void* block = requestTried ? tryAllocBlock(requestCount, requestSize) : allocBlock(requestCount, requestSize);
    tryResult = block;
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    blockZeroed = block != nullptr && std::all_of(bytes, bytes + requestCount * requestSize,
                                                  [](unsigned char b) { return b == 0; });
    if (block != nullptr) std::memset(block, 0xAB, requestCount * requestSize);
    endHostCall();
}

struct AllocationCase {
    const char* name;
    size_t count, size;
    const char* figure;  // in the message of allocBlock's error
};

TEST(Allocation, AFailedRequestNamesItsBytesAndTryHandsBackNull) {
    const AllocationCase cases[] = {
        {"overLimit", 3u << 20, 8, "3145728 x 8 = 25165824 bytes"},
        {"overflowing", SIZE_MAX / 2, 16, "more than the address space"},
    };
    standin::limitCallBytes(size_t{1} << 20);
    for (const AllocationCase& c : cases) {
        requestCount = c.count;
        requestSize = c.size;
        requestTried = false;
        const standin::CallResult raised = standin::callEntry(allocatingEntry, {}, 0);
        EXPECT_EQ(raised.errorId, "sharedPursuit:outOfMemory") << c.name;
        EXPECT_NE(raised.errorMessage.find(c.figure), std::string::npos) << raised.errorMessage;
        requestTried = true;
        tryResult = &requestTried;
        const standin::CallResult tried = standin::callEntry(allocatingEntry, {}, 0);
        EXPECT_TRUE(tried.ok) << c.name;
        EXPECT_EQ(tryResult, nullptr) << c.name;
    }
    // Within the limit both hand back a zeroed block, also on memory that a
    // block before had scribbled over.
    requestCount = 1000;
    requestSize = 8;
    for (bool tried : {false, true}) {
        requestTried = tried;
        for (int call = 0; call < 3; ++call) {
            tryResult = nullptr;
            blockZeroed = false;
            const standin::CallResult fine = standin::callEntry(allocatingEntry, {}, 0);
            EXPECT_TRUE(fine.ok) << (tried ? "tryAllocBlock" : "allocBlock") << ": " << fine.errorMessage;
            EXPECT_NE(tryResult, nullptr) << (tried ? "tryAllocBlock" : "allocBlock");
            EXPECT_TRUE(blockZeroed) << (tried ? "tryAllocBlock" : "allocBlock") << ", call " << call;
        }
    }
    standin::limitCallBytes(0);
}

}  // namespace
