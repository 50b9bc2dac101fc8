// The log of committed elements behind the module's optional outputs.
#ifndef SHAREDPURSUIT_PURSUIT_COMMITLOG_H
#define SHAREDPURSUIT_PURSUIT_COMMITLOG_H

#include "candidateScoring.h"

// Allocates the log's first entries (only when logCommits is set), before
// anything is written.
void buildCommitLog();

// Room in the log for one more commit, asked at the start of a committing
// pass before anything of it is written: grows the log with tryAllocBlock
// when it is full. False when the host has no memory for it (failedBytes
// then holds the request).
bool reserveCommitLog();

// Appends a committed element to the log (only when logCommits is set),
// into the room reserveCommitLog made.
void logCommit(int filter, int row, int col, double average);

// Records where the last logged element was matched in image k.
void logMatch(int k, const LocalMatch& match);

#endif
