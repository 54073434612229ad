#!/usr/bin/env bash
# build_in_root.sh SOURCE_DIR ROOT: builds a copy of the sources in ROOT, a
# Debian 13 root from make_root.sh, with its toolchain and warnings as
# errors, and runs the release tests there. Needs root. The root's /proc is
# mounted in a mount namespace of its own, so nothing is left mounted when
# the build ends or is killed; nothing of this machine's is mounted into it.
set -euo pipefail
source "$(dirname "$0")/../dir_checks.sh"
source "$(dirname "$0")/../copy_sources.sh"
[[ $# == 2 ]] || { echo "usage: build_in_root.sh SOURCE_DIR ROOT" >&2; exit 1; }
source_dir=$1
root=$(usable_dir "$2") || exit 1
complete_root "$root" || refuse "$2: it is not a root that make_root.sh completed"
[[ $(id -u) == 0 ]] || { echo "build_in_root.sh: needs root, for chroot and /proc" >&2; exit 1; }
rm -rf -- "$root/work"
mkdir -p "$root/work/src"
copy_sources "$source_dir" "$root/work/src"
# A clean environment: what this machine's build was asked for (the guest,
# the other builds) is not asked of this one.
unshare --mount --propagation private bash -euo pipefail -c '
  mount -t proc proc "$1/proc"
  exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEMOS_WARNINGS_AS_ERRORS=ON sh -c "cd /work/src && g++ --version | head -n 1 &&
      cmake --version | head -n 1 && cmake --workflow --preset release"
' build_in_root "$root"
