// Seeded realistic calls, the fuzz target's cases in the ordinary test run:
// the module and the plain driver agree bit for bit on every input after
// the call, the outputs and the printed text.
#include <gtest/gtest.h>

#include <random>

#include "realisticCalls.h"

namespace {

TEST(RealisticCalls, AgreeWithThePlainDriver) {
    std::mt19937 rng(20261221u);
    int commits = 0;
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> bytes(48);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        const callcheck::RealisticReport r = callcheck::runRealisticCall(bytes.data(), bytes.size());
        ASSERT_TRUE(r.ok) << "case " << i << ": " << r.failure << "\n" << r.steps;
        commits += r.commits;
    }
    // The cases must commit, or they compare little beyond the first scan.
    EXPECT_GT(commits, 16);
}

}  // namespace
