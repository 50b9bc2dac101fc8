"""detect_many: the table from local worker processes, from a real local Dask
cluster (scheduler and worker processes on this machine) and from a resumed
scan, each against the serial run of detect() photo by photo."""

import math
import os

import numpy as np
import pytest
from PIL import Image

import sharedpursuit as sp
from sharedpursuit.photo_tables import COLUMNS, EARLIER_COLUMNS, _rows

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
    def worker_stdout():
        import sys
        return id(sys.stdout), sys.stdout.closed

    # Two threads per worker: two photos at once on one worker's sys.stdout.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        before = client.run(worker_stdout)
        rows, failed = sp.detect_many(t, str(folder), str(tmp_path / "dask.csv"), client=client, **options)
        again, _ = sp.detect_many(t, str(folder), str(tmp_path / "again.csv"), client=client, **options)
        # Each worker's sys.stdout is the stream it had, still open.
        assert client.run(worker_stdout) == before and not any(closed for _, closed in before.values())
    same_table(rows, serial)
    same_table(again, serial)
    assert list(failed) == [str(folder / "broken.png")]


def test_workers_start_with_one_blas_thread_and_the_caller_keeps_its_environment(scan, tmp_path, monkeypatch):
    from sharedpursuit.photo_tables import BLAS_THREAD_VARIABLES, _single_threaded_blas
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


# ---- refused calls, duplicates, spellings -------------------------------

def test_refused_calls_write_nothing(scan, tmp_path):
    t, folder, options, _ = scan
    broken_elements = dict(t, elements=np.array([[999.0, 5, 5, 1.0]]), num_elements=1)
    foreign = tmp_path / "foreign.csv"
    foreign.write_bytes(b"\x89PNG\r\n\x1a\n\xff\xfe not a table")
    text = tmp_path / "notes.csv"
    text.write_text("name,age\nada,36\n")
    fifo = tmp_path / "pipe.csv"
    os.mkfifo(fifo)
    # name, call arguments changed, identifier, part of the message, table
    cases = [
        ("template None", {"template": None}, "badTemplate", "template", None),
        ("template of unknown filters", {"template": broken_elements}, "badTemplate", "names filters outside", None),
        ("num_detections -1", {"num_detections": -1}, "badOption", "num_detections = -1", None),
        ("num_detections True", {"num_detections": True}, "badOption", "num_detections = True", None),
        ("max_overlap nan", {"max_overlap": math.nan}, "badOption", "max_overlap", None),
        ("workers 0", {"workers": 0}, "badOption", "workers = 0", None),
        ("workers True", {"workers": True}, "badOption", "workers = True", None),
        ("workers 2.5", {"workers": 2.5}, "badOption", "workers = 2.5", None),
        ("threads 'many'", {"threads": "many"}, "badOption", "threads = 'many'", None),
        ("threads 0", {"threads": 0}, "badOption", "threads = 0", None),
        ("a path of a number", {"paths": [str(folder / "photo0.png"), 7]}, "badPaths", "paths[1] = 7", None),
        ("paths None", {"paths": None}, "badPaths", "paths = None", None),
        ("table None", {"table": None}, "badPaths", "table = None", None),
        ("table a folder", {"table": str(tmp_path)}, "badTable", "is a folder", None),
        # A device or a pipe is no record to resume from (a pipe hung the read).
        ("table the null device", {"table": os.devnull}, "badTable", "not a regular file", None),
        ("table a named pipe", {"table": str(fifo)}, "badTable", "not a regular file", None),
        ("table a binary file", {}, "badTable", "not a detect_many table", foreign),
        ("table another CSV file", {}, "badTable", "not a detect_many table", text),
    ]
    for name, change, reason, part, existing in cases:
        table = existing if existing is not None else tmp_path / f"{name}.csv"
        before = existing.read_bytes() if existing is not None else None
        args = {"template": t, "paths": str(folder), "table": str(table), "workers": 1, **options, **change}
        with pytest.raises(sp.SharedPursuitError) as info:
            sp.detect_many(**args)
        assert info.value.identifier == "sharedPursuit:" + reason, name
        assert part in str(info.value), (name, str(info.value))
        if existing is None:
            assert not os.path.exists(table), name
        else:
            assert existing.read_bytes() == before, name


