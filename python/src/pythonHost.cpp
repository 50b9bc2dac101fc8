// The Python host's operations: host arrays over NumPy data, a call-scoped
// allocator from the C library, the console written to sys.stdout (or to
// the calling thread's capture, sharedpursuit._console), and
// Python's pending signals as the module's interrupt query.
//
// The module runs with the GIL released. Its host services run on the
// calling thread; those that need Python (the interrupt query and the
// console flush) take the GIL for the moment they need it.
#include "pythonHost.h"

#include "arrayShape.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Python's pending signals are asked for at most this often: taking the GIL
// waits for any other Python thread to give it up, which it does only at its
// switch interval (5 ms by default).
const std::chrono::milliseconds signalInterval(20);

// Each block of mxCalloc behind a header that links it into the call's list,
// so the list itself needs no allocation that could fail.
struct alignas(std::max_align_t) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
};

struct CallScope {
    BlockHeader* blocks = nullptr;
    std::vector<mxArray*> outputs;  // made during the call; freed when it ends
    std::string console;  // printed, not yet written to sys.stdout
    bool onMainThread = false;
    std::chrono::steady_clock::time_point lastSignalCheck;
    pythonHost::PythonError signalError;
    pythonHost::PythonError consoleError;
};

CallScope& scope() {
    static CallScope s;
    return s;
}

void unlink(BlockHeader* h) {
    CallScope& s = scope();
    if (h->prev) h->prev->next = h->next;
    else s.blocks = h->next;
    if (h->next) h->next->prev = h->prev;
    std::free(h);
}

void clearError(pythonHost::PythonError& e) {
    Py_XDECREF(e.type);
    Py_XDECREF(e.value);
    Py_XDECREF(e.traceback);
    e = pythonHost::PythonError();
}

pythonHost::PythonError fetchError() {
    pythonHost::PythonError e;
    PyErr_Fetch(&e.type, &e.value, &e.traceback);
    return e;
}

pythonHost::PythonError handOver(pythonHost::PythonError& e) {
    pythonHost::PythonError out = e;
    e = pythonHost::PythonError();
    return out;
}

// Keeps the Python error just raised as the call's signal error when it is
// Ctrl-C (a signal handler may run inside any Python code the host calls),
// otherwise as its console error.
void keepRaisedError() {
    CallScope& s = scope();
    const bool interrupt = PyErr_ExceptionMatches(PyExc_KeyboardInterrupt);
    pythonHost::PythonError& slot = interrupt ? s.signalError : s.consoleError;
    if (slot) {
        PyErr_Clear();
        return;
    }
    slot = fetchError();
}

// Runs the handlers of the signals caught since the last check (the GIL
// held); the default SIGINT handler raises KeyboardInterrupt. A handler that
// raises anything else ends the run the same way, and its exception is
// passed on.
void takeSignals() {
    CallScope& s = scope();
    if (PyErr_CheckSignals() != 0 && !s.signalError) s.signalError = fetchError();
    PyErr_Clear();
}

// The stream for the console text of the calling thread, as a new
// reference: what sharedpursuit._console.target() names (the sink of a
// capture running on this thread, else sys.stdout), so that a call can keep
// its own text without replacing sys.stdout for the other threads. Null
// when there is no stream (sys.stdout None) or the lookup raised (kept as
// the call's console error). GIL held.
PyObject* consoleStream() {
    static PyObject* target = nullptr;  // sharedpursuit._console.target, kept for the process
    if (target == nullptr) {
        PyObject* module = PyImport_ImportModule("sharedpursuit._console");
        if (module != nullptr) {
            target = PyObject_GetAttrString(module, "target");
            Py_DECREF(module);
        }
        if (target == nullptr) PyErr_Clear();  // the extension alone: sys.stdout as before
    }
    PyObject* out = nullptr;
    if (target != nullptr) {
        out = PyObject_CallNoArgs(target);
        if (out == nullptr) {
            keepRaisedError();
            return nullptr;
        }
    } else {
        out = PySys_GetObject("stdout");  // borrowed
        Py_XINCREF(out);
    }
    if (out == Py_None) {
        Py_DECREF(out);
        return nullptr;
    }
    return out;
}

// An output array of zeros; null when it cannot be allocated.
mxArray* newOutput(mxClassID classId, const std::vector<mwSize>& dims) {
    mxArray* a = new (std::nothrow) mxArray_tag;
    if (a == nullptr) return nullptr;
    try {
        a->classId = classId;
        a->dims = dims;
        while (a->dims.size() < 2) a->dims.push_back(1);
    } catch (const std::bad_alloc&) {
        delete a;
        return nullptr;
    }
    const size_t n = countOf(a->dims), width = elementSize(classId);
    if (width != 0 && n > SIZE_MAX / width) {
        delete a;
        return nullptr;
    }
    a->data = std::calloc(n == 0 ? 1 : n, width == 0 ? 1 : width);
    if (a->data == nullptr) {
        delete a;
        return nullptr;
    }
    a->ownsData = true;
    try {
        scope().outputs.push_back(a);
    } catch (const std::bad_alloc&) {
        std::free(a->data);
        delete a;
        return nullptr;
    }
    return a;
}

}  // namespace

// ---- host operations --------------------------------------------------

