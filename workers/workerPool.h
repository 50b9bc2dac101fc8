// The worker threads of a call, shared by the module's driver and the
// template core: the calling thread and helpers (C++ standard library
// threads) take numbered units of a job from a shared counter.
//
// Only the calling thread ever talks to the host (allocation, printing,
// errors, the interrupt query); the helpers only read and write what the
// units they take own. Nothing here includes a host header: the interrupt
// query is handed in with each job and asked on the calling thread only.
//
// Helpers are started by the first job that needs them and kept, asleep
// between calls' jobs or spinning briefly between one job and the next,
// until stopWorkers. Every caller ends them before it returns to the host,
// so no helper is alive when an entry raises an error or returns.
#ifndef SHAREDPURSUIT_WORKERS_WORKERPOOL_H
#define SHAREDPURSUIT_WORKERS_WORKERPOOL_H

// A unit of work: unit u of a job, run by worker w (0 is the calling
// thread, 1 ... workers - 1 the helpers), so that each worker can use its
// own scratch.
typedef void (*UnitWork)(int unit, int worker, void* context);

// Whether the user has asked to stop; asked on the calling thread only.
typedef bool (*StopQuery)();

// Runs units 0 ... numUnits - 1 of `work`, each at most once, on at most
// `workers` workers: the calling thread and helpers 1 ... workers - 1 (those
// not yet running are started; helpers numbered beyond a job's count, kept
// from a job of more, take no unit of it, whose scratch is sized for its
// count). Units are handed out in increasing order; the calling thread
// waits only for the units that were taken, never for a helper to wake.
//
// With `stopAsked`, the calling thread asks it after each unit it runs;
// once it answers yes no further unit is started, the units already taken
// finish, and the call returns false. A unit that throws stops the job the
// same way; once every taken unit has finished, the first exception thrown
// is rethrown on the calling thread. Returns true when every unit ran.
bool runUnits(int numUnits, UnitWork work, void* context, int workers, StopQuery stopAsked);

// Ends and joins every helper; the next job that needs helpers starts them
// again.
void stopWorkers();

#endif
