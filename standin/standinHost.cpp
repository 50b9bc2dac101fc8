// The stand-in host: arrays, cells, a call-scoped allocator, a captured
// console and host errors, all in process.
#include "standinHost.h"

#include "arrayShape.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Thrown by mexErrMsgIdAndTxt and caught by callModule, so an error ends the
// call the way a host error unwinds a real MEX call.
struct HostError {
    std::string id;
    std::string message;
};

// Owns the arrays that adopt receives. Handles point at the separately allocated arrays, not into
// the vector, so they survive its growth; they end with releaseArrays or the enclosing Workspace.
std::vector<std::unique_ptr<mxArray>>& arrayStore() {
    static std::vector<std::unique_ptr<mxArray>> store;
    return store;
}

struct Block {
    void* data;
    size_t bytes;
};

// Holds two kinds of state: the counters, blocks and console, which callEntry resets for an
// outermost call, and the test settings (failAt, failOutputAt, byteLimit and the hooks), which
// stay in force across calls until they are set again.
struct CallScope {
    bool active = false;
    std::vector<Block> blocks;
    size_t liveBytes = 0;
    size_t peakBytes = 0;
    size_t count = 0;
    size_t failAt = 0;
    size_t outputCreations = 0;
    size_t failOutputAt = 0;  // 0: array creation never fails
    size_t byteLimit = 0;  // 0: no limit
    std::string console;
    std::function<bool(size_t)> interruptHook;
    std::function<void()> flushHook;
    size_t interruptQueries = 0;
    std::vector<size_t> flushes;
};

CallScope& scope() {
    static CallScope s;
    return s;
}

// True for the array creation inside a call that failOutputCreationNumber
// picked, as a host that cannot make an output array answers.
bool outputCreationFails() {
    // Creations outside a call are neither counted nor failed, so the picked number counts from
    // the start of the outermost call.
    CallScope& s = scope();
    if (!s.active) return false;
    ++s.outputCreations;
    return s.failOutputAt != 0 && s.outputCreations == s.failOutputAt;
}

mxArray* adopt(std::unique_ptr<mxArray> a) {
    arrayStore().push_back(std::move(a));
    return arrayStore().back().get();
}

std::string format(const char* fmt, va_list args) {
    va_list copy;
    // Measuring the text uses up a va_list, so the first pass runs on a copy and the second on the
    // original. A formatting error (negative n) gives an empty string.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&out[0], out.size() + 1, fmt, args);
    return out;
}

}  // namespace

// ---- host operations --------------------------------------------------

extern "C" {

double mxGetScalar(const mxArray* a) {
    if (countOf(a->dims) == 0 || !a->bytes) return 0.0;
    return scalarAt(a->classId, a->bytes->data() + a->offset);
}

double* mxGetPr(const mxArray* a) {
    if (!a->bytes || countOf(a->dims) == 0) return nullptr;
    return reinterpret_cast<double*>(a->bytes->data() + a->offset);
}

void* mxCalloc(mwSize n, mwSize size) {
    CallScope& s = scope();
    // Counted before any check, so refused requests also advance the number that failAt is
    // compared with.
    ++s.count;
    if (s.failAt != 0 && s.count == s.failAt) return nullptr;
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    const size_t bytes = n * size;
    // The inner min keeps the unsigned subtraction from wrapping when the live bytes already
    // exceed the limit. With a limit of 100 and 60 bytes live, a request for 40 passes and one for
    // 41 is refused.
    if (s.byteLimit != 0 && bytes > s.byteLimit - std::min(s.byteLimit, s.liveBytes)) return nullptr;
    // An empty request still gets a real block, so null means failure only; it is recorded with 0
    // bytes and does not change the totals.
    void* block = std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size);
    if (!block) return nullptr;
    s.blocks.push_back({block, bytes});
    s.liveBytes += bytes;
    if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
    return block;
}

void* mxMalloc(mwSize n) {
    // Going through mxCalloc makes these blocks subject to the same failure number, byte limit and
    // release at the end of the call.
    void* block = mxCalloc(n, 1);
    if (block) std::memset(block, 0xff, static_cast<size_t>(n));
    return block;
}

void mxFree(void* block) {
    if (!block) return;
    CallScope& s = scope();
    // Only blocks still in the list may be freed: a foreign pointer or a second mxFree of the same
    // block finds no entry and ends in the throw below, before the C library sees it.
    for (size_t i = 0; i < s.blocks.size(); ++i) {
        if (s.blocks[i].data != block) continue;
        s.liveBytes -= s.blocks[i].bytes;
        std::free(block);
        s.blocks.erase(s.blocks.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    throw std::logic_error("mxFree: not a block of mxCalloc");
}

int mexPrintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    scope().console += text;
    return static_cast<int>(text.size());
}

void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    throw HostError{id, text};
}

