"""evaluate against tables worked out by hand (matching in score order, a
second detection of one object false, ignored boxes, precision, recall, the
all-point average precision at IoU 0.5 and 0.3; ROC AUC with ties half),
its errors, and against spEvaluate in octave-cli on the same inputs: every
number and every pixel of the plots the same."""

import math
import os

import numpy as np
import pytest
import scipy.io
from PIL import Image

import sharedpursuit as sp

from test_toolkit_hosts import octave

BOXES = np.array([[1, 1, 10, 10], [1, 21, 10, 10], [31, 1, 10, 10]], float)
# score, box; given out of score order. IoUs: 1 with box 1; 90/110 with box 1
# (then taken); none; 70/130 with box 2; 60/140 with box 3.
DET = np.array([[0.6, 1, 24, 10, 10], [0.9, 1, 1, 10, 10], [0.5, 31, 5, 10, 10],
                [0.8, 1, 2, 10, 10], [0.7, 50, 50, 10, 10]])


@pytest.mark.parametrize("det, order, match, match30, ap, ap30", [
    (DET, [1, 3, 4, 0, 2], [1, 0, 0, 2, 0], [1, 0, 0, 2, 3], 1 / 3 + 0.5 / 3, 1 / 3 + 0.6 * 2 / 3),
    (DET[[1, 0]], [0, 1], [1, 2], [1, 2], 2 / 3, 2 / 3),
    (DET[[4, 2]], [0, 1], [0, 0], [0, 3], 0, 0.5 / 3),
    (np.zeros((0, 6)), [], [], [], 0, 0),
])
def test_matches_and_average_precision(det, order, match, match30, ap, ap30):
    ev = sp.evaluate({"detections": det}, BOXES)
    np.testing.assert_array_equal(ev["order"], order)
    np.testing.assert_array_equal(ev["match"], match)
    np.testing.assert_array_equal(ev["match30"], match30)
    assert ev["ap"] == pytest.approx(ap, abs=1e-12) and ev["ap30"] == pytest.approx(ap30, abs=1e-12)
    assert ev["num_objects"] == 3 and ev["picture"].shape == (360, 420, 3)


def test_precision_recall_and_overlaps():
    ev = sp.evaluate(DET, BOXES)   # a plain array works as detect()'s dict does
    np.testing.assert_allclose(ev["precision"], [1, 1 / 2, 1 / 3, 1 / 2, 2 / 5], rtol=0, atol=1e-12)
    np.testing.assert_allclose(ev["recall"], np.array([1, 1, 1, 2, 2]) / 3, rtol=0, atol=1e-12)
    np.testing.assert_allclose(ev["recall30"], np.array([1, 1, 1, 2, 3]) / 3, rtol=0, atol=1e-12)
    np.testing.assert_allclose(ev["overlap"], [1, 90 / 110, 0, 70 / 130, 60 / 140], rtol=0, atol=1e-12)
    np.testing.assert_array_equal(ev["scores"], [0.9, 0.8, 0.7, 0.6, 0.5])


def test_ignored_box_counts_neither_way():
    # Box 2 ignored: the detection on it (0.6) leaves the counts, box 3 is
    # found at IoU 0.3 only; 2 objects.
    ev = sp.evaluate(DET, np.column_stack([BOXES, [0, 1, 0]]))
    np.testing.assert_array_equal(ev["match"], [1, 0, 0, -2, 0])
    np.testing.assert_array_equal(ev["match30"], [1, 0, 0, -2, 3])
    assert ev["num_objects"] == 2
    np.testing.assert_allclose(ev["precision"], [1, 1 / 2, 1 / 3, np.nan, 1 / 4], rtol=0, atol=1e-12)
    np.testing.assert_allclose(ev["recall30"], np.array([1, 1, 1, np.nan, 2]) / 2, rtol=0, atol=1e-12)
    assert ev["ap"] == pytest.approx(0.5, abs=1e-12) and ev["ap30"] == pytest.approx(0.75, abs=1e-12)


def test_no_objects_leaves_ap_undefined():
    ev = sp.evaluate(DET, np.zeros((0, 4)))
    assert math.isnan(ev["ap"]) and not ev["match"].any() and ev["num_objects"] == 0
    ev = sp.evaluate(DET, np.column_stack([BOXES, [1, 1, 1]]))   # all ignored
    assert math.isnan(ev["ap30"]) and ev["num_objects"] == 0


