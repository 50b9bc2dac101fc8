// The Python host's arrays: they point at the data of NumPy arrays (inputs)
// or own a block from calloc (outputs, until the binding takes it).
#ifndef SHAREDPURSUIT_PYTHON_HOSTARRAY_H
#define SHAREDPURSUIT_PYTHON_HOSTARRAY_H

#include <string>
#include <vector>

#include "mex.h"

struct mxArray_tag {
    mxClassID classId = mxDOUBLE_CLASS;
    bool complex = false;
    bool sparse = false;          // never set: NumPy has no sparse arrays
    std::vector<mwSize> dims;     // at least two
    void* data = nullptr;         // element 0, column-major; null when empty
    std::vector<mxArray*> cells;  // cell elements, null when unset
    std::vector<std::string> fieldNames;  // a 1 x 1 struct's fields
    std::vector<mxArray*> fieldValues;
    std::string text;             // a char array's text
    bool ownsData = false;        // an output array's data from calloc, not yet taken
};

#endif
