// Realistic calls steered by bytes, for the result-checking fuzz target and
// its seeded test: a filter bank of 9 to 19 Gabor-like pairs (4, 5, 6 or 8
// orientations at two scales and up to 3 square filters) with their real
// pair windows, maps of 28 x 28 to 56 x 56 with a smooth background and
// elements shared by the images, half sizes 3 and 5 given as values that
// round to them, L up to 3, J up to 2, thresholds about the score range and
// ties, NaN and Inf among the scores. Each call runs through the module and
// through the plain driver on identical inputs; the two must agree bit for
// bit on all 28 inputs after the call, the outputs, the printed text and
// the error, if any.
#ifndef SHAREDPURSUIT_TESTS_REALISTICCALLS_H
#define SHAREDPURSUIT_TESTS_REALISTICCALLS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace callcheck {

struct RealisticReport {
    bool ok = true;        // false: module and plain driver differ
    std::string failure;   // what differed
    std::string steps;     // the call, for a reproduction
    int commits = 0;       // passes committed (from the printed text)
};

// Builds, runs and compares one call steered by the bytes (past their end
// every choice is 0, so any byte string is a case).
RealisticReport runRealisticCall(const uint8_t* data, size_t size);

}  // namespace callcheck

#endif
