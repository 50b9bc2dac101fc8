#!/usr/bin/env bash
# Detection on photographs of five sizes (the kphotoalbum sheet resized,
# nearest pixel, to 320 x 240 .. 5120 x 3840) with the defaults and with
# eight scales (2^(i/4), i = 1..8, 200 detections), beside OpenCV's
# frontal-face cascade, in one run: the best of three calls after a first
# one, the rise of the peak resident memory (and in brackets the core's
# estimate of it, spTemplateCore('detectionBytes', ...)), and the average
# busy cores of spDetect (CPU time over wall time). Each figure comes from a fresh
# process, so that the peaks are the call's own. The face template is
# learned once from the 50 crops of faces/learn with the defaults.
#
#   bench/detectSizes.sh BUILD REAL CASCADE OUT   (detectBench.sh calls it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
real=$2
cascade=$3
out=$4
template="$out/faceTemplate.mat"
octave-cli --no-gui --norc --no-history --quiet --eval "addpath('$root/toolkit'); addpath('$build');
  template = spTemplate(spLearn('$real/faces/learn', struct('verbose', false))); save('-binary', '$template', 'template');"
sizes="320x240 640x480 1280x960 2560x1920 5120x3840"
lines="$out/sizes.txt"
: > "$lines"
for size in $sizes; do
  w=${size%x*}
  h=${size#*x}
  for config in defaults eight; do
    octave-cli --no-gui --norc --no-history --quiet --eval "addpath('$root/bench'); addpath('$build');
      detectSizes('$template', '$real/groupPhoto.png', $w, $h, '$config');" 2>/dev/null | grep '^size' >> "$lines"
  done
  if /usr/bin/python3 -c 'import cv2' 2>/dev/null; then
    /usr/bin/python3 "$root/bench/detectSizesCascade.py" "$real/groupPhoto.png" "$cascade" "$w" "$h" >> "$lines"
  fi
done
echo "photograph | defaults: scales, time, peak (estimate), busy cores | 8 scales: time, peak (estimate), busy cores | cascade: time, peak"
for size in $sizes; do
  w=${size%x*}
  h=${size#*x}
  awk -v w="$w" -v h="$h" '
    $2 == w && $3 == h && $5 == "defaults" { d = sprintf("%d, %.3f s, %d MB (%d MB), %.1f", $7, $9, $11, $17, $13) }
    $2 == w && $3 == h && $5 == "eight" { e = sprintf("%.3f s, %d MB (%d MB), %.1f", $9, $11, $17, $13) }
    $2 == w && $3 == h && $4 == "cascade" { c = sprintf("%.3f s, %d MB", $6, $8) }
    END { printf "%s x %s | %s | %s | %s\n", w, h, d, e, (c == "" ? "skipped (python3-opencv)" : c) }' "$lines"
done
