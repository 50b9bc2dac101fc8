// Seeded random calls: valid calls with one to three mutations each, run
// against the module (and, in the sanitizer build, under AddressSanitizer
// and UndefinedBehaviorSanitizer). Every call either succeeds, with the
// unmutated call's results where the mutation kept its meaning, or raises a
// sharedPursuit error that left every input as it was.
#include <gtest/gtest.h>

#include <random>

#include "callMutations.h"

namespace {

TEST(RandomCalls, SucceedOrFailCleanly) {
    std::mt19937 rng(20240611u);
    int rejected = 0, accepted = 0, sameChecked = 0, expectedRejections = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes(64);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        const callcheck::CaseReport r = callcheck::runMutatedCall(bytes.data(), bytes.size());
        ASSERT_TRUE(r.ok) << "case " << i << ": " << r.failure << "\n" << r.steps;
        (r.callSucceeded ? accepted : rejected) += 1;
        if (r.callSucceeded && r.expected == callcheck::sameAsBase) ++sameChecked;
        if (r.expected == callcheck::rejected) ++expectedRejections;
    }
    // The mix must exercise both sides, or the loop proves little.
    EXPECT_GT(rejected, 600);
    EXPECT_GT(accepted, 600);
    EXPECT_GT(sameChecked, 300);
    EXPECT_GT(expectedRejections, 600);
}

// Bytes beyond the steering's end read as 0: the empty case is the base call.
TEST(RandomCalls, EmptySteeringIsTheBaseCall) {
    const callcheck::CaseReport r = callcheck::runMutatedCall(nullptr, 0);
    EXPECT_TRUE(r.ok) << r.failure;
    EXPECT_TRUE(r.callSucceeded);
}

}  // namespace