bool standinInterruptQuery(void) {
    CallScope& s = scope();
    // Counted before the hook runs, so the hook sees the first query as 1.
    ++s.interruptQueries;
    return s.interruptHook ? s.interruptHook(s.interruptQueries) : false;
}

void standinFlushConsole(void) {
    CallScope& s = scope();
    // Records how much text had been printed at this flush and leaves the console intact, so the
    // call's result still holds the whole text.
    s.flushes.push_back(s.console.size());
    if (s.flushHook) s.flushHook();
}

mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name) {
    if (a->classId != mxSTRUCT_CLASS || i != 0) return nullptr;
    for (const auto& f : a->fields)
        if (f.first == name) return f.second;
    return nullptr;
}
int mxGetString(const mxArray* a, char* buf, mwSize len) {
    if (a->classId != mxCHAR_CLASS || len == 0) return 1;
    const size_t n = countOf(a->dims);
    const unsigned char* p = a->bytes ? a->bytes->data() + a->offset : nullptr;
    size_t i = 0;
    // Text is stored as 16-bit units, each narrowed to one char, and one place is kept for the
    // terminator. For "abc" a buffer of 3 receives "ab" and the result is 1 (cut short); a buffer
    // of 4 receives it all and the result is 0.
    for (; i < n && i + 1 < len; ++i) {
        uint16_t c;
        std::memcpy(&c, p + 2 * i, 2);
        buf[i] = static_cast<char>(c);
    }
    buf[i] = '\0';
    return i < n ? 1 : 0;
}
void* mxGetData(const mxArray* a) {
    if (!a->bytes || countOf(a->dims) == 0) return nullptr;
    return a->bytes->data() + a->offset;
}
mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
    if (outputCreationFails()) return nullptr;
    return standin::array(mxCELL_CLASS, {m, n});
}
mxArray* mxCreateString(const char* t) {
    if (outputCreationFails()) return nullptr;
    return standin::text(t);
}
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
    if (outputCreationFails()) return nullptr;
    return standin::array(mxDOUBLE_CLASS, {m, n}, flag == mxCOMPLEX);
}

// Filled with NaN bytes, as mxMalloc's blocks: a value left unwritten shows.
mxArray* mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID classid, mxComplexity flag) {
    if (outputCreationFails()) return nullptr;
    mxArray* a = standin::array(classid, {m, n}, flag == mxCOMPLEX);
    // Eight 0xff bytes read as a double NaN. Cell arrays have no byte buffer, hence the check.
    if (a->bytes && !a->bytes->empty()) std::memset(a->bytes->data(), 0xff, a->bytes->size());
    return a;
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag) {
    std::vector<mwSize> d(dims, dims + ndim);
    while (d.size() < 2) d.push_back(1);
    return standin::array(classid, d, flag == mxCOMPLEX);
}

mxArray* mxCreateUninitNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag) {
    mxArray* a = mxCreateNumericArray(ndim, dims, classid, flag);
    if (a && a->bytes && !a->bytes->empty()) std::memset(a->bytes->data(), 0xff, a->bytes->size());
    return a;
}

}  // extern "C"

// ---- builders and calls -------------------------------------------------

