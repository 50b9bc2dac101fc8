"""detect_many on 200 photographs: 15 local worker processes against one,
side by side in one run, each worker on one thread (SHAREDPURSUIT_THREADS=1).

    PYTHONPATH=build/python python3 bench/detectManyBench.py [PHOTOS] [WORKERS]

The photos are 200 windows of 240 x 320 pixels cut at seeded positions from
build/realImages/groupPhoto.png (tools/realImages.sh), the template learned
from build/realImages/faces/learn. WORKERS (default 15) may list several
counts, e.g. 15,4: each is run, then one worker. Prints the times, the
ratios one / n workers, the machine's load average before each run (other
work on the cores lowers the ratio) and whether the tables hold the same
rows."""

import os
import sys
import tempfile
import time

import numpy as np
from PIL import Image

import sharedpursuit as sp


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    real = os.path.join(root, "build", "realImages")
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    counts = [int(n) for n in sys.argv[2].split(",")] if len(sys.argv) > 2 else [15]
    with tempfile.TemporaryDirectory() as work:
        group = np.asarray(Image.open(os.path.join(real, "groupPhoto.png")).convert("L"))
        rng = np.random.default_rng(1)
        paths = []
        for i in range(count):
            r = rng.integers(0, group.shape[0] - 240)
            c = rng.integers(0, group.shape[1] - 320)
            path = os.path.join(work, f"photo{i:03d}.png")
            Image.fromarray(group[r:r + 240, c:c + 320]).save(path)
            paths.append(path)
        t = sp.template(sp.learn(os.path.join(real, "faces", "learn"), verbose=False))
        times = {}
        for n in counts + [1]:
            table = os.path.join(work, f"table{n}.csv")
            load = os.getloadavg()
            start = time.perf_counter()
            rows, failed = sp.detect_many(t, paths, table, workers=n, num_detections=5)
            times[n] = time.perf_counter() - start
            assert not failed
            print(f"{n:2d} worker(s): {times[n]:7.1f} s for {count} photos ({len(rows)} rows); "
                  f"load average before: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}", flush=True)
        serial = sorted(open(os.path.join(work, "table1.csv")).read().splitlines())
        for n in counts:
            same = sorted(open(os.path.join(work, f"table{n}.csv")).read().splitlines()) == serial
            print(f"ratio one / {n} workers: {times[1] / times[n]:.1f}x (same rows as one worker: {same})")
        print("load average after: %.1f %.1f %.1f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))


if __name__ == "__main__":
    main()
