"""Evaluation: how well detections or scores find the objects (the Octave
toolkit's spEvaluate): precision, recall and average precision of detections
against object boxes, or the ROC curve and its area of image scores, each
with its plot drawn as spEvaluate draws it."""

import math
import os

import numpy as np

from ._errors import SharedPursuitError, WriteFailedError
from .options import value_text
from .drawing import text_ink, write_png, _octave_round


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
                     360 x 420 x 3 array in [0, 1]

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
        picture      the ROC plot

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
    from . import _templatecore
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
    curves = [np.column_stack([ev["recall"], ev["precision"]]), np.column_stack([ev["recall30"], ev["precision30"]])]
    label = "ap(iou 0.5) = %.3f   ap(iou 0.3) = %.3f" % (ev["ap"], ev["ap30"])
    ev["picture"] = plot_curves(curves, "recall", "precision", label, title, True)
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
    from . import _templatecore
    # The curve and its area are the engine's (spTemplateCore('evaluate', ...)).
    thresholds, rates, summary = _templatecore.template_core("evaluate", "roc", scores, labels, outputs=3)
    rates = np.asarray(rates, float).reshape(-1, 2)
    summary = np.asarray(summary, float).reshape(-1)
    P, N = int(summary[1]), int(summary[2])
    ev = {"num_positives": P, "num_negatives": N, "thresholds": np.asarray(thresholds, float).reshape(-1),
          "tpr": rates[:, 1].copy(), "fpr": rates[:, 0].copy(), "auc": float(summary[0])}
    label = "auc = %.4f   (%d objects, %d others)" % (ev["auc"], P, N)
    ev["picture"] = plot_curves([np.column_stack([ev["fpr"], ev["tpr"]])], "false positive rate",
                                "true positive rate", label, title, False)
    return ev


def plot_curves(curves, x_name, y_name, label, title="", steps=False):
    """A plot of curves (each K x 2 of x and y in [0, 1]) on a white
    360 x 420 canvas: axes with ticks at 0, 0.2, .. 1 and a light grid, the
    first curve in blue, the second in orange, axis names, and a label line
    under the title. steps starts a precision-recall curve at recall 0 with
    its first precision. Rows of a curve with a NaN are left out; the points
    are joined in order by lines 2 pixels wide."""
    W, H = 420, 360
    x0, y0 = 52, H - 40                    # pixel of (0, 0), from 1
    side = (W - x0 - 20, y0 - 44)          # width and height of the unit square
    p = np.ones((H, W, 3))
    grid = (0.88, 0.88, 0.88)
    top_row = int(_octave_round(y0 - side[1]))
    right_col = int(_octave_round(x0 + side[0]))
    for i in range(6):
        t = i * 0.2
        c = int(_octave_round(x0 + t * side[0]))
        r = int(_octave_round(y0 - t * side[1]))
        _paint(p, range(top_row, y0 + 1), [c], grid)
        _paint(p, [r], range(x0, right_col + 1), grid)
        tick = text_ink("%.1f" % t)
        _ink(p, tick, y0 + 4, c - tick.shape[1] // 2, (0, 0, 0))
        _ink(p, tick, r - 3, x0 - tick.shape[1] - 4, (0, 0, 0))
    _paint(p, range(top_row, y0 + 1), [x0], (0, 0, 0))
    _paint(p, [y0], range(x0, right_col + 1), (0, 0, 0))
    colours = [(0.1, 0.3, 0.85), (0.95, 0.5, 0.1)]
    for i in range(len(curves) - 1, -1, -1):
        xy = np.asarray(curves[i], float).reshape(-1, 2)
        xy = xy[np.all(np.isfinite(xy), axis=1)]
        if xy.shape[0] == 0:
            continue
        if steps:
            xy = np.vstack([[0.0, xy[0, 1]], xy])
        px = x0 + xy[:, 0] * side[0]
        py = y0 - xy[:, 1] * side[1]
        for k in range(xy.shape[0] - 1):
            n = max(1, math.ceil(max(abs(px[k + 1] - px[k]), abs(py[k + 1] - py[k]))))
            t = np.arange(n + 1) / n
            rr = _octave_round(py[k] + t * (py[k + 1] - py[k])).astype(int)
            cc = _octave_round(px[k] + t * (px[k + 1] - px[k])).astype(int)
            for r, c in zip(rr, cc):
                _paint(p, (r, r + 1), (c, c + 1), colours[i])
    name = text_ink(x_name)
    _ink(p, name, H - 14, int(_octave_round(x0 + side[0] / 2 - name.shape[1] / 2)), (0, 0, 0))
    name = np.rot90(text_ink(y_name))
    _ink(p, name, int(_octave_round(y0 - side[1] / 2 - name.shape[0] / 2)), 6, (0, 0, 0))
    _ink(p, text_ink(label), 26, x0, (0, 0, 0))
    if title:
        _ink(p, text_ink(title), 10, x0, (0, 0, 0))
    return p


def _paint(p, rows, cols, colour):
    # rows and cols from 1, those outside the canvas left out.
    rows = [r - 1 for r in rows if 1 <= r <= p.shape[0]]
    cols = [c - 1 for c in cols if 1 <= c <= p.shape[1]]
    if rows and cols:
        p[np.ix_(rows, cols)] = colour


def _ink(p, bits, top, left, colour):
    # bits' ink with its top-left pixel at (top, left), from 1.
    r, c = np.nonzero(bits)
    r = r + top - 1
    c = c + left - 1
    keep = (r >= 0) & (r < p.shape[0]) & (c >= 0) & (c < p.shape[1])
    p[r[keep], c[keep]] = colour
