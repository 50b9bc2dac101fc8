#!/bin/bash
# The pictures of a result learned from the 50 face crops (spPictures and
# Python's pictures) and the detection picture of 200 boxes on the sheet of
# photographs (Octave's spDetectionPicture and Python's detection_picture),
# timed for two checkouts side by side: each round runs A then B, each run
# learns once and reports the median of 5 calls; the medians of the rounds
# and their ratio B / A are printed.
#
#   bash bench/picturesBench.sh A_ROOT B_ROOT [ROUNDS]   (each built: ROOT/build)
#   DATA=/work/data/realImages (face crops in DATA/faces/learn, DATA/groupPhoto.png)
set -euo pipefail
a=$(cd "$1" && pwd); b=$(cd "$2" && pwd); rounds=${3:-3}
data=${DATA:-/work/data/realImages}
faces=$data/faces/learn photo=$data/groupPhoto.png
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

octaveRun() {  # root -> "pictures detectionPicture" seconds
  octave-cli --no-gui --norc --quiet --eval "
    addpath('$1/toolkit'); addpath('$1/build'); addpath('$1/tests/octave');
    r = spLearn('$faces', struct('verbose', false));
    t = zeros(1, 5);
    for i = 1:5, tic; spPictures(r, '$work/octave'); t(i) = toc; end
    template = spTemplate(r, struct('negatives', 'none'));
    det = spDetect(template, '$photo', struct('numDetections', 200, 'threshold', -Inf));
    grey = double(imread('$photo')) / 255;
    bank = spFilterBank(template.opts, false);
    u = zeros(1, 5);
    for i = 1:5, tic; toolkitPrivate('spDetectionPicture', grey, template, bank, det.detections); u(i) = toc; end
    printf('%.4f %.4f\n', median(t), median(u));" 2>/dev/null | tail -1
}

pythonRun() {
  {
  PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$1/build/python" /usr/bin/python3 - "$faces" "$photo" "$work/python" <<'PY'
import statistics, sys, time
import numpy as np
from PIL import Image
import sharedpursuit as sp
from sharedpursuit.drawing import detection_picture
from sharedpursuit.filters import filter_bank
faces, photo, out = sys.argv[1:]
r = sp.learn(faces, verbose=False)
t = []
for _ in range(5):
    s = time.perf_counter(); sp.pictures(r, out); t.append(time.perf_counter() - s)
template = sp.template(r, negatives="none")
det = sp.detect(template, photo, num_detections=200, threshold=-np.inf)
grey = np.asarray(Image.open(photo), float) / 255
bank = filter_bank(template["opts"], with_pairs=False)
u = []
for _ in range(5):
    s = time.perf_counter(); detection_picture(grey, template, bank, det["detections"]); u.append(time.perf_counter() - s)
print("%.4f %.4f" % (statistics.median(t), statistics.median(u)))
PY
  } | tail -1
}

declare -A runs
for ((i = 1; i <= rounds; i++)); do
  for side in a b; do
    root=${!side}
    runs[$side.octave]+="$(octaveRun "$root")"$'\n'
    runs[$side.python]+="$(pythonRun "$root")"$'\n'
  done
done
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for host in octave python; do
  for k in 1 2; do
    name=$([ $k = 1 ] && echo "pictures" || echo "detection picture")
    A=$(printf '%s' "${runs[a.$host]}" | awk -v k=$k 'NF {print $k}' | median)
    B=$(printf '%s' "${runs[b.$host]}" | awk -v k=$k 'NF {print $k}' | median)
    printf '%-7s %-18s A %.4f s   B %.4f s   B / A %.2f\n' "$host" "$name" "$A" "$B" "$(echo "$B / $A" | bc -l)"
  done
done
