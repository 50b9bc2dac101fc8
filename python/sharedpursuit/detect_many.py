"""detect_many: one template over a collection of photographs, in worker
processes on this machine or on a Dask cluster, into one CSV table written
photo by photo (an interrupted scan keeps what it finished and resumes)."""

import concurrent.futures
import contextlib
import csv
import math
import multiprocessing
import os

import numpy as np

from ._console import Discard, capture
from .images import EXTENSIONS

COLUMNS = ("path", "rank", "score", "top", "left", "height", "width", "scale")

_worker_template = None


def _photo_paths(paths):
    if isinstance(paths, (str, os.PathLike)) and os.path.isdir(paths):
        folder = os.fspath(paths)
        return [os.path.join(folder, n) for n in sorted(os.listdir(folder))
                if os.path.splitext(n)[1].lower() in EXTENSIONS and os.path.isfile(os.path.join(folder, n))]
    if isinstance(paths, (str, os.PathLike)):
        return [os.fspath(paths)]
    return [os.fspath(p) for p in paths]


def _rows(path, detections):
    """The table rows of one photo: one per detection, best first; a photo
    with none gets one row of rank 0 (score -inf), so it counts as done."""
    if detections.shape[0] == 0:
        return [[path, 0, -math.inf, 0, 0, 0, 0, math.nan]]
    return [[path, d + 1, float(x[0]), int(x[1]), int(x[2]), int(x[3]), int(x[4]), float(x[5])]
            for d, x in enumerate(detections)]


def _detect_rows(template, path, options, threads):
    from .detect import detect
    if threads is not None:
        os.environ["SHAREDPURSUIT_THREADS"] = str(threads)
    try:
        # The core's progress lines of many photos at once would say nothing:
        # dropped, for this thread only (a Dask worker's other tasks and its
        # sys.stdout are left as they are).
        with capture(Discard()):
            det = detect(template, path, **options, _draw=False)
    except Exception as err:  # a photo that cannot be read or scanned is listed as failed
        return path, None, f"{type(err).__name__}: {err}"
    return path, _rows(path, det["detections"]), None


# The thread counts of the BLAS libraries NumPy may load, read when they load.
BLAS_THREAD_VARIABLES = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS")


@contextlib.contextmanager
def _single_threaded_blas():
    """While the local workers start (they inherit this environment): BLAS on
    one thread in each, where the caller set no count. A worker's matrix
    products (image resampling) are small, and a pool of BLAS threads per
    worker, spinning after each product, took cores from the other workers."""
    unset = [v for v in BLAS_THREAD_VARIABLES if v not in os.environ]
    for v in unset:
        os.environ[v] = "1"
    try:
        yield
    finally:
        for v in unset:
            os.environ.pop(v, None)


def _init_worker(template, threads):
    global _worker_template
    _worker_template = template
    if threads is not None:
        os.environ["SHAREDPURSUIT_THREADS"] = str(threads)


def _detect_in_worker(path, options):
    return _detect_rows(_worker_template, path, options, None)


def read_table(table):
    """The rows of a detect_many table as a list of dicts (numbers converted)."""
    out = []
    with open(table, newline="") as f:
        for r in csv.DictReader(f):
            out.append({"path": r["path"], "rank": int(r["rank"]), "score": float(r["score"]),
                        "top": int(r["top"]), "left": int(r["left"]), "height": int(r["height"]),
                        "width": int(r["width"]), "scale": float(r["scale"])})
    return out


def _done_paths(table):
    if not os.path.exists(table) or os.path.getsize(table) == 0:
        return set()
    return {r["path"] for r in read_table(table)}


def _format(row):
    # repr of a float is the shortest text that reads back as the same double.
    return [repr(v) if isinstance(v, float) else v for v in row]


def detect_many(template, paths, table, client=None, workers=None, threads=1, scales=None,
                threshold=-math.inf, num_detections=1, max_overlap=0.3):
    """Scan photographs with one template into a CSV table.

    template: of template() or load_template(). paths: a folder (its image
    files, sorted by name), one file, or a list of files. table: the CSV file
    written, columns path, rank, score, top, left, height, width, scale: one
    row per detection (rank 1 the best; num_detections per photo, default
    1), and for a photo without any a row of rank 0 and score -inf. Rows
    are written and flushed photo by photo as the photos finish, so an
    interrupted scan keeps every photo it finished; run again with the same
    table and it skips the paths already in it (the table is the record).

    Where the work runs: client=None uses `workers` local worker processes
    (default: os.cpu_count()); a distributed.Client runs every photo as a
    task on its Dask cluster (the template sent to the workers once). Each
    photo is scanned by detect() with SHAREDPURSUIT_THREADS=threads (1 by
    default: one thread per photo, the photos side by side); threads=None
    leaves the workers' setting. Local workers also run NumPy's BLAS on one
    thread (OPENBLAS_NUM_THREADS, OMP_NUM_THREADS, ... = 1 where not set;
    Dask's workers do so by default). scales, threshold, num_detections and
    max_overlap are detect()'s; the detection picture is not drawn.

    Returns (rows, failed): rows the table's rows of this scan's photos (in
    the order of paths, as read_table gives them), failed a dict path ->
    error text of photos that could not be scanned (not written, so a later
    run tries them again).
    """
    photos = _photo_paths(paths)
    done = _done_paths(table)
    todo = [p for p in photos if p not in done]
    options = {"scales": scales, "threshold": threshold, "num_detections": num_detections, "max_overlap": max_overlap}
    new = not os.path.exists(table) or os.path.getsize(table) == 0
    failed = {}
    with open(table, "a", newline="") as f:
        writer = csv.writer(f)
        if new:
            writer.writerow(COLUMNS)
            f.flush()

        def keep(result):
            path, rows, error = result
            if rows is None:
                failed[path] = error
                return
            writer.writerows(_format(r) for r in rows)
            f.flush()
            os.fsync(f.fileno())

        if todo and client is not None:
            from distributed import as_completed
            shared = client.scatter(template, broadcast=True)
            futures = [client.submit(_detect_rows, shared, p, options, threads, pure=False) for p in todo]
            for future in as_completed(futures):
                keep(future.result())
        elif todo:
            count = workers or os.cpu_count() or 1
            context = multiprocessing.get_context("spawn")
            with concurrent.futures.ProcessPoolExecutor(count, mp_context=context, initializer=_init_worker,
                                                        initargs=(template, threads)) as pool:
                with _single_threaded_blas():   # the workers start as the photos are handed out
                    futures = [pool.submit(_detect_in_worker, p, options) for p in todo]
                try:
                    for future in concurrent.futures.as_completed(futures):
                        keep(future.result())
                except BaseException:
                    for future in futures:
                        future.cancel()
                    raise
    wanted = set(photos)
    rows = [r for r in read_table(table) if r["path"] in wanted]
    order = {p: i for i, p in enumerate(photos)}
    rows.sort(key=lambda r: (order[r["path"]], r["rank"]))
    return rows, failed