def by_photo(rows):
    """Rows (dicts or serial lists) per photo, whatever the spelling of its
    path: realpath -> the rows' numbers (nan as None, to compare)."""
    out = {}
    for r in rows:
        r = as_tuples([r])[0] if isinstance(r, dict) else tuple(r)
        out.setdefault(os.path.realpath(r[0]), []).append(tuple(None if v != v else v for v in r[1:]))
    return out


def test_a_photo_named_twice_or_spelt_otherwise_is_scanned_once(scan, tmp_path):
    t, folder, options, serial = scan
    p = str(folder / "photo2.png")
    again = os.path.join(str(folder), ".", "..", folder.name, "photo2.png")
    table = str(tmp_path / "twice.csv")
    rows, failed = sp.detect_many(t, [p, p, again], table, workers=2, **options)
    same_table(rows, [r for r in serial if r[0] == p])
    assert failed == {} and len(sp.read_table(table)) == len(rows)
    # Resumed through another spelling of the folder: photo2 is not scanned
    # again, and every photo is in the table once.
    rows, _ = sp.detect_many(t, os.path.join(str(folder), "."), table, workers=2, **options)
    assert by_photo(rows) == by_photo(serial) == by_photo(sp.read_table(table))
    assert len(sp.read_table(table)) == len(serial)
    assert [r["path"] for r in sp.read_table(table)][:len(by_photo(serial)[p])] == [p] * len(by_photo(serial)[p])


def test_relative_paths_name_the_same_photos_from_any_working_folder(scan, tmp_path, monkeypatch):
    """Photos and table given relative to the working folder: a scan resumed
    from another folder neither takes that folder's photos of the same names
    as done nor scans the first folder's photos again."""
    import shutil
    t, folder, options, serial = scan
    other = tmp_path / "other"
    other.mkdir()
    for mine, theirs in (("photo0.png", "photo5.png"), ("photo1.png", "photo6.png")):
        shutil.copy(folder / theirs, other / mine)   # same names, other photos
    names = ["photo0.png", "photo1.png"]
    expected = by_photo(serial)
    monkeypatch.chdir(folder)
    rows, _ = sp.detect_many(t, names, os.path.relpath(tmp_path / "relative.csv"), workers=1, **options)
    assert by_photo(rows) == {str(folder / n): expected[str(folder / n)] for n in names}
    monkeypatch.chdir(other)
    rows, _ = sp.detect_many(t, names, os.path.relpath(tmp_path / "relative.csv"), workers=1, **options)
    assert by_photo(rows) == {str(other / mine): expected[str(folder / theirs)]
                              for mine, theirs in (("photo0.png", "photo5.png"), ("photo1.png", "photo6.png"))}
    # Back in the first folder, by absolute paths: nothing is scanned again.
    table = tmp_path / "relative.csv"
    before = table.read_bytes()
    monkeypatch.chdir(tmp_path)
    rows, _ = sp.detect_many(t, [str(folder / n) for n in names], str(table), workers=1, **options)
    assert table.read_bytes() == before and by_photo(rows) == {str(folder / n): expected[str(folder / n)] for n in names}
    assert len(by_photo(sp.read_table(str(table)))) == 4


# ---- tables cut anywhere ------------------------------------------------

def table_lines(path):
    with open(path, "rb") as f:
        return f.read().split(b"\n")


