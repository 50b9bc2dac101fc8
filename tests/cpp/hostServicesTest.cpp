// The host services around a run: an interrupt ends it after the last
// committed pass with every array as maxSelections would have left it there;
// progress is flushed at most every 0.1 s and always at the end; a work
// table that cannot be had is reported as sharedPursuit:outOfMemory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "callMutations.h"
#include "hostCall.h"
#include "plainPursuit.h"
#include "problemFixtures.h"
#include "syntheticWorkload.h"

using namespace fixtures;

namespace {

// Switches the stand-in's interrupt hook off when a test ends.
struct HookGuard {
    ~HookGuard() { standin::setInterruptHook(nullptr); }
};

using callcheck::committedPasses;

// A scaled-down realistic workload: 34 filters, several images, a run of
// commits whose explaining away overlaps.
PursuitProblem realisticProblem() {
    workload::WorkloadSize size = workload::standardSize();
    size.numImages = 3;
    size.rows = 48;
    size.cols = 52;
    size.maxSelections = 14;
    size.sharedElements = 10;
    return workload::syntheticWorkload(size, 5);
}

struct InterruptCase {
    const char* name;
    size_t atQuery;  // the first query answered "stop"; 0: never
};

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

// An interrupted run equals a plain run stopped by maxSelections after the
// passes it committed: every written array, the outputs and the text.
TEST_P(Interrupt, LeavesTheArraysOfTheCommittedPasses) {
    standin::Workspace workspace;
    HookGuard guard;
    const InterruptCase c = GetParam();
    const PursuitProblem p = realisticProblem();
    std::vector<mxArray*> in = standin::buildInputs(p);
    standin::interruptAtQuery(c.atQuery);
    const standin::CallResult r = standin::callModule(in, 2);
    standin::setInterruptHook(nullptr);
    const int passes = committedPasses(r.printed);
    ASSERT_GT(r.interruptQueries, 0u);

    if (c.atQuery == 0 || c.atQuery > r.interruptQueries) {
        EXPECT_TRUE(r.ok) << r.errorId << ": " << r.errorMessage;
        EXPECT_EQ(passes, 14);
    } else {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorId, "sharedPursuit:interrupted");
        EXPECT_NE(r.errorMessage.find("interrupted"), std::string::npos);
        // Every pass asks at least once, between passes, and the run stops at
        // the end of the pass in which it was told to.
        EXPECT_LE(passes, static_cast<int>(c.atQuery));
    }

    std::vector<mxArray*> expected = standin::buildInputs(p);
    if (passes > 0) {
        // maxSelections = passes stops right after the pass that committed
        // the last of them.
        expected[24] = standin::scalar(passes);
        const standin::CallResult plain = standin::callPlain(expected, 2);
        ASSERT_TRUE(plain.ok) << plain.errorId;
        EXPECT_EQ(r.printed, plain.printed);
        if (r.ok) {
            EXPECT_TRUE(callcheck::sameArray(r.outputs[0], plain.outputs[0]));
            EXPECT_TRUE(callcheck::sameArray(r.outputs[1], plain.outputs[1]));
        }
        expected[24] = in[24];
    }
    // Every input, written or not, as the plain run left it (or untouched
    // when the interrupt came before the first pass).
    EXPECT_TRUE(callcheck::sameInputs(in, expected)) << c.name;
}

const InterruptCase interruptCases[] = {
    {"never", 0},        {"firstQuery", 1},    {"secondQuery", 2},
    {"fifthQuery", 5},   {"thirteenthQuery", 13}, {"farBeyondTheRun", 1000000},
};

