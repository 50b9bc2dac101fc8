// The extension module sharedpursuit._sharedpursuit: the module's entry
// called from Python. The inputs are presented to the module as host arrays
// without copying what it writes: a written map must be a Fortran-ordered,
// aligned, writeable float64 array, whose own buffer the module writes in
// place. Inputs the module only reads are copied into that layout when they
// come in another. The module's argument checks (its input table and error
// identifiers) judge everything else.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inputTable.h"
#include "pythonArrays.h"
#include "pythonHost.h"

namespace py = pybind11;

namespace {

// The call helpers both extension modules share.
using namespace pythonArrays;

// Where an array sits among the inputs, for messages.
struct Place {
    int input;
    long long element;  // -1: the input itself
};

std::string placeText(const Place& at) {
    std::string text = "input " + std::to_string(at.input);
    if (at.input < inputCount) text = text + " (" + inputTable[at.input].role + ")";
    if (at.element >= 0) text += ", element " + std::to_string(at.element);
    return text;
}

py::object errorsModule() { return py::module_::import("sharedpursuit._errors"); }

// Raises SharedPursuitError for identifier "sharedPursuit:<reason>".
[[noreturn]] void refuse(const std::string& id, const std::string& message) {
    py::object error = errorsModule().attr("SharedPursuitError")(id, message);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void refuseWrittenLayout(const Place& at, const std::string& what) {
    refuse("sharedPursuit:notWritableInPlace",
           placeText(at) + " is " + what +
               "; the module writes it in place, so it must be a Fortran-ordered, aligned, writeable float64 "
               "array of its own (e.g. numpy.zeros((rows, cols), order='F'))");
}

// The class a NumPy dtype is presented as; complex sets the flag.
mxClassID classOf(const py::dtype& dtype, bool& complex) {
    complex = false;
    const char kind = dtype.kind();
    const py::ssize_t size = dtype.itemsize();
    switch (kind) {
        case 'b': return mxLOGICAL_CLASS;
        case 'f': return size == 8 ? mxDOUBLE_CLASS : size == 4 ? mxSINGLE_CLASS : mxUNKNOWN_CLASS;
        case 'c':
            complex = true;
            return size == 16 ? mxDOUBLE_CLASS : size == 8 ? mxSINGLE_CLASS : mxUNKNOWN_CLASS;
        case 'i':
            return size == 1 ? mxINT8_CLASS : size == 2 ? mxINT16_CLASS : size == 4 ? mxINT32_CLASS : mxINT64_CLASS;
        case 'u':
            return size == 1 ? mxUINT8_CLASS
                   : size == 2 ? mxUINT16_CLASS
                   : size == 4 ? mxUINT32_CLASS
                               : mxUINT64_CLASS;
        case 'U': case 'S': return mxCHAR_CLASS;
        case 'O': return mxCELL_CLASS;
        case 'V': return mxSTRUCT_CLASS;
        default: return mxUNKNOWN_CLASS;
    }
}

// numpy.number, numpy.asarray and numpy.asfortranarray, looked up once.
py::handle numpyNumber, asArray, asFortranArray;

bool isNumber(py::handle h) {
    return PyFloat_Check(h.ptr()) || PyLong_Check(h.ptr()) || py::isinstance(h, numpyNumber);
}

mxArray* present(CallArrays& in, py::handle obj, const Place& at, bool written, bool cellAllowed);

// A cell from a list or tuple (n x 1) or a NumPy object array (its shape,
// elements in column-major order).
mxArray* presentCell(CallArrays& in, py::handle obj, const Place& at, bool written) {
    std::vector<py::object> elements;
    std::vector<mwSize> dims;
    if (py::isinstance<py::array>(obj)) {
        py::array a = py::reinterpret_borrow<py::array>(obj);
        dims = dimsOf(a);
        py::object flat = a.attr("ravel")("F");
        for (py::handle e : flat) elements.push_back(py::reinterpret_borrow<py::object>(e));
    } else {
        for (py::handle e : obj) elements.push_back(py::reinterpret_borrow<py::object>(e));
        dims = {elements.size(), 1};
    }
    mxArray* c = newArray(in, mxCELL_CLASS, dims);
    c->cells.assign(elements.size(), nullptr);
    for (size_t e = 0; e < elements.size(); ++e)
        c->cells[e] = present(in, elements[e], Place{at.input, static_cast<long long>(e)}, written, true);
    return c;
}

// What a float64 array that cannot be written in place is.
std::string layoutText(const py::array& a) {
    std::string shape;
    for (py::ssize_t d = 0; d < a.ndim(); ++d) shape += (d ? " x " : "") + std::to_string(a.shape(d));
    if (!a.dtype().attr("isnative").cast<bool>()) return "a float64 array of the other byte order";
    if (!a.writeable()) return "a read-only float64 array of " + shape;
    if (!a.attr("flags").attr("aligned").cast<bool>()) return "an unaligned float64 array of " + shape;
    if (a.flags() & py::array::c_style) return "a C-ordered float64 array of " + shape;
    return "a non-contiguous float64 array of " + shape + " (a strided view)";
}

// A host array for one Python object. Lists and tuples are cells where the
// module reads a cell (and as elements of a cell); elsewhere a list of
// numbers is a vector.
mxArray* present(CallArrays& in, py::handle obj, const Place& at, bool written, bool cellAllowed) {
    if (obj.is_none()) return nullptr;
    const bool sequence = py::isinstance<py::list>(obj) || py::isinstance<py::tuple>(obj);
    if (PyDict_Check(obj.ptr())) return newArray(in, mxSTRUCT_CLASS, {1, 1});
    if (sequence) {
        bool numbers = !cellAllowed;
        for (py::handle e : obj) numbers = numbers && isNumber(e) && !PyBool_Check(e.ptr());
        if (!numbers) return presentCell(in, obj, at, written);
        if (written) refuseWrittenLayout(at, "a Python list");
    }
    if (py::isinstance<py::array>(obj) && py::reinterpret_borrow<py::array>(obj).dtype().kind() == 'O')
        return presentCell(in, obj, at, written);
    py::array a = asArray(obj);
    bool complex = false;
    const mxClassID classId = classOf(a.dtype(), complex);
    if (classId == mxCELL_CLASS) return newArray(in, mxUNKNOWN_CLASS, dimsOf(a));  // an object NumPy cannot hold
    const bool native = a.dtype().attr("isnative").cast<bool>();
    const bool realDouble = classId == mxDOUBLE_CLASS && !complex;
    if (realDouble) {
        const bool inPlace = native && (a.flags() & py::array::f_style) && a.attr("flags").attr("aligned").cast<bool>();
        if (written && !(inPlace && a.writeable())) refuseWrittenLayout(at, layoutText(a));
        // Read only: the module's layout, copied when it comes in another.
        if (!inPlace) a = asFortranArray(a, "float64");
        if (!a.attr("flags").attr("aligned").cast<bool>()) a = a.attr("copy")("F");
    } else if (!native && classId != mxCHAR_CLASS && classId != mxSTRUCT_CLASS && classId != mxUNKNOWN_CLASS) {
        // Only the first element of these is ever read, as a scalar.
        a = a.attr("astype")(a.dtype().attr("newbyteorder")("="));
    }
    mxArray* host = newArray(in, classId, dimsOf(a));
    host->complex = complex;
    if (a.size() > 0 && classId != mxCHAR_CLASS && classId != mxSTRUCT_CLASS && classId != mxUNKNOWN_CLASS)
        host->data = const_cast<void*>(a.data());
    in.keep.push_back(a);
    return host;
}

// One call of the module at a time: calls from other threads wait for the
// running one. A call made from Python code that the host runs during a call
// (a signal handler, sys.stdout.write) reaches the module, which refuses it.
std::mutex callLock;
bool callRunning = false;
std::thread::id runningThread;
unsigned long mainThread = 0;

// Ends the host side of a call whichever way it leaves.
struct CallScope {
    std::unique_lock<std::mutex>& lock;
    ~CallScope() {
        pythonHost::endCall();
        callRunning = false;
        lock.unlock();
    }
};

[[noreturn]] void raisePythonError(pythonHost::PythonError e) {
    PyErr_Restore(e.type, e.value, e.traceback);
    throw py::error_already_set();
}

py::object sharedPursuit(py::args args, int outputs) {
    if (outputs < 0) throw py::value_error("outputs must be 0, 1 or 2");
    CallArrays in;
    std::vector<const mxArray*> prhs;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool known = i < static_cast<size_t>(inputCount);
        const bool written = known && inputTable[i].written;
        const bool cell = !known || isCellLayout(inputTable[i].layout);
        prhs.push_back(present(in, args[i], Place{static_cast<int>(i), -1}, written, cell));
    }
    const int nrhs = static_cast<int>(prhs.size());
    std::vector<mxArray*> plhs(static_cast<size_t>(outputs > 0 ? outputs : 1), nullptr);

    if (callRunning && runningThread == std::this_thread::get_id()) {
        // Nested in the running call: the module refuses it before touching
        // anything, with the GIL still held.
        try {
            mexFunction(outputs, plhs.data(), nrhs, prhs.data());
        } catch (const pythonHost::HostError& e) {
            raiseHostError(e);
        }
        throw std::logic_error("a nested call ran");
    }
    std::unique_lock<std::mutex> lock(callLock, std::defer_lock);
    {
        py::gil_scoped_release waiting;
        lock.lock();
    }
    callRunning = true;
    runningThread = std::this_thread::get_id();
    CallScope scope{lock};
    pythonHost::beginCall(PyThread_get_thread_ident() == mainThread);

    pythonArrays::EntryRun run = pythonArrays::runEntry(outputs, plhs.data(), nrhs, prhs.data());
    const pythonHost::HostError& error = run.error;
    pythonHost::PythonError signal = run.signal, console = run.console;
    if (run.failed) {
        dropPythonError(console);
        // A signal handler that raised something other than Ctrl-C's
        // KeyboardInterrupt: its exception, as Python would raise it.
        if (error.id == "sharedPursuit:interrupted" && signal &&
            !PyErr_GivenExceptionMatches(signal.type, PyExc_KeyboardInterrupt))
            raisePythonError(signal);
        dropPythonError(signal);
        raiseHostError(error);
    }
    if (signal) {
        dropPythonError(console);
        raisePythonError(signal);
    }
    if (console) raisePythonError(console);
    if (outputs == 0) return py::none();
    py::array selections = pythonArrays::takeMatrix(plhs[0]);
    if (outputs == 1) return std::move(selections);
    return py::make_tuple(selections, pythonArrays::takeMatrix(plhs[1]));
}

}  // namespace

PYBIND11_MODULE(_sharedpursuit, m) {
    py::module_ numpy = py::module_::import("numpy");
    numpyNumber = py::object(numpy.attr("number")).release();
    asArray = py::object(numpy.attr("asarray")).release();
    asFortranArray = py::object(numpy.attr("asfortranarray")).release();
    mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.doc() = "The shared pursuit module called from Python (see sharedpursuit.shared_pursuit).";
    m.def("shared_pursuit", &sharedPursuit, py::arg("outputs") = 2,
          "shared_pursuit(*inputs, outputs=2): runs the module on its 28 inputs.");
    py::list roles, written;
    for (const InputEntry& input : inputTable) {
        roles.append(input.role);
        if (input.written) written.append(static_cast<int>(input.number));
    }
    m.attr("input_roles") = py::tuple(roles);
    m.attr("written_inputs") = py::tuple(written);
}
