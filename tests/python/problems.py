"""Pursuit problems for the Python tests: the 28 inputs as NumPy arrays and
lists, built like the C++ tests' fixtures (tests/cpp/problemFixtures.h)."""

import copy
import math

import numpy as np


def half(v):
    return int(math.floor(v + 0.5))


def num_scales(M, N):
    return int(math.floor((1.0 + M) / N))


def zeros(rows, cols):
    return np.zeros((rows, cols), order="F")


def zero_problem(K, M, N, rows, cols, half_sizes):
    """K images, M filters, N orientations, rows x cols maps, all zero."""
    S = num_scales(M, N)
    pair = []
    for m2 in range(M):
        for m in range(M):
            side = 2 * (half(half_sizes[m]) + half(half_sizes[m2])) + 1
            pair.append(side)
    windows = [2 * half(h) + 1 for h in half_sizes]
    return [
        float(K), float(M), float(N), 0.0,
        [zeros(rows, cols) for _ in range(K * M)],
        [zeros(rows, cols) for _ in range(K * M)],
        [zeros(rows, cols) for _ in range(K * M)],
        [zeros(s, s) for s in pair], [zeros(s, s) for s in pair],
        [zeros(s, s) for s in pair], [zeros(s, s) for s in pair],
        np.array(half_sizes, dtype=float), float(rows), float(cols),
        [zeros(s, s) for s in windows], [zeros(s, s) for s in windows], [zeros(s, s) for s in windows],
        zeros(rows, cols),
        [zeros(rows, cols) for _ in range(S + 1)],
        [zeros(rows, cols) for _ in range(K)],
        [zeros(rows, cols) for _ in range(K * (S + 1))],
        [zeros(rows, cols) for _ in range(K)],
        0.0, 0.0, 1.0, 0.0, 1.0, 0.0,
    ]


def map_from_rows(rows):
    return np.asfortranarray(np.array(rows, dtype=float))


def whole_run_problem():
    """One image, one square filter of half size 0 on a 3 x 4 map: each
    commit clears exactly its own position."""
    p = zero_problem(1, 1, 1, 3, 4, [0.0])
    p[3] = 1.0
    score = map_from_rows([[0.9, 0, 0.5, 0.05], [0.2, 0.9, 0, 0.3], [0, 0.4, 0.9, 0.08]])
    p[6][0] = score.copy(order="F")
    p[4][0] = score.copy(order="F")
    for i in (7, 10, 14, 15, 16):
        p[i][0] = np.ones((1, 1), order="F")
    p[22], p[23], p[24], p[25], p[26], p[27] = 0.0, 0.0, 10.0, 0.5, 1.0, 0.1
    return p


def progress_line(count, filter_, row, col, score):
    return "%d:  (num = %d   x = %d   y = %d) --> %f\n" % (count, filter_, row, col, score)


def copy_inputs(p):
    """A deep copy: every array its own, in its own layout."""
    return copy.deepcopy(p)


def table_problem():
    """Two images, two orientation groups of two filters and one square
    filter, half sizes 1, 0, 1 (from 0.6), 0, 1 on 6 x 7 maps (numScales 3),
    values from a fixed generator so that the call commits: the valid call of
    the C++ validation tests."""
    p = zero_problem(2, 5, 2, 6, 7, [1, 0, 0.6, 0, 1])
    p[3], p[22], p[23], p[24], p[25], p[26], p[27] = 1.0, 1.0, 1.0, 3.0, 0.5, 1.0, 0.2
    state = 12345
    for i in (4, 5, 6, 7, 8, 9, 10, 14, 15, 16):
        for a in p[i]:
            flat = a.reshape(-1, order="F")
            for j in range(flat.size):
                state = (state * 1103515245 + 12345) % 2 ** 32
                flat[j] = ((state >> 8) % 1000) / 1000.0
    return p
