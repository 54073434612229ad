#!/usr/bin/env bash
# The scripts that remove or overwrite a directory they are given refuse a
# wrong one before touching anything: an empty argument, the file system's
# root, and a directory that is not what they expect. Each case runs in a
# mount namespace of its own with the file system's root read-only, so that
# even a script that failed to refuse could change nothing; the commands
# that change files are stubs that note each call, and any call fails the
# case. make_root.sh takes a DIR with a trailing / as the same DIR. The fuzz
# targets' seed writers, programs, are given no root: no stub stands in for
# their own removal, and a namespace shares the machine's other mounts.
# usage: scripts_refuse_test.sh SOURCE_DIR KERNEL_TEXT_SEEDS LESSON_SEEDS
set -uo pipefail

if [[ ${1-} != --inside ]]; then
  source_dir=$(realpath "$1") || exit 1
  seeds=$(realpath "$2") || exit 1
  lesson_seeds=$(realpath "$3") || exit 1
  if ! mountpoint -q /; then
    echo "SKIP: the file system's root is no mount point (a chroot), to make read-only"
    exit 77
  elif [[ $(id -u) == 0 ]] && unshare --mount true 2>/dev/null; then
    enter=(unshare --mount --propagation private)
  elif unshare --user --map-root-user --mount true 2>/dev/null; then
    enter=(unshare --user --map-root-user --mount)
  else
    # As for root without CAP_SYS_ADMIN, the root that a container gives.
    echo "SKIP: no mount namespace of its own (neither CAP_SYS_ADMIN nor user namespaces)," \
      "for a read-only root"
    exit 77
  fi
  scratch=$(mktemp -d) || exit 1
  trap 'rm -rf "$scratch"' EXIT
  "${enter[@]}" bash "$0" --inside "$source_dir" "$seeds" "$lesson_seeds" "$scratch"
  exit
fi
source_dir=$2 seeds=$3 lesson_seeds=$4 scratch=$5

# What the cases are given: a directory of the test's own that is none of
# what the scripts expect, with something in it; a root with a cmake but not
# completed by make_root.sh. The notes live on a tmpfs of this namespace.
stubs=$scratch/stubs notes=$scratch/notes other=$scratch/other
mkdir -p "$stubs" "$notes" "$other/work" "$scratch/half_root/usr/bin" || exit 1
echo "left alone" >"$other/work/file"
cp /bin/true "$scratch/half_root/usr/bin/cmake"
for command in rm mkdir mv cp tar touch unshare chroot mount debootstrap cmake apt-get; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$command" "$notes" >"$stubs/$command"
done
chmod +x "$stubs"/*
snapshot() { (cd "$scratch" && find other half_root -printf '%p %m %s %T@\n' | sort); }
before=$(snapshot)
mount -o remount,bind,ro / && mount -t tmpfs tmpfs "$notes" || exit 1

failures=0
# check NAME STATUS MESSAGE CALLS SCRIPT ARGS...: the script ends with
# STATUS, says MESSAGE among what it says, and makes no call of the stubs
# if CALLS is empty, else calls that the pattern CALLS matches.
check() {
  local name=$1 status=$2 message=$3 calls=$4 err got
  shift 4
  rm -f "$notes/calls"
  if [[ $1 == *.sh ]]; then set -- bash "$@"; fi
  err=$(PATH=$stubs:$PATH "$@" 2>&1 >/dev/null)
  got=$?
  local noted
  noted=$(cat "$notes/calls" 2>/dev/null)
  if ((got != status)) || [[ $err != *"$message"* ]] ||
    { [[ -z $calls ]] && [[ -n $noted ]]; } || [[ $noted != $calls ]]; then
    echo "FAIL: $name: status $got, said: $err"
    echo "  and called: ${noted:-nothing}"
    ((failures += 1))
  else
    echo "ok: $name"
  fi
}

make_root=$source_dir/tests/debian13/make_root.sh
build_in_root=$source_dir/tests/debian13/build_in_root.sh
without=$source_dir/tests/build_without_test_libraries.sh
oldest=$source_dir/tests/build_with_oldest_cmake.sh
empty="refusing an empty directory argument"
root="it is the file system's root"
for dir in "" / //. /usr/..; do
  expected=$([[ -z $dir ]] && echo "$empty" || echo "$root")
  check "make_root.sh '$dir'" 1 "$expected" "" "$make_root" "$dir"
  check "build_in_root.sh '$dir'" 1 "$expected" "" "$build_in_root" "$source_dir" "$dir"
  check "build_without_test_libraries.sh '$dir'" 1 "$expected" "" "$without" "$source_dir" "$dir" g++
  check "build_with_oldest_cmake.sh '$dir'" 1 "$expected" "" "$oldest" "$source_dir" "$dir" cmake g++
done
check "make_root.sh on a directory that is not a root" 1 "is not a root that make_root.sh completed" "" \
  "$make_root" "$other"
check "make_root.sh on a root it did not complete" 1 "is not a root that make_root.sh completed" "" \
  "$make_root" "$scratch/half_root/"
check "build_in_root.sh on a directory that is not a root" 1 \
  "is not a root that make_root.sh completed" "" "$build_in_root" "$source_dir" "$other"
check "build_in_root.sh on a root make_root.sh did not complete" 1 \
  "is not a root that make_root.sh completed" "" "$build_in_root" "$source_dir" "$scratch/half_root"
check "build_without_test_libraries.sh on another directory" 1 "is not a work directory" "" \
  "$without" "$source_dir" "$other" g++
check "build_with_oldest_cmake.sh on another directory" 1 "is not a work directory" "" \
  "$oldest" "$source_dir" "$other" cmake g++
check "kernel_text_seeds ''" 2 "refusing" "" "$seeds" ""
check "kernel_text_seeds on another directory" 2 "is not a directory of seeds" "" "$seeds" "$other"
lesson=("$source_dir/experiments/judges" "$source_dir/experiments/observer-lock.patch")
check "lesson_seeds ''" 2 "refusing" "" "$lesson_seeds" "" "${lesson[@]}"
check "lesson_seeds on another directory" 2 "is not a directory of seeds" "" "$lesson_seeds" "$other" "${lesson[@]}"
# A new DIR with a trailing /: the root is made beside it as DIR.part, then
# moved to DIR, as without the /.
new=$scratch/new_root
check "make_root.sh with a trailing /" 0 "" "*mkdir -p -- $new.part*mv -- $new.part $new*" \
  "$make_root" "$new/"

[[ $(snapshot) == "$before" ]] || { echo "FAIL: the test's own directories were changed"; ((failures += 1)); }
((failures == 0))