namespace standin {

mxArray* array(mxClassID classId, const std::vector<mwSize>& dims, bool complex) {
    auto a = std::make_unique<mxArray>();
    a->classId = classId;
    a->complex = complex;
    a->dims = dims;
    while (a->dims.size() < 2) a->dims.push_back(1);
    const size_t n = countOf(a->dims);
    if (classId == mxCELL_CLASS) {
        // A cell array has only handles and no byte buffer, which is why the readers of element
        // data test bytes for null.
        a->cells.assign(n, nullptr);
    } else {
        // Complex data keeps its imaginary part after the real one.
        a->bytes = std::make_shared<std::vector<unsigned char>>(n * elementSize(classId) * (complex ? 2 : 1), 0);
    }
    return adopt(std::move(a));
}

mxArray* matrix(size_t rows, size_t cols, const std::vector<double>& vals) {
    // Too many values is an error, while too few leave the remaining elements, in column-major
    // order, at zero.
    if (vals.size() > rows * cols) throw std::invalid_argument("standin::matrix: more values than elements");
    mxArray* a = array(mxDOUBLE_CLASS, {rows, cols});
    if (!vals.empty()) std::memcpy(a->bytes->data(), vals.data(), vals.size() * sizeof(double));
    return a;
}

mxArray* view(const mxArray* a, size_t firstElement, size_t rows, size_t cols) {
    if (a->classId != mxDOUBLE_CLASS || !a->bytes) throw std::invalid_argument("standin::view: not a double array");
    // The start is relative to a's own first element, so views can be stacked: a view from element
    // 2 of a view from element 3 starts at element 5, byte 40. The check below is against the
    // whole shared buffer, not a's own extent.
    const size_t first = a->offset + firstElement * sizeof(double);
    if (first + rows * cols * sizeof(double) > a->bytes->size())
        throw std::invalid_argument("standin::view: beyond the buffer");
    auto b = std::make_unique<mxArray>();
    b->classId = mxDOUBLE_CLASS;
    b->dims = {rows, cols};
    b->bytes = a->bytes;
    b->offset = first;
    return adopt(std::move(b));
}

mxArray* scalar(double v) { return matrix(1, 1, {v}); }

mxArray* structure(const std::vector<std::pair<std::string, mxArray*>>& fields) {
    auto a = std::make_unique<mxArray>();
    a->classId = mxSTRUCT_CLASS;
    a->dims = {1, 1};
    a->fields = fields;
    return adopt(std::move(a));
}

mxArray* withField(const mxArray* s, const std::string& name, mxArray* value) {
    // Works on a copy, so s keeps its fields; the values themselves are shared handles. A null
    // value removes the field, or changes nothing when s has no such field.
    auto a = std::make_unique<mxArray>(*s);
    bool found = false;
    for (size_t i = 0; i < a->fields.size(); ++i) {
        if (a->fields[i].first != name) continue;
        found = true;
        if (value) a->fields[i].second = value;
        else a->fields.erase(a->fields.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    if (!found && value) a->fields.push_back({name, value});
    return adopt(std::move(a));
}

mxArray* text(const std::string& t) {
    mxArray* a = array(mxCHAR_CLASS, {1, t.size()});
    for (size_t i = 0; i < t.size(); ++i) {
        // Going through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 is
        // stored as 0x00E9, not 0xFFE9.
        const uint16_t c = static_cast<unsigned char>(t[i]);
        std::memcpy(a->bytes->data() + 2 * i, &c, 2);
    }
    return a;
}

mxArray* logicals(size_t rows, size_t cols, const std::vector<bool>& vals) {
    mxArray* a = array(mxLOGICAL_CLASS, {rows, cols});
    // Unlike matrix, surplus values are ignored here; missing ones stay false.
    for (size_t i = 0; i < vals.size() && i < rows * cols; ++i) a->bytes->data()[i] = vals[i] ? 1 : 0;
    return a;
}

mxArray* cell(size_t rows, size_t cols, const std::vector<mxArray*>& elements) {
    if (elements.size() > rows * cols) throw std::invalid_argument("standin::cell: more elements than slots");
    mxArray* c = array(mxCELL_CLASS, {rows, cols});
    // Stores the handles themselves, so the elements must live as long as the cell array. Slots
    // beyond the list stay null.
    for (size_t i = 0; i < elements.size(); ++i) c->cells[i] = elements[i];
    return c;
}

mxArray* sharedCopy(const mxArray* a) {
    // Copying the struct copies the pointer to the bytes, so a write to an element through either
    // array shows in both, while class and shape are separate. Cell and field handles also refer
    // to the same arrays.
    auto b = std::make_unique<mxArray>(*a);
    return adopt(std::move(b));
}

mxArray* deepCopy(const mxArray* a) {
    auto b = std::make_unique<mxArray>(*a);
    // The whole buffer is copied, even for a view, so the copied offset still finds element 0.
    // Elements and field values are then replaced by deep copies of their own, and unset ones stay
    // null.
    if (a->bytes) b->bytes = std::make_shared<std::vector<unsigned char>>(*a->bytes);
    for (auto& e : b->cells)
        if (e) e = deepCopy(e);
    for (auto& f : b->fields)
        if (f.second) f.second = deepCopy(f.second);
    return adopt(std::move(b));
}

std::vector<double> values(const mxArray* a) {
    if (a->classId != mxDOUBLE_CLASS) throw std::invalid_argument("standin::values: not a double array");
    const size_t n = countOf(a->dims);
    std::vector<double> out(n);
    if (n) std::memcpy(out.data(), a->bytes->data() + a->offset, n * sizeof(double));
    return out;
}

void releaseArrays() { arrayStore().clear(); }

// Remembers how many arrays exist, so the destructor can drop those made since. Handles to them
// must not be used afterwards, and nested workspaces must end in reverse order.
Workspace::Workspace() : mark_(arrayStore().size()) {}
Workspace::~Workspace() { arrayStore().resize(mark_); }

CallResult callModule(const std::vector<const mxArray*>& inputs, int nlhs) {
    return callEntry(mexFunction, inputs, nlhs);
}

namespace {

// Runs the entry point once: the result holds its outputs, or the error it
// raised through the host.
CallResult invoke(EntryPoint entry, const std::vector<const mxArray*>& inputs, int nlhs) {
    CallResult result;
    // There is at least one output slot even for nlhs of 0, because a MEX entry may set plhs[0]
    // then too. Only the outputs asked for are passed on in the result.
    std::vector<mxArray*> plhs(static_cast<size_t>(nlhs > 0 ? nlhs : 1), nullptr);
    std::vector<const mxArray*> prhs(inputs);
    try {
        entry(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
        result.outputs.assign(plhs.begin(), plhs.begin() + (nlhs > 0 ? nlhs : 0));
    } catch (const HostError& e) {
        result.ok = false;
        result.errorId = e.id;
        result.errorMessage = e.message;
    }
    return result;
}

// A call made from a hook while another call runs, as a host callback makes
// one: it shares the running call's blocks, counters and console, and its
// result holds only its own error and what it printed.
CallResult nestedCall(EntryPoint entry, const std::vector<const mxArray*>& inputs, int nlhs) {
    CallScope& s = scope();
    // The console is shared, so the nested call's text is the part after this length; it also
    // remains in the outer call's text.
    const size_t printedBefore = s.console.size();
    CallResult result = invoke(entry, inputs, nlhs);
    result.printed = s.console.substr(printedBefore);
    return result;
}

}  // namespace

CallResult callEntry(EntryPoint entry, const std::vector<const mxArray*>& inputs, int nlhs) {
    CallScope& s = scope();
    // Must come before the resets: they would free the blocks the outer call is still using and
    // clear its counters and console.
    if (s.active) return nestedCall(entry, inputs, nlhs);
    s.active = true;
    releaseBlocks();
    s.liveBytes = s.peakBytes = s.count = s.interruptQueries = s.outputCreations = 0;
    s.console.clear();
    s.flushes.clear();

    CallResult result = invoke(entry, inputs, nlhs);
    // Runs after a host error too, since invoke has turned that into a result. It zeroes liveBytes
    // but leaves peakBytes and count for the lines below.
    releaseBlocks();
    result.printed = s.console;
    result.peakAllocatedBytes = s.peakBytes;
    result.allocationCount = s.count;
    result.interruptQueries = s.interruptQueries;
    result.flushes = s.flushes;
    s.active = false;
    return result;
}

CallResult callModule(const std::vector<mxArray*>& inputs, int nlhs) {
    // A vector of mutable handles does not convert to a vector of const ones, so the handles are
    // copied over; the arrays are not.
    return callModule(std::vector<const mxArray*>(inputs.begin(), inputs.end()), nlhs);
}

// Numbers start at 1 within each outermost call, and 0 turns the failure off. With 3, the third
// mxCalloc or mxMalloc returns null and the fourth is served normally.
void failAllocationNumber(size_t n) { scope().failAt = n; }
void failOutputCreationNumber(size_t n) { scope().failOutputAt = n; }

// Limits the bytes live at one time, not the sum over the call: a block given back with mxFree
// makes room again.
void limitCallBytes(size_t bytes) { scope().byteLimit = bytes; }

void setInterruptHook(std::function<bool(size_t query)> hook) { scope().interruptHook = std::move(hook); }

void setFlushHook(std::function<void()> hook) { scope().flushHook = std::move(hook); }

void interruptAtQuery(size_t n) {
    // Once reached, the interrupt stays pending: with n of 3, queries 1 and 2 answer false and
    // those from 3 on answer true. Either branch replaces a hook set earlier.
    if (n == 0) setInterruptHook(nullptr);
    else setInterruptHook([n](size_t query) { return query >= n; });
}

std::string takePrinted() {
    std::string text;
    // Takes the text and leaves the console empty. After a call this is the same text as the
    // result's printed, which was copied from it.
    text.swap(scope().console);
    return text;
}

void releaseBlocks() {
    CallScope& s = scope();
    for (const Block& b : s.blocks) std::free(b.data);
    s.blocks.clear();
    s.liveBytes = 0;
}

}  // namespace standin
