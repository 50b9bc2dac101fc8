#!/usr/bin/env bash
# The engine called from Python against the same engine in the Octave
# MEX-file, on the standard workload prepared by the toolkit (SIZE=large for
# the large one): ROUNDS rounds (default 3) of RUNS calls (default 3) on each
# host in turn, with THREADS threads (default 4; 1 runs single-threaded),
# progress text to /dev/null on both. Prints the median call time of each
# host and their ratio Python / Octave.
set -euo pipefail
size=${1:-standard}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
python=${PYTHON:-/usr/bin/python3}
rounds=${ROUNDS:-3}
runs=${RUNS:-3}
export SHAREDPURSUIT_THREADS=${THREADS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$build/workload-$size.spwl
octave=(octave-cli --no-gui --norc --no-history --quiet)
if [ ! -f "$file" ]; then
  echo "Preparing the $size workload with the toolkit ..."
  "${octave[@]}" --eval "addpath('$root/toolkit'); addpath('$root/bench'); makeWorkload('$file', '$size')"
fi
for round in $(seq "$rounds"); do
  "${octave[@]}" --eval "addpath('$root/bench'); addpath('$build'); octaveBench('$file', $runs, '$work/octave$round')" >/dev/null
  PYTHONPATH=$build/python "$python" "$root/bench/pythonBench.py" "$file" "$runs" >/dev/null 2>"$work/python$round"
done
"$python" - "$work" "$rounds" "$SHAREDPURSUIT_THREADS" <<'PY'
import statistics, sys
work, rounds, threads = sys.argv[1], int(sys.argv[2]), sys.argv[3]
read = lambda name: [float(t) for r in range(1, rounds + 1) for t in open(f"{work}/{name}{r}").read().split()]
octave, python = read("octave"), read("python")
print(f"threads {threads}, {len(octave)} calls each")
print(f"octave  median {statistics.median(octave):.4f} s  (min {min(octave):.4f}, max {max(octave):.4f})")
print(f"python  median {statistics.median(python):.4f} s  (min {min(python):.4f}, max {max(python):.4f})")
print(f"ratio python / octave: median {statistics.median(python) / statistics.median(octave):.3f}, "
      f"min {min(python) / min(octave):.3f}")
PY
