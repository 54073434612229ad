#!/usr/bin/env bash
# copy_sources copies the sources alone: an in-tree build directory under any
# name, and a work directory of these scripts, stay behind.
set -uo pipefail
source "$(dirname "$0")/copy_sources.sh"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf -- "$scratch"' EXIT
tree=$scratch/tree
mkdir -p "$tree/src" "$tree/cmake-build-debug/x" "$tree/build/release" "$tree/old.work" "$scratch/copy"
touch "$tree/src/a.cpp" "$tree/CMakeLists.txt" "$tree/cmake-build-debug/CMakeCache.txt" \
  "$tree/cmake-build-debug/x/big" "$tree/build/release/CMakeCache.txt" "$tree/old.work/$work_mark"
copy_sources "$tree" "$scratch/copy" || exit 1
got=$(cd "$scratch/copy" && find . | sort | tr '\n' ' ')
[[ $got == ". ./CMakeLists.txt ./src ./src/a.cpp " ]] || { echo "FAIL: copied $got"; exit 1; }
echo "copied the sources alone"
