#!/usr/bin/env bash
# Photographs without people from Debian's packages, for fitting templates
# against background: buildings of gcompris-qt-data's monuments, animals of
# its explore and erase activities, nature photographs of mate-backgrounds
# and lomiri-wallpapers, and photographs of python3-skimage and
# python3-sklearn (sources and licences: bench/data/README.md and, per
# photograph, OUT/SOURCES.tsv). The packages are downloaded with apt-get
# download and unpacked with dpkg -x into OUT/packages (nothing is
# installed); tools/writeBackgroundImages.py writes each photograph as a
# grey PNG of at most 640 pixels a side, OUT/<name>.png.
#
#   tools/backgroundImages.sh [OUT]     default OUT: build/backgroundImages
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-build/backgroundImages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work="$out/packages"
mkdir -p "$work/deb" "$work/root"
chmod 777 "$work/deb"   # apt's sandbox user writes the downloads
for p in gcompris-qt-data mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 python3-skimage python3-sklearn; do
  (cd "$work/deb" && { ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p"; })
  mkdir -p "$work/root/$p"
  dpkg -x "$(ls "$work/deb/${p}"_*.deb | head -n 1)" "$work/root/$p"
done
(cd "$here" && /usr/bin/python3 writeBackgroundImages.py "$work/root" "$out")
