#!/usr/bin/env bash
# build_in_root.sh SOURCE_DIR ROOT [tests | experiments [COMPILER] | sound-experiments [COMPILER]]:
# builds a copy of the sources in ROOT, a Debian 13 root from make_root.sh,
# with its toolchain and warnings as errors, and runs the release tests
# there, then tells their skips (failing on one that DEMOS_SKIPS_ALLOWED
# does not allow, where it is set: see skips.sh); or it runs each
# experiment with its judge, built with COMPILER (g++ by default): each
# patched half (experiments/try --all), or each sound half. Needs root, and
# ends with 77 where it cannot have a mount namespace (no CAP_SYS_ADMIN, as
# in a container), or where try did not run an experiment for want of
# memory (as it says) and the tests' own reading of the memory free,
# which sees this machine's cgroups (the root sees none), agrees. The root's
# /proc is mounted in a mount namespace of its own, so nothing is left
# mounted when the build ends or is killed; nothing of this machine's is
# mounted into it.
set -euo pipefail
source "$(dirname "$0")/../../runner/dir_checks.sh"
source "$(dirname "$0")/../../runner/copy_sources.sh"
usage="usage: build_in_root.sh SOURCE_DIR ROOT [tests | experiments [COMPILER] | sound-experiments [COMPILER]]"
(($# >= 2 && $# <= 4)) || { echo "$usage" >&2; exit 1; }
source_dir=$1 mode=${3:-tests} compiler=${4:-g++}
[[ $compiler =~ ^[a-z0-9+.-]+$ && ($mode != tests || $# -le 3) ]] || { echo "$usage" >&2; exit 1; }
case $mode in
  # The release tests but for the experiments, which the experiments' run
  # below gives every one of, and the checks of the tree's own files, which
  # the build around this one runs.
  tests) command="cmake --preset release -DDEMOS_JUDGE= -DDEMOS_TREE_TESTS=OFF && cmake --build --preset release && ctest --preset release" ;;
  # Each patched half up to three runs where its judge misses, as the
  # experiments' tests give it; each sound half once. Only the lessons whose
  # judge the compiler builds in: helgrind and std::terminate are the same
  # whatever built the program, and their lessons run in this machine's
  # builds.
  experiments) command="CXX=$compiler experiments/try --all --judge tsan --judge asan --repeat 3" ;;
  sound-experiments) command="CXX=$compiler experiments/try --all --sound" ;;
  *) echo "build_in_root.sh: no such thing to run: $mode" >&2; exit 1 ;;
esac
root=$(usable_dir "$2") || exit 1
complete_root "$root" || refuse "$2: it is not a root that make_root.sh completed"
[[ $(id -u) == 0 ]] || { echo "build_in_root.sh: needs root, for chroot and /proc" >&2; exit 1; }
unshare --mount true 2>/dev/null ||
  { echo "SKIP: no mount namespace of its own (CAP_SYS_ADMIN), for the root's /proc"; exit 77; }
work=$root/work/$mode-$compiler
rm -rf -- "$work"
mkdir -p "$work"
copy_sources "$source_dir" "$work"
# A clean environment: what this machine's build was asked for (the guest,
# the other builds) is not asked of this one; the memory that ctest gave
# this test, if it gave some, bounds the tests' room there too. The root is
# a mount point of its own, as a file system's root is, for the test that
# makes it read-only.
log=$root/work/$mode-$compiler.log
set +e
unshare --mount --propagation private bash -euo pipefail -c '
  mount --bind "$1" "$1"
  mount -t proc proc "$1/proc"
  exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEMOS_WARNINGS_AS_ERRORS=ON ${4:+CTEST_RESOURCE_GROUP_0_MEM=$4} ${5:+DEMOS_TRY_BOUND=$5} sh -c "cd /work/$2 &&
      $6 --version | head -n 1 && cmake --version | head -n 1 && $3"
' build_in_root "$root" "$mode-$compiler" "$command" "${CTEST_RESOURCE_GROUP_0_MEM-}" "${DEMOS_TRY_BOUND-}" "$compiler" \
  2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
if [[ $mode == tests ]]; then
  # The root sees no cgroup mount, where the tests would make one of their own.
  [[ ! -v DEMOS_SKIPS_ALLOWED ]] || DEMOS_SKIPS_ALLOWED+=$'\nno memory cgroup v1 is mounted here'
  ((status != 0)) || bash "$(dirname "$0")/../skips.sh" "$work/build/release" || status=1
  exit "$status"
fi
# Not run for want of memory: a skip only where the tests' reading has not
# the memory for any of them either. try tells them, and the least need,
# where that is why it failed.
line=$(sed -n 's/^try: not run for want of memory: //p' "$log" | tail -n 1)
[[ -n $line ]] || exit "$status"
not_run=${line%%; of them *} least=${line##*; of them } need=${least##*, } need=${need% MiB} least=${least%% *}
[[ $need =~ ^[0-9]+$ ]] ||
  { echo "build_in_root.sh: experiments/try did not say how much memory $not_run needs" >&2; exit 1; }
room=$(bash "$(dirname "$0")/../../runner/room_mib.sh")
if ((room < need)); then
  echo "SKIP: not run for want of memory: $not_run; $least needs $need MiB, and the tests' reading finds" \
    "$room MiB free"
  exit 77
fi
echo "build_in_root.sh: experiments/try did not run $not_run for want of memory, yet the tests'" \
  "reading finds $room MiB free, enough for the $need MiB of $least" >&2
exit 1
