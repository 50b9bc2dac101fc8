// The stand-in host's arrays: element data shared between copies, so that
// views and shared copies can be built as a real host hands them over.
#ifndef SHAREDPURSUIT_STANDIN_HOSTARRAY_H
#define SHAREDPURSUIT_STANDIN_HOSTARRAY_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mex.h"

struct mxArray_tag {
    mxClassID classId = mxDOUBLE_CLASS;
    bool complex = false;
    bool sparse = false;
    std::vector<mwSize> dims;                            // at least two
    std::shared_ptr<std::vector<unsigned char>> bytes;   // element data, shared between copies
    size_t offset = 0;                                   // byte offset of element 0 in bytes (views)
    std::vector<mxArray*> cells;                         // cell elements, null when unset
    std::vector<std::pair<std::string, mxArray*>> fields;  // a 1 x 1 struct's fields
};

#endif
