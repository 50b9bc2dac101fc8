// The class and shape queries and the cell access of the in-process hosts:
// they read only the class, flags, dimensions and cells that every host's
// mxArray_tag (its hostArray.h) holds.
#include "arrayShape.h"
#include "hostArray.h"

extern "C" {

mxClassID mxGetClassID(const mxArray* a) { return a->classId; }
bool mxIsDouble(const mxArray* a) { return a->classId == mxDOUBLE_CLASS; }
bool mxIsCell(const mxArray* a) { return a->classId == mxCELL_CLASS; }
bool mxIsStruct(const mxArray* a) { return a->classId == mxSTRUCT_CLASS; }
bool mxIsChar(const mxArray* a) { return a->classId == mxCHAR_CLASS; }
bool mxIsLogical(const mxArray* a) { return a->classId == mxLOGICAL_CLASS; }
bool mxIsNumeric(const mxArray* a) { return a->classId >= mxDOUBLE_CLASS; }
bool mxIsComplex(const mxArray* a) { return a->complex; }
bool mxIsSparse(const mxArray* a) { return a->sparse; }
bool mxIsEmpty(const mxArray* a) { return countOf(a->dims) == 0; }
size_t mxGetNumberOfElements(const mxArray* a) { return countOf(a->dims); }
size_t mxGetM(const mxArray* a) { return a->dims[0]; }
size_t mxGetN(const mxArray* a) {
    size_t n = 1;
    for (size_t d = 1; d < a->dims.size(); ++d) n *= a->dims[d];
    return n;
}
mwSize mxGetNumberOfDimensions(const mxArray* a) { return a->dims.size(); }
const mwSize* mxGetDimensions(const mxArray* a) { return a->dims.data(); }

mxArray* mxGetCell(const mxArray* c, mwIndex i) { return i < c->cells.size() ? c->cells[i] : nullptr; }
void mxSetCell(mxArray* c, mwIndex i, mxArray* value) {
    if (i < c->cells.size()) c->cells[i] = value;
}

}  // extern "C"
