"""Times sharedpursuit.shared_pursuit on a workload file: each run on fresh
inputs read from the file, the call alone timed, its progress text written
to stdout as the MEX-file writes it to Octave's. Prints one time in seconds
per line on stderr.

    python3 bench/pythonBench.py WORKLOAD RUNS
"""

import sys
import time

import sharedpursuit as sp


def main():
    path, runs = sys.argv[1], int(sys.argv[2])
    for _ in range(runs):
        inputs = sp.read_workload(path)
        start = time.perf_counter()
        sp.shared_pursuit(*inputs, outputs=0)
        seconds = time.perf_counter() - start
        sys.stdout.flush()
        print(f"{seconds:.6f}", file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