def test_a_table_cut_anywhere_resumes_to_the_serial_table(scan, tmp_path):
    """A stop leaves the table cut at any byte: inside a line, at the end of a
    line inside a photo's rows, between photos. Each is resumed."""
    t, folder, options, serial = scan
    full = str(tmp_path / "full.csv")
    sp.detect_many(t, str(folder), full, workers=2, **options)
    with open(full, "rb") as f:
        data = f.read()
    header = data.index(b"\n") + 1
    lines = data.split(b"\n")
    # The offsets: inside the header; inside a row; after the first of a
    # photo's three rows; after its second; between two photos.
    first_photo_end = header + sum(len(l) + 1 for l in lines[1:4])
    cuts = {"inside the header": 10, "inside a row": header + 30,
            "after one row of three": header + len(lines[1]) + 1,
            "after two rows of three": header + len(lines[1]) + len(lines[2]) + 2,
            "between photos": first_photo_end, "inside the last row": len(data) - 5}
    for name, at in cuts.items():
        table = str(tmp_path / f"cut {name}.csv")
        with open(table, "wb") as f:
            f.write(data[:at])
        # The cut photo is not listed as done ...
        if at > header:
            listed = {r["path"] for r in sp.read_table(table)}
            assert all(len([s for s in serial if s[0] == p]) == len([r for r in sp.read_table(table) if r["path"] == p])
                       for p in listed), name
        rows, _ = sp.detect_many(t, str(folder), table, workers=2, **options)
        same_table(rows, serial)
        # ... and every photo is in the resumed file once, whole.
        got = sorted(sp.read_table(table), key=lambda r: (r["path"], r["rank"]))
        same_table(got, serial)
        assert len(table_lines(table)) == len(serial) + 2, name


