#!/usr/bin/env bash
# make_root.sh DIR: makes DIR a Debian 13 root with the toolchains that the
# project builds with (g++, CMake, Ninja, GoogleTest; git and valgrind for the
# experiments' patches; clang with its sanitizers' runtimes and llvm, whose
# llvm-symbolizer names their frames), from Debian's archive, for the tests
# that build the project in it. Needs root and debootstrap.
# What it mounts (the root's /proc, and what debootstrap mounts) stays in a
# mount namespace of its own, so nothing is left mounted when it ends or is
# killed. A DIR that exists must be a root it completed: then it does nothing.
set -euo pipefail
source "$(dirname "$0")/../../runner/dir_checks.sh"
[[ $# == 1 ]] || { echo "usage: make_root.sh DIR" >&2; exit 1; }
dir=$(usable_dir "$1") || exit 1
complete_root "$dir" && exit 0
[[ ! -e $dir && ! -L $dir ]] || refuse "$1: it exists and is not a root that make_root.sh completed"
fail() { echo "make_root.sh: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || fail "needs root, for debootstrap and chroot"
command -v debootstrap >/dev/null || fail "needs debootstrap (Debian package debootstrap)"
unshare --mount --propagation private true 2>/dev/null ||
  fail "needs a mount namespace of its own, and cannot have one here (in a chroot whose / is no mount point?)"

# The way to Debian's archive that this machine's apt sources give (a mirror
# or proxy of its own, as labs and CI machines often have), unless
# DEMOS_DEBIAN_MIRROR names one; with neither, debootstrap's own default.
debian_mirror() {
  if [[ -n ${DEMOS_DEBIAN_MIRROR-} ]]; then
    echo "$DEMOS_DEBIAN_MIRROR"
    return
  fi
  apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 'Label: Debian' 2>/dev/null |
    sed -n '1s|/$||p' || true
}
mirror=$(debian_mirror)

part=$(work_dir "$dir.part") || exit 1
start=$SECONDS
unshare --mount --propagation private bash -euo pipefail -c '
  root=$1 mirror=$2 log=$1.log
  debootstrap --variant=minbase trixie "$root" ${mirror:+"$mirror"} >"$log" 2>&1 ||
    { tail -n 20 "$log" "$root/debootstrap/debootstrap.log" 2>/dev/null; exit 1; }
  mount -t proc proc "$root/proc"
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends \
      g++ cmake ninja-build libgtest-dev git valgrind clang libclang-rt-dev llvm ccache" >>"$log" 2>&1 || { tail -n 20 "$log"; exit 1; }
' make_root "$part" "$mirror"
rm -f -- "$part.log" "$part/$work_mark"
touch -- "$part/$root_mark"
mv -- "$part" "$dir"
from=${mirror:-the default mirror of debootstrap}
echo "make_root.sh: Debian 13 from $from with" \
  "$(chroot "$dir" g++ --version | head -n 1), $(chroot "$dir" cmake --version | head -n 1)" \
  "in $dir, in $((SECONDS - start)) s"
