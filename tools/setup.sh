#!/usr/bin/env bash
# Makes sure the tools of a make target are present. As root it installs
# what is missing with apt-get; otherwise it names the command to run.
#
#   tools/setup.sh            build, test and demo: compiler, CMake, GoogleTest, Octave
#   tools/setup.sh --fuzz     also clang and its libFuzzer runtime (make fuzz)
#   tools/setup.sh --bench    also Google Benchmark (make bench)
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
for option in "$@"; do
  case "$option" in
    --fuzz)
      need clang++ clang
      # The runtime sits beside the installed clang; ask clang where.
      runtime=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
      case "$runtime" in /*) need "$runtime" libclang-rt-dev ;; *) packages+=(libclang-rt-dev) ;; esac
      ;;
    --bench) need /usr/include/benchmark/benchmark.h libbenchmark-dev ;;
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
