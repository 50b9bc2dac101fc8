// The numbers of an evaluation (see evaluation.h).
#include "evaluation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Measures detections against object boxes, and scores against labels. evaluateDetections sorts
// the detections by score, computes one overlap table with boxOverlaps and hands it to matchAt at
// two thresholds; matchAt relies on that order, because an earlier detection takes a box before a
// later one. evaluateRoc stands apart and sweeps a threshold down the distinct scores. NaN marks a
// number that has no meaning, such as an average precision without objects.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The larger of a and b, a when they are equal (as the toolkit's max).
double larger(double a, double b) { return b > a ? b : a; }
double smaller(double a, double b) { return b < a ? b : a; }

}  // namespace

std::vector<double> boxOverlaps(const BoxTable& a, const BoxTable& b) {
    const size_t A = a.n, B = b.n;
    std::vector<double> iou(A * B);
    for (size_t j = 0; j < B; ++j) {
        const double bTop = b.p[j], bLeft = b.p[j + B], bHeight = b.p[j + 2 * B], bWidth = b.p[j + 3 * B];
        for (size_t i = 0; i < A; ++i) {
            const double aTop = a.p[i], aLeft = a.p[i + A], aHeight = a.p[i + 2 * A], aWidth = a.p[i + 3 * A];
            const double top = larger(aTop, bTop);
            const double bottom = smaller(aTop + aHeight, bTop + bHeight);
            const double left = larger(aLeft, bLeft);
            const double right = smaller(aLeft + aWidth, bLeft + bWidth);
            // Clamping each length keeps boxes apart in both directions from giving a positive
            // area. With 0.0 as first argument, a NaN length also becomes 0.
            const double inter = larger(0.0, bottom - top) * larger(0.0, right - left);
            const double areas = aHeight * aWidth + bHeight * bWidth;
            const double v = inter / (areas - inter);
            // Two boxes without area give 0 / 0, which becomes 0.
            iou[i + j * A] = std::isfinite(v) ? v : 0.0;
        }
    }
    return iou;
}

MatchAt matchAt(const std::vector<double>& iou, size_t D, size_t G, const std::vector<bool>& ignored, double threshold) {
    MatchAt m;
    m.match.assign(D, 0.0);
    std::vector<bool> taken(G, false);
    if (G > 0) {
        for (size_t d = 0; d < D; ++d) {
            size_t g = 0;
            for (size_t k = 1; k < G; ++k)
                if (iou[d + k * D] > iou[d + g * D]) g = k;
            const double v = iou[d + g * D];
            // Tested before taken and never marking it, so one ignored box can absorb several
            // detections.
            if (v >= threshold && ignored[g]) {
                m.match[d] = -static_cast<double>(g + 1);
            } else if (v >= threshold && !taken[g]) {
                m.match[d] = static_cast<double>(g + 1);
                taken[g] = true;
            }
        }
    }
    const size_t objects = static_cast<size_t>(std::count(ignored.begin(), ignored.end(), false));
    m.precision.assign(D, notANumber);
    m.recall.assign(D, notANumber);
    // The precision-recall points of the counted detections, between (0, 0)
    // and (1, 0).
    std::vector<double> mrec{0.0}, mpre{0.0};
    double tp = 0, counted = 0;
    for (size_t d = 0; d < D; ++d) {
        if (m.match[d] > 0) tp += 1;
        if (m.match[d] < 0) continue;
        counted += 1;
        m.precision[d] = tp / counted;
        m.recall[d] = objects == 0 ? 0.0 : tp / static_cast<double>(objects);
        mrec.push_back(m.recall[d]);
        mpre.push_back(m.precision[d]);
    }
    mrec.push_back(1.0);
    mpre.push_back(0.0);
    // All-point interpolation: the precision envelope from the right,
    // summed over the steps of recall.
    for (size_t i = mpre.size() - 1; i-- > 0;) mpre[i] = larger(mpre[i], mpre[i + 1]);
    double ap = 0;
    // Matches 1, 0, -2, 3 with two objects give recalls 0.5, 0.5, 1 and precisions 1, 1/2, 2/3.
    // The envelope lifts 1/2 to 2/3, and ap is 0.5 * 1 + 0.5 * 2/3 = 0.833.
    for (size_t i = 1; i < mrec.size(); ++i)
        if (mrec[i] != mrec[i - 1]) ap += (mrec[i] - mrec[i - 1]) * mpre[i];
    m.ap = objects == 0 ? notANumber : ap;
    return m;
}

