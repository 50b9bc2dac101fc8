#!/usr/bin/env bash
# The main job from a shell: learn a shared sketch and write its pictures.
#   tools/demo.sh [IMAGE_FOLDER] [OUT_FOLDER] [BUILD_FOLDER]
# Without an image folder it uses the bundled, seeded example set. Needs the
# module built (make build puts sharedPursuit.mex into build/). Errors show
# as one line with their cause and remedy, without the call stack.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
images="${1:-}"
out="${2:-out}"
build="${3:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -e "$build/sharedPursuit.mex" ]; then
  echo "No $build/sharedPursuit.mex: run make build first." >&2
  exit 1
fi
if [ -n "$images" ] && [ ! -d "$images" ]; then
  echo "No folder $images" >&2
  exit 1
fi
quote() { printf "%s" "$1" | sed "s/'/''/g"; }
exec octave-cli --no-gui --norc --no-history --quiet --eval \
  "warning('off', 'backtrace'); addpath('$(quote "$root/toolkit")'); addpath('$(quote "$build")'); try, spDemo('$(quote "$images")', '$(quote "$out")'); catch err, fprintf(2, 'error: %s\n', err.message); exit(1); end"