INSTANTIATE_TEST_SUITE_P(Queries, Interrupt, ::testing::ValuesIn(interruptCases),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// An interrupt is taken by one call only: the next call starts with none,
// even without a fresh hook, and runs to its end.
TEST(InterruptState, IsClearedForTheNextCall) {
    standin::Workspace workspace;
    HookGuard guard;
    bool answered = false;
    standin::setInterruptHook([&answered](size_t) {
        if (answered) return false;
        answered = true;
        return true;
    });
    const PursuitProblem p = wholeRunProblem();
    const standin::CallResult first = standin::callModule(standin::buildInputs(p));
    EXPECT_EQ(first.errorId, "sharedPursuit:interrupted");
    std::vector<mxArray*> in = standin::buildInputs(p);
    const standin::CallResult second = standin::callModule(in);
    EXPECT_TRUE(second.ok) << second.errorId;
    EXPECT_EQ(committedPasses(second.printed), 7);
}

// A rejected call never asks about interrupts: the checks come first.
TEST(InterruptState, ARejectedCallIsRejectedWhateverTheInterrupt) {
    standin::Workspace workspace;
    HookGuard guard;
    standin::interruptAtQuery(1);
    std::vector<mxArray*> in = standin::buildInputs(wholeRunProblem());
    in[26] = standin::scalar(0);
    const standin::CallResult r = standin::callModule(in);
    EXPECT_EQ(r.errorId, "sharedPursuit:badValue");
    EXPECT_EQ(r.interruptQueries, 0u);
}

// ---- progress flushes -------------------------------------------------------

// A run of many fast passes: flushed at most every 0.1 s, so (taking well
// under a second) a handful of times, and always once after the last line.
TEST(ProgressFlush, FastPassesAreFlushedRarelyAndTheLastLineAlways) {
    standin::Workspace workspace;
    PursuitProblem p = zeroProblem(1, 1, 1, 30, 30, {0.0});
    p.numSquareFilters = 1;
    for (size_t i = 0; i < p.scoreMaps[0].size(); ++i) p.scoreMaps[0][i] = 1.0 + static_cast<double>(i % 17) / 17;
    p.pairSinSin[0] = {1};
    p.sineKernels[0] = {1};
    p.sketchTemplates[0] = {1};
    p.maxSelections = 2000;
    p.overlapThreshold = 0.5;
    p.stopThreshold = -1;
    const auto start = std::chrono::steady_clock::now();
    const standin::CallResult r = standin::callModule(standin::buildInputs(p));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(committedPasses(r.printed), 2000);
    ASSERT_FALSE(r.flushes.empty());
    EXPECT_EQ(r.flushes.back(), r.printed.size());
    EXPECT_LE(r.flushes.size(), 2 + static_cast<size_t>(seconds / 0.1)) << seconds << " s";
}

// Passes slower than the interval are flushed one by one, each right after
// its own line.
TEST(ProgressFlush, SlowPassesAreFlushedLineByLine) {
    standin::Workspace workspace;
    HookGuard guard;
    standin::setInterruptHook([](size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
        return false;
    });
    const standin::CallResult r = standin::callModule(standin::buildInputs(wholeRunProblem()));
    ASSERT_TRUE(r.ok);
    // Seven passes commit and ask between passes; each flush ends a line.
    EXPECT_GE(r.flushes.size(), 7u);
    for (size_t at : r.flushes) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(r.printed[at - 1], '\n');
    }
    EXPECT_EQ(r.flushes.back(), r.printed.size());
}

// A line held back by the interval is flushed as soon as the interval has
// passed, at the next interrupt query, not a whole pass later with the next
// line: here the first query (right after line 1) takes longer than the
// interval, as a long scan that asks now and then would.
TEST(ProgressFlush, AHeldBackLineIsFlushedOnceTheIntervalHasPassed) {
    standin::Workspace workspace;
    HookGuard guard;
    standin::setInterruptHook([](size_t query) {
        if (query == 1) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return false;
    });
    const standin::CallResult r = standin::callModule(standin::buildInputs(wholeRunProblem()));
    ASSERT_TRUE(r.ok) << r.errorId;
    const size_t firstLineEnd = r.printed.find('\n') + 1;
    ASSERT_GT(firstLineEnd, 0u);
    ASSERT_FALSE(r.flushes.empty());
    // Line 1 is flushed alone, before line 2 is printed.
    EXPECT_EQ(r.flushes.front(), firstLineEnd) << "first flush at " << r.flushes.front();
    EXPECT_EQ(r.flushes.back(), r.printed.size());
}

// ---- nested calls --------------------------------------------------------------

struct NestedCase {
    const char* name;
    bool fromFlush;      // from the flush hook, else from the interrupt query
    bool nestedInputs;   // the nested call gets a whole valid call, else none
};

class NestedCall : public ::testing::TestWithParam<NestedCase> {};

