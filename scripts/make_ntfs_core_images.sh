#!/usr/bin/env bash
# Builds the small NTFS volumes that the volume-core tests read, into
# tests/data/ntfs/ as xz files (delta filter: mkntfs's $UpCase table is a
# counting sequence that plain LZMA keeps large).
#   plain    4 MiB, 4096-byte clusters, a few directories and files
#   c512     the same tree with 512-byte clusters
#   c64k     the same tree with 65536-byte clusters
#   s4096    the same tree on 4096-byte sectors (4096-byte records)
#   frag     512-byte clusters, an $MFT in several runs: the volume is filled
#            with files, every other one removed, then many empty files make
#            the $MFT grow into the holes
# The volume behind leading bytes is made by the tests from plain.
#
# Usage: scripts/make_ntfs_core_images.sh
# Output: committed (tests/data/ntfs/{plain,c512,c64k,s4096,frag}.img.xz).
# Needs mkntfs, ntfs-3g (FUSE), faketime and xz.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/ntfs"
mkdir -p "$out"
stamp='2024-03-05 06:07:08'

fill_tree() {
    local m=$1
    mkdir -p "$m/docs/deep" "$m/many"
    printf 'small resident text\n' > "$m/docs/a.txt"
    head -c 20000 /dev/zero | tr '\0' 'B' > "$m/docs/deep/big.bin"
    for i in $(seq 1 40); do printf 'n%d\n' "$i" > "$m/many/file_$i.txt"; done
}

make_volume() {
    local name=$1 size=$2
    shift 2
    local img="$work/$name.img"
    truncate -s "$size" "$img"
    make_ntfs "$stamp" "$img" -F -q -T -L "$name" "$@"
    mount_ntfs "$stamp" "$img"
    if [ "$name" = frag ]; then
        local i=0 k=0
        while head -c 2048 /dev/zero > "$mnt/f$i.bin" 2>/dev/null; do i=$((i + 1)); done
        for j in $(seq 0 2 "$i"); do rm -f "$mnt/f$j.bin"; done
        while [ $k -lt 300 ] && touch "$mnt/e$k" 2>/dev/null; do k=$((k + 1)); done
    else
        fill_tree "$mnt"
    fi
    unmount_ntfs
    xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/$name.img.xz"
}

make_volume plain 4M
make_volume c512 4M -c 512
make_volume c64k 8M -c 65536
make_volume s4096 4M -s 4096
make_volume frag 2M -c 512 -z 1
ls -l "$out"
