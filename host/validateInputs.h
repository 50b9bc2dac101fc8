// The entry's argument checks: the whole call is held against the caller's
// side of the contract before anything is unpacked or written.
#ifndef SHAREDPURSUIT_HOST_VALIDATEINPUTS_H
#define SHAREDPURSUIT_HOST_VALIDATEINPUTS_H

#include "mex.h"

// Raises a host error (identifier "sharedPursuit:<reason>", a message that
// names the input by its 0-based number and role) when the call breaks the
// contract: too few inputs or too many outputs, a scalar that is not a real
// numeric value or does not round to an int, a count or parameter out of its
// range, incomplete orientation groups, sizes too large for int indexing, a
// cell or cell element of the wrong kind or size, or an array the module
// writes that shares memory with another input. Reads only; returns normally
// when the call is sound.
void validateInputs(int nlhs, int nrhs, const mxArray* prhs[]);

#endif