extern "C" {

double mxGetScalar(const mxArray* a) {
    if (a->data == nullptr || countOf(a->dims) == 0) return 0.0;
    return scalarAt(a->classId, static_cast<const unsigned char*>(a->data));
}

double* mxGetPr(const mxArray* a) {
    if (countOf(a->dims) == 0) return nullptr;
    return static_cast<double*>(a->data);
}

void* mxGetData(const mxArray* a) { return countOf(a->dims) == 0 ? nullptr : a->data; }

mxArray* mxGetField(const mxArray* s, mwIndex i, const char* name) {
    if (s->classId != mxSTRUCT_CLASS || i != 0) return nullptr;
    for (size_t f = 0; f < s->fieldNames.size(); ++f)
        if (s->fieldNames[f] == name) return s->fieldValues[f];
    return nullptr;
}

int mxGetString(const mxArray* a, char* buf, mwSize buflen) {
    if (a->classId != mxCHAR_CLASS || buflen == 0) return 1;
    const size_t n = a->text.size() < buflen - 1 ? a->text.size() : buflen - 1;
    std::memcpy(buf, a->text.data(), n);
    buf[n] = '\0';
    return n == a->text.size() ? 0 : 1;
}

void* mxCalloc(mwSize n, mwSize size) {
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    const size_t bytes = n * size;
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    BlockHeader* h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + (bytes == 0 ? 1 : bytes)));
    if (h == nullptr) return nullptr;
    CallScope& s = scope();
    h->prev = nullptr;
    h->next = s.blocks;
    if (s.blocks) s.blocks->prev = h;
    s.blocks = h;
    return h + 1;
}

void mxFree(void* block) {
    if (block != nullptr) unlink(static_cast<BlockHeader*>(block) - 1);
}

int mexPrintf(const char* format, ...) {
    va_list args, copy;
    va_start(args, format);
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        std::string& console = scope().console;
        const size_t at = console.size();
        try {
            console.resize(at + static_cast<size_t>(n) + 1);
            std::vsnprintf(&console[at], static_cast<size_t>(n) + 1, format, args);
            console.resize(at + static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            console.resize(at);  // no room for the text: it is dropped
        }
    }
    va_end(args);
    return n;
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    va_list args, copy;
    va_start(args, format);
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&text[0], text.size() + 1, format, args);
    va_end(args);
    throw pythonHost::HostError{id, text};
}

bool pythonInterruptQuery(void) {
    CallScope& s = scope();
    if (s.signalError) return true;
    if (!s.onMainThread) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - s.lastSignalCheck < signalInterval) return false;
    s.lastSignalCheck = now;
    const PyGILState_STATE gil = PyGILState_Ensure();
    takeSignals();
    PyGILState_Release(gil);
    return static_cast<bool>(s.signalError);
}

void pythonFlushConsole(void) {
    if (scope().console.empty()) return;
    const PyGILState_STATE gil = PyGILState_Ensure();
    pythonHost::writeConsole();
    PyGILState_Release(gil);
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
    if (flag == mxCOMPLEX) return nullptr;  // the module asks for real outputs only
    return newOutput(mxDOUBLE_CLASS, {m, n});
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag) {
    if (flag == mxCOMPLEX) return nullptr;
    try {
        return newOutput(classid, std::vector<mwSize>(dims, dims + ndim));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

mxArray* mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID classid, mxComplexity flag) {
    if (flag == mxCOMPLEX) return nullptr;
    return newOutput(classid, {m, n});  // zeros: calloc's pages are cleared when first written
}

mxArray* mxCreateUninitNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag) {
    return mxCreateNumericArray(ndim, dims, classid, flag);  // zeros, as above
}

mxArray* mxCreateString(const char* text) {
    const size_t n = std::strlen(text);
    mxArray* a = newOutput(mxCHAR_CLASS, {n == 0 ? 0u : 1u, n});
    if (a == nullptr) return nullptr;
    try {
        a->text = text;
    } catch (const std::bad_alloc&) {
        return nullptr;  // freed with the call's outputs
    }
    return a;
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
    mxArray* c = newOutput(mxCELL_CLASS, {m, n});
    if (c == nullptr) return nullptr;
    try {
        c->cells.assign(m * n, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;  // freed with the call's outputs
    }
    return c;
}

}  // extern "C"

// ---- the call scope ----------------------------------------------------

namespace pythonHost {

void beginCall(bool onMainThread) {
    CallScope& s = scope();
    endCall();
    s.console.clear();
    s.onMainThread = onMainThread;
    s.lastSignalCheck = std::chrono::steady_clock::now();
    clearError(s.signalError);
    clearError(s.consoleError);
}

void endCall() {
    CallScope& s = scope();
    while (s.blocks) unlink(s.blocks);
    for (mxArray* a : s.outputs) {
        if (a->ownsData) std::free(a->data);
        delete a;
    }
    s.outputs.clear();
}

void writeConsole() {
    CallScope& s = scope();
    if (s.console.empty()) return;
    // A signal caught since the last check is taken here, as the interrupt
    // query takes it: left pending, its handler would run inside
    // sys.stdout.write, and the text handed to it would be lost.
    takeSignals();
    std::string text;
    text.swap(s.console);
    if (s.consoleError) return;
    PyObject* out = consoleStream();
    if (out == nullptr) return;
    PyObject* written = PyObject_CallMethod(out, "write", "s#", text.data(), static_cast<Py_ssize_t>(text.size()));
    if (written == nullptr) {
        keepRaisedError();
    } else {
        Py_DECREF(written);
        PyObject* flushed = PyObject_CallMethod(out, "flush", nullptr);
        if (flushed == nullptr) keepRaisedError();
        else Py_DECREF(flushed);
    }
    Py_DECREF(out);
}

PythonError takeSignalError() { return handOver(scope().signalError); }

PythonError takeConsoleError() { return handOver(scope().consoleError); }

}  // namespace pythonHost
