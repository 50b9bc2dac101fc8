"""The toolkit's options: the options table compiled into the template core
(spTemplateCore('options', ...), the Octave toolkit's too) under
snake_case names, checked before any work.

Internally every option dict uses the Octave names (camelCase), so that a
template's options read the same on both hosts and a template saved by
either loads in the other.
"""

import collections
import inspect
import math
import numbers
import os
import warnings

import numpy as np

from . import _templatecore
from ._errors import NotEnoughMemoryError, SharedPursuitError

# One option of the table: its group ('learning', 'detection', 'template'),
# Octave name, Python name, kind, default (as an Octave-named dict holds it),
# default as written in Python, range, what a refusal says is accepted (for
# the default options) and its line of help.
OptionRow = collections.namedtuple("OptionRow", "group name python_name kind default default_text least most "
                                                "accepted help")


def _plain(value, kind):
    """A default from the table as a Python value: text as str, a logical as
    a bool, whole numbers as int, a row of numbers as a list ([] when empty)."""
    if isinstance(value, str):
        return value
    values = [int(x) if float(x).is_integer() else float(x) for x in np.asarray(value, float).reshape(-1)]
    if kind == "logical":
        return bool(values[0])
    if kind in ("wholeNumber", "number"):
        return values[0]
    return values


def _table():
    cells = _templatecore.template_core("options", "table", "python", outputs=1)[0]
    count = len(cells) // len(OptionRow._fields)
    rows = []
    for i in range(count):
        row = [cells[i + c * count] for c in range(len(OptionRow._fields))]
        row[4] = _plain(row[4], row[3])
        row[6], row[7] = float(row[6][0, 0]), float(row[7][0, 0])
        rows.append(OptionRow(*row))
    return tuple(rows)


TABLE = _table()
ROWS = {group: {r.name: r for r in TABLE if r.group == group} for group in ("learning", "detection", "template")}

# Octave name -> default, in spDefaultOptions' order.
DEFAULTS = {name: r.default for name, r in ROWS["learning"].items()}

_PYTHON_NAME = {r.name: r.python_name for r in TABLE}


def snake_name(name):
    """The Python name of an Octave option (numOrientations -> num_orientations;
    L and J stay), as the options table names it; other names as given."""
    return _PYTHON_NAME.get(name, name)


OCTAVE_NAME = {snake_name(n): n for n in DEFAULTS}


def python_default(row):
    """An option's default as a Python caller passes it: None for an empty
    size, scale list, file name or image set."""
    if row.kind in ("sizePair", "scaleList", "fileName", "images") and not row.default:
        return None
    return row.default


