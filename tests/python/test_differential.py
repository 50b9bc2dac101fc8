"""The module called from Python against the plain driver (tests/oracle,
run through the stand-in host by plainDriverRun) on the cases of the C++
differential tests: the same regimes of random problems, thresholds at and
next to exact averages, the same realistic workloads and edge cases. Every
one of the 28 inputs after the call, the outputs and the printed text must
be identical bit for bit, single-threaded and on several threads."""

import math

import numpy as np
import pytest

import sharedpursuit as sp
from conftest import plain_driver, run_module, run_plain, thread_count
from problems import map_from_rows, progress_line, zero_problem

nan, inf = float("nan"), float("inf")
QUANTISED = [0.0, 0.5, 1.0, 1.5]
SPECIAL = [nan, -0.0, 0.0, -1e10, -2e10, inf, -inf, 1e-300, -0.25]
THREAD_COUNTS = (1, 4)


def transform(r, T):
    return T * (2.0 / (math.exp((-2.0 * r) / T) + 1.0) - 1.0)


class Regime:
    def __init__(self, name, seeds, images, side, orientations, groups, square, half_sizes, max_l, jitter_beyond,
                 scores, threshold, overlap, max_selections, same_images=False):
        self.__dict__.update(locals())
        del self.__dict__["self"]


FEW = [0, 1, 2.5, 4, 8]
REGIMES = [
    Regime("tiny maps, often empty scan ranges", 60, (1, 3), (1, 6), [1, 2, 3], (0, 2), (0, 2),
           [0, 0.49, 1, 1.5, 2], 3, True, "smooth", "random", "partial", FEW),
    Regime("oriented filters", 40, (1, 4), (8, 18), [1, 2, 3, 4, 6, 8], (1, 2), (0, 0), [0, 0.49, 0.5, 1, 1.5], 3,
           False, "smooth", "random", "partial", [3, 6, 12]),
    Regime("square filters", 30, (1, 4), (8, 18), [1, 2, 4], (0, 0), (1, 3), [0, 1, 1.5, 2], 3, False, "smooth",
           "random", "partial", [3, 6, 12]),
    Regime("2J + 1 beyond the orientations", 40, (1, 3), (8, 16), [1, 2, 3, 4], (1, 2), (0, 1), [0, 1, 1.5], 2,
           True, "smooth", "random", "partial", [4, 10]),
    Regime("quantised scores: ties everywhere", 50, (1, 4), (6, 16), [1, 2, 4, 6], (0, 2), (0, 2),
           [0, 0.49, 1, 1.5], 3, True, "quantised", "random", "partial", [4, 10, 1000]),
    Regime("NaN, -0.0, -1e10 and infinite scores", 50, (1, 4), (6, 16), [1, 2, 3, 4], (0, 2), (0, 2), [0, 1, 1.5],
           3, True, "special", "random", "partial", [4, 10]),
    Regime("thresholds equal to averages", 40, (1, 2), (5, 12), [1, 2, 4], (0, 1), (0, 2), [0, 1], 2, True,
           "quantised", "equal", "partial", [6, 1000], True),
    Regime("negative thresholds, long runs", 20, (1, 3), (6, 12), [1, 2, 4], (0, 1), (0, 1), [0, 1, 1.5], 2, True,
           "smooth", "negative", "partial", [30, 2.5]),
    Regime("mostly negative scores", 40, (1, 3), (6, 14), [1, 2, 4], (0, 2), (0, 2), [0, 1], 2, True,
           "negative", "negative", "partial", [5, 12]),
    Regime("runs of hundreds of commits", 6, (1, 2), (8, 12), [1, 2], (0, 1), (0, 1), [0, 1], 1, True, "smooth",
           "negative", "partial", [300]),
    Regime("every overlapping score cleared", 30, (1, 4), (6, 14), [1, 2, 4], (0, 2), (0, 2), [0, 1, 2], 3, True,
           "smooth", "random", "everything", [5, 12]),
    Regime("no score ever cleared", 20, (1, 3), (6, 12), [1, 2, 4], (0, 1), (0, 1), [0, 1], 2, True, "quantised",
           "random", "nothing", [3, 7]),
    Regime("NaN, -0.0 and ties over five to nine images", 30, (5, 9), (4, 12), [1, 2, 4], (0, 2), (0, 1),
           [0, 1, 1.5], 2, True, "special", "random", "partial", [4, 10]),
    Regime("quantised scores over 60 to 70 images", 6, (60, 70), (3, 8), [1, 2], (0, 1), (0, 1), [0, 1], 1, True,
           "quantised", "random", "partial", [6]),
    Regime("threshold below the no-score mark", 30, (1, 3), (1, 8), [1, 2], (0, 1), (0, 1), [0, 1, 2], 3, True,
           "special", "below", "partial", [1, 4]),
]