DetectionEvaluation evaluateDetections(const double* list, size_t D, const BoxTable& boxes,
                                       const std::vector<bool>& ignored) {
    DetectionEvaluation ev;
    const size_t G = boxes.n;
    ev.numObjects = static_cast<size_t>(std::count(ignored.begin(), ignored.end(), false));
    // Best score first, equal scores in their order, a NaN score last (an
    // ascending sort of the negated scores).
    ev.order.resize(D);
    std::iota(ev.order.begin(), ev.order.end(), size_t{0});
    std::stable_sort(ev.order.begin(), ev.order.end(), [list](size_t a, size_t b) {
        const double ka = -list[a], kb = -list[b];
        // Without the NaN tests the comparison would not be a consistent ordering, which the sort
        // requires.
        if (std::isnan(ka)) return false;
        return std::isnan(kb) || ka < kb;
    });
    std::vector<double> sorted(4 * D);
    // Copies the four box columns in score order, skipping the score column, so row d of the
    // overlaps is the d-th best detection.
    for (size_t c = 0; c < 4; ++c)
        for (size_t d = 0; d < D; ++d) sorted[d + c * D] = list[ev.order[d] + (c + 1) * D];
    const std::vector<double> iou = boxOverlaps(BoxTable{sorted.data(), D}, boxes);
    ev.overlap.assign(D, 0.0);
    if (G > 0)
        for (size_t d = 0; d < D; ++d) {
            double v = iou[d];
            for (size_t g = 1; g < G; ++g) v = larger(v, iou[d + g * D]);
            ev.overlap[d] = v;
        }
    ev.at50 = matchAt(iou, D, G, ignored, 0.5);
    ev.at30 = matchAt(iou, D, G, ignored, 0.3);
    return ev;
}

RocCurve evaluateRoc(const std::vector<double>& scores, const std::vector<double>& labels) {
    RocCurve r;
    const size_t K = scores.size();
    for (double l : labels) (l != 0 ? r.numPositives : r.numNegatives) += 1;
    // The distinct scores, highest first, with the positives and negatives
    // at each.
    std::vector<size_t> byScore(K);
    std::iota(byScore.begin(), byScore.end(), size_t{0});
    std::stable_sort(byScore.begin(), byScore.end(), [&](size_t a, size_t b) { return scores[a] > scores[b]; });
    std::vector<double> pos, neg;
    r.thresholds.push_back(std::numeric_limits<double>::infinity());
    for (size_t k = 0; k < K; ++k) {
        const size_t i = byScore[k];
        // The test for k == 0 opens the first group even when the top score is itself infinite;
        // pos and neg would otherwise still be empty.
        if (k == 0 || scores[i] != r.thresholds.back()) {
            r.thresholds.push_back(scores[i]);
            pos.push_back(0);
            neg.push_back(0);
        }
        (labels[i] != 0 ? pos.back() : neg.back()) += 1;
    }
    // A missing class divides by 1, so its rate stays 0 rather than NaN.
    const double P = static_cast<double>(std::max<size_t>(r.numPositives, 1));
    const double N = static_cast<double>(std::max<size_t>(r.numNegatives, 1));
    r.tpr.push_back(0.0);
    r.fpr.push_back(0.0);
    double tp = 0, fp = 0;
    for (size_t t = 0; t < pos.size(); ++t) {
        tp += pos[t];
        fp += neg[t];
        r.tpr.push_back(tp / P);
        r.fpr.push_back(fp / N);
    }
    if (r.numPositives == 0 || r.numNegatives == 0) {
        r.auc = notANumber;
    } else {
        // Pairs where the object scores higher, ties half: the trapezoids of
        // the curve.
        double auc = 0;
        // Positives at 0.9 and 0.5 with negatives at 0.5 and 0.1 give 0 + 0.375 + 0.5 = 0.875,
        // that is 3.5 of 4 pairs.
        for (size_t t = 1; t < r.tpr.size(); ++t) auc += (r.fpr[t] - r.fpr[t - 1]) * (r.tpr[t - 1] + r.tpr[t]) / 2;
        r.auc = auc;
    }
    return r;
}
