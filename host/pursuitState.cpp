// The one module-level pursuit state.
#include "pursuitState.h"

PursuitState pursuitState;
