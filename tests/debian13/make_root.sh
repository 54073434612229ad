#!/usr/bin/env bash
# make_root.sh DIR: makes DIR a Debian 13 root with the toolchain that the
# project builds with (g++, CMake, Ninja, GoogleTest), from Debian's archive,
# for the test that builds the project in it. Needs root and debootstrap.
# What it mounts (the root's /proc, and what debootstrap mounts) stays in a
# mount namespace of its own, so nothing is left mounted when it ends or is
# killed.
set -euo pipefail
dir=${1:?usage: make_root.sh DIR}
mirror=${DEMOS_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[[ -x $dir/usr/bin/cmake ]] && exit 0
fail() { echo "make_root.sh: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || fail "needs root, for debootstrap and chroot"
command -v debootstrap >/dev/null || fail "needs debootstrap (Debian package debootstrap)"

part=$dir.part
rm -rf "$part"
mkdir -p "$(dirname "$dir")"
start=$SECONDS
unshare --mount --propagation private bash -euo pipefail -c '
  root=$1 mirror=$2 log=$1.log
  debootstrap --variant=minbase trixie "$root" "$mirror" >"$log" 2>&1 ||
    { tail -n 20 "$log" "$root/debootstrap/debootstrap.log" 2>/dev/null; exit 1; }
  mount -t proc proc "$root/proc"
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends \
      g++ cmake ninja-build libgtest-dev" >>"$log" 2>&1 || { tail -n 20 "$log"; exit 1; }
' make_root "$part" "$mirror"
rm -f "$part.log"
mv "$part" "$dir"
echo "make_root.sh: Debian 13 with $(chroot "$dir" g++ --version | head -n 1)," \
  "$(chroot "$dir" cmake --version | head -n 1) in $dir, in $((SECONDS - start)) s"
