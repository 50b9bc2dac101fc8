// The host services the pursuit asks for while it runs: whether the user has
// asked to stop, and showing the progress printed so far.
#include "pursuitState.h"

bool interruptPending() { return false; }

void flushProgress() {}
