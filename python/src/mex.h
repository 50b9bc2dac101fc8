// The Python host's array interface: the host operations the module calls,
// declared for the extension module that presents NumPy arrays and Python
// lists to the module as host arrays (pythonHost.h has the arrays and the
// call scope). The module's sources build against it unchanged.
#ifndef SHAREDPURSUIT_PYTHON_MEX_H
#define SHAREDPURSUIT_PYTHON_MEX_H

// Marks the Python build for sources that choose per host.
#define SHAREDPURSUIT_PYTHON_HOST 1

#include <cstddef>

typedef size_t mwSize;
typedef size_t mwIndex;
typedef struct mxArray_tag mxArray;

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX } mxComplexity;

extern "C" {

// Reading the inputs: mxGetPr hands out the NumPy array's own buffer.
double mxGetScalar(const mxArray* a);
double* mxGetPr(const mxArray* a);
mxArray* mxGetCell(const mxArray* c, mwIndex i);
void* mxGetData(const mxArray* a);
// A struct's field (of a 1 x 1 struct: index 0), null when it has none;
// a char array's text, 0 when it fits into buflen bytes with its end.
mxArray* mxGetField(const mxArray* s, mwIndex i, const char* name);
int mxGetString(const mxArray* a, char* buf, mwSize buflen);

// Call-scoped zeroed blocks from the C library; null when the request
// cannot be met. mxFree gives one back early; null is ignored.
void* mxCalloc(mwSize n, mwSize size);
void mxFree(void* block);

// The console (held until the next flush, then written to sys.stdout), and
// ending the current call with an error identifier and a formatted message.
int mexPrintf(const char* format, ...);
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);

// The host's own services: Python's pending signals (Ctrl-C) and showing
// the console text on sys.stdout. Called on the calling thread.
bool pythonInterruptQuery(void);
void pythonFlushConsole(void);

// Queries the entry uses to check its arguments.
mxClassID mxGetClassID(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsCell(const mxArray* a);
bool mxIsStruct(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsEmpty(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
const mwSize* mxGetDimensions(const mxArray* a);

// Output arrays: null when their data cannot be allocated.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
void mxSetCell(mxArray* c, mwIndex i, mxArray* value);

// The entry of the extension's MEX code (the module's or spTemplateCore's).
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}

#endif
