// The host services around a run: progress is flushed at most every 0.1 s
// and always at the end; a call made while another runs is refused; every
// way a call ends leaves no call marked as running.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "../../host/hostPlatform.h"
#include "../../host/pursuitState.h"
#include "callMutations.h"
#include "problemFixtures.h"

using namespace fixtures;

namespace {

// Switches the stand-in's interrupt hook off when a test ends.
struct HookGuard {
    ~HookGuard() { standin::setInterruptHook(nullptr); }
};

using callcheck::committedPasses;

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

}  // namespace

// SHAREDPURSUIT_THREADS as both compiled parts read it, one parser for the
// module's pool and the template core's: a whole number of at least 1
// (at most 256), anything else every online core.
TEST(ThreadSetting, BothCompiledPartsReadOneCount) {
    const char* before = std::getenv("SHAREDPURSUIT_THREADS");
    const std::string kept = before ? before : "";
    const unsigned online = std::thread::hardware_concurrency();
    const int cores = online == 0 ? 1 : std::min(256, static_cast<int>(online));
    const struct {
        const char* text;
        int expected;  // 0: every online core
    } cases[] = {{"4", 4}, {"1", 1}, {" 5", 5}, {"999", 256}, {"0", 0}, {"-2", 0},
                 {"", 0},  {"abc", 0}, {"3x", 0}, {"2.5", 0}};
    for (const auto& c : cases) {
        setenv("SHAREDPURSUIT_THREADS", c.text, 1);
        const int want = c.expected == 0 ? cores : c.expected;
        EXPECT_EQ(configuredThreadCount(), want) << "'" << c.text << "'";
        EXPECT_EQ(platformThreadCount(), want) << "'" << c.text << "'";
    }
    unsetenv("SHAREDPURSUIT_THREADS");
    EXPECT_EQ(configuredThreadCount(), cores);
    EXPECT_EQ(platformThreadCount(), cores);
    if (before) setenv("SHAREDPURSUIT_THREADS", kept.c_str(), 1);
}
