// The stand-in host's array interface: the host operations that the module
// calls, declared for a small in-process host so that the module's sources
// build and run unchanged in the C++ tests and benchmarks.
//
// Arrays are column-major with real double data (other classes exist so that
// a wrong argument can be built), cell arrays hold handles that may be unset
// (null), mxCalloc blocks live until the entry returns, mexPrintf is captured
// and mexErrMsgIdAndTxt ends the call. standinHost.h has the builders and the
// call wrapper.
#ifndef SHAREDPURSUIT_STANDIN_MEX_H
#define SHAREDPURSUIT_STANDIN_MEX_H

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

// The five operations the pursuit relies on.
double mxGetScalar(const mxArray* a);
double* mxGetPr(const mxArray* a);
mxArray* mxGetCell(const mxArray* c, mwIndex i);
void* mxCalloc(mwSize n, mwSize size);
int mexPrintf(const char* format, ...);

// Releases a block of mxCalloc early (the entry's argument checks free their
// scratch table before the pursuit starts); null is ignored.
void mxFree(void* block);

// Ends the current call with an error identifier and a formatted message.
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);

// Queries the entry uses to check its arguments.
mxClassID mxGetClassID(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsCell(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsEmpty(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
const mwSize* mxGetDimensions(const mxArray* a);

// Output arrays.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag);

// The module's entry.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}

#endif