// A call made while another runs (a host callback during the flush or the
// interrupt query) is refused with its own identifier before it touches
// anything: the running call ends as if nothing had happened, and a call
// after it runs normally.
TEST_P(NestedCall, IsRefusedAndTheRunningCallGoesOn) {
    standin::Workspace workspace;
    HookGuard guard;
    const NestedCase c = GetParam();
    const PursuitProblem p = wholeRunProblem();
    std::vector<mxArray*> nestedIn = c.nestedInputs ? standin::buildInputs(p) : std::vector<mxArray*>{};
    const std::vector<mxArray*> nestedBefore = callcheck::snapshotInputs(nestedIn);
    std::vector<standin::CallResult> nested;
    auto callAgain = [&]() {
        if (nested.size() < 3) nested.push_back(standin::callModule(nestedIn, 2));
    };
    if (c.fromFlush) standin::setFlushHook(callAgain);
    else standin::setInterruptHook([&](size_t) { callAgain(); return false; });

    std::vector<mxArray*> in = standin::buildInputs(p);
    const standin::CallResult r = standin::callModule(in, 2);
    standin::setFlushHook(nullptr);
    standin::setInterruptHook(nullptr);

    ASSERT_FALSE(nested.empty()) << c.name;
    for (const standin::CallResult& n : nested) {
        EXPECT_FALSE(n.ok) << c.name;
        EXPECT_EQ(n.errorId, "sharedPursuit:nestedCall") << c.name << ": " << n.errorMessage;
        EXPECT_TRUE(n.printed.empty()) << c.name;
        EXPECT_TRUE(n.outputs.empty()) << c.name;
    }
    EXPECT_TRUE(callcheck::sameInputs(nestedIn, nestedBefore)) << c.name << ": the refused call wrote";

    std::vector<mxArray*> plainIn = standin::buildInputs(p);
    const standin::CallResult plain = standin::callModule(plainIn, 2);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.errorId << ": " << r.errorMessage;
    ASSERT_TRUE(plain.ok) << plain.errorId;
    EXPECT_EQ(r.printed, plain.printed) << c.name;
    EXPECT_TRUE(callcheck::sameArray(r.outputs[0], plain.outputs[0])) << c.name;
    EXPECT_TRUE(callcheck::sameArray(r.outputs[1], plain.outputs[1])) << c.name;
    EXPECT_TRUE(callcheck::sameInputs(in, plainIn)) << c.name;
}

const NestedCase nestedCases[] = {
    {"fromFlushWholeCall", true, true},
    {"fromFlushNoInputs", true, false},
    {"fromInterruptQueryWholeCall", false, true},
    {"fromInterruptQueryNoInputs", false, false},
};

INSTANTIATE_TEST_SUITE_P(Hooks, NestedCall, ::testing::ValuesIn(nestedCases),
                         [](const ::testing::TestParamInfo<NestedCase>& info) { return info.param.name; });

// Every way a call ends leaves no call marked as running: after a rejected
// call, a work table refused before the run, an interrupt or a completed
// run, the next call runs.
TEST(NestedCall, NoEndedCallIsTakenForARunningOne) {
    standin::Workspace workspace;
    HookGuard guard;
    struct EndCase {
        const char* name;
        std::function<void(std::vector<mxArray*>&)> spoil;
        const char* errorId;
    };
    const EndCase ends[] = {
        {"rejected", [](std::vector<mxArray*>& in) { in[26] = standin::scalar(0); }, "sharedPursuit:badValue"},
        {"noWorkTable", [](std::vector<mxArray*>&) { standin::failAllocationNumber(2); }, "sharedPursuit:outOfMemory"},
        {"interrupted", [](std::vector<mxArray*>&) { standin::interruptAtQuery(1); }, "sharedPursuit:interrupted"},
        {"completed", [](std::vector<mxArray*>&) {}, ""},
    };
    for (const EndCase& e : ends) {
        std::vector<mxArray*> in = standin::buildInputs(wholeRunProblem());
        e.spoil(in);
        const standin::CallResult first = standin::callModule(in, 2);
        standin::failAllocationNumber(0);
        standin::interruptAtQuery(0);
        EXPECT_EQ(first.errorId, e.errorId) << e.name << ": " << first.errorMessage;
        const standin::CallResult next = standin::callModule(standin::buildInputs(wholeRunProblem()), 2);
        EXPECT_TRUE(next.ok) << e.name << ": " << next.errorId;
        EXPECT_EQ(committedPasses(next.printed), 7) << e.name;
    }
}

// ---- allocation ---------------------------------------------------------------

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
