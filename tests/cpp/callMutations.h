// Broken and sound variations of valid calls, for the argument-check tests:
// bit-for-bit snapshots of a call's inputs, and a randomised driver that
// builds a small valid call, mutates it (counts, classes, sizes, values,
// shared data, unset cell elements, extra or missing inputs) and checks
// that the module either succeeds or raises a clean host error that left
// every array as it was. The same driver backs a seeded GoogleTest and the
// libFuzzer target in tests/fuzz.
#ifndef SHAREDPURSUIT_TESTS_CALLMUTATIONS_H
#define SHAREDPURSUIT_TESTS_CALLMUTATIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "standinHost.h"

namespace callcheck {

// Deep copies of the inputs (a null handle stays null), to compare against
// after a call; the copies never share data with the originals.
std::vector<mxArray*> snapshotInputs(const std::vector<mxArray*>& in);

// True when a and b agree in class, flags, shape and every data byte (the
// whole buffer of a view), cells element by element; both null counts.
bool sameArray(const mxArray* a, const mxArray* b);
bool sameInputs(const std::vector<mxArray*>& a, const std::vector<mxArray*>& b);

// The selection count of the last progress line, "7:  (num = ..." -> 7; 0
// when nothing was printed.
int committedPasses(const std::string& printed);

// What a mutated call must do.
enum Expectation {
    sameAsBase,     // valid, and the same results and printed text as the unmutated call
    succeeds,       // valid, values changed
    eitherOutcome,  // depends on values the harness does not track
    rejected        // breaks the contract: a sharedPursuit error, nothing written
};

struct CaseReport {
    bool ok = true;            // false: the module broke a promise
    std::string failure;       // what went wrong
    std::string steps;         // the base call and the mutations, for a reproduction
    Expectation expected = sameAsBase;
    bool callSucceeded = false;
};

// Builds, mutates and runs one call steered by the bytes (past their end
// every choice is 0, so any byte string is a case).
CaseReport runMutatedCall(const uint8_t* data, size_t size);

}  // namespace callcheck

#endif
