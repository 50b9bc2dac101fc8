// What the in-process hosts read the same way from their arrays: the width
// of an element of each class, the element count of a shape, and the first
// element as mxGetScalar gives it.
#ifndef SHAREDPURSUIT_INPROCESSHOST_ARRAYSHAPE_H
#define SHAREDPURSUIT_INPROCESSHOST_ARRAYSHAPE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "mxInterface.h"

inline size_t elementSize(mxClassID id) {
    switch (id) {
        case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
        case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
        case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
        case mxINT8_CLASS: case mxUINT8_CLASS: case mxLOGICAL_CLASS: return 1;
        default: return 0;
    }
}

inline size_t countOf(const std::vector<mwSize>& dims) {
    size_t n = 1;
    for (mwSize d : dims) n *= d;
    return n;
}

template <typename T>
double firstAs(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

// The element at p of an array of class id, as a double (0 for classes
// without numbers).
inline double scalarAt(mxClassID id, const unsigned char* p) {
    switch (id) {
        case mxDOUBLE_CLASS: return firstAs<double>(p);
        case mxSINGLE_CLASS: return firstAs<float>(p);
        case mxINT8_CLASS: return firstAs<int8_t>(p);
        case mxUINT8_CLASS: return firstAs<uint8_t>(p);
        case mxINT16_CLASS: return firstAs<int16_t>(p);
        case mxUINT16_CLASS: return firstAs<uint16_t>(p);
        case mxINT32_CLASS: return firstAs<int32_t>(p);
        case mxUINT32_CLASS: return firstAs<uint32_t>(p);
        case mxINT64_CLASS: return firstAs<int64_t>(p);
        case mxUINT64_CLASS: return firstAs<uint64_t>(p);
        case mxCHAR_CLASS: return firstAs<uint16_t>(p);
        case mxLOGICAL_CLASS: return firstAs<uint8_t>(p);
        default: return 0.0;
    }
}

#endif
