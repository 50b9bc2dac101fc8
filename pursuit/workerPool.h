// The worker threads of one call: the calling thread and up to
// threadCount - 1 helpers share out numbered units of work.
//
// Only the calling thread ever talks to the host (allocation, printing,
// errors, the interrupt query); the helpers only read and write the tables
// and maps that the units they take own. The pool is started after every
// work table has been allocated and is joined before the driver returns, so
// no helper is alive when the entry raises an error or returns to the host.
#ifndef SHAREDPURSUIT_PURSUIT_WORKERPOOL_H
#define SHAREDPURSUIT_PURSUIT_WORKERPOOL_H

#include <cstddef>

#include "../host/hostPlatform.h"

// The number of threads a call uses: SHAREDPURSUIT_THREADS when it holds a
// whole number of at least 1 (capped at maxThreads), otherwise every online
// core (platformThreadCount, which the template core reads too).
int configuredThreadCount();

const int maxThreads = platformMaxThreads;

// A unit of work: unit u of a job, run by worker w (0 is the calling
// thread, 1 ... threadCount - 1 the helpers), so that each worker can use
// its own scratch.
typedef void (*UnitWork)(int unit, int worker, void* context);

// Starts threadCount - 1 helper threads (none for 1).
void startWorkers(int threadCount);

// Joins every helper; nothing runs afterwards until the next startWorkers.
void stopWorkers();

// Runs units 0 ... numUnits - 1, each exactly once, spread over the
// workers; returns when every unit taken has finished. With
// checkInterrupts, the calling thread asks interruptPending() after
// each unit it runs (a unit is well under a millisecond of work); once it
// answers yes no further unit is started, the units already taken finish,
// and the call returns false. Units are handed out in increasing order.
// At most maxWorkers workers (the calling thread and the first helpers) take
// part: a small job spread over many threads waits on the slowest of them,
// and on a shared machine one of them may be descheduled.
bool runUnits(int numUnits, UnitWork work, void* context, bool checkInterrupts, int maxWorkers = maxThreads);

#endif
