"""The filter bank (the compiled engine behind spFilterBank), the filters'
normalisation groups (spFilterGroups) and learning's filtering (the compiled
engine behind spFilterScores).

Kernels are (2h+1) x (2h+1) float64 arrays indexed [row offset + h, column
offset + h]; responses are 2-D correlations, 'same' size, zeros outside.
The engine applies kernels of more than 5 x 5 values through the FFT,
smaller ones directly; the two agree to rounding.
"""

import numpy as np

from . import _templatecore
from .options import check_options


def octave_mod(x, y):
    return x - np.floor(x / y) * y


def filter_bank(opts=None, with_pairs=True):
    """The filters, sketch templates and (with_pairs) pair tables of the
    pursuit, numbered from 0 as in spFilterBank (its help describes them),
    computed by the compiled engine that spFilterBank calls.
    opts: an Octave-named options dict (missing ones take the defaults)."""
    opts = check_options(opts)
    nO, nS, nQ = opts["numOrientations"], opts["numScales"], opts["numSquareFilters"]
    shape = {name: float(opts[name]) for name in ("numOrientations", "numScales", "numSquareFilters", "gaborAcross",
                                                    "gaborAlong", "gaborWavelength", "surroundRatio")}
    shape["halfSizes"] = np.asarray(opts["halfSizes"], float).reshape(-1)
    shape["squareHalfSizes"] = np.asarray(opts["squareHalfSizes"], float).reshape(-1)
    shape["barDirection"] = opts["barDirection"]
    numbers, kernels, pairs = _templatecore.template_core("filterBank", shape, bool(with_pairs), outputs=3)
    M = numbers.shape[1]
    bank = {
        "numFilters": M, "numOrientations": nO, "numScales": nS, "numSquareFilters": nQ,
        "moduleNumScales": (1 + M) // nO, "halfSizes": numbers[0].copy(), "slot": numbers[1].astype(int),
        "lineAngle": numbers[2].copy(), "orientation": numbers[3].copy(), "isSquare": numbers[4] != 0,
        "sineKernels": kernels[0::3], "cosineKernels": kernels[1::3], "templates": kernels[2::3],
    }
    # Each pair list holds element m + m2 * M, the module's column-major cell order.
    for name, table in zip(("pairSinSin", "pairSinCos", "pairCosSin", "pairCosCos"), pairs):
        bank[name] = table if with_pairs else None
    bank["opts"] = opts
    return bank


def filter_groups(bank):
    """(group, normalising, groupHalfSize) as spFilterGroups: the oriented
    filters of a scale form a group; a square filter joins the scale of its
    half size, or a group of its own."""
    group = bank["slot"].astype(int).copy()
    hs = bank["halfSizes"]
    sq = bank["isSquare"]
    for m in np.flatnonzero(sq):
        same = np.flatnonzero(~sq & (hs == hs[m]))
        group[m] = group.max() + 1 if same.size == 0 else group[same[0]]
    normalising = np.zeros(bank["numFilters"], bool)
    group_half = np.zeros(group.max() + 1)
    for g in np.unique(group):
        members = np.flatnonzero(group == g)
        base = members[~sq[members]]
        if base.size == 0:
            base = members
        normalising[base] = True
        group_half[g] = hs[members].max()
    return group, normalising, group_half


def filter_scores(images, bank, opts, keep=True, needed=None, layout="stacks", energies=True):
    """Responses and score maps of a rows x cols x K stack of normalised images,
    computed by the compiled engine that spFilterScores calls
    (spTemplateCore('filterImages', ...)): returns (score, energy, totals,
    sine, cosine). With layout "stacks" they are lists by filter (totals by
    group) of rows x cols x K arrays; with "images" flat lists of rows x cols
    arrays, image k of filter m at k + m * K (the module's cell order).
    Scores and energies are made for the filters marked in needed (all by
    default; None for the others); sine and cosine are None unless keep,
    energy and totals None unless energies."""
    images = np.asarray(images, dtype=float)
    if images.ndim == 2:
        images = images[:, :, None]
    M = bank["numFilters"]
    group, normalising, _ = filter_groups(bank)
    settings = {
        "group": group.astype(float), "normalising": normalising.astype(float),
        "needed": np.ones(M) if needed is None else np.asarray(needed, dtype=float),
        "normalisation": opts["normalisation"], "localHalfSize": float(opts["localHalfSize"]),
        "scorePower": float(opts["scorePower"]), "layout": layout, "responses": float(bool(keep)),
    }
    filters = {"sineKernels": list(bank["sineKernels"]), "cosineKernels": list(bank["cosineKernels"]),
               "halfSizes": np.asarray(bank["halfSizes"], dtype=float)}
    # The engine's order: score, sine, cosine, energy, totals.
    out = list(_templatecore.template_core("filterImages", images, filters, settings, outputs=5 if energies else 3))
    if layout == "stacks":
        # A stack of one image comes back 2-D.
        out = [[None if a.size == 0 else (a[:, :, None] if a.ndim == 2 else a) for a in maps] for maps in out]
    else:
        out = [[None if a.size == 0 else a for a in maps] for maps in out]
    score, sine, cosine = out[0], out[1] if keep else None, out[2] if keep else None
    energy, totals = (out[3], out[4]) if energies else (None, None)
    return score, energy, totals, sine, cosine
