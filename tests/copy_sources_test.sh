#!/usr/bin/env bash
# copy_sources copies the sources alone: an in-tree build directory under any
# name, and a work directory of these scripts, stay behind. Then as a learner
# has it: a clone of the sources configured and built at its top (cmake .),
# with a log being written there; git's status stays clean, an experiment
# and a build of a copy run from it, and each copy, from the clone and from
# a tree without git, holds what git tracks.
# usage: copy_sources_test.sh SOURCE_DIR CMAKE CXX_COMPILER
set -uo pipefail
source "$(dirname "$0")/../runner/copy_sources.sh"
[[ $# == 3 ]] || { echo "usage: copy_sources_test.sh SOURCE_DIR CMAKE CXX_COMPILER" >&2; exit 1; }
source_dir=$1 cmake=$2 cxx=$3
scratch=$(mktemp -d) || exit 1
writer=""
trap '[[ -z $writer ]] || kill "$writer"; rm -rf -- "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The tree lies in a git work tree that ignores it, as a tarball's sources
# unpacked below a home under git would.
git init -q "$scratch" && echo /tree/ >"$scratch/.gitignore" || exit 1
tree=$scratch/tree
mkdir -p "$tree/src" "$tree/cmake-build-debug/x" "$tree/build/release" "$tree/old.work" "$scratch/copy"
touch "$tree/src/a.cpp" "$tree/CMakeLists.txt" "$tree/cmake-build-debug/CMakeCache.txt" \
  "$tree/cmake-build-debug/x/big" "$tree/build/release/CMakeCache.txt" "$tree/old.work/$work_mark"
copy_sources "$tree" "$scratch/copy" || exit 1
got=$(cd "$scratch/copy" && find . | sort | tr '\n' ' ')
[[ $got == ". ./CMakeLists.txt ./src ./src/a.cpp " ]] || fail "copied $got"
# A tree whose files git cannot list is no empty copy but a failure.
git init -q "$scratch/unreadable" && echo junk >"$scratch/unreadable/.git/index" || exit 1
copy_sources "$scratch/unreadable" "$scratch/copy" 2>/dev/null && fail "a copy of what git could not list succeeded"

clone=$scratch/clone
mkdir "$clone" && copy_sources "$source_dir" "$clone" || fail "copy of $source_dir"
git -C "$clone" init -q && git -C "$clone" add -A &&
  git -C "$clone" -c user.name=learner -c commit.gpgsign=false -c user.email=learner@localhost commit -qm sources ||
  fail "a git work tree of the sources"
sources=$(git -C "$clone" ls-files | sort)
[[ -n $sources ]] || fail "no sources in $source_dir"
# Ninja, which the project needs: make may not be there.
(cd "$clone" && "$cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" . && "$cmake" --build . --target ticktrio -j 2) \
  >"$scratch/in_source.log" 2>&1 || { tail -n 20 "$scratch/in_source.log"; fail "the in-source build"; }
(while sleep 0.01; do echo "a line of the learner's log"; done) >"$clone/test.log" &
writer=$!
left=$(git -C "$clone" status --porcelain)
[[ -z $left ]] || fail "git status after the in-source build: $left"
# A tracked file the learner removed.
rm "$clone/.clang-format" && sources=$(grep -vx .clang-format <<<"$sources") || exit 1

# copied_as_tracked DIR WHAT: DIR holds what git tracks, and nothing else.
copied_as_tracked() {
  local got
  got=$(cd "$1" && find . -type f | sed 's|^\./||' | sort)
  [[ $got == "$sources" ]] ||
    fail "the copy of $2 is not what git tracks: $(diff <(echo "$sources") <(echo "$got") | head -n 5)"
}
mkdir "$scratch/from_git" && copy_sources "$clone" "$scratch/from_git" || fail "copy of the clone"
copied_as_tracked "$scratch/from_git" "the clone"

CXX=$cxx CMAKE=$cmake "$clone/experiments/try" --sound --work "$scratch/try" "$clone/tests/try_cases/ends-early.patch" \
  >"$scratch/try.log" 2>&1
status=$?
((status != 5)) || { tail -n 1 "$scratch/try.log"; echo "SKIP: not enough memory free for the experiment"; exit 77; }
((status == 0)) || { tail -n 5 "$scratch/try.log"; fail "experiments/try from the clone"; }

mv "$clone/.git" "$scratch/clone.git" || exit 1
mkdir "$scratch/plain" && copy_sources "$clone" "$scratch/plain" || fail "copy of a tree without git"
copied_as_tracked "$scratch/plain" "a tree without git"
(cd "$scratch/plain" && "$cmake" -S . -B build -G Ninja -DCMAKE_CXX_COMPILER="$cxx" &&
  "$cmake" --build build --target ticktrio -j 2) >"$scratch/plain.log" 2>&1 ||
  { tail -n 20 "$scratch/plain.log"; fail "a build of the copy"; }
"$scratch/plain/build/ticktrio/ticktrio" | tail -n 1 | grep -qx "Finish!" || fail "ticktrio of the copy"
echo "the copies hold the sources alone, beside an in-source build and a log being written"
