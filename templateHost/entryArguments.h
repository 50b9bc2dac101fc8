// The readers of a sub-call's host inputs and the makers of its outputs,
// shared by every entry of spTemplateCore. Each reader takes the call's
// name: a refused input ends the call with sharedPursuit:badCoreInput,
// "CALL: " and the words; an output the host cannot make ends it with
// sharedPursuit:outOfMemory (for entries that hold none of the core's
// blocks by then).
#ifndef SHAREDPURSUIT_TEMPLATEHOST_ENTRYARGUMENTS_H
#define SHAREDPURSUIT_TEMPLATEHOST_ENTRYARGUMENTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "../templateCore/templateCore.h"
#include "../toolkitEngine/optionsTable.h"
#include "mex.h"

// Raises sharedPursuit:badCoreInput with "CALL: " and the formatted text.
[[noreturn]] void refuseCoreInput(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Refuses the call with "expected USAGE" unless the counts of its inputs
// and outputs are right (ok).
void expectCall(const char* call, bool ok, const char* usage);

// A full real double array; isRealMatrix: one that is also 2-D.
bool isRealDouble(const mxArray* a);
bool isRealMatrix(const mxArray* a);
bool allFinite(const double* v, size_t n);
// A whole number in [lo, hi] (not NaN).
bool isWholeIn(double v, double lo, double hi);

// The text of a char array ("" for no array or another class), up to its
// first NUL; with wholeText every one of its characters.
std::string textOf(const mxArray* a, bool wholeText = false);

// A host value as the option checks see it: its class, shape and numbers
// or text (every numeric class read as doubles; a complex value's numbers
// unread).
OptionValue valueOf(const mxArray* a);

// 'octave' or 'python', the front end the words are written for.
OptionIdiom idiomOf(const char* call, const mxArray* a);

// Refuses "WHAT must be a 1 x 1 struct" unless a is one.
void expectStruct(const char* call, const mxArray* a, const char* what);

// The field name of the struct owner (OWNER has no field NAME otherwise).
const mxArray* requiredField(const char* call, const mxArray* s, const char* owner, const char* name);

// OWNER.NAME, one real double in [lo, hi], whole when asked; with finite a
// value that is not finite is refused as such before its range.
double numberField(const char* call, const mxArray* s, const char* owner, const char* name, double lo, double hi,
                   bool whole, bool finite);

// A new rows x cols double matrix of zeros; with values, those (column
// major, as many as fit).
mxArray* newOutputMatrix(size_t rows, size_t cols);
mxArray* matrixOutput(const std::vector<double>& values, size_t rows, size_t cols);
mxArray* scalarOutput(double v);
mxArray* textOutput(const std::string& s);
mxArray* cellOutput(size_t rows, size_t cols);

// How a run that did not complete ends the call: the host's own request
// passed on, else sharedPursuit:interrupted or sharedPursuit:outOfMemory
// (with the bytes that failed where known). Nothing for a completed run.
void endUnfinishedRun(const char* call, CoreRunEnd end, size_t failedBytes);

#endif
