"""The toolkit's options: the Octave toolkit's (spDefaultOptions) under
snake_case names, checked before any work.

Internally every option dict uses the Octave names (camelCase), so that a
template's options read the same on both hosts and a template saved by
either loads in the other.
"""

import math
import numbers
import os
import re
import warnings

import numpy as np

from ._errors import NotEnoughMemoryError, SharedPursuitError

# Octave name -> default, in spDefaultOptions' order.
DEFAULTS = {
    "numOrientations": 8, "numScales": 2, "halfSizes": [5, 8], "numSquareFilters": 0,
    "squareHalfSizes": [], "gaborAcross": 0.25, "gaborAlong": 0.4, "gaborWavelength": 4,
    "surroundRatio": 2, "barDirection": "normal", "normalisation": "image", "localHalfSize": 12,
    "scorePower": 1, "L": 3, "J": 1, "maxSelections": 60, "stopThreshold": 3,
    "overlapThreshold": 0.1, "saturation": 6, "imageSize": [], "maxImageSide": 160,
    "minImageSide": 64, "verbose": True,
}


def snake_name(name):
    """The Python name of an Octave option: numOrientations -> num_orientations; L and J stay."""
    if name in ("L", "J"):
        return name
    return re.sub(r"(?<!^)([A-Z])", r"_\1", name).lower()


OCTAVE_NAME = {snake_name(n): n for n in DEFAULTS}


def value_text(v):
    """A short text showing a value a caller gave, for messages (spValueText):
    numbers as written (up to six, then the shape), text quoted, anything
    else by its shape and type."""
    if isinstance(v, str):
        return repr(v[:40] + "..." if len(v) > 40 else v)
    if v is None or isinstance(v, (bool, np.bool_)):
        return repr(bool(v)) if v is not None else "None"
    if isinstance(v, numbers.Number):
        return _number_text(v)
    if isinstance(v, (list, tuple)) and len(v) <= 6 and all(isinstance(x, numbers.Number) for x in v):
        inner = ", ".join(value_text(x) for x in v)
        return f"[{inner}]" if isinstance(v, list) else f"({inner}{',' if len(v) == 1 else ''})"
    if isinstance(v, np.ndarray):
        if v.dtype.kind in "biufc" and 0 < v.size <= 6 and v.ndim <= 2:
            return "array([" + ", ".join(value_text(x.item()) for x in v.reshape(-1)) + "])"
        return f"a {' x '.join(str(n) for n in v.shape) or 'scalar'} {v.dtype} array"
    if isinstance(v, (list, tuple)):
        return f"a {type(v).__name__} of {len(v)} items"
    return f"a {type(v).__name__}"


def _number_text(v):
    if isinstance(v, (complex, np.complexfloating)):
        return f"{complex(v)!r}"
    v = float(v) if not isinstance(v, (int, np.integer)) else int(v)
    if isinstance(v, int):
        return str(v)
    if math.isfinite(v) and v == math.floor(v) and abs(v) < 1e15:
        return str(int(v))
    return f"{v:.6g}"


def bad(name, value, accepted):
    """The refusal of an option (sharedPursuit:badOption), named as the caller
    names it (snake_case), with the value given and what is accepted."""
    raise SharedPursuitError("sharedPursuit:badOption",
                             f"{snake_name(name)} = {value_text(value)} is not accepted: it must be {accepted}")


def real_scalar(v):
    """v as a float when it is one real number (a Python or NumPy number, or a
    NumPy array of one), never a bool or a complex; None otherwise."""
    if isinstance(v, np.ndarray) and v.size == 1 and v.dtype.kind in "iuf":
        v = v.reshape(-1)[0]
    if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Real):
        return None
    try:
        return float(v)
    except (TypeError, ValueError, OverflowError):
        return None


def is_whole(x):
    """x (a float) is a finite whole number."""
    return math.isfinite(x) and x == math.floor(x)


def real_array(v):
    """v as a float array of its own shape when it is real numbers (a number,
    nested lists or tuples of them, a NumPy array of integers or floats),
    never bools, complex numbers or text; None otherwise."""
    if isinstance(v, (str, bytes, dict, set)) or v is None:
        return None
    if isinstance(v, (list, tuple)) and any(isinstance(x, (bool, np.bool_)) for x in v):
        return None
    try:
        a = np.asarray(v)
    except (ValueError, TypeError):
        return None
    if a.dtype.kind not in "iuf":
        return None
    return a.astype(float)


