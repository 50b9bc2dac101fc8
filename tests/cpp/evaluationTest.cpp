// The evaluation engine (toolkitEngine/evaluation.cpp) on small tables
// worked out by hand: the score order (ties keep their order, a NaN score
// last), the greedy matching to the box overlapped most (ignored boxes, a
// detection whose best box is taken, two boxes overlapped alike), the
// precision, recall and all-point AP at IoU 0.5 and 0.3, and the ROC curve
// with tied scores. The front ends' tests hold the same numbers through
// spEvaluate and sharedpursuit.evaluate.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../toolkitEngine/evaluation.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

using Row5 = std::array<double, 5>;

// Rows of five, column-major.
std::vector<double> columnMajor(const std::vector<Row5>& rows, size_t width) {
    std::vector<double> v(rows.size() * width);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < width; ++c) v[r + c * rows.size()] = rows[r][c];
    return v;
}

// Equal values, NaN where NaN is expected.
void expectSame(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "]: " << got[i];
        else EXPECT_NEAR(got[i], want[i], 1e-15) << what << " [" << i << "]";
    }
}

void expectAp(double got, double want, const std::string& what) {
    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    else EXPECT_NEAR(got, want, 1e-12) << what;
}

// Boxes [top, left, height, width]: A and C side by side, E below A.
const Row5 A{1, 1, 10, 10, 0}, C{1, 11, 10, 10, 0}, E{31, 1, 10, 10, 0};
const Row5 ignoredE{31, 1, 10, 10, 1}, ignoredA{1, 1, 10, 10, 1};

struct DetectionCase {
    const char* name;
    std::vector<Row5> detections;  // score, top, left, height, width
    std::vector<Row5> boxes;       // top, left, height, width, ignored
    std::vector<size_t> order;
    std::vector<double> overlap, match50, precision50, recall50, match30;
    double ap50, ap30;
    size_t objects;
};

TEST(Evaluation, DetectionsMatchedInScoreOrder) {
    const DetectionCase cases[] = {
        // Tied at 0.5: the first given (IoU 2/3) takes A, the second (IoU 1)
        // is false; the NaN score comes last.
        {"ties keep their order",
         {{nan, 100, 100, 5, 5}, {0.5, 1, 3, 10, 10}, {0.9, 31, 1, 10, 10}, {0.5, 1, 1, 10, 10}},
         {A, E},
         {2, 1, 3, 0},
         {1, 2.0 / 3, 1, 0},
         {2, 1, 0, 0},
         {1, 1, 2.0 / 3, 0.5},
         {0.5, 1, 1, 1},
         {2, 1, 0, 0},
         1,
         1,
         2},
        // The detection on the ignored E leaves precision and recall.
        {"an ignored box",
         {{0.9, 31, 1, 10, 10}, {0.8, 1, 1, 10, 10}, {0.7, 100, 100, 10, 10}},
         {A, ignoredE},
         {0, 1, 2},
         {1, 1, 0},
         {-2, 1, 0},
         {nan, 1, 0.5},
         {nan, 1, 1},
         {-2, 1, 0},
         1,
         1,
         1},
        // The second overlaps A and C alike (1/3): A, the first, is its box,
        // and A is taken, so it is false even at 0.3 with C free.
        {"a detection between two boxes",
         {{0.9, 1, 1, 10, 10}, {0.8, 1, 6, 10, 10}},
         {A, C},
         {0, 1},
         {1, 1.0 / 3},
         {1, 0},
         {1, 0.5},
         {0.5, 0.5},
         {1, 0},
         0.5,
         0.5,
         2},
        // IoU 1/3 is found at 0.3, not at 0.5; a box of negative height
        // overlaps nothing (its IoU 0 / 0 is 0).
        {"AP at 0.3 and at 0.5",
         {{0.9, 1, 6, 10, 10}, {0.1, 1, 1, -10, 10}},
         {A},
         {0, 1},
         {1.0 / 3, 0},
         {0, 0},
         {0, 0},
         {0, 0},
         {1, 0},
         0,
         1,
         1},
        {"no detections", {}, {A, E}, {}, {}, {}, {}, {}, {}, 0, 0, 2},
        {"no boxes", {{0.9, 1, 1, 10, 10}}, {}, {0}, {0}, {0}, {0}, {0}, {0}, nan, nan, 0},
        {"every box ignored", {{0.9, 1, 1, 10, 10}}, {ignoredA}, {0}, {1}, {-1}, {nan}, {nan}, {-1}, nan, nan, 0},
    };
    for (const DetectionCase& k : cases) {
        const std::vector<double> list = columnMajor(k.detections, 5), boxes = columnMajor(k.boxes, 4);
        std::vector<bool> ignored;
        for (const Row5& b : k.boxes) ignored.push_back(b[4] != 0);
        const DetectionEvaluation ev =
            evaluateDetections(list.data(), k.detections.size(), BoxTable{boxes.data(), k.boxes.size()}, ignored);
        EXPECT_EQ(ev.order, k.order) << k.name;
        EXPECT_EQ(ev.numObjects, k.objects) << k.name;
        expectSame(ev.overlap, k.overlap, std::string(k.name) + ": overlap");
        EXPECT_EQ(ev.at50.match, k.match50) << k.name;
        EXPECT_EQ(ev.at30.match, k.match30) << k.name;
        expectSame(ev.at50.precision, k.precision50, std::string(k.name) + ": precision");
        expectSame(ev.at50.recall, k.recall50, std::string(k.name) + ": recall");
        expectAp(ev.at50.ap, k.ap50, std::string(k.name) + ": ap");
        expectAp(ev.at30.ap, k.ap30, std::string(k.name) + ": ap30");
    }
}

