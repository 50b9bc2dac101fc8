#!/usr/bin/env bash
# Using a template, measured: spDetect and spScore (the compiled core) on
# all cores and on one thread against the toolkit's Octave reference, and
# OpenCV's frontal-face cascade and a HOG + linear SVM on the same
# photograph in the same run, with average precision at IoU 0.5 against
# bench/data/groupFaces.csv, and the sheet at five sizes from 320 x 240 to
# 5120 x 3840 (bench/detectSizes.sh: time, peak memory and busy cores of the
# defaults and of 8 scales beside the cascade, each in a fresh process).
# The photographs come from tools/realImages.sh;
# the cascade from Debian's opencv-data (downloaded, not installed). The
# baselines need Debian's python3-opencv, python3-skimage and python3-sklearn
# (the benchmark only; neither the toolkit nor the tests use them).
#
#   bench/detectBench.sh BUILD      (make bench-detect; REFERENCE=0 skips
#                                    the slow reference detection)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out="$build/detectBench"
mkdir -p "$out"
source "$root/bench/benchPhotos.sh" groupPhoto.png faces/learn
withReference=${REFERENCE:-1}
rm -f "$out"/spDetect-*.csv
{
  echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(git -C "$root" rev-parse --short HEAD)"
  octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$root/bench'); detectBench('$real', '$out', $withReference == 1);" | grep --line-buffered -v '^Detecting: '
  bash "$root/bench/detectSizes.sh" "$build" "$real" "$cascade" "$out"
  if /usr/bin/python3 -c 'import cv2, skimage, sklearn' 2>/dev/null; then
    /usr/bin/python3 "$root/bench/detectBaselines.py" "$real/groupPhoto.png" "$root/bench/data/groupFaces.csv" \
      "$cascade" "$real/faces" "$real/nonfaces" "$out"/spDetect-*.csv
  else
    echo "baselines skipped: apt-get install python3-opencv python3-skimage python3-sklearn"
  fi
} 2>&1 | tee "$out/report.txt"