def real_vector(v):
    """real_array(v) flattened: a flat float array, or None."""
    a = real_array(v)
    return None if a is None else a.reshape(-1)


def from_python(options, known=DEFAULTS, owner="learn"):
    """The Octave-named dict of snake_case keyword options (unknown names refused)."""
    out = {}
    for key, value in options.items():
        name = OCTAVE_NAME.get(key, key if key in known else None)
        if name is None or name not in known:
            names = ", ".join(snake_name(n) for n in known)
            raise SharedPursuitError("sharedPursuit:badOption",
                                     f"{owner}: unknown option {key!r}{_nearest(key, [snake_name(n) for n in known])}; "
                                     f"the options are {names}")
        out[name] = value
    return out


def _nearest(name, names):
    """' (did you mean "x"?)' for the known name that differs in case only or
    shares the longest start (4 letters or more), '' otherwise."""
    for n in names:
        if n.lower() == str(name).lower():
            return f' (did you mean "{n}"?)'
    best, common = None, 0
    for n in names:
        k = 0
        while k < min(len(n), len(name)) and n[k].lower() == name[k].lower():
            k += 1
        if k > common:
            best, common = n, k
    return f' (did you mean "{best}"?)' if common >= 4 else ""


def _range_text(bounded, unbounded, highest, why):
    text = unbounded if math.isinf(highest) else bounded
    return f"{text} ({why})" if why else text


def _whole(opts, name, lo, hi, why=""):
    v = real_scalar(opts[name])
    if not (v is not None and (is_whole(v) or v == hi == math.inf) and lo <= v <= hi):
        bad(name, opts[name], _range_text(f"a whole number from {lo:g} to {hi:g}", f"a whole number of at least {lo:g}",
                                          hi, why))
    return v


def _number(opts, name, lo, hi, why=""):
    v = real_scalar(opts[name])
    if not (v is not None and lo < v <= hi and math.isfinite(v)):
        bad(name, opts[name], _range_text(f"a number above {lo:g} and at most {hi:g}", f"a finite number above {lo:g}",
                                          hi, why))
    return v


def _sizes(opts, name, count, count_name):
    v = real_vector(opts[name])
    if not (v is not None and v.size == count and np.all(np.isfinite(v)) and np.all(v >= 1) and np.all(v == np.round(v))):
        bad(name, opts[name], f"{count} whole number{'s' if count != 1 else ''} of at least 1 (one per filter of "
                              f"{snake_name(count_name)} = {count})")
    return [float(x) for x in v]


