// The pursuit driver: the passes of one call.
#ifndef SHAREDPURSUIT_PURSUIT_PURSUITDRIVER_H
#define SHAREDPURSUIT_PURSUIT_PURSUITDRIVER_H

// Where the last run's time went, in seconds (for the benchmark): the first
// full scan, the commits (stamps, reconstruction, score clearing), the
// rescoring after them, and the deferred projections.
struct RunTimes {
    double setup;  // the work tables and the threads
    double firstScan;
    double commits;
    double rescoring;
    double projections;
    double whole;  // runPursuit from its start until every thread has joined
};
extern RunTimes lastRunTimes;

// Runs the pursuit on pursuitState: passes of selection, pruning and
// committing, one progress line per pass. Totals are kept between passes
// and only the candidates a commit can have changed are searched again.
void runPursuit();

#endif
