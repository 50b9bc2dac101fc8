// Builders, call wrapper and probes of the stand-in host.
//
// Arrays built here live in one store until standin::releaseArrays() (or a
// Workspace going out of scope); the module's mxCalloc blocks live for one
// call of callModule, as under a real host.
#ifndef SHAREDPURSUIT_STANDIN_STANDINHOST_H
#define SHAREDPURSUIT_STANDIN_STANDINHOST_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostArray.h"

namespace standin {

// ---- arrays -----------------------------------------------------------

// A rows x cols double matrix holding `values` (column-major); values may be
// shorter (rest 0) but not longer.
mxArray* matrix(size_t rows, size_t cols, const std::vector<double>& values = {});
mxArray* scalar(double v);
// An array of any class and shape with zeroed data.
mxArray* array(mxClassID classId, const std::vector<mwSize>& dims, bool complex = false);
// A rows x cols cell with the given elements (column-major; nulls stay unset).
mxArray* cell(size_t rows, size_t cols, const std::vector<mxArray*>& elements);
// A 1 x 1 struct with the given fields, in order.
mxArray* structure(const std::vector<std::pair<std::string, mxArray*>>& fields);
// The struct with field `name` set to value (added when missing; null removes it).
mxArray* withField(const mxArray* s, const std::string& name, mxArray* value);
// A 1 x n char array.
mxArray* text(const std::string& s);
// A rows x cols logical array.
mxArray* logicals(size_t rows, size_t cols, const std::vector<bool>& values);
// A new array that shares a's data, as `b = a` does in a real host.
mxArray* sharedCopy(const mxArray* a);
// A new array with its own copy of a's data (cells are copied deeply).
mxArray* deepCopy(const mxArray* a);
// A rows x cols double array whose data is elements firstElement ... of a's
// buffer: arrays that share part of one buffer, as a host could hand over.
mxArray* view(const mxArray* a, size_t firstElement, size_t rows, size_t cols);
// The double data of an array, as a vector.
std::vector<double> values(const mxArray* a);

// Frees every array built so far.
void releaseArrays();

// Frees the arrays built while it lived.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
private:
    size_t mark_;
};

// ---- calls -----------------------------------------------------------

struct CallResult {
    bool ok = true;                 // false when the module raised an error
    std::string errorId;
    std::string errorMessage;
    std::string printed;            // everything mexPrintf printed during the call
    std::vector<mxArray*> outputs;  // plhs[0 ... nlhs - 1]
    size_t peakAllocatedBytes = 0;  // largest total of live mxCalloc blocks
    size_t allocationCount = 0;
    size_t interruptQueries = 0;    // how often the module asked whether to stop
    std::vector<size_t> flushes;    // per console flush, the length of `printed` at that moment
};

// Calls mexFunction with the inputs and nlhs output slots, then releases
// every mxCalloc block of the call, as a host does. Called from a hook while
// a call runs, it makes a nested call, as a host callback would: the nested
// call shares the running one's blocks and console, and its result holds
// its error, outputs and printed text only.
CallResult callModule(const std::vector<const mxArray*>& inputs, int nlhs = 0);
CallResult callModule(const std::vector<mxArray*>& inputs, int nlhs = 0);

// The same call through another entry with mexFunction's signature, e.g. a
// reference build of the module linked into the same test binary.
typedef void (*EntryPoint)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
CallResult callEntry(EntryPoint entry, const std::vector<const mxArray*>& inputs, int nlhs = 0);

// Makes the n-th mxCalloc of the next calls (counted from 1 within each call)
// return null; 0 turns it off.
void failAllocationNumber(size_t n);

// Makes the n-th mxCreateDoubleMatrix, mxCreateUninitNumericMatrix or mxCreateCellMatrix of the next calls
// (counted from 1 within each call) return null; 0 turns it off.
void failOutputCreationNumber(size_t n);

// Makes mxCalloc return null for a request that would take the live bytes of
// a call above `bytes`, as an exhausted host does; 0 removes the limit.
void limitCallBytes(size_t bytes);

// Answers the module's interrupt queries of the next calls: the hook gets
// the query's number within the call (from 1) and returns true for "the user
// has asked to stop". An empty hook answers no to every query.
void setInterruptHook(std::function<bool(size_t query)> hook);

// Runs after each console flush of the next calls, as a host's own
// callbacks may run while it shows the console; an empty hook runs nothing.
void setFlushHook(std::function<void()> hook);

// An interrupt from the n-th query of each call on (0: never).
void interruptAtQuery(size_t n);

// Returns and clears what mexPrintf printed outside callModule, e.g. while a
// test runs the pursuit procedures directly.
std::string takePrinted();

// Frees the mxCalloc blocks made outside callModule, e.g. by a test that
// calls unpackInputs or a pursuit procedure directly.
void releaseBlocks();

}  // namespace standin

#endif
