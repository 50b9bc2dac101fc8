"""The filter bank (the compiled engine behind spFilterBank) and learning's
filtering, as the Octave toolkit computes it (spFilterGroups,
spFilterScores, spNormaliseEnergies).

Kernels are (2h+1) x (2h+1) float64 arrays indexed [row offset + h, column
offset + h]; responses are 2-D correlations, 'same' size, zeros outside.
Kernels of more than 7 x 7 values are applied through the FFT, smaller ones
directly, as in Octave; the two agree to rounding.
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


def _fast_size(n):
    while True:
        r = n
        for p in (2, 3, 5):
            while r % p == 0:
                r //= p
        if r == 1:
            return n
        n += 1


def _direct(images, kernel):
    """Correlation of every image of a rows x cols x K stack, 'same' size."""
    h = (kernel.shape[0] - 1) // 2
    rows, cols = images.shape[:2]
    padded = np.zeros((rows + 2 * h, cols + 2 * h) + images.shape[2:])
    padded[h:h + rows, h:h + cols] = images
    out = np.zeros(images.shape)
    for i in range(2 * h + 1):
        for j in range(2 * h + 1):
            if kernel[i, j] != 0:
                out += kernel[i, j] * padded[i:i + rows, j:j + cols]
    return out


def filter_scores(images, bank, opts, keep=True):
    """Responses and score maps of a rows x cols x K stack of normalised images:
    returns (score, energy, totals, sine, cosine), lists by filter of
    rows x cols x K arrays (sine and cosine None unless keep)."""
    rows, cols, K = images.shape
    M = bank["numFilters"]
    group, normalising, _ = filter_groups(bank)
    totals = {g: np.zeros((rows, cols, K)) for g in np.unique(group)}
    sine, cosine, energy = [None] * M, [None] * M, [None] * M
    hs = bank["halfSizes"].astype(int)
    use_fft = (2 * hs + 1) ** 2 > 49

    def take(m, re, im):
        e = re * re + im * im
        if keep:
            cosine[m], sine[m] = re, im
        energy[m] = e
        if normalising[m]:
            totals[group[m]] = totals[group[m]] + e

    for m in range(M):
        if not use_fft[m]:
            take(m, _direct(images, bank["cosineKernels"][m]), _direct(images, bank["sineKernels"][m]))
    fft_filters = np.flatnonzero(use_fft)
    if fft_filters.size:
        reach = int(hs[use_fft].max())
        Nr, Nc = _fast_size(rows + reach), _fast_size(cols + reach)
        F = np.fft.fft2(images, s=(Nr, Nc), axes=(0, 1))
        for m in fft_filters:
            h = hs[m]
            kernel = np.rot90(bank["cosineKernels"][m] + 1j * bank["sineKernels"][m], 2)
            zc = np.zeros((Nr, Nc), complex)
            idx_r = np.mod(np.arange(-h, h + 1), Nr)
            idx_c = np.mod(np.arange(-h, h + 1), Nc)
            zc[np.ix_(idx_r, idx_c)] = kernel
            S = np.fft.fft2(zc)
            R = np.fft.ifft2(F * S[:, :, None], axes=(0, 1))[:rows, :cols, :]
            take(m, R.real.copy(), R.imag.copy())
    score = normalise_energies(energy, totals, group, normalising, bank, opts)
    return score, energy, totals, sine, cosine


def _box_same(t, w):
    """conv2(box, box, t, 'same') of a box of 2w + 1 ones (sums over the box inside the image)."""
    rows, cols = t.shape
    c = np.cumsum(np.pad(t, ((w + 1, w), (w + 1, w))), axis=0)
    rsum = c[2 * w + 1:2 * w + 1 + rows] - c[:rows]
    c2 = np.cumsum(rsum, axis=1)
    return c2[:, 2 * w + 1:2 * w + 1 + cols] - c2[:, :cols]


def normalise_energies(energy, totals, group, normalising, bank, opts):
    """Score maps: energy / level of the group (normalisation 'image') or over a
    local box plus a tenth of the level ('local'), then ^ scorePower. totals
    comes in as sums and goes out as means (in place)."""
    M = bank["numFilters"]
    score = [None] * M
    for g in np.unique(group):
        members = np.flatnonzero(group == g)
        t = totals[g] / np.count_nonzero(normalising[members])
        totals[g] = t
        rows, cols, K = t.shape
        h = int(bank["halfSizes"][members].max())
        inner = t[h:rows - h, h:cols - h, :]
        if inner.size == 0:
            inner = t
        level = inner.reshape(-1, K, order="F").sum(axis=0) / (inner.size // K)
        level[~(level > 0)] = 1
        if opts["normalisation"] == "local":
            w = opts["localHalfSize"]
            count = _box_same(np.ones((rows, cols)), w)
            divisor = np.zeros((rows, cols, K))
            for k in range(K):
                divisor[:, :, k] = _box_same(t[:, :, k], w) / count + 0.1 * level[k]
        else:
            divisor = level[None, None, :]
        for m in members:
            if energy[m] is None:
                continue
            score[m] = energy[m] / divisor
            if opts["scorePower"] != 1:
                score[m] = score[m] ** opts["scorePower"]
    return score
