#!/usr/bin/env bash
# The face template on photographs kept out of every choice: the three
# music photographs of gcompris-qt-data (bench/data/musicFaces.csv), with
# spDetect's defaults, beside OpenCV's frontal-face cascade and a HOG +
# linear SVM, average precision pooled over the photographs.
#
#   bench/heldOutBench.sh BUILD [NEGATIVES]   (make bench-heldout; NEGATIVES:
#                                             a folder of photographs without
#                                             faces, for a refitted template too)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
negatives=${2:-}
out="$build/heldOutBench"
mkdir -p "$out"
source "$root/bench/benchPhotos.sh" musicPhotos faces/learn
rm -f "$out"/*.csv
{
  echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(git -C "$root" rev-parse --short HEAD)"
  octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$root/bench'); heldOutBench('$real', '$out', '$negatives');" | grep --line-buffered -v '^Detecting: '
  if /usr/bin/python3 -c 'import cv2, skimage, sklearn' 2>/dev/null; then
    (cd "$root/bench" && /usr/bin/python3 heldOutBaselines.py "$real/musicPhotos" "$root/bench/data/musicFaces.csv" \
      "$cascade" "$real/faces" "$real/nonfaces" "$out")
  else
    echo "baselines skipped: apt-get install python3-opencv python3-skimage python3-sklearn"
  fi
} 2>&1 | tee "$out/report.txt"
