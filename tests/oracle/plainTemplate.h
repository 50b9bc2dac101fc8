// The plain reference of the template core's scores: direct correlation,
// a straightforward search, window means summed position by position, and
// the detection list by repeated global maximum, on the problems of
// bench/templateWorkload.h. Slow; for small fixtures only.
#ifndef SHAREDPURSUIT_TESTS_ORACLE_PLAINTEMPLATE_H
#define SHAREDPURSUIT_TESTS_ORACLE_PLAINTEMPLATE_H

#include <array>
#include <vector>

#include "templateWorkload.h"

struct PlainTemplateResult {
    // Scoring: one score per crop; terms N per crop.
    std::vector<double> scores;
    // Detection: per scale its map (numTops x numLefts, column-major).
    std::vector<std::vector<double>> maps;
    std::vector<int> mapRows, mapCols;
    std::vector<std::array<double, 6>> detections;  // score, top, left, height, width, scale
    std::vector<double> terms;                      // N per crop or detection
};

PlainTemplateResult plainTemplateScores(const workload::TemplateProblem& p);

// The detection list of p's request over the given maps (one per scale,
// mapRows rows each), by repeated global maximum.
std::vector<std::array<double, 6>> plainDetectionList(const workload::TemplateProblem& p,
                                                      const std::vector<std::vector<double>>& maps,
                                                      const std::vector<int>& mapRows);

#endif
