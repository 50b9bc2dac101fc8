// Interrupts (Ctrl-C): asked between passes and now and then inside the
// first scan and the rescoring, on one thread and on several. An interrupted
// run ends after its last committed pass with every array, output and line
// as maxSelections would have left them there, raises
// sharedPursuit:interrupted, and leaves no interrupt for the next call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callMutations.h"
#include "plainPursuit.h"
#include "problemFixtures.h"
#include "realisticWorkloads.h"
#include "stoppedRun.h"
#include "threadCount.h"

using namespace fixtures;

namespace {

using callcheck::committedPasses;

// Switches the stand-in's interrupt hook off when a test ends.
struct HookGuard {
    ~HookGuard() { standin::setInterruptHook(nullptr); }
};

// The stand-in's interrupt from the n-th query of each call on (0: never),
// switched off when the guard ends.
class InterruptQuery {
public:
    explicit InterruptQuery(size_t yesFrom) { standin::interruptAtQuery(yesFrom); }
    ~InterruptQuery() { standin::setInterruptHook(nullptr); }
};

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
        EXPECT_EQ(passes, static_cast<int>(p.maxSelections));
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

}  // namespace
