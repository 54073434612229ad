#!/usr/bin/env bash
# experiment_build.sh SOURCE_DIR PATCH WORK_DIR TARGET CMAKE_ARG...: copies
# the sources into WORK_DIR/src, applies PATCH to the copy (never to
# SOURCE_DIR), configures WORK_DIR/build with the CMAKE_ARGs and builds
# TARGET there, with the cmake that CMAKE names (by default the one on PATH).
set -uo pipefail
source "$(dirname "$0")/dir_checks.sh"
source "$(dirname "$0")/copy_sources.sh"
(($# >= 4)) || { echo "usage: experiment_build.sh SOURCE_DIR PATCH WORK_DIR TARGET CMAKE_ARG..." >&2; exit 1; }
source_dir=$1 patch=$2 target=$4
work=$(work_dir "$3") || exit 1
shift 4
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/src"
copy_sources "$source_dir" "$work/src" || fail "copy of the sources"
# The copy lies inside a checkout's build tree: git must not take it for a
# part of that checkout.
(cd "$work/src" && GIT_CEILING_DIRECTORIES=$work git apply "$patch") 2>"$work/apply.log" ||
  fail "the patch $(basename "$patch") no longer applies: $(cat "$work/apply.log")"
cmake=${CMAKE:-cmake}
"$cmake" -S "$work/src" -B "$work/build" -G Ninja "$@" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configure of the patched copy"; }
"$cmake" --build "$work/build" --target "$target" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "build of $target in the patched copy"; }
