"""The toolkit's options: the Octave toolkit's (spDefaultOptions) under
snake_case names, checked before any work.

Internally every option dict uses the Octave names (camelCase), so that a
template's options read the same on both hosts and a template saved by
either loads in the other.
"""

import math
import re

import numpy as np

from ._errors import SharedPursuitError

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


def bad(name, value, accepted):
    raise SharedPursuitError("sharedPursuit:badOption", f"{snake_name(name)} = {value!r}: expected {accepted}")


def from_python(options, known=DEFAULTS, owner="learn"):
    """The Octave-named dict of snake_case keyword options (unknown names refused)."""
    out = {}
    for key, value in options.items():
        name = OCTAVE_NAME.get(key, key if key in known else None)
        if name is None or name not in known:
            names = ", ".join(snake_name(n) for n in known)
            raise SharedPursuitError("sharedPursuit:badOption", f"unknown option {key!r} of {owner} (known: {names})")
        out[name] = value
    return out


def _whole(opts, name, lo, hi):
    v = opts[name]
    ok = isinstance(v, (int, float, np.integer, np.floating)) and not isinstance(v, bool) and v == math.floor(v) \
        and lo <= v <= hi if not (isinstance(v, float) and math.isnan(v)) else False
    if not ok:
        bad(name, v, f"a whole number from {lo} to {hi}")


def _number(opts, name, lo, hi):
    v = opts[name]
    if not (isinstance(v, (int, float, np.integer, np.floating)) and not isinstance(v, bool)
            and v > lo and v <= hi and math.isfinite(v)):
        bad(name, v, f"a number above {lo} and at most {hi}")


def _sizes(opts, name, count):
    v = np.asarray(opts[name], dtype=float).reshape(-1)
    if not (v.size == count and np.all(v >= 1) and np.all(v == np.round(v)) and np.all(np.isfinite(v))):
        bad(name, opts[name], f"{count} whole numbers of at least 1")
    return [float(x) for x in v]


def check_options(opts=None):
    """Every option with its default filled in and checked, as spCheckOptions does
    (sharedPursuit:badOption naming the option otherwise). Takes and returns
    Octave-named dicts."""
    given = dict(opts or {})
    for key in given:
        if key not in DEFAULTS:
            raise SharedPursuitError("sharedPursuit:badOption", f"unknown option {snake_name(key)!r}")
    o = dict(DEFAULTS)
    o.update(given)
    _whole(o, "numOrientations", 1, 64)
    _whole(o, "numScales", 1, 16)
    _whole(o, "numSquareFilters", 0, 64)
    _whole(o, "L", 0, 1e6)
    _whole(o, "J", 0, o["numOrientations"])
    _whole(o, "localHalfSize", 1, 1e4)
    _whole(o, "minImageSide", 0, 1e5)
    if not (o["maxImageSide"] == math.inf):
        _whole(o, "maxImageSide", 1, math.inf)
    ms = o["maxSelections"]
    if not (isinstance(ms, (int, float, np.integer, np.floating)) and ms >= 1 and (ms == math.inf or ms == round(ms))):
        bad("maxSelections", ms, "a whole number of at least 1, or inf")
    for name in ("numOrientations", "numScales", "numSquareFilters", "L", "J", "localHalfSize", "minImageSide"):
        o[name] = int(o[name])
    o["halfSizes"] = _sizes(o, "halfSizes", o["numScales"])
    sq = o["squareHalfSizes"]
    if sq is None or (np.size(sq) == 0):
        o["squareHalfSizes"] = [o["halfSizes"][i % o["numScales"]] for i in range(o["numSquareFilters"])]
    o["squareHalfSizes"] = _sizes(o, "squareHalfSizes", o["numSquareFilters"])
    _number(o, "gaborAcross", 0, 2)
    _number(o, "gaborAlong", 0, 4)
    _number(o, "gaborWavelength", 0, 20)
    _number(o, "saturation", 0, math.inf)
    _number(o, "scorePower", 0, 10)
    if not (isinstance(o["surroundRatio"], (int, float, np.integer, np.floating)) and 1 < o["surroundRatio"] <= 10):
        bad("surroundRatio", o["surroundRatio"], "a number above 1 and at most 10")
    if not (isinstance(o["stopThreshold"], (int, float, np.integer, np.floating)) and math.isfinite(o["stopThreshold"])):
        bad("stopThreshold", o["stopThreshold"], "a finite number")
    if not (isinstance(o["overlapThreshold"], (int, float, np.integer, np.floating)) and 0 <= o["overlapThreshold"] <= 2):
        bad("overlapThreshold", o["overlapThreshold"], "a number from 0 to 2")
    for name, accepted in (("barDirection", ("line", "normal")), ("normalisation", ("image", "local"))):
        if o[name] not in accepted:
            bad(name, o[name], "one of " + ", ".join(repr(a) for a in accepted))
    if o["verbose"] not in (True, False, 0, 1):
        bad("verbose", o["verbose"], "True or False")
    o["verbose"] = bool(o["verbose"])
    size = o["imageSize"]
    if size is not None and np.size(size) > 0:
        v = np.asarray(size, dtype=float).reshape(-1)
        if not (v.size == 2 and np.all(v >= 1) and np.all(v <= 1e5) and np.all(v == np.round(v))):
            bad("imageSize", size, "[] or [rows, cols], whole numbers from 1 to 100000")
        o["imageSize"] = [float(v[0]), float(v[1])]
    else:
        o["imageSize"] = []
    for name in ("gaborAcross", "gaborAlong", "gaborWavelength", "surroundRatio", "scorePower", "stopThreshold",
                 "overlapThreshold", "saturation", "maxImageSide", "maxSelections"):
        o[name] = float(o[name])
    return o
