"""Detection and scoring: a template used on new images through the compiled
template core (the Octave toolkit's spScore and spDetect)."""

import math
import os

import numpy as np

from . import _templatecore
from ._errors import SharedPursuitError, WriteFailedError
from .core import core_model, run_core
from .filters import filter_bank
from .images import check_image, common_size, read_image, to_grey
from .options import TABLE_DEFAULT, check_detect_options, memory_check, table_defaults, value_text
from .templates import check_template, template_images


def score(template, images, terms=False):
    """How much each image looks like the template (spScore): a K-vector, per
    image the sum over the elements of weights[n] * (saturated best response
    within the element's search) + offsets[n], summed in selection order.
    images as learn takes them; each is prepared exactly as the learning
    images were. terms=True also returns the N x K terms. All images are
    scored in one call of the compiled core (SHAREDPURSUIT_THREADS threads;
    the same results on any number)."""
    template = check_template(template, "score")
    if not isinstance(terms, (bool, np.bool_)):
        raise SharedPursuitError("sharedPursuit:badOption", f"terms = {value_text(terms)} is not accepted: it must be "
                                                            f"True or False")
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


def check_image_argument(image, owner="detect"):
    """detect()'s image as an array: a file name (str or path) is read; None,
    text or an empty array is refused (sharedPursuit:noImages), an array
    that is no image (sharedPursuit:badImage), as spDetect refuses them."""
    if isinstance(image, (str, os.PathLike)):
        image = read_image(os.fspath(image))
    if not isinstance(image, np.ndarray):
        if isinstance(image, (list, tuple)) and image and not any(isinstance(x, (str, bytes)) for x in image):
            try:
                image = np.asarray(image)
            except (ValueError, TypeError):
                pass
    if not isinstance(image, np.ndarray) or image.size == 0 or image.dtype.kind not in "biufc":
        raise SharedPursuitError("sharedPursuit:noImages",
                                 f"{owner} expected a grey or colour image (a non-empty numeric array) or the name of "
                                 f"an image file, not {value_text(image)}")
    return check_image(image, "the image")


def _check_targets(request, scales_given):
    """Every scale's resampled size within the core's 1 .. 100000 a side,
    refused as the option scales otherwise."""
    targets = request["targets"]
    over = np.flatnonzero(np.any(targets > 1e5, axis=1))
    if over.size:
        i = int(over[0])
        s = request["scales"][i]
        what = ("scales" if scales_given else "the template's image_size")
        raise SharedPursuitError("sharedPursuit:badOption",
                                 f"scales = {value_text(list(request['scales']))} is not accepted: at scale {s:g} the image "
                                 f"would be resampled to {targets[i, 0]:g} x {targets[i, 1]:g}, more than 100000 on a "
                                 f"side; use larger scales ({what} and the image's size set the resampling: "
                                 f"working_size / image_size / scale)")


def detection_bytes(core, request, input_size):
    """About the most memory the detection of core and request adds at once
    for a photo of input_size, as the core itself counts it
    (spTemplateCore('detectionBytes', ...), which spDetect asks too): the
    photo handed over, the largest scale's tables or band, the spectra, the
    workers' tiles and pools, a resampling's smoothed photo, and every
    scale's map when asked for."""
    sized = dict(request, imageSize=np.array([float(input_size[0]), float(input_size[1])]))
    return float(np.asarray(_templatecore.template_core("detectionBytes", core, sized, outputs=1)[0]).item())


@table_defaults("detection")
def detect(template, image, scales=TABLE_DEFAULT, threshold=TABLE_DEFAULT, num_detections=TABLE_DEFAULT,
           max_overlap=TABLE_DEFAULT, file=TABLE_DEFAULT, _draw=True, score_maps=TABLE_DEFAULT):
    """Find the template's object in a larger image at many sizes (spDetect).

    image: a grey or colour array, or the name of an image file. At scale s
    the image is resampled by working_size / image_size / s (so an object
    s times the template's image size comes to its working size), and every
    placement is scored as score() scores an image; the placements are
    listed best first, each overlapping no better one by more than
    max_overlap (intersection over union). All in one call of the compiled
    core.

    Options (spDetect's, from the options table both share; name
    (default): what it does; what it accepts):
    {options}
    score_maps holds one double a placement: about 1 GB for the scale 1 map
    of a 5120 x 3840 photograph; without it no map is held and the
    detection's memory is bounded by its bands of tiles (a template learned
    with normalisation 'local' holds each scale whole, and the memory check
    counts it so).

    Returns a dict: detections (D x 6: score, top, left, height, width in
    the image's pixels from 1, scale), score, box, scale (the best one;
    -inf, empty and nan when none), score_map (with score_maps: the map at
    the best scale, else empty), score_maps (with score_maps: one per scale, map[r, c] for the window whose top-left
    pixel is (r + 1, c + 1)), scales, and picture (rows x cols x 3 uint8:
    the image in grey with the boxes and sketches, as spDetect draws it).
    (_draw=False, for detect_many, leaves the picture out.)
    """
    template = check_template(template, "detect")
    image = check_image_argument(image, "detect")
    scales, threshold, num_detections, max_overlap = check_detect_options(scales, threshold, num_detections,
                                                                          max_overlap, file, score_maps)
    if file:
        folder = os.path.dirname(os.path.abspath(os.fspath(file)))
        if not os.path.isdir(folder):
            raise WriteFailedError("sharedPursuit:writeFailed", f'detect: cannot write "{os.fspath(file)}": no folder '
                                                                  f'"{folder}"')
    opts = dict(template["opts"])
    bank = filter_bank(opts, with_pairs=False)
    input_size = image.shape[:2]
    request, fits = detect_request(template, input_size, scales, threshold, num_detections, max_overlap)
    all_scales = request["scales"]
    _check_targets(request, scales is not None)
    request["scoreMaps"] = 1.0 if score_maps else 0.0
    if np.any(fits):
        # The core holds one scale's tables at a time (a band of them for a
        # large scale); it tells the most it would hold (the photo, the maps
        # when they are asked for), checked before anything is made.
        core = core_model(template, bank)
        largest = int(np.argmax(np.prod(request["targets"] * fits[:, None], axis=1)))
        target = request["targets"][largest]
        memory_check(detection_bytes(core, request, input_size),
                     f"detecting at scale {all_scales[largest]:g} (the image resampled to {target[0]:g} x "
                     f"{target[1]:g})",
                     "use larger scales (the image is resampled by the template's working_size / image_size / "
                     "scale, so small scales scale it up), or a smaller image")
        grey_opts = dict(opts, imageSize=[float(input_size[0]), float(input_size[1])], verbose=False)
        grey = common_size([image], grey_opts, check_memory=False)[0][0]
        # Two outputs: the listed detections' terms would cost a second pass.
        maps, detections = run_core(np.asfortranarray(grey), core, request, outputs=2)[:2]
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
    from .drawing import detection_picture, write_png
    det["picture"] = detection_picture(grey, template, bank, detections)
    if file:
        write_png(det["picture"], file)
    return det
