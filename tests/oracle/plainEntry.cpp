// The entry of the reference build: the module's entry with the plain driver
// in place of runPursuit, so one test binary can call both through the
// stand-in host and compare every written array, output and printed line.
// The outputs come from the module's own returnSelections.
#include "hostCall.h"
#include "plainPursuit.h"

void plainMexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nrhs;
    beginHostCall();
    unpackInputs(prhs);
    pursuitState.logCommits = nlhs > 0;
    pursuitState.runEnd = runCompleted;
    pursuitState.failedBytes = 0;
    runPursuitPlain();
    flushProgressNow();
    reportRunEnd();
    if (nlhs > 0) returnSelections(nlhs, plhs);
    endHostCall();
}

namespace standin {

CallResult callPlain(const std::vector<mxArray*>& inputs, int nlhs) {
    return callEntry(plainMexFunction, std::vector<const mxArray*>(inputs.begin(), inputs.end()), nlhs);
}

}  // namespace standin
