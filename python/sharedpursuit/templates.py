"""Templates: the compact reusable template of a learned sketch (spTemplate),
its calibration against background, and its files.

A template is a dict:
    elements      N x 4: filter (from 0), row, column (from 1, in the working
                  size), the average score the module printed
    num_elements  N
    image_size    (rows, cols) the learning images were brought to
    working_size  (rows, cols) they were filtered at
    opts          every option used in learning, Octave-named (as spTemplate
                  keeps them; imageSize set, verbose False)
    num_images    K
    weights, offsets   N each: element n adds weights[n] * v + offsets[n]
    calibration   how the weights were fitted

Files (save_template / load_template):
    .npz   NumPy archive: the arrays under their names, opts as JSON text
           under "opts_json", calibration as text
    .json  one JSON object of the same fields (arrays as nested lists)
    .mat   a template saved by the Octave toolkit with
           save('-v7', 'template.mat', 'template') (or -mat / -v6): read with
           scipy.io.loadmat. Octave's default text format is not read:
           save it again with -v7.
"""

import json
import math
import os
import warnings

import numpy as np

from . import _templatecore
from ._errors import SharedPursuitError, WriteFailedError
from .core import core_model, run_core
from .filters import filter_bank, filter_groups, filter_scores
from .images import check_image, common_size, normalise_stack, read_image, read_images, resize, to_grey
from .options import (TABLE_DEFAULT, check_options, check_table, is_whole, real_array, real_scalar, real_vector,
                      table_defaults, value_text, _presented)

_TABLE = None


def _private_places(name):
    """Where the toolkit's private file or folder name may be: beside the
    installed package, or in the repository's toolkit/private (from the
    source package or from its copy in the build)."""
    here = os.path.dirname(os.path.abspath(__file__))
    return (os.path.join(here, name),
            os.path.join(here, "..", "..", "toolkit", "private", name),
            os.path.join(here, "..", "..", "..", "toolkit", "private", name))


def _background_folder():
    """The folder of background data (the stored table table.txt and the
    bundled photographs): sharedpursuit/background in the installed
    package, toolkit/private/background in the repository."""
    for folder in _private_places("background"):
        if os.path.isdir(folder):
            return folder
    raise SharedPursuitError("sharedPursuit:noBackground", "the background folder (toolkit/private/background) is missing")


def _default_background_set():
    """The background set's folder when none is given: SHAREDPURSUIT_BACKGROUND,
    else the one installed with the package (setup.py copies it when make
    build has fetched it), else the repository's build/backgroundImages
    (seen from the package built into build/python or from python/ in the
    sources)."""
    folder = os.environ.get("SHAREDPURSUIT_BACKGROUND", "")
    if folder:
        return folder
    here = os.path.dirname(os.path.abspath(__file__))
    places = (os.path.join(here, "backgroundImages"), os.path.join(here, "..", "..", "backgroundImages"),
              os.path.join(here, "..", "..", "build", "backgroundImages"))
    for place in places:
        if os.path.isfile(os.path.join(place, "SOURCES.tsv")):
            return os.path.normpath(place)
    return os.path.normpath(places[2])


def background_set(folder=None, count=None):
    """The photographs without people that templates are fitted against
    (spBackgroundSet): the full paths of the photographs that
    tools/backgroundImages.sh wrote into folder, in the order of its
    SOURCES.tsv (a fixed mix of all the set's sources); the first count of
    them when count is given. folder None takes SHAREDPURSUIT_BACKGROUND, or
    else the repository's build/backgroundImages. A folder without
    SOURCES.tsv, or a listed photograph missing from it, raises
    sharedPursuit:noBackgroundSet naming the folder and the command that
    fetches the set."""
    if folder is None or folder == "":
        folder = _default_background_set()
    c = None if count is None else real_scalar(count)
    if not isinstance(folder, (str, os.PathLike)) or (count is not None and not (
            c is not None and c >= 0 and (c == math.inf or is_whole(c)))):
        raise SharedPursuitError("sharedPursuit:badInput",
                                 "background_set takes a folder name and a whole count of at least 0")
    folder = os.fspath(folder)
    fetch = f"fetch it with: bash tools/backgroundImages.sh {folder}"
    listing = os.path.join(folder, "SOURCES.tsv")
    try:
        with open(listing, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError):
        raise SharedPursuitError("sharedPursuit:noBackgroundSet",
                                 f'no background photographs in "{folder}" (no SOURCES.tsv there): {fetch}') from None
    if not lines[0].startswith("name\t"):
        raise SharedPursuitError("sharedPursuit:noBackgroundSet",
                                 f'"{listing}" is not a list of background photographs: {fetch}')
    names = [line.split("\t", 1)[0] for line in lines[1:] if line.strip()]
    if not names:
        raise SharedPursuitError("sharedPursuit:noBackgroundSet", f'"{listing}" lists no photograph: {fetch}')
    if c is not None and c != math.inf:
        names = names[:int(c)]
    files = [os.path.join(folder, n + ".png") for n in names]
    for f in files:
        if not os.path.isfile(f):
            raise SharedPursuitError("sharedPursuit:noBackgroundSet",
                                     f'the background photograph "{f}" is missing ({len(files)} listed in '
                                     f'"{listing}"): {fetch}')
    return files