def check_options(opts=None, with_pairs=True):
    """Every option with its default filled in and checked before any work, as
    spCheckOptions does: its type (a bool is not a number), that it is
    finite, whole where it counts, within its range, and the sizes it
    implies (every filter and its search fit in the largest images the
    options let through; one image filtered at the smallest size allowed
    and, with with_pairs, the filter bank's pair tables fit in the memory
    this process can use). sharedPursuit:badOption naming the option
    otherwise. Takes and returns Octave-named dicts."""
    if opts is not None and not isinstance(opts, dict):
        raise SharedPursuitError("sharedPursuit:badOption",
                                 f"the options must be a dict (or None for the defaults), not {value_text(opts)}")
    given = dict(opts or {})
    for key in given:
        if key not in DEFAULTS:
            # The dict is Octave-named (a template's or a result's opts, the
            # bank's): the key is named as given, and the names it takes.
            hint = f' (did you mean "{OCTAVE_NAME[key]}"?)' if key in OCTAVE_NAME else _nearest(str(key), list(DEFAULTS))
            raise SharedPursuitError("sharedPursuit:badOption",
                                     f"unknown option {key!r}{hint}; an options dict names them as the Octave "
                                     f"toolkit does: {', '.join(DEFAULTS)}")
    o = dict(DEFAULTS)
    o.update(given)
    _whole(o, "numOrientations", 1, 64, "more orientations than filters of these sizes can tell apart")
    _whole(o, "numScales", 1, 16)
    _whole(o, "numSquareFilters", 0, 64)
    _whole(o, "L", 0, 1e6)
    _whole(o, "J", 0, real_scalar(o["numOrientations"]), "at most num_orientations")
    _whole(o, "localHalfSize", 1, 1e4)
    _whole(o, "minImageSide", 0, 1e5, "0 keeps every size")
    _whole(o, "maxImageSide", 1, math.inf, "inf keeps every size")
    ms = real_scalar(o["maxSelections"])
    if not (ms is not None and ms >= 1 and (ms == math.inf or is_whole(ms))):
        bad("maxSelections", o["maxSelections"], "a whole number of at least 1, or inf (the most elements to select)")
    for name in ("numOrientations", "numScales", "numSquareFilters", "L", "J", "localHalfSize", "minImageSide"):
        o[name] = int(real_scalar(o[name]))
    o["halfSizes"] = _sizes(o, "halfSizes", o["numScales"], "numScales")
    sq = o["squareHalfSizes"]
    if sq is None or (not isinstance(sq, str) and real_vector(sq) is not None and real_vector(sq).size == 0):
        o["squareHalfSizes"] = [o["halfSizes"][i % o["numScales"]] for i in range(o["numSquareFilters"])]
    o["squareHalfSizes"] = _sizes(o, "squareHalfSizes", o["numSquareFilters"], "numSquareFilters")
    _number(o, "gaborAcross", 0, 2, "times the half size")
    _number(o, "gaborAlong", 0, 4, "times the half size")
    _number(o, "gaborWavelength", 0, 20, "times the width across")
    _number(o, "saturation", 0, math.inf)
    _number(o, "scorePower", 0, 10, "larger powers overflow")
    v = real_scalar(o["surroundRatio"])
    if not (v is not None and 1 < v <= 10):
        bad("surroundRatio", o["surroundRatio"],
            "a number above 1 and at most 10 (surround width / centre width; 1 makes the square filters zero)")
    v = real_scalar(o["stopThreshold"])
    if not (v is not None and math.isfinite(v)):
        bad("stopThreshold", o["stopThreshold"],
            "a finite number (elements are kept while their average score per image is above it)")
    v = real_scalar(o["overlapThreshold"])
    if not (v is not None and 0 <= v <= 2):
        bad("overlapThreshold", o["overlapThreshold"],
            "a number from 0 to 2 (the square sum of the pair windows above which explaining away clears a score; "
            "an element overlaps itself by 2, so above 2 nothing is cleared)")
    for name, accepted in (("barDirection", ("line", "normal")), ("normalisation", ("image", "local"))):
        if not (isinstance(o[name], str) and o[name] in accepted):
            bad(name, o[name], "one of " + ", ".join(repr(a) for a in accepted))
    v = o["verbose"]
    if not (isinstance(v, (bool, np.bool_)) or (real_scalar(v) is not None and real_scalar(v) in (0, 1))):
        bad("verbose", v, "True or False")
    o["verbose"] = bool(v) if isinstance(v, (bool, np.bool_)) else bool(real_scalar(v))
    size = o["imageSize"]
    if size is not None and not (isinstance(size, (list, tuple, np.ndarray)) and np.size(size) == 0):
        v = real_vector(size)
        if not (v is not None and v.size == 2 and np.all(v >= 1) and np.all(v <= 1e5) and np.all(v == np.round(v))):
            bad("imageSize", size, "None (the first image's size) or [rows, cols], whole numbers from 1 to 100000")
        o["imageSize"] = [float(v[0]), float(v[1])]
    else:
        o["imageSize"] = []
    for name in ("gaborAcross", "gaborAlong", "gaborWavelength", "surroundRatio", "scorePower", "stopThreshold",
                 "overlapThreshold", "saturation", "maxImageSide", "maxSelections"):
        o[name] = real_scalar(o[name])
    _fit_in_images(o)
    _fit_in_memory(o, free_memory()[0], with_pairs)
    return o


