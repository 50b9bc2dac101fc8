#!/usr/bin/env bash
# Makes sure the tools of a make target are present. As root it installs
# what is missing with apt-get; otherwise it names the command to run.
#
#   tools/setup.sh            build, test and demo: compiler, CMake, GoogleTest, Octave
#   tools/setup.sh --fuzz     also clang and its libFuzzer runtime (make fuzz)
#   tools/setup.sh --pip      also pip, setuptools and venv (make python-install)
set -euo pipefail

packages=()
need() {  # need COMMAND-OR-FILE PACKAGE
  case "$1" in
    /*) [ -e "$1" ] || packages+=("$2") ;;
    *) command -v "$1" >/dev/null 2>&1 || packages+=("$2") ;;
  esac
}
need g++ g++
need make make
need cmake cmake
need /usr/include/gtest/gtest.h libgtest-dev
need mkoctfile octave-dev
need octave-cli octave-dev
# spTemplateCore filters through FFTW3.
need /usr/include/fftw3.h libfftw3-dev
# prlimit sets the address-space limit of a running octave-cli in the signal tests.
need prlimit util-linux
# The Python extension and its tests, for Debian's interpreter.
need /usr/bin/python3-config python3-dev
need /usr/lib/python3/dist-packages/pybind11 python3-pybind11
need /usr/lib/python3/dist-packages/numpy python3-numpy
need /usr/lib/python3/dist-packages/pytest python3-pytest
# The Python toolkit: images, .mat templates and Dask clusters.
need /usr/lib/python3/dist-packages/PIL python3-pil
need /usr/lib/python3/dist-packages/scipy python3-scipy
need /usr/lib/python3/dist-packages/distributed python3-distributed
for option in "$@"; do
  case "$option" in
    --fuzz)
      need clang++ clang
      # The runtime sits beside the installed clang; ask clang where.
      runtime=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
      case "$runtime" in /*) need "$runtime" libclang-rt-dev ;; *) packages+=(libclang-rt-dev) ;; esac
      ;;
    --pip)
      need /usr/lib/python3/dist-packages/pip python3-pip
      need /usr/lib/python3/dist-packages/setuptools python3-setuptools
      need /usr/lib/python3/dist-packages/wheel python3-wheel
      # venv's ensurepip sits in the interpreter's own library folder.
      version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null || true)
      if [ -n "$version" ]; then need "/usr/lib/python$version/ensurepip" python3-venv; else packages+=(python3-venv); fi
      ;;
    *) echo "setup.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

if [ ${#packages[@]} -eq 0 ]; then exit 0; fi
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${packages[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${packages[@]}" >/dev/null
else
  echo "Missing tools. Install them with:"
  echo "  sudo apt-get install -y ${packages[*]}"
  exit 1
fi
