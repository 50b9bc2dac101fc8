"""The NumPy resampling the Python toolkit had before the compiled engine
(sharedpursuit.images.resize and fit_to call toolkitEngine/imageResize.cpp):
the tests' reference, step by step as the Octave toolkit computed it."""

import numpy as np


def _conv_same_columns(g, img):
    """conv2(g(:), img, 'same') of a symmetric odd kernel along the rows."""
    w = (g.size - 1) // 2
    r = img.shape[0]
    padded = np.zeros((r + 2 * w,) + img.shape[1:])
    padded[w:w + r] = img
    out = np.zeros_like(img, dtype=float)
    for j in range(g.size):
        out += g[j] * padded[j:j + r]
    return out


def shrink_smooth(img, factor):
    """Gaussian smoothing before shrinking below 0.75 (sigma = 0.4 / factor),
    each value divided by the kernel's weight inside the image."""
    if factor < 0.75:
        r, c = img.shape
        sigma = 0.4 / factor
        w = int(np.ceil(3 * sigma))
        x = np.arange(-w, w + 1, dtype=float)
        g = np.exp(-x ** 2 / (2 * sigma ** 2))
        g = g / np.sum(g)
        weight = _conv_same_columns(g, _conv_same_columns(g, np.ones((r, c))).T).T
        img = _conv_same_columns(g, _conv_same_columns(g, img).T).T / weight
    return img


def _row_matrix(n, m):
    """The m x n matrix of linear interpolation weights at pixel centres."""
    t = np.minimum(np.maximum((np.arange(1, m + 1) - 0.5) * (n / m) + 0.5, 1), n)
    A = np.zeros((m, n))
    if n == 1:
        A[:] = 1
        return A
    lo = np.minimum(np.floor(t), max(n - 1, 1)).astype(int)
    w = t - lo
    rows = np.arange(m)
    A[rows, lo - 1] = 1 - w
    A[rows, lo] = A[rows, lo] + w
    return A


def plain_resize(img, target):
    """Bilinear resampling of a grey image to target = (rows, cols) at pixel centres."""
    r, c = img.shape
    target = (int(target[0]), int(target[1]))
    if (r, c) == target:
        return img
    img = shrink_smooth(img, min(target[0] / r, target[1] / c))
    return (_row_matrix(r, target[0]) @ img) @ _row_matrix(c, target[1]).T


def _interp_linear(img, cc, rr):
    """Bilinear values of img at columns cc and rows rr (1-based, inside the image)."""
    r, c = img.shape
    xi = np.minimum(np.floor(cc), c - 1).astype(int)
    yi = np.minimum(np.floor(rr), r - 1).astype(int)
    tx = cc - xi
    ty = rr - yi
    Y, X = np.meshgrid(yi - 1, xi - 1, indexing="ij")
    TY, TX = np.meshgrid(ty, tx, indexing="ij")
    a = img[Y, X]
    b = img[Y, X + 1] - a
    cdiff = img[Y + 1, X] - a
    d = img[Y + 1, X + 1] - a - b - cdiff
    return a + b * TX + cdiff * TY + d * TX * TY


def plain_fit_to(img, target):
    """Scale to cover target by the smallest factor, then crop about the centre."""
    r, c = img.shape
    if (r, c) == tuple(target):
        return img
    factor = max(target[0] / r, target[1] / c)
    img = shrink_smooth(img, factor)
    nr = max(target[0], int(np.floor(r * factor + 0.5)))
    nc = max(target[1], int(np.floor(c * factor + 0.5)))
    rr = (np.arange(1, nr + 1) - 0.5) * (r / nr) + 0.5
    cc = (np.arange(1, nc + 1) - 0.5) * (c / nc) + 0.5
    rr = np.minimum(np.maximum(rr, 1), r)
    cc = np.minimum(np.maximum(cc, 1), c)
    if r == 1 or c == 1:
        scaled = img[np.ix_(_round(rr) - 1, _round(cc) - 1)]
    else:
        scaled = _interp_linear(img, cc, rr)
    r0 = (nr - target[0]) // 2
    c0 = (nc - target[1]) // 2
    return scaled[r0:r0 + target[0], c0:c0 + target[1]]


def _round(x):
    """Octave's round: halves away from zero."""
    return (np.sign(x) * np.floor(np.abs(x) + 0.5)).astype(int)
