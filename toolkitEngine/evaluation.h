// The numbers of an evaluation, for both front ends (the toolkit's
// spEvaluate and sharedpursuit.evaluate, through spTemplateCore('evaluate',
// ...)); no host header. The plots stay with the front ends.
//
// Detections against object boxes: the detections are taken in score order
// (best first, equal scores in their given order, a NaN score last) and
// each is matched, at an intersection over union threshold, to the box it
// overlaps most (the first such box on a tie): a detection on an ignored
// box leaves the counts, one on a box not yet taken takes it and is true,
// any other is false. Precision, recall and the all-point average
// precision follow. Scores with labels: the ROC curve at every distinct
// score and its area.
//
// Every sum runs left to right and every quotient is formed as the toolkit
// forms it, so the numbers are the front ends' own, bit for bit.
#ifndef SHAREDPURSUIT_TOOLKITENGINE_EVALUATION_H
#define SHAREDPURSUIT_TOOLKITENGINE_EVALUATION_H

#include <cstddef>
#include <vector>

// Boxes as [top, left, height, width], column-major: box i of n has its
// top at p[i], left at p[i + n], height at p[i + 2n], width at p[i + 3n].
struct BoxTable {
    const double* p = nullptr;
    size_t n = 0;
};

// Intersection over union of every box of a with every box of b, A x B
// column-major (entry i + j A); 0 where it is not finite.
std::vector<double> boxOverlaps(const BoxTable& a, const BoxTable& b);

// The matching at one threshold.
struct MatchAt {
    // Per detection in score order: the box it takes (from 1), 0 for a
    // false detection, minus the box (from 1) for one on an ignored box.
    std::vector<double> match;
    // True detections among the best d over the counted ones among them,
    // and over the objects (0 without objects); NaN for a detection on an
    // ignored box.
    std::vector<double> precision, recall;
    // The area under the precision-recall curve with the precision taken
    // as its envelope from the right, summed over the steps of recall
    // (from recall 0 to 1); NaN without objects.
    double ap = 0;
};

// The matching of the D detections (iou D x G column-major, in score order)
// to the G boxes at threshold.
MatchAt matchAt(const std::vector<double>& iou, size_t D, size_t G, const std::vector<bool>& ignored, double threshold);

struct DetectionEvaluation {
    std::vector<size_t> order;   // the row of each detection in score order (from 0)
    std::vector<double> overlap; // its largest IoU with any box (0 without boxes)
    MatchAt at50, at30;          // at IoU 0.5 and 0.3
    size_t numObjects = 0;       // the boxes not ignored
};

// list: D rows [score, top, left, height, width] column-major; boxes with
// ignored (G flags).
DetectionEvaluation evaluateDetections(const double* list, size_t D, const BoxTable& boxes,
                                       const std::vector<bool>& ignored);

struct RocCurve {
    std::vector<double> thresholds;  // Inf, then the distinct scores, highest first
    std::vector<double> fpr, tpr;    // the rates with the threshold at each
    double auc = 0;                  // the trapezoids under the curve; NaN with one class only
    size_t numPositives = 0, numNegatives = 0;
};

// scores (no NaN) with labels 0 or 1, as many.
RocCurve evaluateRoc(const std::vector<double>& scores, const std::vector<double>& labels);

#endif
