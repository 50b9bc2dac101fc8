// A call stopped by an interrupt at one query after another: each stop must
// end the call with sharedPursuit:interrupted and nothing returned.
#ifndef SHAREDPURSUIT_TESTS_INTERRUPTSWEEP_H
#define SHAREDPURSUIT_TESTS_INTERRUPTSWEEP_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "standinHost.h"

namespace fixtures {

// Calls call() (a standin::CallResult) with an interrupt at query 1, 2, ...
// up to queries: at every query below `every`, then at each
// (queries / parts)-th. A call that completes is passed over (on several
// threads a call can ask fewer times than the first); after each one that
// stops, afterStop(query) runs. Returns how many stopped.
template <class Call, class AfterStop>
int sweepInterrupts(size_t queries, size_t parts, size_t every, Call call, AfterStop afterStop) {
    const size_t stride = std::max<size_t>(1, queries / parts);
    int stopped = 0;
    for (size_t query = 1; query <= queries; query += query < every ? 1 : stride) {
        standin::interruptAtQuery(query);
        const standin::CallResult r = call();
        standin::interruptAtQuery(0);
        if (r.ok) continue;
        ++stopped;
        EXPECT_EQ(r.errorId, "sharedPursuit:interrupted") << "query " << query;
        EXPECT_TRUE(r.outputs.empty()) << "query " << query;
        afterStop(query);
    }
    return stopped;
}

template <class Call>
int sweepInterrupts(size_t queries, size_t parts, size_t every, Call call) {
    return sweepInterrupts(queries, parts, every, call, [](size_t) {});
}

}  // namespace fixtures

#endif
