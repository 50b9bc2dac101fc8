"""template: the compact reusable template of a learned sketch (spTemplate),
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
import numbers
import os
import re
import warnings

import numpy as np

from ._errors import SharedPursuitError
from .core import core_model, run_core
from .filters import filter_bank
from .images import common_size, normalise, resize

_TABLE = None


def _private_places(name):
    """Where the toolkit's private file or folder name may be: beside the
    installed package, or in the repository's toolkit/private (from the
    source package or from its copy in the build)."""
    here = os.path.dirname(os.path.abspath(__file__))
    return (os.path.join(here, name),
            os.path.join(here, "..", "..", "toolkit", "private", name),
            os.path.join(here, "..", "..", "..", "toolkit", "private", name))


def _table_file():
    for path in _private_places("spBackgroundTable.m"):
        if os.path.isfile(path):
            return path
    raise SharedPursuitError("sharedPursuit:noBackground", "the stored background table spBackgroundTable.m is missing")


def background_table():
    """The stored background distributions of the default options, read from
    the Octave toolkit's own table (spBackgroundTable.m): ratios, centres, q."""
    global _TABLE
    if _TABLE is None:
        text = open(_table_file()).read()
        ratios = [float(x) for x in re.search(r"table\.ratios = \[([^\]]*)\]", text).group(1).split()]
        m = re.search(r"table\.centres = \(\(1:(\d+)\) - 0\.5\) \* \(([\d.]+) / (\d+)\)", text)
        B, T, B2 = int(m.group(1)), float(m.group(2)), int(m.group(3))
        centres = (np.arange(1, B + 1) - 0.5) * (T / B2)
        q = []
        for i in range(len(ratios)):
            block = re.search(r"table\.q\{%d\} = \[ \.\.\.\n(.*?)\];" % (i + 1), text, re.S).group(1)
            rows = [[float(x) for x in line.strip().rstrip(";").split()] for line in block.strip().split("\n")]
            q.append(np.array(rows))
        _TABLE = {"ratios": np.array(ratios), "centres": centres, "q": q}
    return _TABLE


_TABLE_KEYS = ("numOrientations", "numScales", "halfSizes", "numSquareFilters", "squareHalfSizes", "gaborAcross",
               "gaborAlong", "gaborWavelength", "surroundRatio", "barDirection", "normalisation", "localHalfSize",
               "scorePower", "L", "J", "saturation")


def background(opts, image_size, working_size):
    """Each filter's distribution of the searched, saturated response on
    background (spBackground): the stored table for the default options and
    working sides of 48 to 96."""
    from .options import check_options
    defaults = check_options({})
    ratio = np.array(working_size, float) / np.array(image_size, float)
    same = all(_equal(opts[k], defaults[k]) for k in _TABLE_KEYS)
    if same and min(working_size) >= 48 and max(working_size) <= 96:
        table = background_table()
        i = int(np.argmin(np.abs(np.log(table["ratios"]) - math.log(np.mean(ratio)))))
        return {"centres": table["centres"], "q": table["q"][i], "source": f"stored table, scale-up {table['ratios'][i]:.3g}"}
    photos = _bundled_photos()
    values = background_responses(photos, opts, ratio, working_size, 1)
    centres, q = background_histogram(values, opts["saturation"])
    return {"centres": centres, "q": q, "source": f"computed from {len(photos)} bundled photographs"}


def _equal(a, b):
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    return np.array_equal(np.asarray(a, float).reshape(-1), np.asarray(b, float).reshape(-1))


def tilt(q, centres, target):
    """(lambda, logZ) of the exponential tilt of q with mean target (spTilt)."""
    q = np.asarray(q, float).reshape(-1)
    q = q / np.sum(q)
    centres = np.asarray(centres, float).reshape(-1)
    limit = 50 / max(np.max(np.abs(centres)), np.finfo(float).eps)
    lo, hi, lam = -limit, limit, 0.0

    def moments(lam):
        a = lam * centres
        p = q * np.exp(a - np.max(a))
        p = p / np.sum(p)
        m = np.sum(p * centres)
        return m, np.sum(p * (centres - m) ** 2)

    for _ in range(200):
        m, v = moments(lam)
        g = m - target
        if g > 0:
            hi = lam
        else:
            lo = lam
        if abs(g) < 1e-12 or hi - lo < 1e-14:
            break
        step = lam - g / max(v, np.finfo(float).tiny)
        if not (v > 0) or not (lo < step < hi):
            step = (lo + hi) / 2
        lam = step
    a = lam * centres
    top = np.max(a)
    return lam, top + math.log(np.sum(q * np.exp(a - top)))


