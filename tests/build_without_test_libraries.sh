#!/usr/bin/env bash
# Runs the README's first command as a user without GoogleTest and Google
# Benchmark would, in a copy of the sources (its plain one in
# docs/platforms.md, where this CMake reads no presets), and checks that it
# builds and runs its program alone, that the configure and the build say
# no warning, and that asking for the tests there fails.
# usage: build_without_test_libraries.sh SOURCE_DIR WORK_DIR CXX_COMPILER
set -uo pipefail
source "$(dirname "$0")/../runner/dir_checks.sh"
source "$(dirname "$0")/../runner/copy_sources.sh"
source "$(dirname "$0")/demo_command.sh"
[[ $# == 3 ]] || { echo "usage: build_without_test_libraries.sh SOURCE_DIR WORK_DIR CXX_COMPILER" >&2; exit 1; }
source_dir=$1 cxx=$3
work=$(work_dir "$2") || exit 1
remove_when_done "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Nothing that CI asks of its own builds.
unset DEMOS_WARNINGS_AS_ERRORS DEMOS_BUILD_GUEST_TESTS DEMOS_OLDEST_CMAKE DEMOS_DEBIAN13_ROOT
missing=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
if (cd "$source_dir" && cmake --list-presets >/dev/null 2>&1); then
  command=$(readme_command "$source_dir" 'cmake --preset release .*build/release/[a-z]+/[a-z]+( .*)?')
  configure='cmake --preset release' build=build/release
else
  command=$(readme_command "$source_dir" 'cmake -S \. -B build/plain .*build/plain/[a-z]+/[a-z]+( .*)?' docs/platforms.md)
  configure='cmake -S . -B build/plain' build=build/plain
fi
[[ $command == "$configure "* ]] || fail "no first command of the form this test knows in the README"
command="$configure ${missing[*]} ${command#"$configure "}"

mkdir "$work/src"
copy_sources "$source_dir" "$work/src" || fail "copy of the sources"
echo "+ $command"
# Its status as it is: 77 is a skip.
(cd "$work/src" && CXX=$cxx run_demo "$command" "$build" "$work/demo.log") || exit
log=$work/demo.log
grep -qx -- "-- Skipping the tests: GTest not found (Debian package libgtest-dev)" "$log" ||
  { cat "$log"; fail "no message that the tests are skipped"; }
grep -qx -- "-- Skipping the benchmarks: benchmark not found (Debian package libbenchmark-dev)" \
  "$log" || fail "no message that the benchmarks are skipped"
grep -E "Warning|warning:" "$log" && fail "a warning in the configure or the build"
# A warning that a newer compiler adds must not stop a user's build.
grep -Eq '^CMAKE_COMPILE_WARNING_AS_ERROR:[A-Z]+=(ON|TRUE|1)$' "$work/src/$build/CMakeCache.txt" &&
  fail "the users' build turns warnings into errors"
(cd "$work/src" && cmake --build "$build" --target growwatch fillwatch >/dev/null) ||
  fail "build of growwatch and fillwatch"

for part in TESTS BENCHMARKS; do
  if cmake -S "$source_dir" -B "$work/asked_$part" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    "${missing[@]}" -DDEMOS_BUILD_$part=ON >"$work/asked_$part.log" 2>&1; then
    fail "asking for DEMOS_BUILD_$part without its library must fail"
  fi
done
# A part of the tests switched off, in any of CMake's spellings of false,
# asks for nothing; switched on, it needs the tests. Given no build type,
# the build is optimised and configure says so; a type given stays.
for value in off NO 0 FALSE ON; do
  log=$work/guest_$value.log type=""
  [[ $value == 0 ]] && type=Debug
  cmake -S "$source_dir" -B "$work/guest_$value" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    "${missing[@]}" ${type:+-DCMAKE_BUILD_TYPE=$type} -DDEMOS_BUILD_GUEST_TESTS=$value >"$log" 2>&1
  configured=$?
  if [[ $value == ON ]]; then
    ((configured != 0)) || fail "DEMOS_BUILD_GUEST_TESTS=ON without the tests must fail"
  else
    ((configured == 0)) || { cat "$log"; fail "DEMOS_BUILD_GUEST_TESTS=$value asks for nothing"; }
    grep -qx "CMAKE_BUILD_TYPE:STRING=${type:-Release}" "$work/guest_$value/CMakeCache.txt" ||
      fail "given ${type:-no build type}, the build type is not ${type:-Release}"
    [[ -n $type ]] || grep -q -- "^-- No build type given: building optimised (Release)" "$log" ||
      fail "configure did not say that a build given no build type is optimised"
  fi
done
echo "the README's first command built its program alone and ran it without the test libraries;" \
  "asking for them failed"
