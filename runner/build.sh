#!/usr/bin/env bash
# build.sh OUT: builds the runner into OUT with $CXX (c++ by default), in
# seconds: one translation unit (a third of the time of one for each
# source), the budget's readers beside it for its reading of free memory.
# experiments/try builds it before it touches anything, CMake at configure
# time, runner/room_mib.sh for the scripts.
set -uo pipefail
(($# == 1)) || { echo "usage: runner/build.sh OUT" >&2; exit 2; }
sources=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cxx=${CXX:-}
if [[ -z $cxx ]]; then
  for cxx in c++ g++ clang++ ""; do
    [[ -n $cxx ]] && command -v "$cxx" >/dev/null && break
  done
fi
[[ -n $cxx ]] || { echo "runner/build.sh: the runner cannot be built: no C++ compiler (c++, g++ or clang++)" >&2; exit 4; }
log=$(mktemp "${TMPDIR:-/tmp}/runner-build-XXXXXX") || exit 1
trap 'rm -f -- "$log"' EXIT
printf '#include "%s"\n' "$sources"/runner/*.cpp "$sources"/budget/*.cpp |
  "$cxx" -std=c++20 -O1 -pthread -I "$sources/runner" -I "$sources/budget" -x c++ - -o "$1" 2>"$log" ||
  { echo "runner/build.sh: the runner did not build: $(grep -m 1 error "$log")" >&2; exit 6; }