def table_defaults(group):
    """Decorator: the keyword defaults of a function whose parameters are
    options of group, written as TABLE_DEFAULT, taken from the options
    table (a parameter so written that the table does not know is an error
    at import), and "{options}" in its docstring replaced by the help list
    of the options it takes (all of group's when it takes **options)."""
    by_python = {r.python_name: r for r in ROWS[group].values()}

    def apply(f):
        params = inspect.signature(f).parameters
        if f.__doc__ and "{options}" in f.__doc__:
            every = any(p.kind == p.VAR_KEYWORD for p in params.values())
            taken = [r for r in ROWS[group].values() if every or r.python_name in params]
            f.__doc__ = f.__doc__.replace("{options}", help_list(taken).lstrip())

        def value(name, current):
            if current is not TABLE_DEFAULT:
                return current
            if name not in by_python:
                raise TypeError(f"{f.__name__}: {name} is not a {group} option of the options table")
            return python_default(by_python[name])

        positional = [p for p in params.values() if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
        if f.__defaults__:
            tail = positional[len(positional) - len(f.__defaults__):]
            f.__defaults__ = tuple(value(p.name, d) for p, d in zip(tail, f.__defaults__))
        if f.__kwdefaults__:
            f.__kwdefaults__ = {k: value(k, d) for k, d in f.__kwdefaults__.items()}
        return f

    return apply


class _TableDefault:
    def __repr__(self):
        return "TABLE_DEFAULT"


# The placeholder default of a parameter whose default the options table gives.
TABLE_DEFAULT = _TableDefault()


def help_list(rows, indent="    "):
    """Options of the table as a help list, one a line: name (default): what
    it does; what it accepts."""
    return "\n".join(f"{indent}{r.python_name} ({r.default_text}): {r.help}; {r.accepted}." for r in rows)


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


def _presented(v):
    """v as the options table's check sees it: numbers as float64 (a bool is
    not a number: a list holding one is no list of numbers), bools as
    logical, text and paths as text, None as empty; anything else as
    something that is none of these."""
    if v is None or isinstance(v, (str, bool, np.bool_)):
        return v
    if isinstance(v, os.PathLike):
        v = os.fspath(v)
        return v if isinstance(v, str) else {}
    if isinstance(v, numbers.Real) and not isinstance(v, np.ndarray):
        try:
            return float(v)
        except (TypeError, ValueError, OverflowError):
            return {}
    if isinstance(v, (list, tuple)) and any(isinstance(x, (bool, np.bool_)) for x in v):
        return {}
    if isinstance(v, (bytes, dict, set)):
        return {}
    try:
        a = np.asarray(v)
    except (ValueError, TypeError, OverflowError):
        return {}
    if a.dtype.kind in "iuf":
        return a.astype(float)
    return a if a.dtype.kind in "bc" else {}


def check_table(group, opts):
    """Each option of group in the Octave-named dict opts checked on its own
    against the options table, in its order; the first refused one is
    sharedPursuit:badOption naming it, the value and what is accepted."""
    given = {name: _presented(v) for name, v in opts.items() if name in ROWS[group]}
    name, accepted = _templatecore.template_core("options", "check", group, "python", given, outputs=2)
    if name:
        bad(name, opts[name], accepted)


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
    check_table("learning", o)
    for name in ("numOrientations", "numScales", "numSquareFilters", "L", "J", "localHalfSize", "minImageSide"):
        o[name] = int(real_scalar(o[name]))
    o["halfSizes"] = [float(x) for x in real_vector(o["halfSizes"])]
    sq = real_vector(o["squareHalfSizes"]) if o["squareHalfSizes"] is not None else np.zeros(0)
    if sq.size == 0:
        sq = [o["halfSizes"][i % o["numScales"]] for i in range(o["numSquareFilters"])]
    o["squareHalfSizes"] = [float(x) for x in sq]
    o["verbose"] = bool(np.asarray(o["verbose"]).reshape(-1)[0])
    size = o["imageSize"]
    o["imageSize"] = [] if size is None or np.size(size) == 0 else [float(x) for x in real_vector(size)]
    for name in ("gaborAcross", "gaborAlong", "gaborWavelength", "surroundRatio", "scorePower", "stopThreshold",
                 "overlapThreshold", "saturation", "maxImageSide", "maxSelections"):
        o[name] = real_scalar(o[name])
    name, accepted = sizes("check", size_options(o), free_memory()[0], bool(with_pairs), "python", outputs=2)
    if name:
        bad(name, o[name], accepted)
    return o


def sizes(what, *inputs, outputs=1):
    """Learning's sizes and memory by the compiled engine
    (spTemplateCore('sizes', ...), toolkitEngine/learningSizes.cpp), as the
    Octave toolkit has them; one output as itself, several as a tuple."""
    out = _templatecore.template_core("sizes", what, *inputs, outputs=outputs)
    return out[0] if outputs == 1 else tuple(out)


def size_options(o):
    """The checked learning options the sizes depend on, as the engine takes them."""
    return {"imageSize": np.array(o["imageSize"], float), "maxImageSide": float(o["maxImageSide"]),
            "minImageSide": float(o["minImageSide"]), "halfSizes": np.array(o["halfSizes"], float),
            "squareHalfSizes": np.array(list(o["squareHalfSizes"])[:int(o["numSquareFilters"])], float),
            "numOrientations": float(o["numOrientations"]), "numScales": float(o["numScales"]),
            "numSquareFilters": float(o["numSquareFilters"]), "L": float(o["L"])}


def bytes_text(n):
    """A number of bytes in MB or GB, for messages."""
    return f"{n / 2 ** 30:.1f} GB" if n >= 2 ** 30 else f"{n / 2 ** 20:.0f} MB"


def free_memory():
    """(bytes, source): what a new allocation of this process can take
    (spFreeMemory), the smallest of MemAvailable, the room under the
    address-space limit (RLIMIT_AS less VmSize and about 16 MB per core for
    the threads' stacks) and the room under the data-size limit; NaN where
    none is known. source names the one that binds, for messages."""
    available, source = sizes("memory", outputs=2)
    return float(available), str(source)


def memory_check(need, what, remedy=None, available=None):
    """Refuse a step before its arrays are made when it needs more than 90 %
    of the memory the process can use (NotEnoughMemoryError,
    sharedPursuit:notEnoughMemory); warn above half (spMemoryCheck). what
    names the step; remedy says how to need less. Returns a note with the
    figures when the step needs a gigabyte or more below half, else ''.
    The verdict and its words come from the compiled engine, as Octave's."""
    source = "free memory"
    if available is None:
        available, source = free_memory()
    level, text, _ = sizes("verdict", float(need), float(available), source, what, remedy or "", "python", outputs=3)
    level = int(np.asarray(level).item())
    if level == 3:
        raise NotEnoughMemoryError("sharedPursuit:notEnoughMemory", text)
    if level == 2:
        warnings.warn(f"sharedPursuit:largeMemory: {text}", stacklevel=3)
    return text if level == 1 else ""


def check_detect_options(scales=None, threshold=-math.inf, num_detections=100, max_overlap=0.3, file=None,
                         score_maps=False):
    """detect()'s options checked against the options table (spDetectOptions):
    sharedPursuit:badOption naming the option, the value and what is
    accepted. Returns (scales as a float array or None, threshold,
    num_detections, max_overlap) as floats."""
    check_table("detection", {"scales": scales, "threshold": threshold, "numDetections": num_detections,
                              "maxOverlap": max_overlap, "file": file, "scoreMaps": score_maps})
    s = None if scales is None or np.size(scales) == 0 else real_vector(scales)
    return s, real_scalar(threshold), real_scalar(num_detections), real_scalar(max_overlap)
