#!/usr/bin/env bash
# Builds the small NTFS volume of the $Secure tests: ntfs-3g with POSIX
# permissions gives each file a descriptor from its mode, so that the 44
# files made here with distinct modes fill $SDS with distinct descriptors
# and $SII outgrows its index root into an index allocation.
#
#   scripts/make_ntfs_security_images.sh [out_dir]
#
# Writes secure.img.xz into out_dir (default tests/data/ntfs).
# Needs mkntfs, ntfs-3g (FUSE), faketime and xz.
set -euo pipefail

out_dir=${1:-"$(cd "$(dirname "$0")/.." && pwd)/tests/data/ntfs"}
work=$(mktemp -d)
mnt="$work/mnt"
img="$work/secure.img"
cleanup() {
    mountpoint -q "$mnt" 2>/dev/null && fusermount -u "$mnt" || true
    rm -rf "$work"
}
trap cleanup EXIT

export TZ=UTC
clock='2024-03-01 12:00:00'
truncate -s 2M "$img"
faketime "$clock" mkntfs -q -F -Q -c 512 -s 512 -L voksec "$img" >/dev/null 2>&1
mkdir -p "$mnt"
# ntfs-3g becomes a daemon, which the faketime wrapper would wait for: preload
# the library itself so that the mount returns and every stamp is the clock.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
LD_PRELOAD=$faketime_lib FAKETIME="@$clock" ntfs-3g -o permissions,no_def_opts "$img" "$mnt"
for mode in 000 001 002 004 010 020 040 100 200 400 111 222 444 555 666 777 644 600 640 700 750 755 711 511 \
            311 123 321 456 654 765 567 135 246 357 1 3 5 7 11 13 15 17 21 23; do
    touch "$mnt/f$mode"
    chmod "$mode" "$mnt/f$mode"
done
fusermount -u "$mnt"
mkdir -p "$out_dir"
# Delta filter: mkntfs's $UpCase table is a counting sequence that plain LZMA keeps large.
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/secure.img.xz"
