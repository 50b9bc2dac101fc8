// The Python host: host arrays that point at the data of NumPy arrays, the
// call-scoped allocator, the console held for sys.stdout, and the errors and
// signals of one call, for the binding (binding.cpp) that converts the
// Python inputs and runs the module's entry.
#ifndef SHAREDPURSUIT_PYTHON_PYTHONHOST_H
#define SHAREDPURSUIT_PYTHON_PYTHONHOST_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

#include "hostArray.h"

namespace pythonHost {

// Thrown by mexErrMsgIdAndTxt and caught by the binding, so a host error
// unwinds the module's call as a host error unwinds a MEX call.
struct HostError {
    std::string id;
    std::string message;
};

// Starts a call: no blocks, no console text, no signal or console error
// taken; signals are asked for only when the call runs on Python's main
// thread (the only thread that runs signal handlers). GIL held.
void beginCall(bool onMainThread);

// Ends a call: frees every block of mxCalloc still live and every output
// array, with its data unless the binding took it (ownsData cleared).
// Harmless twice.
void endCall();

// Writes the console text not yet shown to sys.stdout (or to the calling
// thread's capture, sharedpursuit._console.target()) and flushes it. GIL
// held. A failed write is kept as the call's console error (shown no more).
void writeConsole();

// The Python exception a signal handler raised during the call (Ctrl-C:
// KeyboardInterrupt), or a failed console write; each handed over once as
// a new reference with its type and traceback, or all null.
struct PythonError {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    explicit operator bool() const { return type != nullptr; }
};
PythonError takeSignalError();
PythonError takeConsoleError();

}  // namespace pythonHost

#endif
