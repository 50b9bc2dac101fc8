// Counts the C++ heap allocations (operator new) made on threads other than
// the one that starts the count: the core's workers must take their memory
// from the tables made before a run, since an allocation that fails on a
// helper thread cannot be handed back to the call.
#ifndef SHAREDPURSUIT_TESTS_HELPERHEAPCOUNT_H
#define SHAREDPURSUIT_TESTS_HELPERHEAPCOUNT_H

namespace fixtures {

// Starts counting, from zero, the allocations of every other thread.
void startHelperHeapCount();
// Stops counting and returns the count.
long stopHelperHeapCount();

}  // namespace fixtures

#endif
