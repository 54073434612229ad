#!/usr/bin/env bash
# build_in_root.sh SOURCE_DIR ROOT [tests | experiments]: builds a copy of
# the sources in ROOT, a Debian 13 root from make_root.sh, with its
# toolchain and warnings as errors, and runs the release tests there, or
# each experiment with its judge (experiments/try --all). Needs root, and
# ends with 77 where it cannot have a mount namespace (no CAP_SYS_ADMIN, as
# in a container). The root's /proc is mounted in a mount namespace of its
# own, so nothing is left mounted when the build ends or is killed; nothing
# of this machine's is mounted into it.
set -euo pipefail
source "$(dirname "$0")/../dir_checks.sh"
source "$(dirname "$0")/../copy_sources.sh"
[[ $# == 2 || $# == 3 ]] || { echo "usage: build_in_root.sh SOURCE_DIR ROOT [tests | experiments]" >&2; exit 1; }
source_dir=$1 mode=${3:-tests}
case $mode in
  tests) command="cmake --workflow --preset release" ;;
  # 3: the machine had not the memory for one of them.
  experiments) command="experiments/try --all; s=\$?; [ \$s != 3 ] || s=77; exit \$s" ;;
  *) echo "build_in_root.sh: no such thing to run: $mode" >&2; exit 1 ;;
esac
root=$(usable_dir "$2") || exit 1
complete_root "$root" || refuse "$2: it is not a root that make_root.sh completed"
[[ $(id -u) == 0 ]] || { echo "build_in_root.sh: needs root, for chroot and /proc" >&2; exit 1; }
unshare --mount true 2>/dev/null ||
  { echo "SKIP: no mount namespace of its own (CAP_SYS_ADMIN), for the root's /proc"; exit 77; }
work=$root/work/$mode
rm -rf -- "$work"
mkdir -p "$work"
copy_sources "$source_dir" "$work"
# A clean environment: what this machine's build was asked for (the guest,
# the other builds) is not asked of this one.
unshare --mount --propagation private bash -euo pipefail -c '
  mount -t proc proc "$1/proc"
  exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEMOS_WARNINGS_AS_ERRORS=ON sh -c "cd /work/$2 && g++ --version | head -n 1 &&
      cmake --version | head -n 1 && $3"
' build_in_root "$root" "$mode" "$command"