def _fit_in_images(o):
    """Every filter window and its search, 2 (h + L) + 1 on a side, must fit in
    the largest images the options let through (without image_size: a
    square of max_image_side, or of min_image_side when that is larger)."""
    if o["imageSize"]:
        return
    side = max(o["maxImageSide"], o["minImageSide"])
    if math.isinf(side):
        return
    limit = (f"images whose sides are at most {side:g} (max_image_side = {o['maxImageSide']:g}, min_image_side = "
             f"{o['minImageSide']:g}; raise max_image_side for larger filters)")
    largest = math.floor((side - 1) / 2)
    smallest = min(o["halfSizes"] + o["squareHalfSizes"])
    if o["L"] > largest - smallest and largest - smallest >= 0:
        bad("L", o["L"], f"a whole number from 0 to {largest - smallest:g}, so that the search of the smallest filter "
                         f"(half size {smallest:g}) fits in {limit}")
    for name in ("halfSizes", "squareHalfSizes"):
        if any(h > largest - o["L"] for h in o[name]):
            bad(name, o[name], f"whole numbers from 1 to {largest - o['L']:g}, so that each filter and its search "
                               f"(2 x (half size + L {o['L']}) + 1 on a side) fit in {limit}")


def bank_bytes(opts):
    """The bytes of a filter bank's four pair tables, before making them
    (spBankBytes): filters of half sizes h and h2 have four windows of
    (2 (h + h2) + 1)^2 doubles, each with about 100 bytes of bookkeeping."""
    sizes = [h for h in opts["halfSizes"] for _ in range(opts["numOrientations"])] + list(opts["squareHalfSizes"])
    h, counts = np.unique(np.array(sizes, float), return_counts=True)
    windows = (2 * (h[:, None] + h[None, :]) + 1) ** 2
    M = len(sizes)
    return 4 * (8 * float(counts @ windows @ counts) + 100 * M ** 2)


def bytes_text(n):
    """A number of bytes in MB or GB, for messages (spBytesText)."""
    return f"{n / 2 ** 30:.1f} GB" if n >= 2 ** 30 else f"{n / 2 ** 20:.0f} MB"


def _working_side(size, opts):
    working = np.array(size[:2], dtype=float)
    shorter = working.min()
    if opts["minImageSide"] > 0 and shorter < opts["minImageSide"]:
        working = np.maximum(1, np.floor(working * (opts["minImageSide"] / shorter) + 0.5))
    return working


def _fit_in_memory(o, available, with_pairs):
    """The filter bank's pair tables and one image prepared at the smallest
    size the options allow must fit in the memory the process can use
    (spCheckOptions' fitInMemory)."""
    if math.isnan(available):
        return
    nO = o["numOrientations"]
    M = nO * o["numScales"] + o["numSquareFilters"]
    if with_pairs:
        need = bank_bytes(o)
        if need > 0.9 * available:
            most = 0
            while most < nO and bank_bytes(dict(o, numOrientations=most + 1)) <= 0.9 * available:
                most += 1
            if most >= 1:
                bad("numOrientations", nO, f"a whole number from 1 to {most}: the filter bank's pair tables for {M} "
                                           f"filters would need {bytes_text(need)}, more than the "
                                           f"{bytes_text(available)} this process can use; fewer orientations, "
                                           f"scales or smaller half_sizes fit")
            bad("halfSizes", o["halfSizes"], f"smaller half sizes or fewer filters: the filter bank's pair tables "
                                             f"for {M} filters would need {bytes_text(need)}, more than the "
                                             f"{bytes_text(available)} this process can use")
    S = (1 + M) // nO

    def per_image(side):
        return 8 * float(side[0]) * float(side[1]) * (5 * M + S + 3)

    if o["imageSize"]:
        working = _working_side(o["imageSize"], o)
        if per_image(working) > 0.9 * available:
            bad("imageSize", o["imageSize"], f"a smaller size: one image filtered at {working[0]:g} x {working[1]:g} "
                                             f"with {M} filters needs {bytes_text(per_image(working))}, more than "
                                             f"the {bytes_text(available)} this process can use")
    elif per_image((o["minImageSide"], o["minImageSide"])) > 0.9 * available:
        most = math.floor(math.sqrt(0.9 * available / per_image((1, 1))))
        side = o["minImageSide"]
        bad("minImageSide", side, f"a whole number from 0 to {most}: one image scaled up to {side} x {side} and "
                                  f"filtered with {M} filters needs {bytes_text(per_image((side, side)))}, more "
                                  f"than the {bytes_text(available)} this process can use")


