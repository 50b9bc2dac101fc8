// What both extension modules do alike around a call: host arrays for one
// call's inputs, their shapes from NumPy, float64 outputs handed to NumPy,
// and the entry run with the GIL released.
#ifndef SHAREDPURSUIT_PYTHON_PYTHONARRAYS_H
#define SHAREDPURSUIT_PYTHON_PYTHONARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <deque>
#include <vector>

#include "pythonHost.h"

namespace pythonArrays {

// The host arrays of one call and the Python objects whose data they point at.
struct CallArrays {
    std::deque<mxArray_tag> arrays;  // stable addresses
    std::vector<pybind11::object> keep;
};

// A new host array of the class and shape (padded to two dimensions).
mxArray* newArray(CallArrays& in, mxClassID classId, std::vector<mwSize> dims);

// A NumPy array's shape; a 0-d array is 1 x 1.
std::vector<mwSize> dimsOf(const pybind11::array& a);

// An output double array as a Fortran-ordered float64 array that owns its data.
pybind11::array takeMatrix(mxArray* a);

// Raises the Python error of a host error (sharedpursuit._errors.host_error).
[[noreturn]] void raiseHostError(const pythonHost::HostError& e);

void dropPythonError(pythonHost::PythonError e);

// How one run of the entry ended: the host error it raised, and the Python
// errors of its signals and console.
struct EntryRun {
    bool failed = false;
    pythonHost::HostError error;
    pythonHost::PythonError signal, console;
};

// Runs the entry with the GIL released (the call begun), then writes the
// console and takes the call's Python errors.
EntryRun runEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // namespace pythonArrays

#endif
