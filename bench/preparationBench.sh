#!/usr/bin/env bash
# Learning's image preparation, before and after a change, on both front
# ends in one run: Octave's spPrepare and Python's sharedpursuit.learning.prepare
# on 8 example images (spExampleImages(8, 100, 100, 1)) and on the face
# crops of FACES (default build/realImages/faces/learn, from
# tools/realImages.sh; skipped when missing), with the toolkit of the base
# commit (BASE, default f936884) and of the working tree; then the
# resampling of a 1400 x 1400 image to 64 x 64 (the old Octave code, kept as
# tests/oracle/plainResize.m, against spResize). ROUNDS rounds (default 5)
# take each configuration in turn, RUNS timed calls each (default 3, after a
# warm-up call); prints the median of each and the ratios.
#
# The base's Python extensions are built once into BASE_BUILD (default
# build/bench-base-<BASE>) from `git archive BASE`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
python=${PYTHON:-/usr/bin/python3}
base=${BASE:-f936884}
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
faces=${FACES:-$build/realImages/faces/learn}
baseBuild=${BASE_BUILD:-$build/bench-base-$base}
octave=(octave-cli --no-gui --norc --no-history --quiet)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -d "$baseBuild/src" ]; then
  mkdir -p "$baseBuild/src"
  git -C "$root" archive "$base" | tar -x -C "$baseBuild/src"
fi
if [ ! -f "$baseBuild/.built" ]; then
  echo "Building the Python extensions of $base into $baseBuild ..."
  cmake -S "$baseBuild/src" -B "$baseBuild/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DSHAREDPURSUIT_OCTAVE=OFF -DPython_EXECUTABLE="$python" >/dev/null
  cmake --build "$baseBuild/build" -j "$(nproc)" --target _sharedpursuit _templatecore >/dev/null
  touch "$baseBuild/.built"
fi

sets=("examples")
[ -d "$faces" ] && sets+=("faces")

octaveRun() {  # toolkit folder, set, output file
  "${octave[@]}" --eval "
    addpath('$1'); addpath('$build'); addpath('$root/tests/oracle');
    if strcmp('$2', 'examples'), images = spExampleImages(8, 100, 100, 1); else, images = '$faces'; end
    opts = struct('verbose', false);
    spPrepare(images, opts);
    t = zeros(1, $runs);
    for i = 1:$runs, tic; spPrepare(images, opts); t(i) = toc; end
    fid = fopen('$3', 'a'); fprintf(fid, '%.6f\n', t); fclose(fid);"
}

pythonRun() {  # package folder, set, output file
  PYTHONPATH=$1 "$python" - "$2" "$faces" "$runs" "$3" <<'PY'
import sys, time
import sharedpursuit as sp
from sharedpursuit.learning import prepare
which, faces, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
images = sp.example_images(8, 100, 100, 1)[0] if which == "examples" else faces
opts = {"verbose": False}
prepare(images, opts)
times = []
for _ in range(runs):
    start = time.perf_counter()
    prepare(images, opts)
    times.append(time.perf_counter() - start)
with open(out, "a") as f:
    f.write("".join(f"{t:.6f}\n" for t in times))
PY
}

mkdir -p "$work/baseToolkit"
git -C "$root" archive "$base" toolkit | tar -x -C "$work/baseToolkit"
for round in $(seq "$rounds"); do
  for set in "${sets[@]}"; do
    octaveRun "$work/baseToolkit/toolkit" "$set" "$work/octave-before-$set"
    octaveRun "$root/toolkit" "$set" "$work/octave-after-$set"
    pythonRun "$baseBuild/build/python" "$set" "$work/python-before-$set"
    pythonRun "$build/python" "$set" "$work/python-after-$set"
  done
  "${octave[@]}" --eval "
    addpath('$root/toolkit'); addpath('$build'); addpath('$root/tests/oracle'); cd('$root/toolkit/private');
    img = rand(1400); plainResize(img, [64 64]); spResize(img, [64 64]);
    tic; plainResize(img, [64 64]); a = toc; tic; spResize(img, [64 64]); b = toc;
    fid = fopen('$work/resize-before', 'a'); fprintf(fid, '%.6f\n', a); fclose(fid);
    fid = fopen('$work/resize-after', 'a'); fprintf(fid, '%.6f\n', b); fclose(fid);"
done

"$python" - "$work" "${sets[@]}" <<'PY'
import statistics, sys
work, sets = sys.argv[1], sys.argv[2:]
med = lambda name: statistics.median(float(t) for t in open(f"{work}/{name}").read().split())
for s in sets:
    ob, oa, pb, pa = (med(f"{host}-{when}-{s}") for host in ("octave", "python") for when in ("before", "after"))
    print(f"{s}: spPrepare before {ob:.4f} s, after {oa:.4f} s; Python prepare before {pb:.4f} s, after {pa:.4f} s")
    print(f"  ratio Python / Octave: before {pb / ob:.2f}, after {pa / oa:.2f}; "
          f"after / before: Octave {oa / ob:.2f}, Python {pa / pb:.2f}")
rb, ra = med("resize-before"), med("resize-after")
print(f"1400 x 1400 to 64 x 64: plainResize {rb:.4f} s, spResize {ra:.4f} s (ratio {ra / rb:.3f})")
PY
