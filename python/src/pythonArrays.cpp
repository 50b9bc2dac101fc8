// The call helpers both extension modules share (pythonArrays.h).
#include "pythonArrays.h"

#include <cstdlib>
#include <utility>

namespace py = pybind11;

namespace pythonArrays {

mxArray* newArray(CallArrays& in, mxClassID classId, std::vector<mwSize> dims) {
    // Growing a deque at its end leaves the earlier elements in place, so handles returned before
    // stay valid. The data pointer starts out null; the caller sets it.
    in.arrays.emplace_back();
    mxArray* a = &in.arrays.back();
    a->classId = classId;
    while (dims.size() < 2) dims.push_back(1);
    a->dims = std::move(dims);
    return a;
}

std::vector<mwSize> dimsOf(const py::array& a) {
    std::vector<mwSize> dims;
    for (py::ssize_t d = 0; d < a.ndim(); ++d) dims.push_back(static_cast<mwSize>(a.shape(d)));
    if (dims.empty()) dims = {1, 1};
    return dims;
}

py::array takeMatrix(mxArray* a) {
    // Doubles, or the bytes of a picture (uint8).
    const bool bytes = a->classId == mxUINT8_CLASS;
    std::vector<py::ssize_t> shape(a->dims.begin(), a->dims.end()), strides(shape.size());
    // Column-major strides, the first dimension closest together: 3 x 4 doubles get strides 8 and
    // 24, 3 x 4 bytes get 1 and 3.
    py::ssize_t stride = bytes ? 1 : sizeof(double);
    for (size_t d = 0; d < shape.size(); ++d) {
        strides[d] = stride;
        stride *= shape[d];
    }
    // Ownership moves in this order so the block has one owner throughout: if making the capsule
    // throws, ownsData is still set and endCall frees the block; afterwards the capsule frees it.
    py::capsule owner(a->data, [](void* data) { std::free(data); });
    a->ownsData = false;
    return py::array(bytes ? py::dtype::of<unsigned char>() : py::dtype::of<double>(), shape, strides, a->data, owner);
}

void raiseHostError(const pythonHost::HostError& e) {
    py::object error = py::module_::import("sharedpursuit._errors").attr("host_error")(e.id, e.message);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

void dropPythonError(pythonHost::PythonError e) {
    Py_XDECREF(e.type);
    Py_XDECREF(e.value);
    Py_XDECREF(e.traceback);
}

EntryRun runEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    EntryRun run;
    {
        // The inner block ends before writeConsole, which needs the GIL back.
        py::gil_scoped_release running;
        try {
            mexFunction(nlhs, plhs, nrhs, prhs);
        } catch (pythonHost::HostError& e) {
            run.failed = true;
            run.error = std::move(e);
        }
    }
    // Writing the console can itself record a signal or console error, so both are taken only
    // afterwards.
    pythonHost::writeConsole();
    run.signal = pythonHost::takeSignalError();
    run.console = pythonHost::takeConsoleError();
    return run;
}

}  // namespace pythonArrays