def background_table(path=None):
    """The stored background distributions of the default options: the text
    table background/table.txt that the Octave toolkit reads too
    (tools/writeBackgroundTable.m gives its format), as ratios (R), centres
    (B) and q (R arrays of M x B), every number the double written. A
    missing or damaged file raises sharedPursuit:noBackground naming it."""
    global _TABLE
    if path is None:
        if _TABLE is None:
            _TABLE = read_background_table(os.path.join(_background_folder(), "table.txt"))
        return _TABLE
    return read_background_table(path)


def read_background_table(path):
    """Read one background table file (see background_table): the file's
    text here, its parse and checks by the compiled engine
    (spTemplateCore('backgroundTable', ...)), as for the Octave toolkit."""
    return _stored_table(path)


def _table_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as err:
        raise SharedPursuitError("sharedPursuit:noBackground",
                                 f'the stored background table "{path}" cannot be read: {err}') from None
    if not text:
        raise SharedPursuitError("sharedPursuit:noBackground",
                                 f'the stored background table "{path}" cannot be read: it is empty')
    return text


def _stored_table(path, scale_up=None):
    """The engine's reading of the table at path: the whole table, or with
    scale_up the distributions at the stored ratio nearest to it in log
    (centres, q with each row divided by its sum, the ratio)."""
    text = _table_text(path)
    inputs = ("backgroundTable", text, os.fspath(path)) + (() if scale_up is None else (float(scale_up),))
    a, b, c, fault = _templatecore.template_core(*inputs, outputs=4)
    if isinstance(fault, str) and fault:
        raise SharedPursuitError("sharedPursuit:noBackground", fault)
    if scale_up is not None:
        return {"centres": np.asarray(a, float).reshape(-1), "q": np.asarray(b, float),
                "ratio": float(np.asarray(c).reshape(-1)[0])}
    return {"ratios": np.asarray(a, float).reshape(-1), "centres": np.asarray(b, float).reshape(-1),
            "q": [np.asarray(x, float) for x in c]}


_TABLE_KEYS = ("numOrientations", "numScales", "halfSizes", "numSquareFilters", "squareHalfSizes", "gaborAcross",
               "gaborAlong", "gaborWavelength", "surroundRatio", "barDirection", "normalisation", "localHalfSize",
               "scorePower", "L", "J", "saturation")


def background(opts, image_size, working_size):
    """Each filter's distribution of the searched, saturated response on
    background (spBackground): the stored table for the default options and
    working sides of 48 to 96."""
    defaults = check_options({})
    ratio = np.array(working_size, float) / np.array(image_size, float)
    same = all(_equal(opts[k], defaults[k]) for k in _TABLE_KEYS)
    if same and min(working_size) >= 48 and max(working_size) <= 96:
        stored = _stored_table(os.path.join(_background_folder(), "table.txt"), (ratio[0] + ratio[1]) / 2)
        return {"centres": stored["centres"], "q": stored["q"], "source": f"stored table, scale-up {stored['ratio']:.3g}"}
    photos = _bundled_photos()
    values = background_responses(photos, opts, ratio, working_size, 1)
    centres, q = _templatecore.template_core("backgroundHistogram", [np.asarray(v, float) for v in values],
                                             float(opts["saturation"]), outputs=2)
    return {"centres": np.asarray(centres, float).reshape(-1), "q": np.asarray(q, float),
            "source": f"computed from {len(photos)} bundled photographs"}


def _equal(a, b):
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    return np.array_equal(np.asarray(a, float).reshape(-1), np.asarray(b, float).reshape(-1))


def template_images(images, template):
    """Images prepared as the learning images were (spTemplateImages): a
    rows x cols x K stack at the working size, each normalised."""
    opts = dict(template["opts"])
    opts["imageSize"] = [float(x) for x in template["image_size"]]
    opts["verbose"] = False
    imgs, _, _ = common_size(images, opts, job_bytes=lambda K, target, working: scoring_bytes(
        K, target, working, int(template["num_elements"])))
    rows, cols = (int(x) for x in template["working_size"])
    out = np.zeros((rows, cols, len(imgs)), order="F")
    for k, img in enumerate(imgs):
        out[:, :, k] = img if img.shape == (rows, cols) else resize(img, (rows, cols))
    # Each image normalised by the compiled engine, as learning's (and
    # Octave's spTemplateImages): the same bits.
    return normalise_stack(out) if imgs else out


def scoring_bytes(K, target, working, N):
    """What scoring K images holds at its peak (spTemplateImages'
    scoringBytes, whose help gives its measurements): per image its grey copy
    at the template's image size, three maps at the working size and the N
    terms. Returns (bytes, what)."""
    need = 8.0 * K * (3 * working[0] * working[1] + target[0] * target[1] + N) + 10 * 2.0 ** 20
    return need, (f"scoring {K} image{'s' if K != 1 else ''} of {target[0]} x {target[1]} (filtered at "
                  f"{working[0]} x {working[1]})")


