"""Photo tables (detect_many): one template over a collection of photographs, in worker
processes on this machine or on a Dask cluster, into one CSV table written
photo by photo (an interrupted scan keeps what it finished and resumes).

The table is the record of the photos finished. Each photo's rows are
appended in one write and synced before the next photo's, and every row
carries `rows`, the number of rows its photo has: a photo is in the table
when all of its rows are. A scan stopped anywhere (a kill, a full disk, a
power cut) leaves at most the last photo's rows incomplete, or its last line
cut; the next run drops them (the table is truncated back to its last whole
photo) and scans that photo again. A failed write is undone the same way
before it is reported (sharedPursuit:tableWriteFailed).

Tables of the earlier format (the same columns without `rows`) are still
read; a scan resumed on one rewrites it in this format first, dropping its
last photo, whose rows cannot be told complete, so that photo is scanned
again.
"""

import concurrent.futures
import contextlib
import csv
import io
import math
import multiprocessing
import os
import signal
import stat
import sys
import tempfile
import threading
import time

from ._console import Discard, capture
from ._errors import SharedPursuitError
from .images import EXTENSIONS
from .options import TABLE_DEFAULT, bad, check_detect_options, is_whole, real_scalar, table_defaults
from .templates import check_template

COLUMNS = ("path", "rank", "score", "top", "left", "height", "width", "scale", "rows")
# The earlier format's columns: read, and rewritten into COLUMNS on resume.
EARLIER_COLUMNS = COLUMNS[:8]
_HEADER = ",".join(COLUMNS) + "\r\n"
# Paths are text; names that are not UTF-8 keep their bytes both ways.
_ENCODING, _ERRORS = "utf-8", "surrogateescape"

_worker_template = None


# ---- the arguments ------------------------------------------------------

def _bad(identifier, message):
    raise SharedPursuitError(identifier, message)


def _whole_count(name, v, lo, hi):
    """None, or a whole number from lo to hi (not a bool)."""
    if v is None:
        return None
    x = real_scalar(v)
    if not (x is not None and is_whole(x) and lo <= x <= hi):
        bad(name, v, f"None or a whole number from {lo} to {hi}")
    return int(x)


def _check_template(template):
    """The template's full check, then the model the core is given made once
    here, so that a template that cannot be used is refused before the table
    is touched rather than listed as failed for every photo."""
    from .core import core_model
    from .filters import filter_bank
    template = check_template(template, "detect_many")
    try:
        core_model(template, filter_bank(template["opts"], with_pairs=False))
    except (SharedPursuitError, MemoryError):
        raise
    except Exception as err:
        raise SharedPursuitError("sharedPursuit:badTemplate",
                                 f"the template cannot be used ({type(err).__name__}: {err})") from err


def _path_text(v, what):
    if isinstance(v, os.PathLike):
        v = os.fspath(v)
    if not isinstance(v, str):
        _bad("sharedPursuit:badPaths", f"{what} = {v!r}: expected a path (str or os.PathLike)")
    if v == "" or "\0" in v:
        _bad("sharedPursuit:badPaths", f"{what} = {v!r}: not a usable path")
    return v


def _photo_paths(paths):
    """The photos named: a folder's image files (sorted by name), one file, or
    a list of files; a relative path is put under the working folder, so that
    the table names the same photo whatever the working folder of a resume."""
    if isinstance(paths, (str, os.PathLike)):
        path = _path_text(paths, "paths")
        if os.path.isdir(path):
            found = [os.path.join(path, n) for n in sorted(os.listdir(path))
                     if os.path.splitext(n)[1].lower() in EXTENSIONS and os.path.isfile(os.path.join(path, n))]
        else:
            found = [path]
    elif isinstance(paths, (bytes, dict)) or not hasattr(paths, "__iter__"):
        _bad("sharedPursuit:badPaths", f"paths = {paths!r}: expected a folder, a file or a list of files")
    else:
        found = [_path_text(p, f"paths[{i}]") for i, p in enumerate(paths)]
    here = os.getcwd()
    return [p if os.path.isabs(p) else os.path.join(here, p) for p in found]


class _PhotoKeys(dict):
    """One photo however its path is spelled (./, .., symbolic links): each
    path's os.path.realpath, looked up once in a call (a few system calls
    per component, for every photo of the paths and of the table)."""

    def __missing__(self, path):
        key = self[path] = os.path.realpath(path)
        return key


def _unique_photos(photos, key):
    """The photos in order, each once (the first spelling kept)."""
    seen, out = set(), []
    for p in photos:
        if key[p] not in seen:
            seen.add(key[p])
            out.append(p)
    return out


# ---- the table ----------------------------------------------------------

