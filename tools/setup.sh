#!/usr/bin/env bash
# Makes sure the build and test tools are present. As root it installs what
# is missing with apt-get; otherwise it names the command to run.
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
need /usr/include/benchmark/benchmark.h libbenchmark-dev
need mkoctfile octave-dev
need octave-cli octave-dev
# The fuzz target (make fuzz): clang++ and its libFuzzer runtime.
need clang++ clang
need /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev
for extra in "$@"; do
  IFS=: read -r what pkg <<<"$extra"
  need "$what" "$pkg"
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