def raw_terms(template, stack):
    """Each element's saturated searched response in each prepared image (N x K),
    before weights and offsets."""
    plain = dict(template, weights=None, offsets=None)
    if template["num_elements"] == 0:
        return np.zeros((0, stack.shape[2]))
    bank = filter_bank(template["opts"], with_pairs=False)
    _, _, terms = run_core(stack, core_model(plain, bank), {"mode": "score"})
    return terms


_TEMPLATE_REMEDY = "make it with template(learn(images)) or load_template(path)"
_RESULT_REMEDY = "give the dict learn() returns"


def _fail(identifier, owner, what, remedy):
    raise SharedPursuitError(identifier, f"{owner}: {what}: {remedy}")


def _checked_options(opts, identifier, owner, whose, remedy):
    if not isinstance(opts, dict):
        _fail(identifier, owner, f"{whose} opts = {value_text(opts)} is not a dict of options", remedy)
    try:
        return check_options(opts, with_pairs=False)
    except SharedPursuitError as err:
        raise SharedPursuitError(identifier, f"{owner}: {whose} opts are not valid ({err}): {remedy}") from None


def _table(v, width):
    """v as an N x width float array when it is a table of finite real numbers
    (or empty); None otherwise."""
    a = real_array(v)
    if a is None:
        return None
    if a.size == 0:
        return np.zeros((0, width))
    if a.ndim == 1 and a.size == width:
        a = a.reshape(1, width)
    if a.ndim != 2 or a.shape[1] != width or not np.all(np.isfinite(a)):
        return None
    return a


def _whole_number(v, lo, hi=math.inf):
    x = real_scalar(v)
    return x is not None and is_whole(x) and lo <= x <= hi


def _size_pair(v):
    x = real_vector(v)
    if x is None or x.size != 2 or not np.all(np.isfinite(x)) or not np.all(x >= 1) or not np.all(x == np.floor(x)):
        return None
    return x


def check_template(t, owner="score"):
    """Refuse anything but a template of template() or load_template()
    (spCheckTemplate), before any work: sharedPursuit:badTemplate naming
    the field at fault. elements an N x 4 table of finite numbers whose
    filters (from 0) exist in the bank its options make and whose rows and
    columns lie in working_size; num_elements N; image_size and
    working_size [rows, cols] of whole numbers from 1 to 100000, the
    working size the one its options give the image size, and the image
    size that of opts["imageSize"] when set; opts valid options; weights
    and offsets, when given and not empty, N finite numbers each;
    level_floor, when given and not empty, a number from 0 to 1;
    num_images, when given, a whole number of at least 0; calibration,
    when given, a text. The compiled engine judges the fields
    (spTemplateCore('checkTemplate', ...)), as it does for the Octave
    toolkit's spCheckTemplate, so a template is refused alike by both.
    Returns a checked copy: arrays as float arrays, sizes as tuples, the
    options filled in."""
    need = ("elements", "num_elements", "image_size", "working_size", "opts")
    remedy = _TEMPLATE_REMEDY
    if not isinstance(t, dict) or not all(k in t for k in need):
        what = value_text(t)
        if isinstance(t, dict) and "selections" in t:
            what, remedy = "a result of learn", "make the template with template(result)"
        elif isinstance(t, dict):
            what = "a dict without " + ", ".join(k for k in need if k not in t)
        raise SharedPursuitError("sharedPursuit:badTemplate",
                                 f"{owner} needs a template made by template() or load_template(), not {what}: {remedy}")
    opts = _checked_options(t["opts"], "sharedPursuit:badTemplate", owner, "the template's", remedy)
    # The fields judged by the compiled engine, as the Octave toolkit's
    # spCheckTemplate judges them (spTemplateCore('checkTemplate', ...)).
    given = {k: _presented(t[k]) for k in _CHECKED_FIELDS if k in t}
    given["opts"] = {k: _presented(opts[k]) for k in
                     ("numOrientations", "numScales", "numSquareFilters", "minImageSide", "imageSize")}
    field, words, show = _templatecore.template_core("checkTemplate", given, "python", outputs=3)
    if field:
        _fail("sharedPursuit:badTemplate", owner,
              f"template[{field!r}]" + (f" = {value_text(t[field])}" if float(np.asarray(show).ravel()[0]) else "") + words,
              remedy)
    e = _table(t["elements"], 4)
    N = e.shape[0]
    out = dict(t, elements=e, num_elements=N, opts=opts,
               image_size=tuple(float(x) for x in real_vector(t["image_size"])),
               working_size=tuple(float(x) for x in real_vector(t["working_size"])))
    for name, default in (("weights", 1.0), ("offsets", 0.0)):
        v = t.get(name)
        out[name] = np.full(N, default) if v is None or np.size(v) == 0 else real_vector(v)
    if "level_floor" in t:
        # None or empty: no floor, as templates made before it scored.
        v = t["level_floor"]
        out["level_floor"] = 0.0 if v is None or np.size(v) == 0 else real_scalar(v)
    return out


