// The extension module sharedpursuit._templatecore: the template core's
// entry (templateHost/coreEntry.cpp, the same adaptor as spTemplateCore's)
// called from Python. Dicts are presented as structs, str as char arrays,
// bool arrays as logical ones, lists and tuples as 1 x n cells and numbers
// as double arrays (copied into Fortran order when they come in another
// layout: the core only reads its inputs). The adaptor's own checks (its
// field table and error identifiers) judge the call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <vector>

#include "pythonArrays.h"
#include "pythonHost.h"

namespace py = pybind11;

namespace {

// The call helpers both extension modules share.
using namespace pythonArrays;

py::handle asFortranArray;

mxArray* present(CallArrays& in, py::handle obj) {
    if (obj.is_none()) return newArray(in, mxDOUBLE_CLASS, {0, 0});
    if (PyDict_Check(obj.ptr())) {
        mxArray* s = newArray(in, mxSTRUCT_CLASS, {1, 1});
        for (auto item : py::reinterpret_borrow<py::dict>(obj)) {
            s->fieldNames.push_back(py::str(item.first));
            s->fieldValues.push_back(nullptr);
        }
        size_t f = 0;
        for (auto item : py::reinterpret_borrow<py::dict>(obj)) s->fieldValues[f++] = present(in, item.second);
        return s;
    }
    if (PyUnicode_Check(obj.ptr())) {
        const std::string text = py::str(obj);
        mxArray* a = newArray(in, mxCHAR_CLASS, {text.empty() ? 0u : 1u, text.size()});
        a->text = text;
        return a;
    }
    if (py::isinstance<py::list>(obj) || py::isinstance<py::tuple>(obj)) {
        std::vector<py::handle> elements;
        for (py::handle e : obj) elements.push_back(e);
        mxArray* c = newArray(in, mxCELL_CLASS, {1, elements.size()});
        c->cells.assign(elements.size(), nullptr);
        for (size_t e = 0; e < elements.size(); ++e) c->cells[e] = present(in, elements[e]);
        return c;
    }
    py::array a = py::array::ensure(obj);
    if (!a) throw py::type_error("cannot present a " + std::string(py::str(obj.get_type())) + " to the template core");
    const char kind = a.dtype().kind();
    mxClassID classId = mxDOUBLE_CLASS;
    if (kind == 'b') {
        classId = mxLOGICAL_CLASS;
        a = asFortranArray(a, "bool");
    } else if (kind == 'f' || kind == 'i' || kind == 'u') {
        a = asFortranArray(a, "float64");
    } else if (kind == 'c') {
        mxArray* c = newArray(in, mxDOUBLE_CLASS, dimsOf(a));
        c->complex = true;  // refused by the checks, never read
        return c;
    } else {
        throw py::type_error("cannot present an array of dtype " + std::string(py::str(a.dtype())) +
                             " to the template core");
    }
    mxArray* host = newArray(in, classId, dimsOf(a));
    if (a.size() > 0) host->data = const_cast<void*>(a.data());
    in.keep.push_back(a);
    return host;
}

py::object takeOutput(mxArray* a) {
    if (a == nullptr) return py::none();
    if (a->classId == mxCHAR_CLASS) return py::str(a->text);
    if (a->classId != mxCELL_CLASS) return pythonArrays::takeMatrix(a);
    py::list cells;
    for (mxArray* e : a->cells) cells.append(takeOutput(e));
    return std::move(cells);
}

// One call at a time: the core's state is one module-level record.
std::mutex callLock;
unsigned long mainThread = 0;

struct CallScope {
    std::unique_lock<std::mutex>& lock;
    ~CallScope() {
        pythonHost::endCall();
        lock.unlock();
    }
};

// The entry's inputs in order: (images, core, request) for scoring and
// detection, or a sub-call's name and its inputs ('negatives' takes five).
py::tuple templateCore(py::args inputs, int outputs) {
    if (outputs < 1 || outputs > 5) throw py::value_error("outputs must be 1 to 5");
    if (inputs.size() < 1 || inputs.size() > 8) throw py::type_error("template_core takes 1 to 8 inputs");
    CallArrays in;
    std::vector<const mxArray*> prhs;
    for (py::handle input : inputs) prhs.push_back(present(in, input));
    const int nrhs = static_cast<int>(prhs.size());
    std::vector<mxArray*> plhs(5, nullptr);
    std::unique_lock<std::mutex> lock(callLock, std::defer_lock);
    {
        py::gil_scoped_release waiting;
        lock.lock();
    }
    CallScope scope{lock};
    pythonHost::beginCall(PyThread_get_thread_ident() == mainThread);
    pythonArrays::EntryRun run = pythonArrays::runEntry(outputs, plhs.data(), nrhs, prhs.data());
    pythonHost::PythonError signal = run.signal, console = run.console;
    if (run.failed) {
        dropPythonError(console);
        dropPythonError(signal);
        raiseHostError(run.error);
    }
    if (signal || console) {
        pythonHost::PythonError e = signal ? signal : console;
        dropPythonError(signal ? console : signal);
        PyErr_Restore(e.type, e.value, e.traceback);
        throw py::error_already_set();
    }
    py::list out;
    for (int i = 0; i < outputs; ++i) out.append(takeOutput(plhs[static_cast<size_t>(i)]));
    return py::tuple(out);
}

}  // namespace

PYBIND11_MODULE(_templatecore, m) {
    asFortranArray = py::object(py::module_::import("numpy").attr("asfortranarray")).release();
    mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.doc() = "The compiled template core (the adaptor of spTemplateCore) called from Python.";
    m.def("template_core", &templateCore, py::arg("outputs") = 3,
          "template_core(images, core, request, outputs=3) -> (maps, detections, terms)[:outputs], or "
          "template_core(name, *inputs, outputs=...) for a sub-call of spTemplateCore ('options', 'negatives', ...)");
}
