#!/usr/bin/env bash
# Runs the benchmark: the module against the plain driver on one workload.
#   bench/runBench.sh [standard|large]
# With the toolkit in toolkit/ (and octave-cli) the workload is prepared by
# the toolkit from its example images; otherwise the synthetic generator
# makes one of the same size.
set -euo pipefail
size=${1:-standard}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
bench=$build/bench/pursuitBench
if [ -f "$root/toolkit/spPrepare.m" ] && command -v octave-cli >/dev/null 2>&1; then
  file=$build/workload-$size.spwl
  echo "Preparing the $size workload with the toolkit ..."
  octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$root/toolkit'); addpath('$root/bench'); makeWorkload('$file', '$size')"
  # The toolkit's own stop threshold prunes nearly all of the background in
  # the first pass; the benchmark sets one that prunes a stated share
  # (PRUNE_SHARE, default 0.6, as the synthetic workloads do).
  exec "$bench" --workload "$file" --prune-share "${PRUNE_SHARE:-0.6}"
fi
echo "No toolkit in $root/toolkit: using the synthetic $size workload."
exec "$bench" --size "$size"