_CHECKED_FIELDS = ("elements", "num_elements", "image_size", "working_size", "weights", "offsets", "level_floor",
                   "num_images", "calibration")


def check_result(result, owner="template", for_pictures=False):
    """Refuse anything but a result of learn() (spCheckResult):
    sharedPursuit:badResult naming the field at fault. selections an N x 4
    table of finite numbers, opts valid options, rows and cols whole
    numbers of at least 1, images a non-empty list; for_pictures also the
    maps pictures() draws (common_sketch, common_scale_sketches,
    image_sketches, reconstructions, images: finite rows x cols maps, one
    sketch and one reconstruction per image) and the bank. Returns the
    result with its options filled in."""
    need = ["selections", "opts", "rows", "cols", "images"]
    if for_pictures:
        need += ["common_sketch", "common_scale_sketches", "image_sketches", "reconstructions", "bank"]
    remedy = _RESULT_REMEDY
    if not isinstance(result, dict) or not all(k in result for k in need):
        what = value_text(result)
        if isinstance(result, dict) and "elements" in result and "working_size" in result:
            what = "a template (template() keeps no maps to draw)" if for_pictures else "a template"
            remedy = "give the result of learn() the template was made from"
        elif isinstance(result, dict):
            what = "a dict without " + ", ".join(k for k in need if k not in result)
        raise SharedPursuitError("sharedPursuit:badResult", f"{owner} needs the result of learn(), not {what}: {remedy}")
    bad = lambda what: _fail("sharedPursuit:badResult", owner, what, remedy)
    opts = _checked_options(result["opts"], "sharedPursuit:badResult", owner, "the result's", remedy)
    if _table(result["selections"], 4) is None:
        bad(f"result['selections'] = {value_text(result['selections'])} is not an N x 4 table of finite numbers")
    for name in ("rows", "cols"):
        if not _whole_number(result[name], 1, 1e5):
            bad(f"result[{name!r}] = {value_text(result[name])} is not a whole number from 1 to 100000")
    images = result["images"]
    if not isinstance(images, (list, tuple)) or not images:
        bad("result['images'] is not a list of the images that were filtered")
    shape = (int(result["rows"]), int(result["cols"]))
    M = opts["numOrientations"] * opts["numScales"] + opts["numSquareFilters"]
    sel = _table(result["selections"], 4)
    if not bool(np.all((sel[:, 0] == np.floor(sel[:, 0])) & (sel[:, 0] >= 0) & (sel[:, 0] <= M - 1))):
        bad(f"result['selections'] names filters outside 0 .. {M - 1}, the {M} filters of its options")
    if "input_size" in result and result["input_size"] is not None and _size_pair(result["input_size"]) is None:
        bad(f"result['input_size'] = {value_text(result['input_size'])} is not [rows, cols] of whole numbers")
    maps = [("images", images)]
    if for_pictures:
        maps += [("common_sketch", [result["common_sketch"]]), ("common_scale_sketches", result["common_scale_sketches"]),
                 ("image_sketches", result["image_sketches"]), ("reconstructions", result["reconstructions"])]
    for name, listed in maps:
        ok = isinstance(listed, (list, tuple)) and len(listed) > 0
        for m in (listed if ok else []):
            ok = (isinstance(m, np.ndarray) and m.dtype.kind in "iuf" and m.shape == shape
                  and bool(np.all(np.isfinite(m))))
            if not ok:
                break
        if ok and name in ("image_sketches", "reconstructions"):
            ok = len(listed) == len(images)
        if not ok:
            bad(f"result[{name!r}] does not hold finite {shape[0]} x {shape[1]} maps (one per image where it is "
                f"per image)")
    if for_pictures:
        bank = result["bank"]
        if not isinstance(bank, dict) or bank.get("numFilters") != M or len(bank.get("sineKernels", ())) != M:
            bad(f"result['bank'] is not the filter bank of its options ({M} filters)")
    return dict(result, opts=opts)


