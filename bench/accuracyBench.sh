#!/usr/bin/env bash
# The accuracy benchmark: face templates in several settings (bench/accuracyBench.m)
# beside OpenCV's frontal-face cascade and a HOG + linear SVM trained on the same
# crops and the same photographs without people (bench/accuracyBaselines.py), on
# every labelled set: the photographs of ../shared/faces (boxes.csv), the
# kphotoalbum sheet (bench/data/groupFaces.csv) and the music photographs
# (bench/data/musicFaces.csv, held out of every choice). One table per set.
# Whatever is missing under DATA is fetched first: DATA/faces by
# ../shared/faces/fetch.sh, DATA/realImages by tools/realImages.sh and
# DATA/backgroundImages by tools/backgroundImages.sh (Debian packages,
# downloaded and unpacked, not installed). Learning runs on
# SHAREDPURSUIT_THREADS threads (default 4), Octave's own arithmetic on one.
#
#   bench/accuracyBench.sh BUILD DATA [VARIANT ...]   (make bench-accuracy DATA=folder)
#   The report goes to BUILD/accuracyBench/report.txt, the pictures of the best
#   detections to BUILD/accuracyBench/pictures/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
data=${2:-$build/accuracyData}
shift $(( $# < 2 ? $# : 2 ))
variants=("$@")
faceSet=${SHARED_FACES:-$root/../shared/faces}
mkdir -p "$data"
data=$(cd "$data" && pwd)
out="$build/accuracyBench"
rm -rf "$out"
mkdir -p "$out"
if [ ! -e "$data/faces/ua_steps.png" ]; then
  [ -e "$faceSet/fetch.sh" ] || { echo "no labelled face set at $faceSet (set SHARED_FACES=folder)" >&2; exit 1; }
  sh "$faceSet/fetch.sh" "$data/faces" "$data/facePackages"
fi
[ -e "$data/backgroundImages/SOURCES.tsv" ] || bash "$root/tools/backgroundImages.sh" "$data/backgroundImages"
real="$data/realImages"
source "$root/bench/benchPhotos.sh" groupPhoto.png musicPhotos faces/learn
/usr/bin/python3 -c 'import cv2, skimage, sklearn' 2>/dev/null \
  || { echo "the baselines need: apt-get install python3-opencv python3-skimage python3-sklearn" >&2; exit 1; }
list=""
for v in "${variants[@]}"; do list="$list'$v', "; done
{
  echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(git -C "$root" rev-parse --short HEAD)," \
    "learning and detection on ${SHAREDPURSUIT_THREADS:-4} threads"
  SHAREDPURSUIT_THREADS=${SHAREDPURSUIT_THREADS:-4} OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 \
    octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$root/bench'); accuracyBench('$data', '$out', {${list%, }});" | grep --line-buffered -v '^Detecting: '
  (cd "$root/bench" && OMP_NUM_THREADS=4 /usr/bin/python3 accuracyBaselines.py "$data" "$out" "$cascade" \
    "$faceSet/boxes.csv" "$root/bench/data/groupFaces.csv" "$root/bench/data/musicFaces.csv")
} 2>&1 | tee "$out/report.txt"
