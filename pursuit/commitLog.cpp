// The log of committed elements behind the module's optional outputs.
// Entries grow by doubling in host memory, so a caller that asks for no
// outputs pays nothing and one that does pays amortised constant time.
#include <cstring>

#include "pursuitOps.h"

void logCommit(int filter, int row, int col, double average) {
    PursuitState& s = pursuitState;
    if (!s.logCommits) return;
    const int width = s.commitLogWidth;
    if (s.commitCount == s.commitCapacity) {
        const int capacity = s.commitCapacity == 0 ? 64 : 2 * s.commitCapacity;
        double* grown = static_cast<double*>(
            allocBlock(static_cast<size_t>(capacity) * static_cast<size_t>(width), sizeof(double)));
        if (s.commitCount > 0)
            std::memcpy(grown, s.commitLog, sizeof(double) * static_cast<size_t>(s.commitCount) * width);
        s.commitLog = grown;
        s.commitCapacity = capacity;
    }
    double* entry = s.commitLog + static_cast<size_t>(s.commitCount) * width;
    entry[0] = filter;
    entry[1] = row;
    entry[2] = col;
    entry[3] = average;
    ++s.commitCount;
}

void logMatch(int k, const LocalMatch& match) {
    PursuitState& s = pursuitState;
    if (!s.logCommits) return;
    double* entry = s.commitLog + static_cast<size_t>(s.commitCount - 1) * s.commitLogWidth;
    entry[4 + 3 * k] = match.filter;
    entry[5 + 3 * k] = match.row;
    entry[6 + 3 * k] = match.col;
}
