#!/usr/bin/env bash
# Builds the small NTFS volume of the $Secure tests: ntfs-3g with POSIX
# permissions gives each file a descriptor from its mode, so that the 44
# files made here with distinct modes fill $SDS with distinct descriptors
# and $SII outgrows its index root into an index allocation.
#
# Usage: scripts/make_ntfs_security_images.sh [out_dir]
#
# Writes secure.img.xz into out_dir (default tests/data/ntfs).
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), faketime and xz.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/ntfs"}
img="$work/secure.img"

clock='2024-03-01 12:00:00'
truncate -s 2M "$img"
make_ntfs "$clock" "$img" -q -F -Q -c 512 -s 512 -L voksec
mount_ntfs "$clock" "$img" -o permissions,no_def_opts
for mode in 000 001 002 004 010 020 040 100 200 400 111 222 444 555 666 777 644 600 640 700 750 755 711 511 \
            311 123 321 456 654 765 567 135 246 357 1 3 5 7 11 13 15 17 21 23; do
    touch "$mnt/f$mode"
    chmod "$mode" "$mnt/f$mode"
done
unmount_ntfs
mkdir -p "$out_dir"
# Delta filter: mkntfs's $UpCase table is a counting sequence that plain LZMA keeps large.
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/secure.img.xz"
