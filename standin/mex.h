// The stand-in host's array interface: the host operations that the module
// calls, declared for a small in-process host so that the module's sources
// build and run unchanged in the C++ tests and benchmarks.
//
// Arrays are column-major with real double data (other classes exist so that
// a wrong argument can be built), cell arrays hold handles that may be unset
// (null), mxCalloc blocks live until the entry returns, mexPrintf is captured,
// mexErrMsgIdAndTxt ends the call, and interrupts come from a test hook. standinHost.h has the builders and the
// call wrapper.
#ifndef SHAREDPURSUIT_STANDIN_MEX_H
#define SHAREDPURSUIT_STANDIN_MEX_H

// Marks the stand-in build for sources that choose per host.
#define SHAREDPURSUIT_STANDIN_HOST 1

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

// Reading the inputs.
double mxGetScalar(const mxArray* a);
double* mxGetPr(const mxArray* a);
mxArray* mxGetCell(const mxArray* c, mwIndex i);

// Call-scoped zeroed blocks; null when the request cannot be met.
void* mxCalloc(mwSize n, mwSize size);
// A call-scoped block whose contents are not set: the stand-in fills it
// with NaN bytes, so a value read before it is written shows in the results.
void* mxMalloc(mwSize n);
// Releases a block of mxCalloc early (the entry's argument checks free their
// scratch table before the pursuit starts); null is ignored.
void mxFree(void* block);

// The console, and ending the current call with an error identifier and a
// formatted message.
int mexPrintf(const char* format, ...);
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);

// Where a real host has its own pending-interrupt query and console flush,
// the stand-in has test hooks (standinHost.h says how tests steer them).
bool standinInterruptQuery(void);
void standinFlushConsole(void);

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

// Structs, text and logical arrays (the template core's inputs).
bool mxIsStruct(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsLogical(const mxArray* a);
// Field `name` of element i of a struct array; null when it has none.
mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name);
// Copies a char array into buf (at most len - 1 characters and a 0); 1 when it did not fit or is not text.
int mxGetString(const mxArray* a, char* buf, mwSize len);
void* mxGetData(const mxArray* a);

// Output arrays.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
void mxSetCell(mxArray* c, mwIndex i, mxArray* value);

// The module's entry.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}

#endif