def _rows(path, detections):
    """The table rows of one photo: one per detection, best first; a photo
    with none gets one row of rank 0 (score -inf), so it counts as done."""
    if detections.shape[0] == 0:
        return [[path, 0, -math.inf, 0, 0, 0, 0, math.nan]]
    return [[path, d + 1, float(x[0]), int(x[1]), int(x[2]), int(x[3]), int(x[4]), float(x[5])]
            for d, x in enumerate(detections)]


def _block(rows):
    """One photo's rows as the text appended to the table: repr of a float is
    the shortest text that reads back as the same double."""
    text = io.StringIO()
    writer = csv.writer(text)
    n = len(rows)
    writer.writerows([repr(v) if isinstance(v, float) else v for v in r] + [n] for r in rows)
    return text.getvalue().encode(_ENCODING, _ERRORS)


def _parse_row(fields, width):
    if len(fields) != width:
        raise ValueError(f"{len(fields)} fields, not {width}")
    r = {"path": fields[0], "rank": int(fields[1]), "score": float(fields[2]), "top": int(fields[3]),
         "left": int(fields[4]), "height": int(fields[5]), "width": int(fields[6]), "scale": float(fields[7])}
    return r, (int(fields[8]) if width == 9 else None)


def _complete(group, count):
    """Whether one photo's rows are all there: `rows` of them, ranks 1, 2, ...
    (or the one row of rank 0 of a photo without detections)."""
    ranks = [r["rank"] for r in group]
    if any(c != len(group) for c in count):
        return False
    return ranks == [0] or ranks == list(range(1, len(group) + 1))


class _Table:
    """A table as read from its file: the photos whose rows are all there, in
    file order, each (path, rows, the rows' bytes), and whether the file holds
    more than those (a cut line, an incomplete photo, the earlier format)."""

    def __init__(self, photos, earlier, whole):
        self.photos, self.earlier, self.whole = photos, earlier, whole


def _read(table):
    """The table file parsed (None when there is none, or it is empty);
    sharedPursuit:badTable when it is not a detect_many table."""
    if os.path.exists(table) and not os.path.isfile(table) and not os.path.isdir(table):
        # A device or a pipe keeps no record to resume from (and reading a
        # pipe waits for a writer).
        _bad("sharedPursuit:badTable", f"the table {table!r} is not a regular file")
    try:
        with open(table, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None
    except OSError as err:
        raise SharedPursuitError("sharedPursuit:badTable", f"the table {table!r} cannot be read ({err.strerror})") from err
    if not data or (_HEADER.encode().startswith(data) and not data.endswith(b"\n")):
        return _Table([], False, False) if data else None  # nothing, or a cut header line
    text = data.decode(_ENCODING, _ERRORS)
    first, _, rest = text.partition("\n")
    header = tuple(next(csv.reader([first.rstrip("\r")]), []))
    if header not in (COLUMNS, EARLIER_COLUMNS):
        raise SharedPursuitError("sharedPursuit:badTable",
                                 f"{table!r} is not a detect_many table: its first line is not the header "
                                 f"{','.join(COLUMNS)}")
    earlier = header == EARLIER_COLUMNS
    width = len(header)
    lines = rest.split("\n")
    cut = lines.pop() != ""          # the text after the last line break: a line cut short
    groups = []                      # [path, rows, counts, lines]
    for number, line in enumerate(lines, start=2):
        try:
            fields = next(csv.reader([line.rstrip("\r")]))
            row, count = _parse_row(fields, width)
        except (ValueError, StopIteration, csv.Error) as err:
            raise SharedPursuitError("sharedPursuit:badTable",
                                     f"line {number} of the table {table!r} is not a row of a detect_many "
                                     f"table ({err})") from None
        if groups and groups[-1][0] == row["path"]:
            groups[-1][1].append(row)
            groups[-1][2].append(count)
            groups[-1][3].append(line)
        else:
            groups.append([row["path"], [row], [count], [line]])
    photos = []
    dropped = cut
    for path, group, counts, glines in groups:
        # An earlier table's photos are all listed; a resume drops its last.
        if earlier or _complete(group, counts):
            photos.append((path, group, "".join(l + "\n" for l in glines).encode(_ENCODING, _ERRORS)))
        else:
            dropped = True
    return _Table(photos, earlier, not (dropped or earlier))


def read_table(table):
    """The rows of a detect_many table as a list of dicts (path, rank, score,
    top, left, height, width, scale; numbers converted), in file order. Only
    photos whose rows are all there are listed: a scan stopped while it wrote
    a photo leaves that photo out (detect_many scans it again)."""
    table = _path_text(table, "table")
    parsed = _read(table)
    if parsed is None:
        raise SharedPursuitError("sharedPursuit:badTable", f"no table {table!r}")
    return [r for _, rows, _ in parsed.photos for r in rows]


def _sync_folder(path):
    try:
        fd = os.open(os.path.dirname(os.path.abspath(path)) or ".", os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)


def _write_failed(table, err):
    return SharedPursuitError("sharedPursuit:tableWriteFailed",
                              f"writing the table {table!r} failed ({err.strerror or err}); it holds every photo "
                              f"finished before, and a later run with the same table resumes from there")


def _repair(table, parsed):
    """Brings the file to its whole photos in this format: truncated back when
    they are a prefix of it, else written afresh beside it and renamed over it
    (so a stop meanwhile leaves either the old file or the new one)."""
    header = _HEADER.encode()
    kept = [block for _, _, block in parsed.photos]
    if parsed.earlier:
        # The last photo of an earlier table may lack rows: scanned again.
        kept = [_block([[r[c] for c in EARLIER_COLUMNS] for r in rows]) for _, rows, _ in parsed.photos[:-1]]
        parsed.photos = parsed.photos[:-1]
    body = header + b"".join(kept)
    try:
        with open(table, "rb") as f:
            prefix = f.read(len(body)) == body
        if prefix and not parsed.earlier:
            with open(table, "r+b") as f:
                f.truncate(len(body))
                f.flush()
                os.fsync(f.fileno())
            return
        # A new file of its own beside the table (never an existing name),
        # renamed over the file itself: a table named through a symbolic
        # link keeps its link, and the file it names is the one rewritten.
        target = os.path.realpath(table)
        fd, journal = tempfile.mkstemp(prefix=os.path.basename(target) + ".", suffix=".partial",
                                       dir=os.path.dirname(target))
        try:
            with os.fdopen(fd, "wb") as f:
                os.chmod(f.fileno(), stat.S_IMODE(os.stat(target).st_mode))
                f.write(body)
                f.flush()
                os.fsync(f.fileno())
            os.replace(journal, target)
        finally:
            if os.path.exists(journal):
                os.unlink(journal)
        _sync_folder(target)
    except OSError as err:
        raise _write_failed(table, err) from err


class _Appender:
    """The table open for appending: each photo's rows in one write, synced;
    a failed write truncated back to the photo before it."""

    def __init__(self, table):
        self.table = table
        try:
            self.fd = os.open(table, os.O_WRONLY | os.O_APPEND | os.O_CREAT | getattr(os, "O_CLOEXEC", 0), 0o666)
        except OSError as err:
            raise _write_failed(table, err) from err
        if os.fstat(self.fd).st_size == 0:
            self.write(_HEADER.encode())
            _sync_folder(table)

    def write(self, data):
        start = os.lseek(self.fd, 0, os.SEEK_END)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(self.fd, view):]
            os.fsync(self.fd)
        except OSError as err:
            try:
                os.ftruncate(self.fd, start)
                os.fsync(self.fd)
            except OSError:
                pass  # the next run drops the cut rows all the same
            raise _write_failed(self.table, err) from err

    def close(self):
        os.close(self.fd)