TEST(Evaluation, ApIsTheEnvelopeOverTheStepsOfRecall) {
    // Three objects; true, false, true, false, true at 0.5: precision 1,
    // 1/2, 2/3, 1/2, 3/5 at recall 1/3, 1/3, 2/3, 2/3, 1. The envelope from
    // the right takes 2/3 over the second step and 3/5 over the third.
    const std::vector<Row5> boxes{A, C, E};
    const std::vector<Row5> det{{5, 1, 1, 10, 10}, {4, 100, 1, 10, 10}, {3, 1, 11, 10, 10},
                                {2, 100, 100, 10, 10}, {1, 31, 1, 10, 10}};
    const std::vector<double> list = columnMajor(det, 5), table = columnMajor(boxes, 4);
    const DetectionEvaluation ev = evaluateDetections(list.data(), 5, BoxTable{table.data(), 3}, {false, false, false});
    expectSame(ev.at50.precision, {1, 0.5, 2.0 / 3, 0.5, 0.6}, "precision");
    expectSame(ev.at50.recall, {1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1}, "recall");
    expectAp(ev.at50.ap, 1.0 / 3 + 2.0 / 3 / 3 + 0.6 / 3, "ap");
}

struct RocCase {
    const char* name;
    std::vector<double> scores, labels, thresholds, fpr, tpr;
    double auc;
};

TEST(Evaluation, RocCurveCountsTiesHalf) {
    const RocCase cases[] = {
        // Positives 0.9, 0.8, 0.7, 0.5 against 0.8, 0.5, 0.3 win 3 + 2.5 + 2
        // + 1.5 of 12 pairs.
        {"tied scores",
         {0.9, 0.8, 0.8, 0.7, 0.5, 0.5, 0.3},
         {1, 1, 0, 1, 0, 1, 0},
         {inf, 0.9, 0.8, 0.7, 0.5, 0.3},
         {0, 0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 1},
         {0, 0.25, 0.5, 0.75, 1, 1},
         9.0 / 12},
        {"all tied", {1, 1, 1}, {1, 0, 1}, {inf, 1}, {0, 1}, {0, 1}, 0.5},
        {"an infinite score", {inf, 1}, {1, 0}, {inf, inf, 1}, {0, 0, 1}, {0, 1, 1}, 1},
        {"one class only", {1, 2}, {1, 1}, {inf, 2, 1}, {0, 0, 0}, {0, 0.5, 1}, nan},
        {"no scores", {}, {}, {inf}, {0}, {0}, nan},
    };
    for (const RocCase& k : cases) {
        const RocCurve r = evaluateRoc(k.scores, k.labels);
        EXPECT_EQ(r.thresholds, k.thresholds) << k.name;
        expectSame(r.fpr, k.fpr, std::string(k.name) + ": fpr");
        expectSame(r.tpr, k.tpr, std::string(k.name) + ": tpr");
        expectAp(r.auc, k.auc, std::string(k.name) + ": auc");
        size_t positives = 0;
        for (double l : k.labels) positives += l != 0;
        EXPECT_EQ(r.numPositives, positives) << k.name;
        EXPECT_EQ(r.numNegatives, k.labels.size() - positives) << k.name;
    }
}

}  // namespace
