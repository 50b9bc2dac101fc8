// A problem unpacked straight into pursuitState, for tests that call the
// pursuit procedures one at a time instead of running a whole call.
#ifndef SHAREDPURSUIT_TESTS_UNPACKEDPROBLEM_H
#define SHAREDPURSUIT_TESTS_UNPACKEDPROBLEM_H

#include <cmath>
#include <vector>

#include "pursuitInputs.h"
#include "pursuitOps.h"

namespace fixtures {

// Builds the 28 host arrays of a problem and unpacks them into
// pursuitState. The arrays live as long as the object; the host blocks the
// unpacking (and any procedure called afterwards) allocated are freed with it.
class UnpackedProblem {
public:
    explicit UnpackedProblem(const standin::PursuitProblem& p) : inputs_(standin::buildInputs(p)) {
        std::vector<const mxArray*> prhs(inputs_.begin(), inputs_.end());
        unpackInputs(prhs.data());
    }
    ~UnpackedProblem() { standin::releaseBlocks(); }
    UnpackedProblem(const UnpackedProblem&) = delete;
    UnpackedProblem& operator=(const UnpackedProblem&) = delete;

    const std::vector<mxArray*>& inputs() const { return inputs_; }
    // Data of element e of cell input `input`.
    double* element(int input, int e) const { return mxGetPr(mxGetCell(inputs_[input], static_cast<mwIndex>(e))); }
    standin::Values elementValues(int input, int e) const {
        return standin::values(mxGetCell(inputs_[input], static_cast<mwIndex>(e)));
    }

private:
    standin::Workspace workspace_;  // declared first: outlives the arrays built below
    std::vector<mxArray*> inputs_;
};

// T * tanh(r / T) in the form the module evaluates it, for expected scores.
inline double saturated(double r, double T) { return T * (2.0 / (std::exp((-2.0 * r) / T) + 1.0) - 1.0); }

// Element of the 1-based position (x, y) in a map of `rows` rows.
inline size_t at(int x, int y, int rows) { return static_cast<size_t>((x - 1) + (y - 1) * rows); }

}  // namespace fixtures

#endif
