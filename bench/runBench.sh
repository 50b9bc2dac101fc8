#!/usr/bin/env bash
# Runs the benchmark: the module, single-threaded and on all cores, against
# the plain driver on one workload.
#   bench/runBench.sh [standard|large]
# Environment: PRUNE_SHARE=S sets the stop threshold so that the first pass
# prunes the share S of the candidates (default: the toolkit's own
# threshold, which is what users run); SWEEP=1 runs the toolkit's threshold
# and then the shares 0.6, 0.85 and 0.9; REPEAT=N takes the best of N module
# runs (default 3); THREADS=N replaces "all cores".
# With the toolkit in toolkit/ (and octave-cli) the workload is prepared by
# the toolkit from its example images; otherwise the synthetic generator
# makes one of the same size.
set -euo pipefail
size=${1:-standard}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
bench=$build/bench/pursuitBench
common=(--repeat "${REPEAT:-3}")
if [ -n "${THREADS:-}" ]; then common+=(--threads "$THREADS"); fi
if [ -f "$root/toolkit/spPrepare.m" ] && command -v octave-cli >/dev/null 2>&1; then
  file=$build/workload-$size.spwl
  echo "Preparing the $size workload with the toolkit ..."
  octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$root/toolkit'); addpath('$root/bench'); makeWorkload('$file', '$size')"
  source=(--workload "$file")
else
  echo "No toolkit in $root/toolkit: using the synthetic $size workload."
  source=(--size "$size")
fi
if [ "${SWEEP:-0}" = 1 ]; then
  status=0
  "$bench" "${source[@]}" "${common[@]}" || status=1
  for share in 0.6 0.85 0.9; do
    echo
    "$bench" "${source[@]}" "${common[@]}" --prune-share "$share" || status=1
  done
  exit $status
fi
if [ -n "${PRUNE_SHARE:-}" ]; then
  exec "$bench" "${source[@]}" "${common[@]}" --prune-share "$PRUNE_SHARE"
fi
exec "$bench" "${source[@]}" "${common[@]}"
