"""score and detect: a template used on new images through the compiled
template core (the Octave toolkit's spScore and spDetect)."""

import math
import numbers

import numpy as np

from ._errors import SharedPursuitError
from .core import core_model, run_core
from .filters import filter_bank
from .images import common_size, read_image, to_grey
from .template import template_images


def _check_template(t):
    need = ("elements", "num_elements", "image_size", "working_size", "opts")
    if not isinstance(t, dict) or not all(k in t for k in need):
        raise SharedPursuitError("sharedPursuit:badTemplate", "expected a template made by template() or load_template()")
    floor = t.get("level_floor")
    if floor is not None and not _is_share(floor):
        raise SharedPursuitError("sharedPursuit:badTemplate",
                                 f"the template's level_floor = {floor!r} is not a number from 0 to 1")


def _is_share(v):
    """A real number from 0 to 1 (Python or NumPy), not a bool."""
    return isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_)) and 0 <= float(v) <= 1


def score(template, images, terms=False):
    """How much each image looks like the template (spScore): a K-vector, per
    image the sum over the elements of weights[n] * (saturated best response
    within the element's search) + offsets[n], summed in selection order.
    images as learn takes them; each is prepared exactly as the learning
    images were. terms=True also returns the N x K terms. All images are
    scored in one call of the compiled core (SHAREDPURSUIT_THREADS threads;
    the same results on any number)."""
    _check_template(template)
    stack = template_images(images, template)
    K = stack.shape[2]
    if template["num_elements"] == 0:
        return (np.zeros(K), np.zeros((0, K))) if terms else np.zeros(K)
    bank = filter_bank(template["opts"], with_pairs=False)
    scores, _, t = run_core(stack, core_model(template, bank), {"mode": "score"})
    scores = np.asarray(scores).reshape(-1)
    return (scores, t) if terms else scores


def detect_scales(object_size, image_size):
    """2 ** (i / 4) from 1 while the object fits the image's shorter side (spDetectScales)."""
    top = math.floor(4 * math.log2(min(image_size) / max(object_size)) + 1e-9)
    return 2.0 ** (np.arange(0, max(0, top) + 1) / 4)


def _round(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def detect_request(template, input_size, scales, threshold, num_detections, max_overlap):
    if scales is None or np.size(scales) == 0:
        scales = detect_scales(template["image_size"], input_size)
    scales = np.asarray(scales, float).reshape(-1)
    ratio = np.array(template["working_size"], float) / np.array(template["image_size"], float)
    targets = np.maximum(1, _round(np.array(input_size, float)[None, :] * ratio[None, :] / scales[:, None]))
    fits = np.all(targets >= np.array(template["working_size"], float)[None, :], axis=1)
    request = {"mode": "detect", "targets": targets, "scales": scales, "threshold": float(threshold),
               "maxDetections": float(num_detections), "maxOverlap": float(max_overlap)}
    return request, fits


def _check_detect_options(scales, threshold, num_detections, max_overlap):
    if scales is not None and np.size(scales) > 0:
        s = np.asarray(scales, float).reshape(-1)
        if not (np.all(np.isfinite(s)) and np.all(s > 0)):
            raise SharedPursuitError("sharedPursuit:badOption", f"scales = {scales!r}: expected positive finite numbers")
    if not (isinstance(threshold, (int, float, np.number)) and not math.isnan(threshold) and threshold < math.inf):
        raise SharedPursuitError("sharedPursuit:badOption", f"threshold = {threshold!r}: expected a number below inf")
    n = num_detections
    if not (isinstance(n, (int, float, np.number)) and n >= 0 and (n == math.inf or n == round(n))):
        raise SharedPursuitError("sharedPursuit:badOption", f"num_detections = {n!r}: expected a whole number >= 0, or inf")
    if not (isinstance(max_overlap, (int, float, np.number)) and 0 <= max_overlap <= 1):
        raise SharedPursuitError("sharedPursuit:badOption", f"max_overlap = {max_overlap!r}: expected a number in [0, 1]")


def detect(template, image, scales=None, threshold=-math.inf, num_detections=100, max_overlap=0.3, file=None,
           _draw=True, score_maps=False):
    """Find the template's object in a larger image at many sizes (spDetect).

    image: a grey or colour array, or the name of an image file. At scale s
    the image is resampled by working_size / image_size / s (so an object
    s times the template's image size comes to its working size), and every
    placement is scored as score() scores an image; the placements are
    listed best first, each overlapping no better one by more than
    max_overlap (intersection over union). All in one call of the compiled
    core.

    Options: scales (None: 1, 2^(1/4), ... while the object fits the
    image's shorter side), threshold (-inf; placements below it are not
    listed), num_detections (100; inf for all), max_overlap (0.3), file (a
    PNG path for the picture), score_maps (False; True returns every
    placement's score at every scale, one double a placement: about 1 GB
    for the scale 1 map of a 5120 x 3840 photograph; without it no map is
    held and the detection's memory is bounded by its bands of tiles).

    Returns a dict: detections (D x 6: score, top, left, height, width in
    the image's pixels from 1, scale), score, box, scale (the best one;
    -inf, empty and nan when none), score_map (with score_maps: the map at
    the best scale, else empty), score_maps (with score_maps: one per scale, map[r, c] for the window whose top-left
    pixel is (r + 1, c + 1)), scales, and picture (rows x cols x 3 uint8:
    the image in grey with the boxes and sketches, as spDetect draws it).
    (_draw=False, for detect_many, leaves the picture out.)
    """
    _check_template(template)
    _check_detect_options(scales, threshold, num_detections, max_overlap)
    if isinstance(image, str):
        image = read_image(image)
    image = np.asarray(image)
    opts = dict(template["opts"])
    bank = filter_bank(opts, with_pairs=False)
    input_size = image.shape[:2]
    request, fits = detect_request(template, input_size, scales, threshold, num_detections, max_overlap)
    all_scales = request["scales"]
    request["scoreMaps"] = 1.0 if score_maps else 0.0
    if np.any(fits):
        grey_opts = dict(opts, imageSize=[float(input_size[0]), float(input_size[1])], verbose=False)
        grey = common_size([image], grey_opts)[0][0]
        # Two outputs: the listed detections' terms would cost a second pass.
        maps, detections = run_core(np.asfortranarray(grey), core_model(template, bank), request, outputs=2)[:2]
        detections = np.asarray(detections).reshape(-1, 6)
    else:
        grey = to_grey(image)
        maps = [np.zeros((0, 0)) for _ in all_scales]
        detections = np.zeros((0, 6))
    det = {"detections": detections, "score_maps": maps, "scales": all_scales}
    if detections.shape[0] == 0:
        det.update(score=-math.inf, box=np.zeros((0, 4)), scale=math.nan, score_map=np.zeros((0, 0)))
    else:
        det.update(score=float(detections[0, 0]), box=detections[0, 1:5].copy(), scale=float(detections[0, 5]))
        det["score_map"] = maps[int(np.flatnonzero(all_scales == det["scale"])[0])]
    if not score_maps:
        det["score_maps"], det["score_map"] = [], np.zeros((0, 0))
    if not _draw:
        return det
    from .pictures import detection_picture, write_png
    det["picture"] = detection_picture(grey, template, bank, detections)
    if file:
        write_png(det["picture"], file)
    return det
