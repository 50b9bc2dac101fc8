#!/usr/bin/env bash
# Real photographs to try the toolkit on, from Debian's packages:
# Fashion-MNIST (dataset-fashion-mnist, MIT licence), the face crops of
# python3-skimage and, for detection, a sheet of nine photographs of people
# from kphotoalbum's demo album (GPL-2+; see bench/data/README.md) and three
# photographs of musicians and actors from gcompris-qt-data (CC0-1.0 and
# CC-BY 2.0; see bench/data/README.md). The
# packages are downloaded with apt-get download and unpacked with dpkg -x
# into a work folder (nothing is installed); the images are written as PNG
# folders (tools/writeRealImages.m) and the sheet as groupPhoto.png
# (tools/writeGroupPhoto.m), the three as OUT/musicPhotos/*.png
# (tools/writeMusicPhotos.py).
#
#   tools/realImages.sh [OUT]     default OUT: build/realImages
#   make demo IMAGES=build/realImages/faces/learn
#   OUT/groupPhoto.png: faces labelled in bench/data/groupFaces.csv
#   OUT/musicPhotos/*.png: faces labelled in bench/data/musicFaces.csv
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-build/realImages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work="$out/packages"
mkdir -p "$work"
cd "$work"
for p in dataset-fashion-mnist python3-skimage kphotoalbum gcompris-qt-data; do
  ls ${p}_*.deb >/dev/null 2>&1 || apt-get download "$p"
  dpkg -x ${p}_*.deb root
done
octave-cli --no-gui --norc --no-history --quiet \
  --eval "addpath('$here'); writeRealImages('$work/root', '$out'); writeGroupPhoto('$work/root/usr/share/kphotoalbum/demo', '$out/groupPhoto.png');"
/usr/bin/python3 "$here/writeMusicPhotos.py" \
  "$work/root/usr/share/gcompris-qt/rcc/explore_world_music.rcc" "$out/musicPhotos"
echo "Real image folders in $out"
