// The Python host's array interface: the host operations the module calls
// (mxInterface.h), for the extension modules that present NumPy arrays and
// Python lists to the module as host arrays (pythonHost.h has the arrays and
// the call scope). The module's sources build against it unchanged.
//
// mxGetPr hands out the NumPy array's own buffer; mxCalloc's blocks come
// from the C library; the console is held until the next flush, then
// written to sys.stdout.
#ifndef SHAREDPURSUIT_PYTHON_MEX_H
#define SHAREDPURSUIT_PYTHON_MEX_H

// Marks the Python build for sources that choose per host.
#define SHAREDPURSUIT_PYTHON_HOST 1

#include "mxInterface.h"

extern "C" {
// The host's own services: Python's pending signals (Ctrl-C) and showing
// the console text on sys.stdout. Called on the calling thread.
bool pythonInterruptQuery(void);
void pythonFlushConsole(void);
}

#endif
