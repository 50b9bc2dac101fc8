"""Calls from several threads at once: each learn call keeps its own
progress and summary, verbose=False prints nothing, and sys.stdout is never
left replaced (a print after the calls still reaches it). The same for the
photo scans that detect_many runs on a Dask worker's threads."""

import contextlib
import io
import os
import sys
import threading

import numpy as np
import pytest
import scipy.io

import sharedpursuit as sp

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "octave", "data")


@pytest.fixture(scope="module")
def problems():
    """Two learning problems with different progress texts, and each one's
    serial result (verbose=False) and printed text (verbose=True)."""
    images = scipy.io.loadmat(os.path.join(DATA, "fashionSample.mat"))["images"]
    calls = [(images[:, :, :4], {"max_selections": 6}), (images[:, :, 10:16], {"max_selections": 9})]
    small = {"num_orientations": 4, "num_scales": 1, "half_sizes": [4], "min_image_side": 32}  # a quick bank
    out = []
    for imgs, opts in calls:
        opts = dict(opts, **small)
        r = sp.learn(imgs, verbose=False, **opts)
        printed, before = io.StringIO(), sys.stdout
        sys.stdout = printed
        try:
            sp.learn(imgs, verbose=True, **opts)
        finally:
            sys.stdout = before
        out.append((imgs, opts, r["progress"], r["summary"], printed.getvalue()))
    assert out[0][2] != out[1][2] and out[0][2].count("\n") == 6 and out[1][2].count("\n") == 9
    return out


def run_threads(jobs, rounds):
    """Runs each job (a function of the round) on its own thread, all of them
    released together each round; returns the exceptions raised."""
    errors = []
    barrier = threading.Barrier(len(jobs))

    def loop(job):
        try:
            for n in range(rounds):
                barrier.wait()
                job(n)
        except BaseException as err:  # reported by the test
            errors.append(err)
            barrier.abort()

    threads = [threading.Thread(target=loop, args=(job,)) for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


@contextlib.contextmanager
def recorded_stdout():
    """sys.stdout as a recording stream while the test body runs (pytest's
    own capture sets sys.stdout between the phases of a test)."""
    stream, before = io.StringIO(), sys.stdout
    sys.stdout = stream
    try:
        yield stream
    finally:
        sys.stdout = before


def test_quiet_learn_calls_on_two_threads_keep_their_own_progress(problems):
    got = [[], []]

    def job(i):
        imgs, opts, _, _, _ = problems[i]
        return lambda n: got[i].append(sp.learn(imgs, verbose=False, **opts))

    with recorded_stdout() as terminal:
        assert run_threads([job(0), job(1)], rounds=6) == []
        assert sys.stdout is terminal and terminal.getvalue() == ""
        print("after the calls")
    assert terminal.getvalue() == "after the calls\n"
    for i in (0, 1):
        assert [r["progress"] for r in got[i]] == [problems[i][2]] * 6
        assert [r["summary"] for r in got[i]] == [problems[i][3]] * 6


def test_a_verbose_call_prints_only_its_own_text_beside_a_quiet_one(problems):
    got = []

    def loud(n):
        imgs, opts, _, _, _ = problems[0]
        got.append(sp.learn(imgs, verbose=True, **opts)["progress"])

    def quiet(n):
        imgs, opts, _, _, _ = problems[1]
        got.append(sp.learn(imgs, verbose=False, **opts)["progress"])

    with recorded_stdout() as terminal:
        assert run_threads([loud, quiet], rounds=4) == []
        assert sys.stdout is terminal
    assert sorted(got) == sorted([problems[0][2]] * 4 + [problems[1][2]] * 4)
    # The terminal holds the loud call's text four times, whole, and no line
    # of the quiet one's.
    assert terminal.getvalue() == problems[0][4] * 4


def test_photo_scans_on_threads_leave_sys_stdout_as_it_was(tmp_path):
    """detect_many's photo task (as a Dask worker runs it, two at once on its
    threads) drops the core's progress for its own thread only."""
    from PIL import Image
    from sharedpursuit.photo_tables import _detect_rows
    images = scipy.io.loadmat(os.path.join(DATA, "fashionSample.mat"))["images"][:, :, :6]
    t = sp.template(sp.learn(images, verbose=False, max_selections=12))
    photo = tmp_path / "photo.png"
    Image.fromarray(np.tile(images[:, :, 0], (3, 3))).save(photo)
    results = []

    def job(n):
        results.append(_detect_rows(t, str(photo), {"num_detections": 2}, None))

    with recorded_stdout() as terminal:
        assert run_threads([job, job], rounds=5) == []
        assert sys.stdout is terminal and not terminal.closed
        print("still here")
    assert terminal.getvalue() == "still here\n"
    assert len(results) == 10 and all(r[2] is None and r[1] == results[0][1] for r in results)