def scores(rng, kind, shape):
    if kind == "quantised":
        return rng.choice(QUANTISED, size=shape)
    if kind == "negative":
        return np.where(rng.random(shape) < 0.1, rng.uniform(0.0, 0.5, shape), rng.uniform(-1.5, -0.01, shape))
    values = rng.uniform(-0.3, 1.5, shape)
    if kind == "special":
        values = np.where(rng.random(shape) < 0.25, rng.choice(SPECIAL, size=shape), values)
    return values


def fill(a, values):
    a[...] = values


def random_problem(g, seed):
    """A random problem of regime g, built as the C++ differential tests
    build theirs (with NumPy's generator, so the values differ)."""
    rng = np.random.default_rng(seed)
    between = lambda lo, hi: int(rng.integers(lo, hi + 1))
    pick = lambda values: values[between(0, len(values) - 1)]
    K, N = between(*g.images), pick(g.orientations)
    groups, square = between(*g.groups), between(*g.square)
    M = groups * N + square
    rows, cols = between(*g.side), between(*g.side)
    p = zero_problem(K, M, N, rows, cols, [pick(g.half_sizes) for _ in range(M)])
    p[3] = float(square)
    p[22] = float(between(0, g.max_l))
    p[23] = float(between(0, N if g.jitter_beyond else max(0, (N - 1) // 2)))
    p[26] = pick([1.0, 0.7, 3.0, -1.0])
    p[24] = float(pick(g.max_selections))
    for e, a in enumerate(p[6]):
        fill(a, p[6][e - e % K] if g.same_images and e % K else scores(rng, g.scores, a.shape))
    for i in (4, 5):
        for a in p[i]:
            fill(a, rng.uniform(-1, 1, a.shape))
    for e in range(M * M):
        w = (p[7][e].shape[0] - 1) // 2
        d = np.arange(-w, w + 1)
        falloff = 1.0 + 0.5 * (d[:, None] ** 2 + d[None, :] ** 2)
        for i in (7, 8, 9, 10):
            fill(p[i][e], rng.uniform(-1, 1, p[i][e].shape) / falloff)
        if g.scores == "special" and rng.random() < 0.2:
            p[7][e][0, 0] = nan
    for i in (14, 15, 16):
        for a in p[i]:
            fill(a, rng.uniform(-1, 1, a.shape))
    for i in (18, 19, 20, 21):
        for a in p[i]:
            fill(a, np.where(rng.random(a.shape) < 0.05, nan, rng.uniform(-0.5, 0.5, a.shape)))
    fill(p[17], rng.uniform(-0.5, 0.5, p[17].shape))
    p[25] = {"partial": rng.uniform(0.0, 1.5), "everything": -1.0,
             "nothing": nan if rng.random() < 0.5 else 1e300}[g.overlap]
    p[27] = {"random": lambda: rng.uniform(-0.2, 0.9), "negative": lambda: rng.uniform(-1.5, -0.01),
             "equal": lambda: transform(pick(QUANTISED), p[26]), "below": lambda: -1e11}[g.threshold]()
    if rng.random() < 0.15:
        p[3] = float(-between(1, 3) if square == 0 else M + between(0, 2))
    if rng.random() < 0.05:
        p[26] = pick([nan, inf, -inf])
    return p


def flat_bytes(x):
    if isinstance(x, list):
        return [flat_bytes(a) for a in x]
    return np.asarray(x, dtype=np.float64).tobytes(order="F")


def final_count(text):
    lines = text.splitlines()
    return int(lines[-1].split(":")[0]) if lines else -1


def expect_same_runs(cases, tmp_path):
    """cases: (label, inputs, outputs). Runs the plain driver on all of
    them, then the module at every compared thread count; returns the
    plain driver's commit count per case."""
    jobs = []
    for n, (label, inputs, outputs) in enumerate(cases):
        path = tmp_path / f"case{n}.spwl"
        sp.write_workload(path, inputs)
        jobs.append((outputs, path, tmp_path / f"plain{n}"))
    run_plain(jobs)
    commits = []
    for (label, _, outputs), (_, path, prefix) in zip(cases, jobs):
        assert not prefix.with_suffix(".err").exists(), (label, prefix.with_suffix(".err").read_text())
        plain_text = prefix.with_suffix(".txt").read_text()
        plain_after = [flat_bytes(x) for x in sp.read_workload(prefix.with_suffix(".spwl"))]
        plain_outputs = [prefix.with_suffix(f".out{i}").read_bytes() for i in range(outputs)]
        for threads in THREAD_COUNTS:
            where = f"{label}, {threads} threads, {outputs} outputs"
            inputs = sp.read_workload(path)
            with thread_count(threads):
                result, text, error = run_module(inputs, outputs)
            assert error is None, where
            assert text == plain_text, where
            after = [flat_bytes(x) for x in inputs]
            for i in range(28):
                assert after[i] == plain_after[i], f"{where}: input {i} differs after the call"
            results = [] if outputs == 0 else [result] if outputs == 1 else list(result)
            assert [r.tobytes(order="F") for r in results] == plain_outputs, f"{where}: outputs differ"
        commits.append(final_count(plain_text))
    return commits


@pytest.mark.parametrize("g", REGIMES, ids=[g.name for g in REGIMES])
def test_same_arrays_outputs_and_text_as_the_plain_driver(g, tmp_path):
    plain_driver()
    cases = [(f"{g.name}, seed {seed}", random_problem(g, seed * 7919 + g.seeds), seed % 3)
             for seed in range(1, g.seeds + 1)]
    commits = expect_same_runs(cases, tmp_path)
    # A regime that seldom commits, or never twice, compares little more than
    # the first scan (a fifth: the tiniest maps often have no candidate).
    assert sum(c > 0 for c in commits) > g.seeds // 5
    assert any(c > 1 for c in commits)


def test_thresholds_at_and_next_to_exact_averages(tmp_path):
    driver = plain_driver()
    import subprocess
    cases = []
    for seed in range(1, 31):
        p = random_problem(REGIMES[1 if seed % 2 == 0 else 2], seed * 104729)
        p[26] = [0.7, 3.0, -1.0, 30.0, -1000.0][seed % 5]
        p[24] = 4.0
        path = tmp_path / f"averages{seed}.spwl"
        sp.write_workload(path, p)
        subprocess.run([driver, "averages", str(path), str(path) + ".bin"], check=True)
        averages = np.sort(np.fromfile(str(path) + ".bin", dtype="<f8"))
        if averages.size == 0:
            continue
        percent = 10 + 7 * (seed % 9) if seed % 4 == 0 else 80 + seed % 19
        a = averages[min(averages.size - 1, averages.size * percent // 100)]
        for threshold in (a, np.nextafter(a, inf), np.nextafter(a, -inf)):
            q = list(p)
            q[27] = float(threshold)
            cases.append((f"seed {seed}, threshold {threshold!r}", q, 2))
    commits = expect_same_runs(cases, tmp_path)
    assert sum(c > 0 for c in commits) > 30


def synthetic(tmp_path, name, *fields):
    path = tmp_path / f"{name}.spwl"
    import subprocess
    subprocess.run([plain_driver(), "synthetic", *map(str, fields), str(path)], check=True)
    return sp.read_workload(path)


def test_realistic_shared_elements_over_many_commits(tmp_path):
    # K, rows, cols, orientations, half sizes, maxSelections, shared elements, seed
    p = synthetic(tmp_path, "realistic", 4, 56, 48, 8, 3, 5, 25, 20, 11)
    assert expect_same_runs([("realistic workload", p, 2)], tmp_path) == [25]


def test_realistic_many_images_committed_at_once(tmp_path):
    p = synthetic(tmp_path, "many", 13, 40, 36, 6, 2, 4, 15, 12, 3)
    assert expect_same_runs([("many images", p, 1)], tmp_path) == [15]


def test_rescored_below_threshold_still_competes_in_the_next_pass(tmp_path):
    p = zero_problem(1, 1, 1, 5, 5, [0.0])
    p[3], p[22] = 1.0, 1.0
    p[6][0][...] = map_from_rows([[0, 0, 0, 0, 0], [0, 0.1, 0.1, 0.1, 0], [0, 0.1, 0.9, 0.1, 0],
                                  [0, 0.1, 0.1, 0.1, 0], [0, 0, 0, 0, 0.05]])
    p[7][0][...] = 1
    p[16][0][...] = 1
    p[25], p[27], p[24] = 0.5, 0.2, 5.0
    _, text, _ = run_module(sp.read_workload(_written(tmp_path, p)))
    assert text == progress_line(1, 0, 2, 2, math.tanh(0.9)) + progress_line(1, 0, 2, 2, math.tanh(0.1))
    expect_same_runs([("rescored below threshold", p, 2)], tmp_path)


def _written(tmp_path, p):
    path = tmp_path / "single.spwl"
    sp.write_workload(path, p)
    return path


def test_line_half_length_far_beyond_the_map(tmp_path):
    cases, expected = [], []
    for squares in (0, 2):
        for L in (2.0, 200.0, 30000.0):
            p = zero_problem(2, 2, 2, 5, 5, [0.0, 1.0])
            p[3], p[23], p[24], p[27], p[22] = float(squares), 2.0, 3.0, -1.0, L
            for a in p[6]:
                a[...] = 0.5
            cases.append((f"squares {squares}, L {L}", p, 2))
            expected.append(3 if L == 2.0 else 0)
    assert expect_same_runs(cases, tmp_path) == expected
