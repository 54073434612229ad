#!/usr/bin/env bash
# Runs the README's plain commands, for a CMake too old for the presets, as
# a user of the oldest CMake that learners have would: configures from
# scratch, builds without a warning, runs the release tests and a demo. The
# compiler is g++ 11 where it is installed, as on that user's machine.
# usage: build_with_oldest_cmake.sh SOURCE_DIR WORK_DIR CMAKE CXX_COMPILER
set -uo pipefail
source_dir=$1 work=$2 cmake=$3 cxx=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
command -v g++-11 >/dev/null && cxx=$(command -v g++-11)

# The plain commands, as they stand in the README, in a build directory of
# this test's own and without the cgroup v2 guest, which the release build
# around this test runs already.
plain() { sed -n "s|^    \(cmake -S \. -B build/plain .*$1\)$|\1|p" "$source_dir/README.md"; }
demo=$(plain 'build/plain/growwatch/growwatch')
tests=$(plain 'ctest --test-dir build/plain .*')
[[ -n $demo && -n $tests ]] || fail "no plain commands in the README"
[[ ${demo% && *} == "${tests% && *}" ]] || fail "the plain commands build differently: $demo"
command=${tests//build\/plain/$work/build}
command=${command/ -G Ninja/ -G Ninja -DDEMOS_BUILD_GUEST_TESTS=OFF}
[[ $command == *"$work/build -G Ninja -DDEMOS_BUILD_GUEST_TESTS=OFF"* ]] ||
  fail "the plain test command is not of the form this test knows: $tests"

export PATH="$(dirname "$cmake"):$PATH" CXX=$cxx
cmake --version | head -n 1
"$CXX" --version | head -n 1
echo "+ $command"
(cd "$source_dir" && bash -c "$command") 2>&1 | tee "$work/log"
((PIPESTATUS[0] == 0)) || fail "the plain test command"
grep -E "warning:|CMake.*Warning" "$work/log" && fail "warnings in the build"

# The demo's own command ends in growwatch, which ends when head has its
# line and goes away; the address-space limit bounds it if it does not.
first=$( (ulimit -v 1048576; "$work/build/growwatch/growwatch") | head -n 1)
[[ $first == "0x"* || $first == "thread 1, vec.size() = "* ]] || fail "growwatch wrote: $first"
echo "built and tested with $(cmake --version | head -n 1) and $("$CXX" --version | head -n 1)"
