// Helpers shared by the table builder, the first scan and the rescoring.
#ifndef SHAREDPURSUIT_PURSUIT_SCANINTERNALS_H
#define SHAREDPURSUIT_PURSUIT_SCANINTERNALS_H

#include <cstring>

#include "bestCandidateIndex.h"
#include "candidateScoring.h"
#include "explainingAway.h"
#include "scanTables.h"

namespace scan {

// Leaf columns per unit of the rescoring.
const int rescoreColumnCount = 8;

// Leaf columns per unit of the first scan: the unit's values over all
// images stay in a core's cache while its totals are made.
const int unitColumnCount = 16;

template <typename T>
T* allocArray(size_t n) {
    // Never ask the host for an empty block: some hosts return null for it.
    return static_cast<T*>(allocBlock(n == 0 ? 1 : n, sizeof(T)));
}

inline bool isOrientedFilter(int m) { return m < orientedFilterCount(); }

// The footprint entry holding the largest value above noScore at map
// position p (-1 when there is none), reading the entries in the search's
// order so the first maximum is reported as the search reports it.
inline int searchWinner(const double* const* maps, int size, int p, double* best) {
    double top = noScore;
    int winner = -1;
    for (int e = 0; e < size; ++e) {
        const double D = maps[e][p];
        if (D > top) {
            top = D;
            winner = e;
        }
    }
    *best = top;
    return winner;
}

// A search's winner as it is kept: noWinner for none, or when the
// footprint has more entries than the kept numbers can name.
inline unsigned short keptWinner(int winner) {
    return winner < 0 || winner >= noWinner ? noWinner : static_cast<unsigned short>(winner);
}

inline bool isPositiveZero(double v) {
    unsigned long long bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0;
}

}  // namespace scan

#endif