SCORES = np.array([0.9, 0.8, 0.8, 0.7, 0.5, 0.5, 0.3])
LABELS = np.array([1, 1, 0, 1, 0, 1, 0])


# Positives 0.9, 0.8, 0.7, 0.5 against 0.8, 0.5, 0.3 win 3 + 2.5 + 2 + 1.5 of 12 pairs.
@pytest.mark.parametrize("scores, labels, auc, tpr, fpr", [
    (SCORES, LABELS, 9 / 12, np.array([0, 1, 2, 3, 4, 4]) / 4, np.array([0, 0, 1, 1, 2, 3]) / 3),
    (-SCORES, LABELS, 3 / 12, np.array([0, 0, 1, 2, 3, 4]) / 4, np.array([0, 1, 2, 2, 3, 3]) / 3),
    ([1, 1, 1], [1, 0, 1], 0.5, [0, 1], [0, 1]),
    ([3, 2, 1], np.array([True, True, False]), 1, np.array([0, 1, 2, 2]) / 2, [0, 0, 0, 1]),
])
def test_roc(scores, labels, auc, tpr, fpr):
    ev = sp.evaluate(scores, labels)
    assert ev["auc"] == pytest.approx(auc, abs=1e-12)
    np.testing.assert_allclose(ev["tpr"], tpr, rtol=0, atol=1e-12)
    np.testing.assert_allclose(ev["fpr"], fpr, rtol=0, atol=1e-12)
    assert ev["thresholds"][0] == math.inf and np.all(np.diff(ev["thresholds"]) < 0)


def test_roc_of_one_class_is_undefined():
    ev = sp.evaluate([1, 2], [1, 1])
    assert math.isnan(ev["auc"]) and ev["num_negatives"] == 0 and ev["num_positives"] == 2


def test_plots_written_as_png(tmp_path):
    ev = sp.evaluate(DET, BOXES, file=str(tmp_path / "pr.png"), title="faces")
    written = np.asarray(Image.open(tmp_path / "pr.png"))
    assert ev["picture"].dtype == np.uint8
    np.testing.assert_array_equal(written, ev["picture"])
    blue = (ev["picture"][:, :, 2] > 0.8 * 255) & (ev["picture"][:, :, 0] < 0.2 * 255)
    assert np.count_nonzero(blue) > 100
    ev = sp.evaluate(SCORES, LABELS, file=str(tmp_path / "roc.png"))
    assert (tmp_path / "roc.png").exists() and ev["picture"].shape == (360, 420, 3)


@pytest.mark.parametrize("args", [
    (DET, [[1, 2, 3]]),            # boxes of 3 columns: not a box table, and DET is no vector
    (DET[:, :4], BOXES),          # detections without a width
    (DET, [[1, 1, 0, 5]]),         # a box of height 0
    (DET, [[1, math.inf, 2, 5]]),  # a box not finite
    (SCORES, LABELS[:3]),
    (SCORES, 2 * LABELS),
    ([math.nan, 1], [1, 0]),
    ({"scores": SCORES}, BOXES),   # a dict that is not detect()'s
    (DET,),
])
def test_errors(args):
    with pytest.raises(sp.SharedPursuitError) as err:
        sp.evaluate(*args)
    assert err.value.identifier == "sharedPursuit:badInput"


@pytest.mark.parametrize("inputs", [
    ("sideways", DET, BOXES, np.zeros(3)),                        # neither 'detections' nor 'roc'
    ("detections", DET[:, :4], BOXES, np.zeros(3)),               # no width
    ("detections", DET, BOXES[:, :3], np.zeros(3)),               # boxes of three columns
    ("detections", DET, BOXES, np.zeros(2)),                      # a flag short
    ("detections", np.column_stack([DET[:, :4], DET[:, 4] * math.inf]), BOXES, np.zeros(3)),
    ("roc", SCORES, LABELS[:3]),
    ("roc", np.array([math.nan, 1.0]), np.array([1.0, 0.0])),
    ("roc", SCORES, 2.0 * LABELS),
])
def test_engine_refuses_what_it_cannot_evaluate(inputs):
    # The front ends check first; the engine's own call refuses the rest.
    from sharedpursuit import _templatecore
    with pytest.raises(sp.SharedPursuitError) as err:
        _templatecore.template_core("evaluate", *inputs, outputs=3)
    assert err.value.identifier == "sharedPursuit:badCoreInput"


