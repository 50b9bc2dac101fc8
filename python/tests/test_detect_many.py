"""detect_many: the table from local worker processes, from a real local Dask
cluster (scheduler and worker processes on this machine) and from a resumed
scan, each against the serial run of detect() photo by photo."""

import math
import os

import numpy as np
import pytest
from PIL import Image

import sharedpursuit as sp
from sharedpursuit.detect_many import _rows

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "octave", "data")


@pytest.fixture(scope="module")
def scan(tmp_path_factory):
    """A template of Fashion-MNIST sneakers and eight photos cut from the
    group photo, plus one too small for any placement and one unreadable."""
    import scipy.io
    folder = tmp_path_factory.mktemp("photos")
    images = scipy.io.loadmat(os.path.join(DATA, "fashionSample.mat"))["images"][:, :, :16]
    t = sp.template(sp.learn(images, verbose=False, max_selections=20))
    group = np.asarray(Image.open(os.path.join(DATA, "groupPhotoSmall.png")))
    for i in range(8):
        r, c = 7 * i, 11 * i
        Image.fromarray(group[r:r + 150, c:c + 200]).save(folder / f"photo{i}.png")
    Image.fromarray(group[:20, :20]).save(folder / "tiny.png")
    (folder / "broken.png").write_bytes(b"not a picture")
    options = {"num_detections": 3}
    serial = []
    for name in sorted(os.listdir(folder)):
        if name != "broken.png":
            serial += _rows(str(folder / name), sp.detect(t, str(folder / name), **options)["detections"])
    return t, folder, options, serial


def as_tuples(rows):
    return [(r["path"], r["rank"], r["score"], r["top"], r["left"], r["height"], r["width"], r["scale"]) for r in rows]


def same_table(rows, serial):
    got = as_tuples(rows)
    assert len(got) == len(serial)
    for a, b in zip(got, serial):
        assert a[:2] == tuple(b[:2]) and a[3:7] == tuple(b[3:7])
        assert a[2] == b[2] or (math.isinf(a[2]) and math.isinf(b[2]))
        assert a[7] == b[7] or (math.isnan(a[7]) and math.isnan(b[7]))


def test_local_processes_give_the_serial_table(scan, tmp_path):
    t, folder, options, serial = scan
    rows, failed = sp.detect_many(t, str(folder), str(tmp_path / "scan.csv"), workers=3, **options)
    same_table(rows, serial)
    # The file itself, rows in the order the photos finished, holds the same.
    same_table(sorted(sp.read_table(str(tmp_path / "scan.csv")), key=lambda r: (r["path"], r["rank"])), serial)
    assert list(failed) == [str(folder / "broken.png")]
    # The tiny photo has no placement: one row of rank 0.
    tiny = [r for r in rows if r["path"].endswith("tiny.png")]
    assert len(tiny) == 1 and tiny[0]["rank"] == 0 and tiny[0]["score"] == -math.inf


def test_an_interrupted_scan_resumes(scan, tmp_path):
    t, folder, options, serial = scan
    table = str(tmp_path / "scan.csv")
    photos = sorted(str(folder / n) for n in os.listdir(folder) if n != "broken.png")
    sp.detect_many(t, photos[:3], table, workers=2, **options)
    with open(table) as f:
        lines_before = f.read().count("\n")
    # The photos already in the table are not scanned again: each is in it once.
    rows, _ = sp.detect_many(t, photos, table, workers=2, **options)
    same_table(rows, serial)
    with open(table) as f:
        assert f.read().count("\n") == len(serial) + 1 > lines_before


def test_a_local_dask_cluster_gives_the_serial_table(scan, tmp_path):
    distributed = pytest.importorskip("distributed")
    t, folder, options, serial = scan
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        rows, failed = sp.detect_many(t, str(folder), str(tmp_path / "dask.csv"), client=client, **options)
    same_table(rows, serial)
    assert list(failed) == [str(folder / "broken.png")]


def test_workers_start_with_one_blas_thread_and_the_caller_keeps_its_environment(scan, tmp_path, monkeypatch):
    from sharedpursuit.detect_many import BLAS_THREAD_VARIABLES, _single_threaded_blas
    for v in BLAS_THREAD_VARIABLES:
        monkeypatch.delenv(v, raising=False)
    monkeypatch.setenv("MKL_NUM_THREADS", "3")   # a count the caller set is kept
    before = dict(os.environ)
    with _single_threaded_blas():
        assert {v: os.environ[v] for v in BLAS_THREAD_VARIABLES} == \
            {v: "3" if v == "MKL_NUM_THREADS" else "1" for v in BLAS_THREAD_VARIABLES}
    assert dict(os.environ) == before
    t, folder, options, _ = scan
    sp.detect_many(t, [str(folder / "photo0.png")], str(tmp_path / "one.csv"), workers=2, **options)
    assert dict(os.environ) == before