def _proc_field(text, name):
    m = re.search(name + r":\s*(\d+)\s*kB", text)
    return float(m.group(1)) * 1024 if m else math.nan


def _proc_limit(text, name):
    m = re.search(name + r"\s+(\S+)", text)
    if not m or m.group(1) == "unlimited":
        return math.inf
    return float(m.group(1))


def free_memory():
    """(bytes, source): what a new allocation of this process can take
    (spFreeMemory), the smallest of MemAvailable, the room under the
    address-space limit (RLIMIT_AS less VmSize and about 16 MB per core for
    the threads' stacks) and the room under the data-size limit; NaN where
    none is known. source names the one that binds, for messages."""
    try:
        with open("/proc/meminfo") as f:
            available = _proc_field(f.read(), "MemAvailable")
    except OSError:
        return math.nan, "free memory"
    source = "free memory"
    try:
        with open("/proc/self/limits") as f:
            limits = f.read()
        with open("/proc/self/status") as f:
            status = f.read()
    except OSError:
        return available, source
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 8
    room = [_proc_limit(limits, "Max address space") - _proc_field(status, "VmSize") - 16 * 2 ** 20 * cores,
            _proc_limit(limits, "Max data size") - _proc_field(status, "VmData")]
    names = ("room under the address-space limit", "room under the data-size limit")
    valid = [(r, n) for r, n in zip(room, names) if not math.isnan(r)]
    if valid:
        lowest, which = min(valid, key=lambda x: x[0])
        if lowest < available or math.isnan(available):
            return max(0.0, lowest), which
    return available, source


def memory_check(need, what, remedy=None, available=None):
    """Refuse a step before its arrays are made when it needs more than 90 %
    of the memory the process can use (NotEnoughMemoryError,
    sharedPursuit:notEnoughMemory); warn above half (spMemoryCheck). what
    names the step; remedy says how to need less. Returns the share."""
    source = "free memory"
    if available is None:
        available, source = free_memory()
    share = need / available if available > 0 else (math.inf if need > 0 else 0.0)
    if math.isnan(available) or not (share > 0.5):
        return share
    if remedy is None:
        remedy = ("use smaller images (max_image_side, image_size), fewer images, or fewer filters "
                  "(num_orientations, num_scales)")
    figures = f"{what} needs about {bytes_text(need)}, {100 * share:.0f}% of the {bytes_text(available)} of {source}"
    if share > 0.9:
        raise NotEnoughMemoryError("sharedPursuit:notEnoughMemory", f"{figures}: {remedy}")
    warnings.warn(f"sharedPursuit:largeMemory: {figures}; if the machine slows down, {remedy}", stacklevel=3)
    return share


def check_detect_options(scales=None, threshold=-math.inf, num_detections=100, max_overlap=0.3, file=None):
    """detect()'s options checked (spDetectOptions): sharedPursuit:badOption
    naming the option, the value and what is accepted. Returns (scales as
    a float array or None, threshold, num_detections, max_overlap) as
    floats."""
    s = None
    if scales is not None and not (isinstance(scales, (list, tuple, np.ndarray)) and np.size(scales) == 0):
        s = real_vector(scales)
        if s is None or (isinstance(scales, np.ndarray) and scales.ndim > 1 and sum(n > 1 for n in scales.shape) > 1) \
                or not (np.all(np.isfinite(s)) and np.all(s > 0)):
            bad("scales", scales, "a vector of positive finite numbers (or None for the default scales)")
    t = real_scalar(threshold)
    if not (t is not None and not math.isnan(t) and t < math.inf):
        bad("threshold", threshold, "one real number below inf (-inf lists every placement)")
    n = real_scalar(num_detections)
    if not (n is not None and n >= 0 and (n == math.inf or is_whole(n))):
        bad("numDetections", num_detections, "a whole number >= 0, or inf")
    o = real_scalar(max_overlap)
    if not (o is not None and 0 <= o <= 1):
        bad("maxOverlap", max_overlap, "one number in [0, 1] (intersection over union)")
    if not (file is None or isinstance(file, str) or (isinstance(file, os.PathLike) and isinstance(os.fspath(file), str))):
        bad("file", file, "a file name (a str or path) or None")
    return s, t, n, o