def random_case(seed, D, G, ignored):
    """Detections scattered around G boxes (some on them, some twice, some
    off), scores with ties; a fifth box column when some are ignored."""
    rng = np.random.default_rng(seed)
    boxes = np.column_stack([rng.integers(1, 200, (G, 2)), rng.integers(8, 40, (G, 2))]).astype(float)
    near = boxes[rng.integers(0, G, D)] if G else np.zeros((D, 4))
    det = np.column_stack([np.round(rng.normal(size=D), 1), near[:, :2] + rng.integers(-6, 7, (D, 2)),
                           near[:, 2:] + rng.integers(-4, 5, (D, 2)), np.ones(D)])
    det[rng.random(D) < 0.2, 1:3] += 300
    if ignored:
        boxes = np.column_stack([boxes, rng.random(G) < 0.3])
    return det, boxes


OCTAVE_DETECTIONS = {
    "table": (DET, BOXES),
    "table, one ignored": (DET, np.column_stack([BOXES, [0, 1, 0]])),
    "random": random_case(1, 60, 12, False),
    "random, ignored": random_case(2, 80, 15, True),
    "no boxes": (DET, np.zeros((0, 4))),
    "no detections": (np.zeros((0, 5)), BOXES),
    "every box ignored": (DET, np.column_stack([BOXES, [1, 1, 1]])),
}
OCTAVE_ROC = {
    "table": (SCORES, LABELS),
    "random with ties": (np.round(np.random.default_rng(3).normal(size=300), 1),
                         (np.random.default_rng(4).random(300) < 0.4).astype(float)),
    "one class": (np.array([1.0, 2.0]), np.array([1.0, 1.0])),
}
DETECTION_FIELDS = ("scores", "order", "match", "overlap", "precision", "recall", "ap",
                    "match30", "precision30", "recall30", "ap30", "num_objects", "picture")
ROC_FIELDS = ("auc", "fpr", "tpr", "thresholds", "num_positives", "num_negatives", "picture")


def octave_name(field):
    head, *rest = field.split("_")
    return head + "".join(w.capitalize() for w in rest)


@pytest.fixture(scope="module")
def octave_results(tmp_path_factory):
    folder = tmp_path_factory.mktemp("evaluate")
    inputs = {}
    for i, (first, second) in enumerate(list(OCTAVE_DETECTIONS.values()) + list(OCTAVE_ROC.values())):
        inputs[f"first{i}"], inputs[f"second{i}"] = np.asarray(first, float), np.asarray(second, float)
    scipy.io.savemat(folder / "inputs.mat", inputs)
    count = len(OCTAVE_DETECTIONS) + len(OCTAVE_ROC)
    octave(f"""s = load('inputs.mat');
      for i = 0:{count - 1}
        first = s.(sprintf('first%d', i)); second = s.(sprintf('second%d', i));
        if i >= {len(OCTAVE_DETECTIONS)}, first = first(:); second = second(:); end
        ev = spEvaluate(first, second, struct('file', sprintf('plot%d.png', i), 'title', 'case 1'));
        save('-v7', sprintf('ev%d.mat', i), '-struct', 'ev');
      end""", folder)
    return folder


@pytest.mark.parametrize("index, name", list(enumerate(OCTAVE_DETECTIONS)) +
                         [(len(OCTAVE_DETECTIONS) + i, n) for i, n in enumerate(OCTAVE_ROC)])
def test_same_as_octave(octave_results, index, name, tmp_path):
    detections = index < len(OCTAVE_DETECTIONS)
    first, second = OCTAVE_DETECTIONS[name] if detections else OCTAVE_ROC[name]
    ev = sp.evaluate(first, second, file=str(tmp_path / "plot.png"), title="case 1")
    ref = scipy.io.loadmat(octave_results / f"ev{index}.mat", squeeze_me=False)
    for field in DETECTION_FIELDS if detections else ROC_FIELDS:
        expected = np.asarray(ref[octave_name(field)], float)
        got = np.asarray(ev[field], float)
        if field == "order":
            got = got + 1
        if field != "picture":
            expected, got = expected.reshape(-1), got.reshape(-1)
        # Bit for bit: the same operations in the same order.
        np.testing.assert_array_equal(got, expected, err_msg=f"{name}: {field}")
    np.testing.assert_array_equal(np.asarray(Image.open(tmp_path / "plot.png")),
                                  np.asarray(Image.open(octave_results / f"plot{index}.png")), err_msg=name)
