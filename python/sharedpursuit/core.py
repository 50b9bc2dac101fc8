"""The compiled template core from Python: the model of a template as the
core takes it (spCoreModel, spSearchGeometry) and the call itself, through
the extension _templatecore, built from the same sources and the same
adaptor as the MEX-file spTemplateCore."""

import math

import numpy as np

from . import _templatecore
from .filters import filter_groups, octave_mod


def search_geometry(bank, opts, used):
    """For each filter an element uses: the filters its search reads (from 0)
    and its (dRow, dCol) offsets, as the module searches; None elsewhere."""
    M, nO, L, J = bank["numFilters"], bank["numOrientations"], opts["L"], opts["J"]
    filters, offsets = [None] * M, [None] * M
    i = np.arange(-L, L + 1, dtype=float)
    for m in sorted(set(int(u) for u in used)):
        if bank["isSquare"][m]:
            di, dj = np.meshgrid(i, i, indexing="ij")
            filters[m] = np.array([float(m)])
            offsets[m] = np.column_stack([di.ravel(order="F"), dj.ravel(order="F")])
        else:
            q = m // nO
            o = m - q * nO
            theta = (3.1415926 * o) / nO
            filters[m] = (q * nO + octave_mod(o + np.arange(-J, J + 1), nO)).astype(float)
            offsets[m] = np.column_stack([np.floor(i * math.cos(theta) + 0.5), np.floor(i * math.sin(theta) + 0.5)])
    return filters, offsets


def core_model(template, bank):
    """The core's description of a template (the fields of spCoreModel)."""
    opts = template["opts"]
    N = int(template["num_elements"])
    elements = np.asarray(template["elements"], dtype=float).reshape(-1, 4) if N else np.zeros((0, 4))
    group, normalising, group_half = filter_groups(bank)
    filters, offsets = search_geometry(bank, opts, elements[:, 0])
    weights = template.get("weights")
    offs = template.get("offsets")
    return {
        "sineKernels": list(bank["sineKernels"]), "cosineKernels": list(bank["cosineKernels"]),
        "group": group.astype(float), "normalising": normalising, "groupHalfSize": group_half.astype(float),
        "searchFilters": filters, "searchOffsets": offsets, "elements": elements[:, :3].copy(),
        "weights": np.ones(N) if weights is None or np.size(weights) == 0 else np.asarray(weights, float).reshape(-1),
        "offsets": np.zeros(N) if offs is None or np.size(offs) == 0 else np.asarray(offs, float).reshape(-1),
        "saturation": float(opts["saturation"]), "scorePower": float(opts["scorePower"]),
        "normalisation": opts["normalisation"], "localHalfSize": float(opts["localHalfSize"]),
        "levelFloor": float(template.get("level_floor") or 0.0),
        "windowSize": np.array([float(x) for x in template["working_size"]]),
    }


def run_core(images, core, request, outputs=3):
    """(maps, detections, terms) of the core (spTemplateCore's outputs): score
    mode gives K scores, None and N x K terms; detect mode a list of score
    maps by scale, the D x 6 detections and their N x D terms."""
    return _templatecore.template_core(images, core, request, outputs=outputs)
