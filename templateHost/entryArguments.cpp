// The shared readers and makers of the entries of spTemplateCore.
#include "entryArguments.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coreServices.h"

// Turns the host's arrays into checked C++ values and builds the arrays handed back. Readers test
// class and shape before touching data, and a bad input goes through refuseCoreInput, which raises
// a host error and does not return, so code after a refusal can rely on the tested condition.
// Makers go through hostArrayOrNull, so a failed allocation becomes an out-of-memory error worded
// here. endUnfinishedRun turns an incomplete core run into the matching host error.
void refuseCoreInput(const char* call, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    // The argument list is closed before the error is raised, because raising leaves this function
    // for good.
    va_end(args);
    mexErrMsgIdAndTxt("sharedPursuit:badCoreInput", "%s: %s", call, text);
    std::abort();  // not reached
}

void expectCall(const char* call, bool ok, const char* usage) {
    if (!ok) refuseCoreInput(call, "expected %s", usage);
}

bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

bool isRealMatrix(const mxArray* a) { return isRealDouble(a) && mxGetNumberOfDimensions(a) == 2; }

bool allFinite(const double* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// NaN fails the first comparison. An infinity passes only if the matching bound is itself
// infinite, since it equals its own floor.
bool isWholeIn(double v, double lo, double hi) { return v >= lo && v <= hi && v == std::floor(v); }

std::string textOf(const mxArray* a, bool wholeText) {
    if (a == nullptr || !mxIsChar(a)) return "";
    const size_t n = mxGetNumberOfElements(a);
    std::vector<char> buf(n + 1, '\0');
    mxGetString(a, buf.data(), static_cast<mwSize>(n + 1));
    // Building from the count keeps embedded NULs: for the characters a, NUL, b the first form
    // gives three characters, the second one.
    return wholeText ? std::string(buf.data(), n) : std::string(buf.data());
}

namespace {

// The length comes from out, so the caller sizes it first, and T must match the storage of the
// array's class.
template <class T>
void readAs(const mxArray* a, std::vector<double>& out) {
    const T* p = static_cast<const T*>(mxGetData(a));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(p[i]);
}

}  // namespace

OptionValue valueOf(const mxArray* a) {
    OptionValue v;
    const mwSize* dims = mxGetDimensions(a);
    v.dims.assign(dims, dims + mxGetNumberOfDimensions(a));
    if (mxIsChar(a)) {
        v.cls = OptionValue::text;
        v.chars = textOf(a);
        return v;
    }
    const mxClassID id = mxGetClassID(a);
    const bool logical = mxIsLogical(a);
    // A sparse array stores only its nonzero entries, so reading it as a full block would run past
    // its data.
    if ((!logical && !mxIsNumeric(a)) || mxIsSparse(a)) return v;  // other
    v.cls = logical ? OptionValue::logical : OptionValue::numeric;
    v.complex = mxIsComplex(a);
    if (v.complex) return v;  // refused by every numeric kind: its values are never read
    v.numbers.assign(v.count(), 0);
    if (v.numbers.empty()) return v;
    switch (id) {
        case mxLOGICAL_CLASS: readAs<unsigned char>(a, v.numbers); break;
        case mxDOUBLE_CLASS: readAs<double>(a, v.numbers); break;
        case mxSINGLE_CLASS: readAs<float>(a, v.numbers); break;
        case mxINT8_CLASS: readAs<int8_t>(a, v.numbers); break;
        case mxUINT8_CLASS: readAs<uint8_t>(a, v.numbers); break;
        case mxINT16_CLASS: readAs<int16_t>(a, v.numbers); break;
        case mxUINT16_CLASS: readAs<uint16_t>(a, v.numbers); break;
        case mxINT32_CLASS: readAs<int32_t>(a, v.numbers); break;
        case mxUINT32_CLASS: readAs<uint32_t>(a, v.numbers); break;
        // 64-bit integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        case mxINT64_CLASS: readAs<int64_t>(a, v.numbers); break;
        case mxUINT64_CLASS: readAs<uint64_t>(a, v.numbers); break;
        default: v.cls = OptionValue::other; v.numbers.clear(); break;
    }
    return v;
}

OptionIdiom idiomOf(const char* call, const mxArray* a) {
    const std::string s = textOf(a);
    if (s == "octave") return OptionIdiom::octave;
    if (s == "python") return OptionIdiom::python;
    // Anything that is not a char array reads as empty text and so ends here too.
    refuseCoreInput(call, "the idiom must be 'octave' or 'python'");
}

void expectStruct(const char* call, const mxArray* a, const char* what) {
    if (!mxIsStruct(a) || mxGetNumberOfElements(a) != 1) refuseCoreInput(call, "%s must be a 1 x 1 struct", what);
}

const mxArray* requiredField(const char* call, const mxArray* s, const char* owner, const char* name) {
    // Reads element 0 of a struct, so expectStruct belongs before this. A field that exists but
    // was never given a value also comes back null and is refused.
    const mxArray* f = mxGetField(s, 0, name);
    if (f == nullptr) refuseCoreInput(call, "%s has no field %s", owner, name);
    return f;
}

double numberField(const char* call, const mxArray* s, const char* owner, const char* name, double lo, double hi,
                   bool whole, bool finite) {
    const mxArray* f = requiredField(call, s, owner, name);
    // The count is tested before element 0 is read, so an empty array is refused without touching
    // its data.
    if (!isRealDouble(f) || mxGetNumberOfElements(f) != 1 || (finite && !std::isfinite(mxGetPr(f)[0])))
        refuseCoreInput(call, "%s.%s must be a %sreal double scalar", owner, name, finite ? "finite " : "");
    const double v = mxGetPr(f)[0];
    // The range test is negated so that NaN, which fails both comparisons, is refused even when
    // finite is false. With whole set and the range [1, 10], 2.5 is in range but differs from its
    // floor 2 and is refused.
    if (!(v >= lo && v <= hi) || (whole && v != std::floor(v)))
        refuseCoreInput(call, "%s.%s must be a %s in [%g, %g]; it is %.17g", owner, name, whole ? "whole number" : "number",
                        lo, hi, v);
    return v;
}

mxArray* newOutputMatrix(size_t rows, size_t cols) {
    mxArray* a = hostArrayOrNull(
        [&] { return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL); });
    if (a == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate an output matrix (%zu bytes)",
                          rows * cols * sizeof(double));
    return a;
}