def test_names_that_csv_quotes_or_utf8_cannot_spell_survive_a_cut_at_any_byte(scan, tmp_path):
    """Photo names with a comma, quotes, spaces, non-ASCII letters and a byte
    that is not UTF-8: the table cut at every byte lists only whole photos,
    each as the whole table has it, and a resume gives the whole table."""
    import shutil
    t, folder, options, _ = scan
    names = ["a, b.png", 'say "cheese".png', "  spaced  .png", "café été.png", os.fsdecode(b"raw\xff.png")]
    photos = tmp_path / "names"
    photos.mkdir()
    for i, name in enumerate(names):
        shutil.copy(folder / f"photo{i}.png", photos / name)
    full = str(tmp_path / "full.csv")
    rows, failed = sp.detect_many(t, str(photos), full, workers=2, **options)
    whole = by_photo(sp.read_table(full))
    assert failed == {} and sorted(whole) == sorted(str(photos / n) for n in names) and by_photo(rows) == whole
    with open(full, "rb") as f:
        data = f.read()
    # Where each photo's rows end in the file (its rows column counts them).
    ends, end, lines = [], data.index(b"\n") + 1, data.split(b"\n")[1:-1]
    while lines:
        n = int(lines[0].rsplit(b",", 1)[1])
        end += sum(len(line) + 1 for line in lines[:n])
        ends.append(end)
        lines = lines[n:]
    cut = str(tmp_path / "cut.csv")
    for at in range(1, len(data)):
        with open(cut, "wb") as f:
            f.write(data[:at])
        listed = by_photo(sp.read_table(cut))
        assert len(listed) == sum(e <= at for e in ends) and all(listed[p] == whole[p] for p in listed), at
    for at in (len(data) // 3, len(data) - 1):
        with open(cut, "wb") as f:
            f.write(data[:at])
        rows, _ = sp.detect_many(t, str(photos), cut, workers=2, **options)
        assert by_photo(rows) == whole == by_photo(sp.read_table(cut)), at


def test_a_table_of_the_earlier_format_is_read_and_resumed(scan, tmp_path):
    t, folder, options, serial = scan
    import csv
    table = str(tmp_path / "earlier.csv")
    photos = sorted({r[0] for r in serial})
    with open(table, "w", newline="") as f:   # as the earlier detect_many wrote it
        w = csv.writer(f)
        w.writerow(EARLIER_COLUMNS)
        w.writerows([repr(v) if isinstance(v, float) else v for v in r] for r in serial if r[0] in photos[:4])
    assert len(sp.read_table(table)) == len([r for r in serial if r[0] in photos[:4]])
    rows, _ = sp.detect_many(t, str(folder), table, workers=2, **options)
    same_table(rows, serial)
    with open(table) as f:
        assert f.readline().strip() == ",".join(COLUMNS)
    same_table(sorted(sp.read_table(table), key=lambda r: (r["path"], r["rank"])), serial)


def test_a_table_named_through_a_symbolic_link_is_rewritten_in_place(scan, tmp_path):
    """A resume that rewrites the table (here one of the earlier format)
    writes the file the link names: the link stays, and the table it names
    is the one resumed."""
    import csv
    t, folder, options, serial = scan
    photos = sorted({r[0] for r in serial})[:3]
    (tmp_path / "kept").mkdir()
    real, link = tmp_path / "kept" / "scan.csv", tmp_path / "link.csv"
    with open(real, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(EARLIER_COLUMNS)
        w.writerows([repr(v) if isinstance(v, float) else v for v in r] for r in serial if r[0] in photos[:2])
    link.symlink_to(real)
    rows, _ = sp.detect_many(t, photos, str(link), workers=1, **options)
    assert link.is_symlink() and os.readlink(link) == str(real)
    assert real.read_text().splitlines()[0] == ",".join(COLUMNS)
    expected = [r for r in serial if r[0] in photos]
    same_table(rows, expected)
    same_table(sorted(sp.read_table(str(real)), key=lambda r: (r["path"], r["rank"])), expected)
    assert sorted(os.listdir(tmp_path / "kept")) == ["scan.csv"]


# ---- the driver killed, the disk full ----------------------------------

DRIVER = """
import sys
import sharedpursuit as sp
if __name__ == "__main__":
    sp.detect_many(sp.load_template(sys.argv[1]), sys.argv[2], sys.argv[3], workers=2, num_detections=3)
"""


@pytest.fixture(scope="module")
def slow_scan(scan, tmp_path_factory):
    """Twelve photos of 360 x 480 (0.3 s each on one thread: a driver with
    two workers scans for about 2 s), the template saved for a driver
    process, and the serial table."""
    t = scan[0]
    folder = tmp_path_factory.mktemp("slowPhotos")
    group = np.asarray(Image.open(os.path.join(DATA, "groupPhotoSmall.png")))
    big = np.asarray(Image.fromarray(group).resize((960, 720)))
    for i in range(12):
        r, c = 29 * i, 39 * i
        Image.fromarray(big[r:r + 360, c:c + 480]).save(folder / f"photo{i:02d}.png")
    saved = str(folder / "template.json")
    sp.save_template(t, saved)
    t = sp.load_template(saved)
    serial = []
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".png")):
        serial += _rows(str(folder / name), sp.detect(t, str(folder / name), num_detections=3)["detections"])
    driver = folder / "driver.py"
    driver.write_text(DRIVER)
    return t, folder, saved, str(driver), serial


