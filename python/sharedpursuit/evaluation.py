"""Evaluation: how well detections or scores find the objects (the Octave
toolkit's spEvaluate): precision, recall and average precision of detections
against object boxes, or the ROC curve and its area of image scores, each
with its plot drawn as spEvaluate draws it."""

import os

import numpy as np

from . import _templatecore
from ._errors import SharedPursuitError, WriteFailedError
from .options import value_text
from .drawing import write_png


def _numeric(x):
    # Real numbers or bools: a complex table is refused, not cast with a warning.
    return isinstance(x, np.ndarray) and x.dtype.kind in "biuf"


def _array(x):
    try:
        return x if isinstance(x, np.ndarray) else np.asarray(x)
    except (ValueError, TypeError):
        return np.asarray(None)


def _is_box_table(x):
    return _numeric(x) and x.ndim == 2 and x.shape[1] in (4, 5)


def evaluate(first, second=None, file=None, title=""):
    """How well detections or scores find the objects (spEvaluate).

    evaluate(det, boxes): det is the result of detect() (its "detections"
    are used) or a D x 5 (or wider) array [score, top, left, height, width,
    ...]; boxes is G x 4 [top, left, height, width] in the same pixels (a
    box covers rows top .. top + height - 1), or G x 5 with a fifth column
    that marks a box ignored when not 0 (an object that should neither be
    found nor missed). The detections are taken in score order (best first;
    equal scores keep their order) and each is matched, at an intersection
    over union threshold, to the box it overlaps most: when that box is not
    yet taken by a better detection and the overlap reaches the threshold,
    the detection is true and takes the box; otherwise it is false (a
    second detection of one object counts as false). A detection whose box
    is an ignored one leaves the counts. Returns a dict:

        scores       D, the detection scores in score order
        order        D, the row of det's detections of each (from 0)
        match        D, the box each detection takes at IoU 0.5 as its
                     number (row + 1), 0 for a false detection, minus the
                     number for one on an ignored box
        overlap      D, its largest IoU with any box
        precision    D, true detections among the best d, divided by the
                     counted ones among them (NaN where ignored)
        recall       D, objects found among the best d, divided by
                     num_objects (NaN where ignored)
        ap           average precision at IoU 0.5: the area under the
                     precision-recall curve with all-point interpolation
                     (precision at recall r taken as the best precision at
                     any recall >= r, summed over the steps of recall); NaN
                     without objects
        match30, precision30, recall30, ap30    the same at IoU 0.3
        num_objects  G, the boxes not ignored
        picture      the precision-recall plot (both thresholds), a
                     360 x 420 x 3 uint8 array: the curve at IoU 0.5 in
                     blue over the one at 0.3 in orange, axes with ticks
                     at 0, 0.2, .. 1, a light grid, the average precisions
                     above

    evaluate(scores, labels): scores of K images (a vector) and whether
    each holds the object (labels: bool or 0/1, as many). Returns a dict:

        auc          the area under the ROC curve: the share of (object,
                     other) pairs where the object scores higher, a tie
                     counted half; NaN without objects or without others
        fpr, tpr     the ROC curve from (0, 0) to (1, 1): the false and true
                     positive rates with the threshold at each distinct
                     score, highest first
        thresholds   inf, then the distinct scores, highest first
        num_positives, num_negatives
        picture      the ROC plot (360 x 420 x 3 uint8), its area and
                     counts above

    Options: file, a PNG file the plot is written to; title, a line drawn
    above the plot. Errors: SharedPursuitError sharedPursuit:badInput.

    The numbers and the picture are spEvaluate's, bit for bit.
    """
    if second is None:
        raise SharedPursuitError("sharedPursuit:badInput", "evaluate needs (det, boxes) or (scores, labels)")
    if not isinstance(title, str) or "\n" in title:
        raise SharedPursuitError("sharedPursuit:badOption", f"title = {value_text(title)} is not accepted: it must be "
                                                            f"one line of text")
    if not (file is None or isinstance(file, str) or (isinstance(file, os.PathLike) and isinstance(os.fspath(file), str))):
        raise SharedPursuitError("sharedPursuit:badOption", f"file = {value_text(file)} is not accepted: it must be a "
                                                            f"file name (a str or path) or None")
    if file and not os.path.isdir(os.path.dirname(os.path.abspath(os.fspath(file)))):
        raise WriteFailedError("sharedPursuit:writeFailed", f'evaluate: cannot write "{os.fspath(file)}": no folder '
                                                              f'"{os.path.dirname(os.path.abspath(os.fspath(file)))}"')
    boxes = _array(second)
    listed = first
    if not isinstance(first, dict):
        listed = _array(first)
    # By shape: a table of boxes beside one of detections (of any type, so
    # that a complex or text table is refused as what it is).
    boxes_shaped = boxes.ndim == 2 and boxes.shape[1] in (4, 5)
    if isinstance(first, dict) or (listed.ndim == 2 and listed.shape[1] >= 5 and boxes_shaped) or \
            (np.size(listed) == 0 and boxes_shaped and boxes.size > 0):
        ev = _detection_evaluation(first, second, title)
    else:
        ev = _roc_evaluation(first, second, title)
    if file:
        write_png(ev["picture"], file)
    return ev


