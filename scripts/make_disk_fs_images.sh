#!/usr/bin/env bash
# Makes the FAT16, FAT32, exFAT, ext2 and ext4 test volumes in a folder:
#   fat16.img fat32.img exfat.img ext2.img ext4.img
# With --exfat-files it makes exfat_files.img instead: an exFAT volume with
# ordinary files, written by exfat-fuse (Debian package exfat-fuse), which as
# root mounts block devices only, so the image is attached to a loop device.
# That needs root and FUSE.
#
# Usage: scripts/make_disk_fs_images.sh [--exfat-files] <out dir>
# Output: the volumes are made at test time, once per build tree
# (tests/disk/fs_images.cpp), not committed; exfat_files.img is committed as
# tests/data/disk/exfat_files.img.xz (xz -9e of this output).
# Needs mkfs.fat, mtools (mmd, mcopy, mdel), mkfs.exfat and mke2fs.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0
exfat_files=0
if [ "${1:-}" = --exfat-files ]; then
    exfat_files=1
    shift
fi
out=${1:?out dir}
mkdir -p "$out"
work=$(mktemp -d)
loop=""
cleanup() {
    if mountpoint -q "$work/mnt" 2>/dev/null; then fusermount -u "$work/mnt" || umount "$work/mnt" || true; fi
    if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Deterministic file contents that differ from line to line.
make_file() {  # path bytes seed
    (set +o pipefail; seq -f "$3 %012g" 1 $(($2 / 16 + 1)) | head -c "$2" > "$1")
}

# ---- exFAT with ordinary files: long and non-ASCII names, nested folders,
# an empty file, and a file written into the gaps left by deleted ones, so
# that its chain is fragmented.
if [ "$exfat_files" = 1 ]; then
    for tool in mkfs.exfat mount.exfat-fuse losetup fusermount; do
        command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
    done
    img="$out/exfat_files.img"
    rm -f "$img"
    truncate -s 4M "$img"
    mkfs.exfat -c 4096 -L EXFILES "$img" >/dev/null
    loop=$(losetup -f --show "$img")
    mkdir -p "$work/mnt"
    mount.exfat-fuse "$loop" "$work/mnt" >/dev/null
    m="$work/mnt"
    mkdir -p "$m/Documents and Settings/Nested Folder Name" "$m/short"
    make_file "$m/A rather long file name.txt" 5000 a
    make_file "$m/Documents and Settings/MixedCase Report 2020.doc" 100 b
    make_file "$m/Documents and Settings/Nested Folder Name/deep file with spaces.bin" $((4096 * 3 + 17)) c
    : > "$m/short/EMPTY.TXT"
    make_file "$m/short/readme.txt" 2000 d
    make_file "$m/Ünïcödé naïve – file.txt" 1500 u
    for i in 0 1 2 3 4 5 6 7; do make_file "$m/gap file $i.tmp" $((4096 * 2)) "g$i"; done
    sync
    for i in 0 2 4 6; do rm "$m/gap file $i.tmp"; done
    sync
    make_file "$m/Fragmented file.dat" $((4096 * 8 + 300)) frag
    make_file "$m/Documents and Settings/Nested Folder Name/after the gaps.bin" $((4096 * 5 + 1)) late
    sync
    fusermount -u "$m"
    losetup -d "$loop"
    loop=""
    exit 0
fi

# ---- FAT: long names, nested folders, a fragmented file, deleted entries.
fat_fill() {  # image cluster_bytes filler_bytes
    local img=$1 cl=$2 filler=$3
    make_file "$work/filler.bin" "$filler" filler
    mcopy -i "$img" "$work/filler.bin" ::/FILLER.BIN
    mmd -i "$img" "::/Documents and Settings"
    mmd -i "$img" "::/Documents and Settings/Nested Folder Name"
    mmd -i "$img" ::/short
    make_file "$work/a" 5000 a
    mcopy -i "$img" "$work/a" "::/A rather long file name.txt"
    make_file "$work/b" 100 b
    mcopy -i "$img" "$work/b" "::/Documents and Settings/MixedCase Report 2020.doc"
    make_file "$work/c" $((cl * 3 + 17)) c
    mcopy -i "$img" "$work/c" "::/Documents and Settings/Nested Folder Name/deep file with spaces.bin"
    : > "$work/empty"
    mcopy -i "$img" "$work/empty" ::/short/EMPTY.TXT
    make_file "$work/d" 2000 d
    mcopy -i "$img" "$work/d" ::/short/readme.txt
    # Interleaved small files, then every other one removed: the next file
    # fills the gaps and is fragmented.
    for i in 0 1 2 3 4 5 6 7; do
        make_file "$work/g$i" $((cl * 2)) "g$i"
        mcopy -i "$img" "$work/g$i" "::/gap file $i.tmp"
    done
    for i in 0 2 4 6; do mdel -i "$img" "::/gap file $i.tmp"; done
    # FAT32 keeps a next-free hint; unknown makes the search start at the front.
    if [ "$(dd if="$img" bs=1 skip=82 count=5 status=none)" = FAT32 ]; then
        local fsinfo
        fsinfo=$(od -An -tu2 -j48 -N2 "$img" | tr -d ' ')
        printf '\xff\xff\xff\xff' | dd of="$img" bs=1 seek=$((fsinfo * 512 + 492)) conv=notrunc status=none
    fi
    make_file "$work/frag" $((cl * 8 + 300)) frag
    mcopy -i "$img" "$work/frag" "::/Fragmented file.dat"
    # Deleted files with long and short names.
    make_file "$work/del1" 3000 del1
    mcopy -i "$img" "$work/del1" "::/Deleted long name file.txt"
    make_file "$work/del2" 700 del2
    mcopy -i "$img" "$work/del2" "::/short/GONE.TXT"
    mdel -i "$img" "::/Deleted long name file.txt"
    mdel -i "$img" "::/short/GONE.TXT"
}

rm -f "$out/fat16.img" "$out/fat32.img"
truncate -s 40M "$out/fat16.img"
mkfs.fat -F 16 -s 2 -n FAT16VOL -i 16161616 "$out/fat16.img" >/dev/null
# The filler pushes later files past cluster 4096.
fat_fill "$out/fat16.img" 1024 $((5 * 1024 * 1024))

truncate -s 72M "$out/fat32.img"
mkfs.fat -F 32 -s 1 -n FAT32VOL -i 32323232 "$out/fat32.img" >/dev/null
fat_fill "$out/fat32.img" 512 $((3 * 1024 * 1024))

# ---- exFAT: the root, bitmap and up-case chains.
rm -f "$out/exfat.img"
truncate -s 16M "$out/exfat.img"
mkfs.exfat -L EXFATVOL "$out/exfat.img" >/dev/null

# ---- ext2 and ext4 with 1 KiB blocks.
src="$work/extsrc"
mkdir -p "$src/dir"
make_file "$src/small.txt" 3000 small
make_file "$src/indirect.bin" $((300 * 1024 + 123)) indirect  # double indirect
make_file "$src/dir/nested.bin" 40000 nested
# 400 data blocks, one every third block.
python3 - "$src/sparse.bin" <<'PY'
import sys, hashlib
with open(sys.argv[1], 'wb') as f:
    for i in range(400):
        f.seek(i * 3 * 1024)
        f.write((hashlib.sha256(b'sparse%d' % i).digest() * 32)[:1024])
    f.truncate(400 * 3 * 1024 + 5 * 1024)  # a trailing hole
PY
rm -f "$out/ext2.img" "$out/ext4.img"
mke2fs -q -F -t ext2 -b 1024 -d "$src" -E root_owner=0:0 "$out/ext2.img" 8M
mke2fs -q -F -t ext4 -b 1024 -d "$src" -E root_owner=0:0 "$out/ext4.img" 8M
