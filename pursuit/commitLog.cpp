// The log of committed elements behind the module's optional outputs.
// Entries grow by doubling in host memory, so a caller that asks for no
// outputs pays nothing and one that does pays amortised constant time. The
// first entries are allocated before the pursuit writes anything; a larger
// log is asked for at the start of a committing pass, before anything of
// that pass is written, so a host without memory for it ends the run with
// every earlier pass complete.
#include <cstring>

#include "commitLog.h"

namespace {

const int firstCapacity = 64;

}  // namespace

void buildCommitLog() {
    PursuitState& s = pursuitState;
    s.commitLog = nullptr;
    s.commitCapacity = 0;
    s.commitCount = 0;
    if (!s.logCommits) return;
    s.commitLog = static_cast<double*>(
        allocBlock(static_cast<size_t>(firstCapacity) * static_cast<size_t>(s.commitLogWidth), sizeof(double)));
    s.commitCapacity = firstCapacity;
}

bool reserveCommitLog() {
    PursuitState& s = pursuitState;
    if (!s.logCommits || s.commitCount < s.commitCapacity) return true;
    // Doubled, keeping the entries it holds; a request the host cannot
    // meet, or one of more than 2^30 entries, fails with failedBytes set.
    const size_t width = static_cast<size_t>(s.commitLogWidth);
    const size_t capacity = s.commitCapacity == 0 ? firstCapacity : 2 * static_cast<size_t>(s.commitCapacity);
    double* grown = capacity <= static_cast<size_t>(1) << 30
                        ? static_cast<double*>(tryAllocBlock(capacity * width, sizeof(double)))
                        : nullptr;
    if (grown == nullptr) {
        s.failedBytes = capacity * width * sizeof(double);
        return false;
    }
    if (s.commitCount > 0)
        std::memcpy(grown, s.commitLog, sizeof(double) * static_cast<size_t>(s.commitCount) * width);
    s.commitLog = grown;
    s.commitCapacity = static_cast<int>(capacity);
    return true;
}

void logCommit(int filter, int row, int col, double average) {
    PursuitState& s = pursuitState;
    if (!s.logCommits) return;
    double* entry = s.commitLog + static_cast<size_t>(s.commitCount) * s.commitLogWidth;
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