def _detection_evaluation(det, boxes, title):
    if isinstance(det, dict):
        if "detections" not in det:
            raise SharedPursuitError("sharedPursuit:badInput",
                                     "expected the result of detect() (with detections) or a D x 5 array")
        det = det["detections"]
    listed = _array(det)
    if listed.size == 0 and listed.dtype.kind in "biufO":
        listed = np.zeros((0, 5))
    if not _numeric(listed) or listed.ndim != 2 or listed.shape[1] < 5 or not np.all(np.isfinite(listed[:, 1:5])):
        raise SharedPursuitError("sharedPursuit:badInput",
                                 f"detections must be D x 5 (or wider) real numbers: score, top, left, height, width "
                                 f"(finite); not {value_text(det)}")
    if np.any(np.isnan(listed[:, 0])):
        raise SharedPursuitError("sharedPursuit:badInput",
                                 f"detection scores must not be NaN ({int(np.count_nonzero(np.isnan(listed[:, 0])))} "
                                 f"of {listed.shape[0]} are): a NaN cannot be ranked")
    boxes = _array(boxes)
    if boxes.size == 0:
        boxes = np.zeros((0, 4))
    if (not _is_box_table(boxes) or not np.all(np.isfinite(boxes)) or np.any(boxes[:, 2:4] <= 0)):
        raise SharedPursuitError("sharedPursuit:badInput", f"boxes must be G x 4 real numbers (top, left, height, "
                                 f"width; finite, positive sizes) or G x 5 with an ignored flag; not {value_text(boxes)}")
    ignored = np.zeros(boxes.shape[0], bool)
    if boxes.shape[1] == 5:
        ignored = boxes[:, 4] != 0
        boxes = boxes[:, :4]
    listed = listed.astype(float)
    # The matching and its numbers are the engine's (spTemplateCore('evaluate', ...)).
    order, matches, overlap, summary = _templatecore.template_core(
        "evaluate", "detections", listed[:, :5], boxes.astype(float), ignored.astype(float), outputs=4)
    order = np.asarray(order, float).reshape(-1).astype(np.intp) - 1
    matches = np.asarray(matches, float).reshape(-1, 6)
    summary = np.asarray(summary, float).reshape(-1)
    ev = {"scores": listed[order, 0], "order": order, "num_objects": int(summary[2]),
          "overlap": np.asarray(overlap, float).reshape(-1)}
    for column, (name, kind) in enumerate([("match", int), ("precision", float), ("recall", float),
                                           ("match30", int), ("precision30", float), ("recall30", float)]):
        ev[name] = matches[:, column].astype(kind)
    ev["ap"], ev["ap30"] = float(summary[0]), float(summary[1])
    # The plot is the engine's too.
    curves = np.column_stack([ev["recall"], ev["precision"], ev["recall30"], ev["precision30"]]).astype(float)
    ev["picture"] = _templatecore.template_core("pictures", "precisionRecall", curves, np.array([ev["ap"], ev["ap30"]]),
                                                title, outputs=1)[0]
    return ev


def _roc_evaluation(scores, labels, title):
    scores = _array(scores)
    labels = _array(labels)
    vector = scores.ndim <= 1 or (scores.ndim == 2 and 1 in scores.shape)
    if not _numeric(scores) or not (vector or scores.size == 0):
        raise SharedPursuitError("sharedPursuit:badInput", "scores must be a vector (or give det and boxes)")
    if not _numeric(labels) or labels.size != scores.size:
        raise SharedPursuitError("sharedPursuit:badInput", "labels must be a bool or 0/1 vector as long as scores")
    labels = labels.astype(float).reshape(-1, order="F")
    if np.any((labels != 0) & (labels != 1)):
        raise SharedPursuitError("sharedPursuit:badInput", "labels must be 0 or 1")
    scores = scores.astype(float).reshape(-1, order="F")
    if np.any(np.isnan(scores)):
        raise SharedPursuitError("sharedPursuit:badInput", "scores must not be NaN")
    # The curve and its area are the engine's (spTemplateCore('evaluate', ...)).
    thresholds, rates, summary = _templatecore.template_core("evaluate", "roc", scores, labels, outputs=3)
    rates = np.asarray(rates, float).reshape(-1, 2)
    summary = np.asarray(summary, float).reshape(-1)
    P, N = int(summary[1]), int(summary[2])
    ev = {"num_positives": P, "num_negatives": N, "thresholds": np.asarray(thresholds, float).reshape(-1),
          "tpr": rates[:, 1].copy(), "fpr": rates[:, 0].copy(), "auc": float(summary[0])}
    ev["picture"] = _templatecore.template_core("pictures", "roc", np.column_stack([ev["fpr"], ev["tpr"]]),
                                                np.array([ev["auc"], P, N], float), title, outputs=1)[0]
    return ev
