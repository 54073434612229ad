#!/usr/bin/env bash
# Configures, builds and runs the demos as a user without GoogleTest and
# Google Benchmark would, with the README's first command where this CMake
# reads the presets, and checks that the configure and the build say no
# warning and that asking for the tests there fails.
# usage: build_without_test_libraries.sh SOURCE_DIR WORK_DIR CXX_COMPILER
set -uo pipefail
source_dir=$1 work=$2 cxx=$3
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Nothing that CI asks of its own builds.
unset DEMOS_WARNINGS_AS_ERRORS DEMOS_BUILD_GUEST_TESTS DEMOS_OLDEST_CMAKE DEMOS_DEBIAN13_ROOT
missing=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
if (cd "$source_dir" && cmake --list-presets >/dev/null 2>&1); then
  configure=(--preset release)
else
  configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
fi

(cd "$source_dir" && cmake "${configure[@]}" -S . -B "$work/demo" -DCMAKE_CXX_COMPILER="$cxx" \
  "${missing[@]}") >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure without the test libraries"; }
grep -qx -- "-- Skipping the tests: GTest not found (Debian package libgtest-dev)" "$work/configure.log" ||
  { cat "$work/configure.log"; fail "no message that the tests are skipped"; }
grep -qx -- "-- Skipping the benchmarks: benchmark not found (Debian package libbenchmark-dev)" \
  "$work/configure.log" || fail "no message that the benchmarks are skipped"
grep -q "Warning" "$work/configure.log" && { cat "$work/configure.log"; fail "a warning at configure time"; }
# A warning that a newer compiler adds must not stop a user's build.
grep -Eq '^CMAKE_COMPILE_WARNING_AS_ERROR:[A-Z]+=(ON|TRUE|1)$' "$work/demo/CMakeCache.txt" &&
  fail "the users' build turns warnings into errors"
cmake --build "$work/demo" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
grep -q "warning:" "$work/build.log" && { cat "$work/build.log"; fail "a warning in the build"; }

# growwatch ends when head has its lines and goes away; the address-space
# limit bounds it if it does not.
first=$( (ulimit -v 1048576; "$work/demo/growwatch/growwatch") | head -n 1)
[[ $first == "0x"* || $first == "thread 1, vec.size() = "* ]] ||
  fail "growwatch wrote: $first"
"$work/demo/ticktrio/ticktrio" | tail -n 1 | grep -qx "Finish!" || fail "ticktrio"

for part in TESTS BENCHMARKS; do
  if cmake -S "$source_dir" -B "$work/asked_$part" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    "${missing[@]}" -DDEMOS_BUILD_$part=ON >"$work/asked_$part.log" 2>&1; then
    fail "asking for DEMOS_BUILD_$part without its library must fail"
  fi
done
# A part of the tests switched off, in any of CMake's spellings of false,
# asks for nothing; switched on, it needs the tests.
for value in off NO 0 FALSE ON; do
  log=$work/guest_$value.log
  cmake -S "$source_dir" -B "$work/guest_$value" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    "${missing[@]}" -DDEMOS_BUILD_GUEST_TESTS=$value >"$log" 2>&1
  configured=$?
  if [[ $value == ON ]]; then
    ((configured != 0)) || fail "DEMOS_BUILD_GUEST_TESTS=ON without the tests must fail"
  else
    ((configured == 0)) || { cat "$log"; fail "DEMOS_BUILD_GUEST_TESTS=$value asks for nothing"; }
  fi
done
echo "demos built with '${configure[*]}' and ran without the test libraries; asking for them failed"
