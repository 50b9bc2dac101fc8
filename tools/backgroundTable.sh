#!/usr/bin/env bash
# Rebuilds toolkit/private/background/table.txt and the bundled background
# photographs from Debian's python3-skimage (downloaded with apt-get
# download and unpacked with dpkg -x into a work folder; nothing is
# installed). See tools/backgroundTable.m.
#
#   tools/backgroundTable.sh [WORK]     default WORK: build/backgroundPhotos
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-build/backgroundPhotos}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$work"
ls python3-skimage_*.deb >/dev/null 2>&1 || apt-get download python3-skimage
dpkg -x python3-skimage_*.deb root
data=$(find "$work/root" -type d -path '*skimage/data' | head -1)
octave-cli --no-gui --norc --no-history --quiet \
  --eval "addpath('$here'); backgroundTable('$data', '$here/../toolkit');"
