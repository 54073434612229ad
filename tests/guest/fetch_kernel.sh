#!/usr/bin/env bash
# fetch_kernel.sh DIR: unpacks the kernel image of Debian's cloud kernel into
# DIR/boot, for the cgroup v2 guest tests; nothing is installed. apt checks
# the package against the archive's signed index. Needs the package lists,
# which it updates if it is root and they are missing.
set -euo pipefail
dir=${1:?usage: fetch_kernel.sh DIR}
shopt -s nullglob
kernels=("$dir"/boot/vmlinuz-*)
((${#kernels[@]} == 0)) || exit 0

# The metapackage depends on the versioned image package.
image() {
  apt-cache depends linux-image-cloud-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1
}
package=$(image)
if [[ -z $package && $(id -u) == 0 ]]; then
  apt-get update -qq
  package=$(image)
fi
[[ -n $package ]] || { echo "fetch_kernel.sh: no linux-image-cloud-amd64 in the package lists" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq -o APT::Sandbox::User=root "$package")
mkdir -p "$dir"
dpkg-deb --fsys-tarfile "$work"/*.deb | tar -x -C "$dir" ./boot
echo "fetch_kernel.sh: $(basename "$dir"/boot/vmlinuz-*) in $dir/boot"
