// Workload files: the 28 inputs of one call as written by makeWorkload.m.
//
// Format (little-endian):
//   "SPWL"            4 bytes
//   uint32 version    1
//   uint32 count      number of inputs (28)
//   then each input, in order:
//     uint32 kind     0 numeric array, 1 cell
//     numeric:        uint32 rows, uint32 cols, rows*cols float64 (column-major)
//     cell:           uint32 count, then `count` numeric arrays as above
//                     (each with its own kind word 0), in linear order
// Arrays of more than two dimensions are written as rows x (all the rest).
#ifndef SHAREDPURSUIT_BENCH_WORKLOADFILE_H
#define SHAREDPURSUIT_BENCH_WORKLOADFILE_H

#include <string>

#include "pursuitInputs.h"

namespace workload {

// Reads a workload file; throws std::runtime_error on a malformed file.
standin::PursuitProblem readWorkloadFile(const std::string& path);

// Writes a problem in the same format.
void writeWorkloadFile(const std::string& path, const standin::PursuitProblem& p);

}  // namespace workload

#endif
