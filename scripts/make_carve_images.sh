#!/usr/bin/env bash
# Builds the volume of the free-cluster and MFT-pass tests: Recycle-Bin index
# files that were written and then deleted after their folders were emptied,
# so that only not-in-use MFT records and free clusters still hold them.
#
# Usage: scripts/make_carve_images.sh [out_dir]
#
# The volume (4 MiB, 4 KiB clusters, 1 KiB records, 1023 clusters so that
# $Bitmap's last byte holds a bit past the last cluster), written by ntfs-3g
# under a fixed clock:
#   1. the volume is filled with one-cluster files fill_N (so $MFT grows in
#      pieces between them and lies in several runs), every other one is
#      removed (free space is fragmented), and 300 empty files e_N take the
#      records freed and make $MFT grow again: the records of the files
#      below lie past $MFT's first run;
#   2. $Recycle.Bin\S-1-5-21-3333-1001 gets the $I files of dir-sample1 and
#      dir-win10-01 (resident data), RECYCLER\S-1-5-21-3333-500 gets
#      INFO2-sample1 (12820 bytes, non-resident) and INFO-NT-en-1, and
#      keep\tail.bin (6000 bytes) stays as a file whose last cluster has slack;
#   3. in a later mount the index files are deleted, then their folders, then
#      $Recycle.Bin and RECYCLER themselves.
#
# Writes into out_dir (default tests/data/carve):
#   carve.img.xz   the volume
#
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), faketime and xz.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/carve"}
fixtures=${VOK_FIXTURES:-"$repo/../shared/fixtures/recycle"}
img="$work/carve.img"

clock='2024-06-01 09:00:00'
mount_volume() {
    mount_ntfs "$clock" "$img" -o no_def_opts
}

truncate -s 4M "$img"
make_ntfs "$clock" "$img" -q -F -Q -c 4096 -s 512 -L carve
mount_volume
mkdir "$mnt/keep"
i=0
# Lines of text repeated to an exact length.
text() {
    local out=""
    while [ ${#out} -lt "$2" ]; do out+="$1"$'\n'; done
    printf '%s' "${out:0:$2}"
}
while text "fill $i" 4096 > "$mnt/keep/fill_$i" 2>/dev/null; do i=$((i + 1)); done
rm -f "$mnt/keep/fill_$i"
for j in $(seq 0 2 $((i - 1))); do rm -f "$mnt/keep/fill_$j"; done
for k in $(seq 0 299); do : > "$mnt/keep/e_$k"; done
unmount_ntfs

mount_volume
bin="$mnt/\$Recycle.Bin"
old="$mnt/RECYCLER"
for d in '$Recycle.Bin' '$Recycle.Bin/S-1-5-21-3333-1001' RECYCLER RECYCLER/S-1-5-21-3333-500; do
    mkdir "$mnt/$d"
done
cp "$fixtures"/dir-sample1/\$I* "$bin/S-1-5-21-3333-1001/"
cp "$fixtures"/dir-win10-01/\$I* "$bin/S-1-5-21-3333-1001/"
cp "$fixtures/INFO2-sample1" "$old/S-1-5-21-3333-500/INFO2"
cp "$fixtures/INFO-NT-en-1" "$old/S-1-5-21-3333-500/INFO2-nt"
text 'tail bytes' 6000 > "$mnt/keep/tail.bin"
unmount_ntfs

mount_volume
rm -f "$bin/S-1-5-21-3333-1001"/* "$old/S-1-5-21-3333-500"/*
rmdir "$bin/S-1-5-21-3333-1001" "$old/S-1-5-21-3333-500"
rmdir "$bin" "$old"
unmount_ntfs

mkdir -p "$out_dir"
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/carve.img.xz"
ls -l "$out_dir"