@table_defaults("template")
def template(result, calibration=TABLE_DEFAULT, negatives=TABLE_DEFAULT, background_photos=TABLE_DEFAULT,
             regularisation=TABLE_DEFAULT, mining_rounds=TABLE_DEFAULT, neg_windows=TABLE_DEFAULT,
             add_elements=TABLE_DEFAULT, level_floor=TABLE_DEFAULT):
    """The compact template of a result of learn (spTemplate).

    calibration: 'background' (default) makes each element's term the
    log-likelihood ratio of object against generic background: an
    exponential tilt of the element filter's stored background distribution
    to the element's mean response over the learning images (weights[n] v
    - log Z); 'none' keeps weights 1 and offsets 0. The stored distributions
    cover the default filter options and working sides of 48 to 96; for
    other options they are computed from the Octave toolkit's bundled
    photographs, as spBackground does.
    negatives: images without the object. 'background' (default): the
    first background_photos (16) photographs of the background set
    (background_set(): photographs without people from Debian packages,
    which make build fetches into build/backgroundImages; a missing set
    raises sharedPursuit:noBackgroundSet naming the command that fetches
    it); or a folder, a list of arrays or of image file names, or a rows x
    cols x K stack, as learn takes images; 'none' (or None) fits against
    none, and so do calibration 'none' and a template of no element
    (neither needs the set). The template then gains the add_elements candidate elements (every
    filter at every third pixel) whose responses best part the learning
    images from windows of these images, and all weights are refitted by
    logistic regression (class balanced, L2 strength regularisation, the
    bias split over the offsets) against neg_windows windows of each large
    image (a small one whole); then for each of mining_rounds rounds the
    best neg_windows detections on each large image that score above -1
    join as hard negatives and the fit is repeated (mining_rounds 2 by
    default: 0 and 1 found fewer faces on the photographs measured) (spTemplate's
    opts.negatives; both toolkits make the same call of the compiled
    engine, toolkitEngine/negativeFit.cpp, and give the same template).
    level_floor (0 to 1): in detection no window's level is taken below
    this share of the photograph's level at the scale, so that nearly flat
    windows are not scaled up until their noise looks like the object
    (spTemplate's levelFloor); crops score the same whatever it is.
    """
    result = check_result(result, "template")
    # Checked as spTemplate checks them (the options table).
    check_table("template", {"calibration": calibration, "backgroundPhotos": background_photos,
                             "regularisation": regularisation, "miningRounds": mining_rounds,
                             "negWindows": neg_windows, "addElements": add_elements, "levelFloor": level_floor})
    sel = np.asarray(result["selections"], float).reshape(-1, 4)
    # 'background' takes the first background_photos photographs of the
    # background set (not with calibration 'none', nor for a template of no
    # element: no weights to refit); 'none' fits against none.
    source = ""
    if isinstance(negatives, str) and negatives == "none":
        negatives = None
    elif isinstance(negatives, str) and negatives == "background":
        negatives = None
        if calibration != "none" and sel.shape[0] > 0:
            negatives = background_set(None, background_photos)
            source = f"{len(negatives)} photograph{'s' if len(negatives) != 1 else ''} of the background set, "
    if negatives is not None and calibration == "none":
        raise SharedPursuitError("sharedPursuit:badOption",
                                 "negatives refit the background calibration: not with calibration 'none'")
    opts = dict(result["opts"])
    image_size = tuple(float(x) for x in result.get("input_size", (result["rows"], result["cols"])))
    opts["imageSize"] = list(image_size)
    opts["verbose"] = False
    N = sel.shape[0]
    t = {"elements": sel, "num_elements": N, "image_size": image_size,
         "working_size": (float(result["rows"]), float(result["cols"])), "opts": opts,
         "num_images": len(result["images"]), "weights": np.ones(N), "offsets": np.zeros(N), "calibration": "none",
         "level_floor": float(level_floor)}
    if N < 10:
        warnings.warn(f"the template has only {N} elements and will find little: learn again with a lower "
                      f"stop_threshold or a larger max_selections")
    if calibration == "none" or N == 0:
        return t
    bg = background(opts, image_size, t["working_size"])
    stack = np.asfortranarray(np.stack(result["images"], axis=2))
    raw = raw_terms(t, stack)
    # Each element's exponential tilt of its filter's background
    # distribution to its mean response, by the compiled engine (as for
    # the Octave toolkit).
    weights, offsets = _templatecore.template_core("calibrate", raw, sel[:, 0].copy(), bg["q"], bg["centres"],
                                                   outputs=2)
    t["weights"] = np.asarray(weights, float).reshape(-1)
    t["offsets"] = np.asarray(offsets, float).reshape(-1)
    t["calibration"] = f"background ({bg['source']})"
    if negatives is not None:
        _fit_negatives(t, stack, negatives, float(regularisation), int(real_scalar(add_elements)),
                       int(real_scalar(mining_rounds)), int(real_scalar(neg_windows)), source)
    return t


def _negative_greys(negatives):
    """The negatives as grey double photographs (read as learn reads images;
    a list may also name image files)."""
    if isinstance(negatives, (list, tuple)):
        if not negatives:
            return []
        negatives = [check_image(read_image(os.fspath(a)), f'file "{os.fspath(a)}"')
                     if isinstance(a, (str, os.PathLike)) else a for a in negatives]
    raw, _ = read_images(negatives)
    return [np.asfortranarray(to_grey(a)) for a in raw]


