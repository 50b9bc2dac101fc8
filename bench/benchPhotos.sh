# Sourced by the photograph benchmarks with $root and $build set: makes
# the real photographs (tools/realImages.sh) when any of "$@" (paths under
# $real) is missing, and unpacks opencv-data (downloaded, not installed)
# for OpenCV's frontal-face cascade. Sets $real (when not set already:
# $build/realImages) and $cascade.
real=${real:-"$build/realImages"}
for needed in "$@"; do
  if [ ! -e "$real/$needed" ]; then
    bash "$root/tools/realImages.sh" "$real"
    break
  fi
done
(cd "$real/packages" && { ls opencv-data_*.deb >/dev/null 2>&1 || apt-get download opencv-data; } \
  && dpkg -x opencv-data_*.deb root)
cascade="$real/packages/root/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"
