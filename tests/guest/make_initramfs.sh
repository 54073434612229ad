#!/bin/sh
# make_initramfs.sh OUT BUSYBOX INIT PROGRAM...: writes OUT, an initramfs
# (an uncompressed newc cpio archive) holding the static BUSYBOX, INIT as
# /init and each PROGRAM in /bin, named without its "_static" suffix.
set -eu
out=$1 busybox=$2 init=$3
shift 3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/bin" "$root/dev" "$root/proc" "$root/sys" "$root/tmp"
cp "$busybox" "$root/bin/busybox"
cp "$init" "$root/init"
chmod 755 "$root/init"
for program in "$@"; do
  cp "$program" "$root/bin/$(basename "$program" _static)"
done
(cd "$root" && find . | "$busybox" cpio -o -H newc) >"$out.part" 2>/dev/null
mv "$out.part" "$out"
