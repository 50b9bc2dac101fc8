"""The filter bank and learning's filtering, as the Octave toolkit computes
them (spFilterBank, spFilterGroups, spFilterScores, spNormaliseEnergies).

Kernels are (2h+1) x (2h+1) float64 arrays indexed [row offset + h, column
offset + h]; responses are 2-D correlations, 'same' size, zeros outside.
Kernels of more than 7 x 7 values are applied through the FFT, smaller ones
directly, as in Octave; the two agree to rounding.
"""

import math

import numpy as np

from .options import check_options


def octave_mod(x, y):
    return x - np.floor(x / y) * y


def _gabor_pair(h, theta, opts):
    r, col = np.meshgrid(np.arange(-h, h + 1, dtype=float), np.arange(-h, h + 1, dtype=float), indexing="ij")
    u = r * math.cos(theta) + col * math.sin(theta)
    v = -r * math.sin(theta) + col * math.cos(theta)
    sc = max(0.6, opts["gaborAcross"] * h)
    sa = max(0.6, opts["gaborAlong"] * h)
    lam = max(2.5, opts["gaborWavelength"] * sc)
    envelope = np.exp(-u ** 2 / (2 * sa ** 2) - v ** 2 / (2 * sc ** 2))
    carrier = np.cos(2 * math.pi * v / lam)
    ef, cf = envelope.ravel(order="F"), carrier.ravel(order="F")
    c = envelope * (carrier - np.sum(ef * cf) / np.sum(ef))
    s = envelope * np.sin(2 * math.pi * v / lam)
    s = s - np.sum(s) / s.size
    c = c / np.sqrt(np.sum(c ** 2))
    s = s / np.sqrt(np.sum(s ** 2))
    t = np.maximum(0, 1 - np.abs(v)) * (np.abs(u) <= h - 1 + 1e-9)
    return s, c, t


def _centre_surround(h, opts):
    r, col = np.meshgrid(np.arange(-h, h + 1, dtype=float), np.arange(-h, h + 1, dtype=float), indexing="ij")
    d2 = r ** 2 + col ** 2
    sc = max(0.6, opts["gaborAcross"] * h)
    ss = opts["surroundRatio"] * sc
    centre = np.exp(-d2 / (2 * sc ** 2))
    surround = np.exp(-d2 / (2 * ss ** 2))
    c = centre / np.sum(centre) - surround / np.sum(surround)
    c = c / np.sqrt(np.sum(c ** 2))
    s = np.zeros((2 * h + 1, 2 * h + 1))
    radius = 1.5 * sc
    t = np.minimum(1, np.maximum(0, radius + 0.5 - np.sqrt(d2)))
    return s, c, t


def _full_correlation(a, b):
    """conv2(a, rot90(b, 2), 'full'): at index d + ha + hb, sum_p a(p) b(p - d)."""
    ra, ca = a.shape
    rb, cb = b.shape
    out = np.zeros((ra + rb - 1, ca + cb - 1))
    bf = b[::-1, ::-1]
    for i in range(rb):
        for j in range(cb):
            out[i:i + ra, j:j + ca] += bf[i, j] * a
    return out


def filter_bank(opts=None, with_pairs=True):
    """The filters, sketch templates and (with_pairs) pair tables of the
    pursuit, numbered from 0 as in spFilterBank (its help describes them).
    opts: an Octave-named options dict (missing ones take the defaults)."""
    opts = check_options(opts, with_pairs)
    nO, nS, nQ = opts["numOrientations"], opts["numScales"], opts["numSquareFilters"]
    M = nO * nS + nQ
    bank = {
        "numFilters": M, "numOrientations": nO, "numScales": nS, "numSquareFilters": nQ,
        "moduleNumScales": (1 + M) // nO, "halfSizes": np.zeros(M), "slot": np.arange(M) // nO,
        "lineAngle": np.full(M, np.nan), "orientation": np.full(M, np.nan), "isSquare": np.zeros(M, bool),
        "sineKernels": [None] * M, "cosineKernels": [None] * M, "templates": [None] * M,
    }
    for q in range(nS):
        h = int(opts["halfSizes"][q])
        for o in range(nO):
            m = q * nO + o
            theta = math.pi * o / nO
            bar = theta
            if opts["barDirection"] == "normal":
                bar = float(octave_mod(theta + math.pi / 2, math.pi))
            s, c, t = _gabor_pair(h, bar, opts)
            bank["halfSizes"][m] = h
            bank["lineAngle"][m] = theta
            bank["orientation"][m] = bar
            bank["sineKernels"][m], bank["cosineKernels"][m], bank["templates"][m] = s, c, t
    for i in range(nQ):
        m = nO * nS + i
        h = int(opts["squareHalfSizes"][i])
        s, c, t = _centre_surround(h, opts)
        bank["halfSizes"][m] = h
        bank["isSquare"][m] = True
        bank["sineKernels"][m], bank["cosineKernels"][m], bank["templates"][m] = s, c, t
    for name in ("pairSinSin", "pairSinCos", "pairCosSin", "pairCosCos"):
        bank[name] = None
    if with_pairs:
        # Element m + m2 * M of each list, the module's column-major cell order.
        tables = {n: [None] * (M * M) for n in ("pairSinSin", "pairSinCos", "pairCosSin", "pairCosCos")}
        for m2 in range(M):
            s2, c2 = bank["sineKernels"][m2], bank["cosineKernels"][m2]
            for m in range(M):
                s, c = bank["sineKernels"][m], bank["cosineKernels"][m]
                i = m + m2 * M
                tables["pairSinSin"][i] = np.asfortranarray(_full_correlation(s, s2))
                tables["pairSinCos"][i] = np.asfortranarray(_full_correlation(s, c2))
                tables["pairCosSin"][i] = np.asfortranarray(_full_correlation(c, s2))
                tables["pairCosCos"][i] = np.asfortranarray(_full_correlation(c, c2))
        bank.update(tables)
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
