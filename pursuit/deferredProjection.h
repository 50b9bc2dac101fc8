// Deferred projections: the response part of explaining away, kept pending.
// The subtractions are the plain ones, entry by entry in commit order, but
// run map by map when a batch is full or the pursuit ends, so that each map
// is brought into the cache once per batch instead of once per element. Until then a response is read
// through currentResponses, which adds the pending subtractions to it.
#ifndef SHAREDPURSUIT_PURSUIT_DEFERREDPROJECTION_H
#define SHAREDPURSUIT_PURSUIT_DEFERREDPROJECTION_H

#include "../host/pursuitState.h"

// Allocates the pending batches (once per call).
void buildPendingProjections();

// Image k's sine and cosine responses of filter m at (x, y) as a plain explaining
// away would have left them after every commit so far.
void currentResponses(int k, int m, int x, int y, double* a, double* b);

// Queues the subtraction of element (m at (x, y), coefficients a and b)
// from image k's responses. The caller makes room first: a full queue is
// run with applyPendingProjections before the commit's images are queued.
void deferProjection(int k, int m, int x, int y, double a, double b);

// Runs every pending subtraction, map by map on the pool's workers; each
// map entry gets its subtractions in commit order.
void applyPendingProjections();

#endif
