#!/usr/bin/env bash
# Makes the small disk images of the partition tests in OUTDIR: MBR disks with logical partitions, GPT disks of 512- and
# 4096-byte sectors, NTFS at 1 MiB, FAT and ext file systems inside
# partitions, a truncated copy and a disk whose extended chain loops.
# With -v it prints the mmls view of every image for review.
#
# Usage: scripts/make_partition_images.sh [-v] OUTDIR
# Output: made at test time, once per build tree (tests/disk/partition_images.cpp); not committed.
# Needs sfdisk, sgdisk, fdisk, mkntfs, mkfs.fat, mke2fs and faketime.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
verbose=0
[ "${1:-}" = -v ] && { verbose=1; shift; }
out=${1:?usage: make_partition_images.sh [-v] OUTDIR}
mkdir -p "$out"
clock='2021-03-04 05:06:07'
ft() { faketime "$clock" "$@"; }

# place FILE DISK START_SECTOR [SECTOR_SIZE]: copies a file system into a disk.
place() { dd if="$1" of="$2" bs="${4:-512}" seek="$3" conv=notrunc status=none; }
fs_file() { rm -f "$work/fs"; truncate -s "$1" "$work/fs"; }

# 1. MBR: FAT16 primary, extended partition with an ext2 and a FAT12 logical.
d=$work/mbr_logical.img
truncate -s 10M "$d"
sfdisk -q "$d" <<'T'
label: dos
label-id: 0x1a2b3c4d
start=2048, size=8192, type=4
start=10240, size=10240, type=5
start=12288, size=4096, type=83
start=18432, size=2048, type=1
T
fs_file 4M; ft mkfs.fat -F 16 -s 1 -i 0badf00d -n VOKFAT16 "$work/fs" >/dev/null; place "$work/fs" "$d" 2048
fs_file 2M; ft mke2fs -q -t ext2 -L vokext2 -U 01020304-0506-0708-090a-0b0c0d0e0f10 -E root_owner=0:0 "$work/fs"; place "$work/fs" "$d" 12288
fs_file 1M; ft mkfs.fat -F 12 -i 12345678 "$work/fs" >/dev/null; place "$work/fs" "$d" 18432

# 2. The same disk whose second extended record links back to the first:
# the chain loops.
cp "$d" "$work/mbr_loop.img"
ebr2=$(( 16384 * 512 ))
printf '\x05' | dd of="$work/mbr_loop.img" bs=1 seek=$((ebr2 + 446 + 16 + 4)) conv=notrunc status=none
printf '\x00\x00\x00\x00\x00\x28\x00\x00' | dd of="$work/mbr_loop.img" bs=1 seek=$((ebr2 + 446 + 16 + 8)) conv=notrunc status=none

# 3. NTFS at 1 MiB on an MBR disk, and a copy cut inside the volume.
d=$work/ntfs_1mib.img
truncate -s 6M "$d"
printf 'label: dos\nlabel-id: 0x0000cafe\nstart=2048, size=8192, type=7\n' | sfdisk -q "$d"
fs_file 4M; make_ntfs "$clock" "$work/fs" -F -q -Q -s 512 -p 2048 -H 255 -S 63 -L vokntfs
place "$work/fs" "$d" 2048
head -c 3M "$d" > "$work/ntfs_cut.img"

# 4. GPT with 512-byte sectors: NTFS, ext4 and a FAT32-typed FAT16.
d=$work/gpt.img
truncate -s 12M "$d"
sgdisk -o "$d" >/dev/null
sgdisk -U 11223344-5566-7788-99aa-bbccddeeff00 \
    -n 1:2048:+4M -t 1:0700 -c 1:"Basic data" -u 1:aaaaaaaa-0000-0000-0000-000000000001 \
    -n 2:0:+2M -t 2:8300 -c 2:linux -u 2:aaaaaaaa-0000-0000-0000-000000000002 \
    -n 3:0:+4M -t 3:ef00 -c 3:esp -u 3:aaaaaaaa-0000-0000-0000-000000000003 "$d" >/dev/null 2>&1
fs_file 4M; make_ntfs "$clock" "$work/fs" -F -q -Q -s 512 -p 2048 -H 255 -S 63; place "$work/fs" "$d" 2048
fs_file 2M; ft mke2fs -q -t ext4 -L vokext4 -U 0a0b0c0d-0000-1111-2222-333344445555 "$work/fs"; place "$work/fs" "$d" 10240
fs_file 4M; ft mkfs.fat -F 16 -s 1 -i 0badcafe "$work/fs" >/dev/null; place "$work/fs" "$d" 14336

# 5. GPT with 4096-byte sectors made by fdisk, an ext2 inside.
d=$work/gpt4k.img
truncate -s 8M "$d"
printf 'g\nn\n1\n256\n+2M\nt\n20\nn\n2\n\n+1M\nw\n' | fdisk -b 4096 "$d" >/dev/null 2>&1
fs_file 2M; ft mke2fs -q -t ext2 -b 4096 -L vok4k "$work/fs"; place "$work/fs" "$d" 256 4096

for img in mbr_logical mbr_loop ntfs_1mib ntfs_cut gpt gpt4k; do
    mv "$work/$img.img" "$out/$img.img"
    if [ $verbose = 1 ] && command -v mmls >/dev/null; then
        b=512; [ "$img" = gpt4k ] && b=4096
        echo "== $img"; mmls -b $b "$out/$img.img" || true
    fi
done