def template_images(images, template):
    """Images prepared as the learning images were (spTemplateImages): a
    rows x cols x K stack at the working size, each normalised."""
    opts = dict(template["opts"])
    opts["imageSize"] = [float(x) for x in template["image_size"]]
    opts["verbose"] = False
    imgs, _, _ = common_size(images, opts)
    rows, cols = (int(x) for x in template["working_size"])
    out = np.zeros((rows, cols, len(imgs)), order="F")
    for k, img in enumerate(imgs):
        if img.shape != (rows, cols):
            img = resize(img, (rows, cols))
        out[:, :, k] = normalise(img)
    return out


def raw_terms(template, stack):
    """Each element's saturated searched response in each prepared image (N x K),
    before weights and offsets."""
    plain = dict(template, weights=None, offsets=None)
    if template["num_elements"] == 0:
        return np.zeros((0, stack.shape[2]))
    bank = filter_bank(template["opts"], with_pairs=False)
    _, _, terms = run_core(stack, core_model(plain, bank), {"mode": "score"})
    return terms


def template(result, calibration="background", negatives=None, regularisation=1.0, mining_rounds=2, neg_windows=20,
             level_floor=0.5):
    """The compact template of a result of learn (spTemplate).

    calibration: 'background' (default) makes each element's term the
    log-likelihood ratio of object against generic background: an
    exponential tilt of the element filter's stored background distribution
    to the element's mean response over the learning images (weights[n] v
    - log Z); 'none' keeps weights 1 and offsets 0. The stored distributions
    cover the default filter options and working sides of 48 to 96; for
    other options they are computed from the Octave toolkit's bundled
    photographs, as spBackground does.
    negatives (refitting the weights by logistic regression on images
    without the object) is the Octave toolkit's (spTemplate's opts.negatives);
    the Python toolkit does not take it.
    level_floor (0 to 1): in detection no window's level is taken below
    this share of the photograph's level at the scale, so that nearly flat
    windows are not scaled up until their noise looks like the object
    (spTemplate's levelFloor); crops score the same whatever it is.
    """
    if not isinstance(result, dict) or "selections" not in result:
        raise SharedPursuitError("sharedPursuit:badResult", "template needs a result of learn")
    if calibration not in ("background", "none"):
        raise SharedPursuitError("sharedPursuit:badOption", "calibration must be 'background' or 'none'")
    if isinstance(level_floor, (bool, np.bool_)) or not isinstance(level_floor, numbers.Real) or not 0 <= float(level_floor) <= 1:
        raise SharedPursuitError("sharedPursuit:badOption", f"level_floor = {level_floor!r}: it must be from 0 to 1")
    if negatives is not None:
        raise SharedPursuitError("sharedPursuit:badOption",
                                 "negatives: the refit on negative images is done by the Octave toolkit's spTemplate only")
    sel = np.asarray(result["selections"], float).reshape(-1, 4)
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
    for n in range(N):
        w, logz = tilt(bg["q"][int(sel[n, 0])], bg["centres"], np.sum(raw[n]) / raw.shape[1])
        t["weights"][n] = w
        t["offsets"][n] = -logz
    t["calibration"] = f"background ({bg['source']})"
    return t


def save_template(t, path):
    """Write a template as .npz or .json (by the extension)."""
    fields = {"elements": np.asarray(t["elements"], float), "num_elements": int(t["num_elements"]),
              "image_size": [float(x) for x in t["image_size"]], "working_size": [float(x) for x in t["working_size"]],
              "num_images": int(t.get("num_images", 0)), "weights": np.asarray(t["weights"], float),
              "offsets": np.asarray(t["offsets"], float), "calibration": str(t.get("calibration", "none")),
              "level_floor": float(t.get("level_floor") or 0.0)}
    opts = {k: (list(np.asarray(v, float).reshape(-1)) if isinstance(v, (list, tuple, np.ndarray)) else v)
            for k, v in t["opts"].items()}
    if str(path).endswith(".json"):
        out = {k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in fields.items()}
        out["opts"] = opts
        with open(path, "w") as f:
            json.dump(out, f, indent=1, allow_nan=True)
    else:
        np.savez(path, opts_json=json.dumps(opts), **fields)


