// The check of every early end (an interrupt, a commit log the host cannot
// grow): the caller's arrays and the printed text are those of the plain
// driver stopped by maxSelections after the passes the module committed.
#ifndef SHAREDPURSUIT_TESTS_STOPPEDRUN_H
#define SHAREDPURSUIT_TESTS_STOPPEDRUN_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callMutations.h"
#include "plainPursuit.h"

namespace fixtures {

// Expects the inputs after an early end to be those of the plain driver run
// with maxSelections = the passes the module committed (untouched inputs
// when it committed none), and the same printed text.
inline void expectStoppedAfterCommittedPasses(const standin::PursuitProblem& p, const std::vector<mxArray*>& inputs,
                                              const std::string& printed, const std::string& label) {
    const int passes = callcheck::committedPasses(printed);
    standin::PursuitProblem stopped = p;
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

}  // namespace fixtures

#endif