# ---- the work -----------------------------------------------------------

def _detect_rows(template, path, options, threads):
    from .detection import detect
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


def _end_with_driver(driver):
    """A local worker ends when the driver process does, however it ends (a
    SIGKILL runs no clean-up in the driver): on Linux the kernel sends it
    SIGKILL when its parent dies; elsewhere, and as a second guard, a thread
    looks at its parent twice a second."""
    if sys.platform.startswith("linux"):
        try:
            import ctypes
            libc = ctypes.CDLL(None, use_errno=True)
            PR_SET_PDEATHSIG = 1
            libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        except (OSError, AttributeError):
            pass
    if os.getppid() != driver:  # the driver died before the signal was asked for
        os._exit(1)

    def watch():
        while True:
            time.sleep(0.5)
            if os.getppid() != driver:
                os._exit(1)

    threading.Thread(target=watch, name="sharedpursuit-driver-watch", daemon=True).start()


def _init_worker(template, threads, driver=None):
    global _worker_template
    if driver is not None:
        _end_with_driver(driver)
    _worker_template = template
    if threads is not None:
        os.environ["SHAREDPURSUIT_THREADS"] = str(threads)


def _detect_in_worker(path, options):
    return _detect_rows(_worker_template, path, options, None)


@table_defaults("detection")
def detect_many(template, paths, table, client=None, workers=None, threads=1, scales=TABLE_DEFAULT,
                threshold=TABLE_DEFAULT, num_detections=1, max_overlap=TABLE_DEFAULT):
    """Scan photographs with one template into a CSV table.

    template: of template() or load_template(). paths: a folder (its image
    files, sorted by name), one file, or a list of files; a relative path is
    taken under the working folder and listed so (the table names the same
    photos whatever the working folder of a resume); a photo named twice
    (in any spelling of its path) is scanned once. table: the CSV
    file written, columns path, rank, score, top, left, height, width,
    scale, rows: one row per detection (rank 1 the best; num_detections per
    photo, default 1), and for a photo without any a row of rank 0 and score
    -inf; rows is the number of rows of that photo. Each photo's rows are
    written whole and synced as the photo finishes, so a scan stopped at
    any moment keeps every photo it finished; run again with the same table
    and it scans only the photos not wholly in it (paths compared after
    resolving them: ./, .. and symbolic links). A write that fails (a full
    disk) raises sharedPursuit:tableWriteFailed with the table left as it
    was before that photo. Arguments are checked before the table is
    touched: a refused call writes nothing.

    Where the work runs: client=None uses `workers` local worker processes
    (default: os.cpu_count(); never more than the photos to scan), which end
    when the calling process ends, however it ends; a distributed.Client
    runs every photo as a task on its Dask cluster (the template sent to the
    workers once). Each photo is scanned by detect() with
    SHAREDPURSUIT_THREADS=threads (1 by default: one thread per photo, the
    photos side by side; 1 to 256); threads=None leaves the workers'
    setting. Local workers also run NumPy's BLAS on one thread
    (OPENBLAS_NUM_THREADS, OMP_NUM_THREADS, ... = 1 where not set; Dask's
    workers do so by default). scales, threshold, num_detections and
    max_overlap are detect()'s; the detection picture is not drawn, and the
    core's progress lines are not shown.

    Returns (rows, failed): rows the table's rows of this scan's photos (in
    the order of paths, as read_table gives them), failed a dict path ->
    error text of photos that could not be scanned (not written, so a later
    run tries them again).
    """
    _check_template(template)
    check_detect_options(scales, threshold, num_detections, max_overlap)
    workers = _whole_count("workers", workers, 1, 4096)
    threads = _whole_count("threads", threads, 1, 256)
    if client is not None and not (hasattr(client, "submit") and hasattr(client, "scatter")):
        _bad("sharedPursuit:badOption", f"client = {client!r}: expected None or a distributed.Client")
    table = _path_text(table, "table")
    if os.path.isdir(table):
        _bad("sharedPursuit:badTable", f"the table {table!r} is a folder")
    key = _PhotoKeys()
    photos = _unique_photos(_photo_paths(paths), key)
    parsed = _read(table)

    # From here on the table may be written.
    if parsed is not None and not parsed.whole:
        _repair(table, parsed)
    done = {key[p] for p, _, _ in parsed.photos} if parsed is not None else set()
    failed = {}
    todo = []
    for p in photos:
        if any(c in p for c in "\r\n"):
            failed[p] = "a path with a line break cannot be listed in the table"
        elif key[p] not in done:
            todo.append(p)
    options = {"scales": scales, "threshold": threshold, "num_detections": num_detections, "max_overlap": max_overlap}
    out = _Appender(table)
    try:
        def keep(result):
            path, rows, error = result
            if rows is None:
                failed[path] = error
            else:
                out.write(_block(rows))

        if todo and client is not None:
            from distributed import as_completed
            # The template as one object under a key of its own: scattered as
            # a dict (each field its own future, keyed by content) it lost
            # every task of a second call on the same client.
            shared = client.scatter([template], broadcast=True, hash=False)[0]
            futures = [client.submit(_detect_rows, shared, p, options, threads, pure=False) for p in todo]
            try:
                for future in as_completed(futures):
                    keep(future.result())
            except BaseException:
                client.cancel(futures)
                raise
        elif todo:
            count = min(workers or os.cpu_count() or 1, len(todo))
            context = multiprocessing.get_context("spawn")
            with concurrent.futures.ProcessPoolExecutor(count, mp_context=context, initializer=_init_worker,
                                                        initargs=(template, threads, os.getpid())) as pool:
                with _single_threaded_blas():   # the workers start as the photos are handed out
                    futures = [pool.submit(_detect_in_worker, p, options) for p in todo]
                try:
                    for future in concurrent.futures.as_completed(futures):
                        keep(future.result())
                except concurrent.futures.process.BrokenProcessPool as err:
                    # A worker killed (by the out-of-memory killer, a signal,
                    # a crash in a library) takes the pool down with it; the
                    # table holds every photo finished before it.
                    for future in futures:
                        future.cancel()
                    raise SharedPursuitError(
                        "sharedPursuit:workerFailed",
                        f"a worker process ended abruptly while scanning ({err}); the {table!r} table keeps the "
                        "photos finished before it: call detect_many again to go on (a script given on standard "
                        "input cannot start workers: run it from a file)") from err
                except BaseException:
                    for future in futures:
                        future.cancel()
                    raise
    finally:
        out.close()
    wanted = {key[p]: i for i, p in enumerate(photos)}
    found = {}
    for p, group, _ in _read(table).photos:
        k = key[p]
        if k in wanted and k not in found:
            found[k] = group
    rows = [r for k in sorted(found, key=wanted.get) for r in found[k]]
    return rows, failed