def _fit_negatives(t, stack, negatives, regularisation, add_elements, mining_rounds, neg_windows, source=""):
    """The refit against the negatives by the compiled engine (spTemplate's fitNegatives)."""
    greys = _negative_greys(negatives)
    opts = t["opts"]
    bank = filter_bank(opts, with_pairs=False)
    fit = {"imageSize": np.array(t["image_size"], float), "numOrientations": float(opts["numOrientations"]),
           "numScales": float(opts["numScales"]), "L": float(opts["L"]), "J": float(opts["J"]),
           "regularisation": regularisation, "addElements": float(add_elements), "miningRounds": float(mining_rounds),
           "negWindows": float(neg_windows)}
    added, weights, offsets, counts = _templatecore.template_core("negatives", stack, core_model(t, bank), greys, fit,
                                                                  outputs=4)
    added = np.asarray(added, float).reshape(-1, 4)
    t["elements"] = np.vstack([t["elements"], added])
    t["num_elements"] = t["elements"].shape[0]
    t["weights"] = np.asarray(weights, float).reshape(-1)
    t["offsets"] = np.asarray(offsets, float).reshape(-1)
    counts = np.asarray(counts, float).reshape(-1)
    t["calibration"] += (f"; negatives: {source}{int(counts[0])} windows of which {int(counts[1])} hard, {added.shape[0]} "
                         f"elements added, regularisation {regularisation:g}")


TEMPLATE_EXTENSIONS = (".npz", ".json")


def _extension(path, owner, accepted):
    if not isinstance(path, (str, os.PathLike)) or not isinstance(os.fspath(path), str) or not os.fspath(path):
        raise SharedPursuitError("sharedPursuit:badOption", f"{owner}: path = {value_text(path)} is not accepted: "
                                                            f"it must be a file name ending in {', '.join(accepted)}")
    path = os.fspath(path)
    ext = os.path.splitext(path)[1].lower()
    if ext not in accepted:
        raise SharedPursuitError("sharedPursuit:badOption",
                                 f'{owner}: "{path}" has the extension {ext or "(none)"!r}; a template file is '
                                 f"{', '.join(accepted)}")
    return path, ext


def save_template(t, path):
    """Write a template as .npz or .json (by the extension; another one is
    refused, sharedPursuit:badOption), under exactly the name given: the
    file is written under a temporary name beside it and renamed into
    place, so a failed write leaves no file and an old one intact."""
    t = check_template(t, "save_template")
    path, ext = _extension(path, "save_template", TEMPLATE_EXTENSIONS)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise WriteFailedError("sharedPursuit:writeFailed", f'save_template: cannot write "{path}": no folder "{folder}"')
    fields = {"elements": np.asarray(t["elements"], float), "num_elements": int(t["num_elements"]),
              "image_size": [float(x) for x in t["image_size"]], "working_size": [float(x) for x in t["working_size"]],
              "num_images": int(real_scalar(t.get("num_images", 0))), "weights": np.asarray(t["weights"], float),
              "offsets": np.asarray(t["offsets"], float), "calibration": str(t.get("calibration", "none")),
              "level_floor": float(t.get("level_floor") or 0.0)}
    opts = {k: (list(np.asarray(v, float).reshape(-1)) if isinstance(v, (list, tuple, np.ndarray)) else v)
            for k, v in t["opts"].items()}
    import tempfile
    temporary = None
    try:
        fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".part", dir=folder)
        with os.fdopen(fd, "wb") as f:
            if ext == ".json":
                out = {k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in fields.items()}
                out["opts"] = opts
                # inf is a valid max_image_side or max_selections: written as
                # Infinity, as json reads it back (the fields are all finite).
                f.write(json.dumps(out, indent=1).encode())
            else:
                np.savez(f, opts_json=json.dumps(opts), **fields)
        os.replace(temporary, path)
    except BaseException as err:
        if temporary is not None and os.path.exists(temporary):
            os.remove(temporary)
        if isinstance(err, OSError):
            raise WriteFailedError("sharedPursuit:writeFailed", f'save_template: cannot write "{path}": {err}') from None
        raise


def _from_mat(path):
    import scipy.io
    try:
        data = scipy.io.loadmat(path, squeeze_me=True, struct_as_record=False, chars_as_strings=True)
    except Exception as err:
        raise SharedPursuitError("sharedPursuit:badTemplate",
                                 f'load_template: "{path}" is not a MAT file saved with -v7, -v6 or -mat ({err})') from None
    found = [v for k, v in data.items() if not k.startswith("__")]
    if not found:
        raise SharedPursuitError("sharedPursuit:badTemplate", f'load_template: no template in "{path}"')
    s = data.get("template", found[0])
    if not hasattr(s, "_fieldnames") or not all(n in s._fieldnames for n in ("elements", "imageSize", "workingSize", "opts")):
        raise SharedPursuitError("sharedPursuit:badTemplate",
                                 f'load_template: "{path}" holds no template struct (with elements, imageSize, '
                                 f'workingSize and opts)')
    o = s.opts
    if not hasattr(o, "_fieldnames"):
        raise SharedPursuitError("sharedPursuit:badTemplate", f'load_template: the template in "{path}" has no opts struct')
    opts = {name: getattr(o, name) for name in o._fieldnames}
    for k, v in opts.items():
        if isinstance(v, np.ndarray) and v.dtype.kind in "biuf":
            opts[k] = [float(x) for x in v.reshape(-1)]
        elif isinstance(v, (np.floating, np.integer, float, int)) and not isinstance(v, (bool, np.bool_)):
            opts[k] = float(v)
    for k in ("halfSizes", "squareHalfSizes", "imageSize"):
        v = opts.get(k)
        if k in opts and not isinstance(v, list):
            opts[k] = [] if v is None or isinstance(v, str) else [v]
    if "verbose" in opts:
        opts["verbose"] = False
    get = lambda name, default: getattr(s, name) if name in s._fieldnames else default
    el = get("elements", None)
    el = np.zeros((0, 4)) if isinstance(el, np.ndarray) and el.size == 0 else el
    if isinstance(el, np.ndarray) and el.ndim == 1 and el.size == 4:
        el = el.reshape(1, 4)
    return {"elements": el, "num_elements": get("numElements", None), "image_size": get("imageSize", None),
            "working_size": get("workingSize", None), "opts": opts, "num_images": get("numImages", 0),
            "weights": np.atleast_1d(get("weights", np.zeros(0))), "offsets": np.atleast_1d(get("offsets", np.zeros(0))),
            "calibration": str(get("calibration", "none")), "level_floor": get("levelFloor", 0.0)}


