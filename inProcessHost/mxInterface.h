// The array interface of the in-process hosts (the stand-in of the C++ tests
// and the Python extension): the types and host operations the module and
// the template core's adaptor call. Each host's own mex.h marks its build,
// includes this, declares its host services, and defines mxArray_tag in its
// hostArray.h; its source implements the operations.
#ifndef SHAREDPURSUIT_INPROCESSHOST_MXINTERFACE_H
#define SHAREDPURSUIT_INPROCESSHOST_MXINTERFACE_H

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
void* mxGetData(const mxArray* a);
mxArray* mxGetCell(const mxArray* c, mwIndex i);

// Call-scoped zeroed blocks; null when the request cannot be met.
void* mxCalloc(mwSize n, mwSize size);
// Releases a block of mxCalloc early (the entry's argument checks free their
// scratch table before the pursuit starts); null is ignored.
void mxFree(void* block);

// The console, and ending the current call with an error identifier and a
// formatted message.
int mexPrintf(const char* format, ...);
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);

// Queries the entries use to check their arguments (arrayQueries.cpp).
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
// Field `name` of element i of a struct array (of a 1 x 1 struct: index 0);
// null when it has none.
mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name);
// Copies a char array into buf (at most len - 1 characters and a 0); 1 when
// it did not fit or is not text.
int mxGetString(const mxArray* a, char* buf, mwSize len);

// Output arrays: null when their data cannot be allocated.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag);
// An output matrix whose values are not set: the caller writes every one.
mxArray* mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID classid, mxComplexity flag);
mxArray* mxCreateUninitNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid, mxComplexity flag);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
mxArray* mxCreateString(const char* text);
void mxSetCell(mxArray* c, mwIndex i, mxArray* value);

// The entry of the MEX code built with the host (the module's or the
// template core's adaptor's).
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}

#endif