def _from_mat(path):
    import scipy.io
    data = scipy.io.loadmat(path, squeeze_me=True, struct_as_record=False, chars_as_strings=True)
    found = [v for k, v in data.items() if not k.startswith("__")]
    if not found:
        raise SharedPursuitError("sharedPursuit:badTemplate", f'no template in "{path}"')
    s = data.get("template", found[0])
    o = s.opts
    opts = {name: getattr(o, name) for name in o._fieldnames}
    for k, v in opts.items():
        if isinstance(v, np.ndarray):
            opts[k] = [float(x) for x in v.reshape(-1)]
        elif isinstance(v, (np.floating, np.integer, float, int)) and not isinstance(v, bool):
            opts[k] = float(v)
    for k in ("halfSizes", "squareHalfSizes", "imageSize"):
        v = opts.get(k)
        if not isinstance(v, list):
            opts[k] = [] if v is None or (isinstance(v, str)) else [float(v)]
    for k in ("numOrientations", "numScales", "numSquareFilters", "L", "J", "localHalfSize", "minImageSide"):
        opts[k] = int(opts[k])
    opts["verbose"] = bool(opts.get("verbose", False))
    el = np.asarray(s.elements, float).reshape(-1, 4)
    N = el.shape[0]
    get = lambda name, default: getattr(s, name) if name in s._fieldnames else default
    return {"elements": el, "num_elements": N, "image_size": tuple(float(x) for x in np.ravel(s.imageSize)),
            "working_size": tuple(float(x) for x in np.ravel(s.workingSize)), "opts": opts,
            "num_images": int(get("numImages", 0)),
            "weights": np.asarray(get("weights", np.ones(N)), float).reshape(-1),
            "offsets": np.asarray(get("offsets", np.zeros(N)), float).reshape(-1),
            "calibration": str(get("calibration", "none")), "level_floor": float(get("levelFloor", 0.0))}


def load_template(path):
    """Read a template of save_template (.npz, .json) or of the Octave toolkit
    (.mat, saved with -v7, -v6 or -mat)."""
    path = os.fspath(path)
    if path.endswith(".mat"):
        return _from_mat(path)
    if path.endswith(".json"):
        with open(path) as f:
            d = json.load(f)
        opts = d.pop("opts")
    else:
        with np.load(path, allow_pickle=False) as z:
            d = {k: z[k] for k in z.files}
        opts = json.loads(str(d.pop("opts_json")))
        d = {k: (v.item() if v.ndim == 0 else v) for k, v in d.items()}
    N = int(d["num_elements"])
    return {"elements": np.asarray(d["elements"], float).reshape(-1, 4), "num_elements": N,
            "image_size": tuple(float(x) for x in d["image_size"]),
            "working_size": tuple(float(x) for x in d["working_size"]), "opts": opts,
            "num_images": int(d.get("num_images", 0)), "weights": np.asarray(d["weights"], float).reshape(-1),
            "offsets": np.asarray(d["offsets"], float).reshape(-1), "calibration": str(d.get("calibration", "none")),
            "level_floor": float(d.get("level_floor", 0.0))}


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
    from .filters import filter_groups, filter_scores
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
    from .images import normalise, resize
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
                img = normalise(resize(img, target))
                sampled = _window_responses(img, bank, opts, R, C, local)
                for m in range(M):
                    values[m].append(T * (2 / (np.exp(-2 * sampled[m] / T) + 1) - 1))
    return [np.concatenate(v) for v in values]


def background_histogram(values, T):
    """60 bins of width T / 60 over [0, T], counts raised by 0.5 (spBackgroundHistogram)."""
    B = 60
    centres = (np.arange(1, B + 1) - 0.5) * (T / B)
    q = np.zeros((len(values), B))
    for m, v in enumerate(values):
        v = np.minimum(np.maximum(v, 0), T)
        bins = np.minimum(B, 1 + np.floor(v * (B / T))).astype(int)
        counts = np.bincount(bins - 1, minlength=B).astype(float) + 0.5
        q[m] = counts / np.sum(counts)
    return centres, q


def _bundled_photos():
    from PIL import Image
    for folder in _private_places("background"):
        if os.path.isdir(folder):
            names = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
            return [np.asarray(Image.open(os.path.join(folder, n)), dtype=float) / 255 for n in names]
    raise SharedPursuitError("sharedPursuit:noBackground", "the bundled background photographs are missing")