_FIELDS = ("elements", "num_elements", "image_size", "working_size")


def load_template(path):
    """Read a template of save_template (.npz, .json) or of the Octave toolkit
    (.mat, saved with -v7, -v6 or -mat), and check it fully (check_template)
    before it is returned: a file that is not a template, or a template
    whose fields do not fit together, is refused (sharedPursuit:badTemplate)
    naming the file and the field."""
    path, ext = _extension(path, "load_template", TEMPLATE_EXTENSIONS + (".mat",))
    if not os.path.isfile(path):
        raise SharedPursuitError("sharedPursuit:badTemplate", f'load_template: no template file "{path}"')
    owner = f'load_template("{path}")'
    if ext == ".mat":
        return check_template(_from_mat(path), owner)
    if ext == ".json":
        try:
            with open(path, encoding="utf-8") as f:
                d = json.load(f)
        except (UnicodeDecodeError, ValueError, RecursionError) as err:
            # RecursionError: arrays nested deeper than json's recursion.
            raise SharedPursuitError("sharedPursuit:badTemplate",
                                     f'load_template: "{path}" is not a JSON text ({err})') from None
        if not isinstance(d, dict) or "opts" not in d:
            raise SharedPursuitError("sharedPursuit:badTemplate",
                                     f'load_template: "{path}" holds no template (a JSON object with opts)')
        opts = d.pop("opts")
    else:
        import zipfile
        if not zipfile.is_zipfile(path):
            raise SharedPursuitError("sharedPursuit:badTemplate",
                                     f'load_template: "{path}" is not a NumPy archive (.npz, as save_template writes)')
        try:
            with np.load(path, allow_pickle=False) as z:
                d = {k: z[k] for k in z.files}
        except ValueError as err:
            raise SharedPursuitError("sharedPursuit:badTemplate",
                                     f'load_template: "{path}" holds an array NumPy cannot read without running '
                                     f'pickled code, which is never done ({err})') from None
        except Exception as err:
            raise SharedPursuitError("sharedPursuit:badTemplate",
                                     f'load_template: "{path}" is not a readable NumPy archive ({err})') from None
        if "opts_json" not in d:
            raise SharedPursuitError("sharedPursuit:badTemplate", f'load_template: "{path}" has no opts_json')
        try:
            opts = json.loads(str(d.pop("opts_json")))
        except (ValueError, RecursionError) as err:
            raise SharedPursuitError("sharedPursuit:badTemplate",
                                     f'load_template: the opts_json of "{path}" is not JSON ({err})') from None
        d = {k: (v.item() if v.ndim == 0 else v) for k, v in d.items()}
    missing = [k for k in _FIELDS if k not in d]
    if missing:
        raise SharedPursuitError("sharedPursuit:badTemplate",
                                 f'load_template: "{path}" has no {", ".join(missing)}: {_TEMPLATE_REMEDY}')
    t = {k: d[k] for k in _FIELDS}
    t["opts"] = opts
    for k in ("num_images", "weights", "offsets", "calibration", "level_floor"):
        if k in d:
            t[k] = d[k]
    t.setdefault("num_images", 0)
    t.setdefault("calibration", "none")
    t = check_template(t, owner)
    t["elements"] = t["elements"].reshape(-1, 4)
    t["num_images"] = int(real_scalar(t["num_images"]))
    t["calibration"] = str(t["calibration"])
    t["level_floor"] = float(t.get("level_floor") or 0.0)
    return t


# ---- background distributions computed from the bundled photographs ----

