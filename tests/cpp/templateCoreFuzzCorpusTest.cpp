// The template core fuzzer's committed seed corpus (tests/fuzz/templateCorpus)
// replayed through the fuzz target's own check in the regular build: every
// seed must agree with the plain reference (the target aborts otherwise) and
// finish within a bound. The seed everyPlacementListed (maxDetections inf and
// maxOverlap 1, so every placement of three scales is listed) took 40 s
// under the fuzz build's sanitizers, 5.4 s in a Release build, while the
// reference filtered the photo again for each listed detection's terms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(TemplateCoreFuzzCorpus, EverySeedAgreesWithTheReferenceWithinItsBound) {
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(SP_TEMPLATE_CORPUS))
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    ASSERT_FALSE(seeds.empty()) << "no seed in " << SP_TEMPLATE_CORPUS;
    for (const auto& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Far above the 0.04 s the slowest seed takes in a Release build
        // (0.4 s under the fuzz build's sanitizers), well below the 5.4 s of the
        // reference that filtered once per listed detection.
        EXPECT_LT(seconds, 2.0) << seed.filename();
    }
}

}  // namespace