mxArray* matrixOutput(const std::vector<double>& values, size_t rows, size_t cols) {
    mxArray* a = newOutputMatrix(rows, cols);
    // Copies the smaller of the two counts: for a 2 x 2 output, five values lose the last, while
    // three leave the bottom right element at zero.
    const size_t n = std::min(values.size(), rows * cols);
    if (n > 0) std::memcpy(mxGetPr(a), values.data(), n * sizeof(double));
    return a;
}

mxArray* scalarOutput(double v) { return matrixOutput({v}, 1, 1); }

mxArray* textOutput(const std::string& s) {
    // The text passes as a C string, so it ends at its first NUL.
    mxArray* a = hostArrayOrNull([&] { return mxCreateString(s.c_str()); });
    if (a == nullptr) mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate an output text");
    return a;
}

mxArray* cellOutput(size_t rows, size_t cols) {
    mxArray* a = hostArrayOrNull([&] { return mxCreateCellMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols)); });
    // The bytes reported cover only the cell's pointers, not the contents put in later.
    if (a == nullptr)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate an output cell (%zu bytes)",
                          rows * cols * sizeof(void*));
    return a;
}

void endUnfinishedRun(const char* call, CoreRunEnd end, size_t failedBytes) {
    if (end == coreCompleted) return;
    // Comes before both error kinds: a stored host exception is rethrown here and replaces the
    // interrupt or memory message.
    passOnHostRequest();
    if (end == coreInterrupted) {
        // The pending interrupt is cleared before the error is raised, as nothing after the raise
        // runs.
        clearCoreInterrupt();
        mexErrMsgIdAndTxt("sharedPursuit:interrupted", "interrupted: %s stopped and returned nothing", call);
    }
    // Zero and SIZE_MAX are not usable sizes, so the message leaves the number out.
    if (failedBytes == 0 || failedBytes == SIZE_MAX)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: %s could not allocate its tables; nothing was returned",
                          call);
    mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate %zu bytes; nothing was returned",
                      failedBytes);
}