def uniform(seed, stream, n):
    """The toolkit's seeded uniform numbers in (0, 1), the same on every host (spUniform)."""
    def mix(x):
        x = x ^ (x >> 16)
        x = (x * 2146121005) & 0xFFFFFFFF
        x = x ^ (x >> 15)
        x = (x * 2221713035) & 0xFFFFFFFF
        return x ^ (x >> 16)
    base = mix((mix(seed % 2 ** 32) + (stream % 2 ** 32) * 2654435761) % 2 ** 32)
    return np.array([(mix((base + i) % 2 ** 32) + 0.5) / 2 ** 32 for i in range(n)])


def _search_max(base, bank, m, L, J):
    rows, cols = base[m].shape
    nO = bank["numOrientations"]
    i = np.arange(-L, L + 1, dtype=float)
    if bank["isSquare"][m]:
        across = base[m]
        offsets = np.column_stack([np.kron(i, np.ones(2 * L + 1)), np.tile(i, 2 * L + 1)])
    else:
        q = m // nO
        o = m - q * nO
        across = np.full((rows, cols), -np.inf)
        for a in q * nO + np.mod(o + np.arange(-J, J + 1), nO):
            across = np.maximum(across, base[a])
        theta = (3.1415926 * o) / nO
        offsets = np.column_stack([np.floor(i * math.cos(theta) + 0.5), np.floor(i * math.sin(theta) + 0.5)])
    offsets = offsets.astype(int)
    pad = int(np.max(np.abs(offsets))) if offsets.size else 0
    padded = np.full((rows + 2 * pad, cols + 2 * pad), -np.inf)
    padded[pad:pad + rows, pad:pad + cols] = across
    out = np.full((rows, cols), -np.inf)
    for dr, dc in offsets:
        out = np.maximum(out, padded[pad + dr:pad + dr + rows, pad + dc:pad + dc + cols])
    return out


def _window_responses(img, bank, opts, R, C, local):
    rows, cols = img.shape
    M = bank["numFilters"]
    score, energy, totals, _, _ = filter_scores(img[:, :, None], bank, opts, keep=False)
    base = [(score[m] if local else energy[m])[:, :, 0] for m in range(M)]
    group, _, _ = filter_groups(bank)
    tops = np.arange(1, rows - R + 2, max(1, R // 2))
    lefts = np.arange(1, cols - C + 2, max(1, C // 2))
    dr, dc = np.meshgrid(np.arange(0, R, 3), np.arange(0, C, 3), indexing="ij")
    dr, dc = dr.ravel(order="F"), dc.ravel(order="F")
    searched = [_search_max(base, bank, m, opts["L"], opts["J"]) for m in range(M)]
    sampled = [[] for _ in range(M)]
    for t in tops:
        for l in lefts:
            for m in range(M):
                r = searched[m][t - 1 + dr, l - 1 + dc]
                if not local:
                    g = group[m]
                    h = int(bank["halfSizes"][group == g].max())
                    if R - 2 * h < 1 or C - 2 * h < 1:
                        h = 0
                    inner = totals[g][t - 1 + h:t + R - 1 - h, l - 1 + h:l + C - 1 - h, 0]
                    level = np.sum(inner.ravel(order="F")) / inner.size
                    if not (level > 0):
                        level = 1.0
                    r = r / level
                    if opts["scorePower"] != 1:
                        r = r ** opts["scorePower"]
                sampled[m].append(r)
    return [np.concatenate(s) for s in sampled]


def background_responses(photos, opts, ratio, window, seed):
    """Each filter's saturated searched responses over windows of background
    photographs (spBackgroundResponses), regions drawn with uniform()."""
    bank = filter_bank(opts, with_pairs=False)
    M = bank["numFilters"]
    R, C = int(window[0]), int(window[1])
    T = opts["saturation"]
    scales = 2.0 ** np.arange(0, 1.51, 0.5)
    draws = uniform(seed, 11, 4 * len(scales) * len(photos))
    k = 0
    local = opts["normalisation"] == "local"
    values = [[] for _ in range(M)]
    for photo in photos:
        for s in scales:
            f = np.mean(ratio) / s
            side = np.minimum(photo.shape, np.maximum(np.array([R, C]) + 1, np.floor(256 / f))).astype(int)
            for _ in range(2):
                top = 1 + int(np.floor(draws[k] * (photo.shape[0] - side[0] + 1)))
                left = 1 + int(np.floor(draws[k + 1] * (photo.shape[1] - side[1] + 1)))
                k += 2
                img = photo[top - 1:top - 1 + side[0], left - 1:left - 1 + side[1]]
                target = np.maximum([R, C], np.floor(side * f + 0.5)).astype(int)
                img = normalise_stack(resize(img, target))[:, :, 0]
                sampled = _window_responses(img, bank, opts, R, C, local)
                for m in range(M):
                    values[m].append(T * (2 / (np.exp(-2 * sampled[m] / T) + 1) - 1))
    return [np.concatenate(v) for v in values]


def _bundled_photos():
    from PIL import Image
    folder = _background_folder()
    names = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
    if not names:
        raise SharedPursuitError("sharedPursuit:noBackground", f'the bundled background photographs are missing from "{folder}"')
    return [np.asarray(Image.open(os.path.join(folder, n)), dtype=float) / 255 for n in names]
