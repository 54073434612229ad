#!/usr/bin/env bash
# Runs the plain commands of docs/platforms.md, for a CMake too old for the
# presets, as a user of the oldest CMake that learners have would, in a copy
# of the sources: the demo's, which must build its program alone and run it,
# then the tests', which must build without a warning and pass. The compiler
# is g++ 11 where it is installed, as on that user's machine.
# usage: build_with_oldest_cmake.sh SOURCE_DIR WORK_DIR CMAKE CXX_COMPILER
set -uo pipefail
source "$(dirname "$0")/../runner/dir_checks.sh"
source "$(dirname "$0")/../runner/copy_sources.sh"
source "$(dirname "$0")/demo_command.sh"
[[ $# == 4 ]] || { echo "usage: build_with_oldest_cmake.sh SOURCE_DIR WORK_DIR CMAKE CXX_COMPILER" >&2; exit 1; }
source_dir=$1 cmake=$3 cxx=$4
work=$(work_dir "$2") || exit 1
remove_when_done "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v g++-11 >/dev/null && cxx=$(command -v g++-11)

page=docs/platforms.md
demo=$(readme_command "$source_dir" 'cmake -S \. -B build/plain .*build/plain/[a-z]+/[a-z]+( .*)?' $page)
tests=$(readme_command "$source_dir" 'cmake -S \. -B build/plain .*ctest --test-dir build/plain .*' $page)
[[ -n $demo && -n $tests ]] || fail "no plain commands in $page"
[[ ${demo%% && *} == "${tests%% && *}" ]] || fail "the plain commands configure differently: $demo"
# Without the cgroup v2 guest and the checks of the tree's own files, which
# the release build around this test runs already.
tests=${tests/ -G Ninja / -G Ninja -DDEMOS_BUILD_GUEST_TESTS=OFF -DDEMOS_TREE_TESTS=OFF }
[[ $tests == *"-DDEMOS_BUILD_GUEST_TESTS=OFF"* ]] ||
  fail "the plain test command is not of the form this test knows: $tests"

mkdir "$work/src"
copy_sources "$source_dir" "$work/src" || fail "copy of the sources"
cd "$work/src" || exit 1
export PATH="$(dirname "$cmake"):$PATH" CXX=$cxx
cmake --version | head -n 1
"$CXX" --version | head -n 1

echo "+ $demo"
run_demo "$demo" build/plain "$work/demo.log"
grep -E "warning:|CMake.*Warning" "$work/demo.log" && fail "warnings in the demo's build"
rm -rf build/plain

echo "+ $tests"
bash -c "$tests" 2>&1 | tee "$work/log"
((PIPESTATUS[0] == 0)) || fail "the plain test command"
grep -E "warning:|CMake.*Warning" "$work/log" && fail "warnings in the build"
echo "built and tested with $(cmake --version | head -n 1) and $("$CXX" --version | head -n 1)"