def marked_processes(mark):
    """The processes whose environment holds mark (the driver's descendants)."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                pass
    return found


@pytest.mark.skipif(not os.path.isdir("/proc"), reason="the processes left are looked for in /proc")
def test_a_driver_killed_at_random_moments_leaves_no_process_and_resumes(slow_scan, tmp_path):
    """SIGKILL of the driver while its workers scan (at seeded random moments;
    SHAREDPURSUIT_TEST_KILLS kills, 3 by default): within 2 s no worker nor
    resource tracker is left, the table lists only whole photos, and a run
    after every second kill resumes it to the serial table."""
    import random
    import subprocess
    import sys
    import time
    t, folder, saved, driver, serial = slow_scan
    table = str(tmp_path / "killed.csv")
    kills = int(os.environ.get("SHAREDPURSUIT_TEST_KILLS", "3"))
    moments = random.Random(27)
    expected = by_photo(serial)
    for k in range(kills):
        mark = f"SP_KILL_TEST={os.getpid()}.{k}".encode()
        env = dict(os.environ, SP_KILL_TEST=mark.decode().split("=")[1], SHAREDPURSUIT_THREADS="1")
        p = subprocess.Popen([sys.executable, driver, saved, str(folder), table], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(moments.uniform(0.4, 1.0))
        assert p.poll() is None, f"kill {k}: the driver had ended before its kill"
        p.kill()
        p.wait()
        died = time.monotonic()
        while marked_processes(mark) and time.monotonic() - died < 2:
            time.sleep(0.05)
        assert marked_processes(mark) == [], f"kill {k}: processes left 2 s after the driver died"
        if os.path.exists(table):
            got = by_photo(sp.read_table(table))
            assert all(got[p] == expected[p] for p in got), f"kill {k}"
            assert len(got) < len(expected), f"kill {k}: the scan had finished"
        if k % 2 == 1 or k == kills - 1:
            rows, failed = sp.detect_many(t, str(folder), table, workers=2, num_detections=3)
            assert failed == {} and by_photo(rows) == expected == by_photo(sp.read_table(table)), f"kill {k}"
            assert len(sp.read_table(table)) == len(serial)
            os.unlink(table)


def test_a_full_disk_is_reported_and_the_table_resumes(scan, tmp_path):
    """The table on a tmpfs of 16 kB: the write that does not fit raises
    sharedPursuit:tableWriteFailed with the table as it was before that
    photo; with room again the scan resumes to the serial table."""
    import subprocess
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs needs root (CI runs as root)")
    t, folder, _, _ = scan
    options = {"num_detections": 40}
    serial = []
    for name in sorted(os.listdir(folder)):
        if name != "broken.png":
            serial += _rows(str(folder / name), sp.detect(t, str(folder / name), **options)["detections"])
    assert len(serial) * 60 > 16384  # the table needs more than the disk holds
    disk = tmp_path / "disk"
    disk.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", str(disk)], capture_output=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.decode().strip()}")
    try:
        table = str(disk / "scan.csv")
        with pytest.raises(sp.SharedPursuitError) as info:
            sp.detect_many(t, str(folder), table, workers=2, **options)
        assert info.value.identifier == "sharedPursuit:tableWriteFailed"
        assert "No space left on device" in str(info.value) and isinstance(info.value.__cause__, OSError)
        with open(table, "rb") as f:
            data = f.read()
        assert data.endswith(b"\n") and len(data) <= 16384
        listed = by_photo(sp.read_table(table))
        expected = by_photo(serial)
        assert listed and all(listed[p] == expected[p] for p in listed)
        assert sum(len(v) for v in listed.values()) + 2 == len(data.split(b"\n"))  # no row of a cut photo
        subprocess.run(["mount", "-o", "remount,size=1m", str(disk)], check=True)
        rows, _ = sp.detect_many(t, str(folder), table, workers=2, **options)
        assert by_photo(rows) == expected == by_photo(sp.read_table(table))
        assert len(sp.read_table(table)) == len(serial)
    finally:
        subprocess.run(["umount", str(disk)], check=True)


def test_a_worker_killed_mid_scan_is_named_and_the_table_resumes(slow_scan, tmp_path):
    import multiprocessing
    import signal
    import threading
    import time
    t, folder, _, _, serial = slow_scan
    table = str(tmp_path / "killed.csv")
    killed = []

    def kill_a_worker():
        # Once the first photo is in the table, a worker of the pool dies.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not killed:
            children = multiprocessing.active_children()
            if children and os.path.exists(table) and len(sp.read_table(table)) > 0:
                os.kill(children[0].pid, signal.SIGKILL)
                killed.append(children[0].pid)
            time.sleep(0.01)

    killer = threading.Thread(target=kill_a_worker)
    killer.start()
    try:
        with pytest.raises(sp.SharedPursuitError) as info:
            sp.detect_many(t, str(folder), table, workers=2, num_detections=3)
    finally:
        killer.join()
    assert killed and info.value.identifier == "sharedPursuit:workerFailed"
    assert "call detect_many again" in str(info.value)
    rows, failed = sp.detect_many(t, str(folder), table, workers=2, num_detections=3)
    assert not failed
    same_table(sorted(rows, key=lambda r: (r["path"], r["rank"])), serial)
