#!/usr/bin/env bash
# Runs the plain commands of docs/platforms.md, for a CMake too old for the
# presets, as a user of the oldest CMake that learners have would, in a copy
# of the sources: the demo's, which must build its program alone and run it,
# then the tests', which must build without a warning and pass. The compiler
# is g++ 11 where it is installed, as on that user's machine. OPTIONS, -D
# options, are given to the tests' configure: the ctest test leaves out what
# the build around it runs; .ci/run, which runs this as an unprivileged
# user, gives none. Then, where DEMOS_SKIPS_ALLOWED is set, a skip it does
# not allow fails (see skips.sh).
# usage: build_with_oldest_cmake.sh SOURCE_DIR WORK_DIR CMAKE CXX_COMPILER [OPTIONS]
set -uo pipefail
source "$(dirname "$0")/../runner/dir_checks.sh"
source "$(dirname "$0")/../runner/copy_sources.sh"
source "$(dirname "$0")/demo_command.sh"
(($# == 4 || $# == 5)) ||
  { echo "usage: build_with_oldest_cmake.sh SOURCE_DIR WORK_DIR CMAKE CXX_COMPILER [OPTIONS]" >&2; exit 1; }
source_dir=$1 cmake=$3 cxx=$4 options=${5:-}
[[ $options =~ ^(-D[A-Z0-9_]+=[A-Za-z0-9]+( |$))*$ ]] || { echo "build_with_oldest_cmake.sh: not -D options: $options" >&2; exit 1; }
work=$(work_dir "$2") || exit 1
remove_when_done "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v g++-11 >/dev/null && cxx=$(command -v g++-11)

page=docs/platforms.md
demo=$(readme_command "$source_dir" 'cmake -S \. -B build/plain .*build/plain/[a-z]+/[a-z]+( .*)?' $page)
tests=$(readme_command "$source_dir" 'cmake -S \. -B build/plain .*ctest --test-dir build/plain .*' $page)
[[ -n $demo && -n $tests ]] || fail "no plain commands in $page"
[[ ${demo%% && *} == "${tests%% && *}" ]] || fail "the plain commands configure differently: $demo"
# Its results where skips.sh reads them.
junit=$work/src/build/plain/Testing/results.xml
[[ $tests == *" -G Ninja "*" --no-tests=error" ]] ||
  fail "the plain test command is not of the form this test knows: $tests"
tests=${tests/ -G Ninja / -G Ninja ${options:+$options }}
tests+=" --output-junit $junit"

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
[[ -n $options || ! -v DEMOS_SKIPS_ALLOWED ]] || bash "$source_dir/tests/skips.sh" build/plain ||
  fail "a skip that this run does not allow"
echo "built and tested with $(cmake --version | head -n 1) and $("$CXX" --version | head -n 1)"
