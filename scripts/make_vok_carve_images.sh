#!/usr/bin/env bash
# Builds the NTFS volume of vok's carving tests: Recycle-Bin folders whose
# index files were deleted after the folders were emptied, so that only
# free clusters and MFT records no longer in use keep them. Written by
# ntfs-3g under a fixed clock.
#
# Usage: scripts/make_vok_carve_images.sh [out_dir]
#
# The volume (3 MiB, 4 KiB clusters, 1 KiB records):
#   $Recycle.Bin\S-1-5-21-3333-1001   held the $I files and $R payloads of
#                                     dir-win10-01; all deleted, payloads first
#   RECYCLER\S-1-5-21-3333-500        held INFO2-sample1 as INFO2 (four
#                                     clusters) and the payloads Dc44.lnk and
#                                     Dc45.txt; all deleted, payloads first
#   Users\tester\notes.txt            an ordinary live file
#
# Writes out_dir/carve.img.xz (default tests/data/vok_carve).
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), faketime and xz.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/vok_carve"}
fixtures=${VOK_FIXTURES:-"$repo/../shared/fixtures/recycle"}
img="$work/carve.img"

clock='2024-06-01 09:00:00'

truncate -s 3M "$img"
make_ntfs "$clock" "$img" -q -F -Q -c 4096 -s 512 -p 2048 -L vokcarve
mount_volume() {
    mount_ntfs "$clock" "$img" -o no_def_opts
}

mount_volume
bin="$mnt/\$Recycle.Bin/S-1-5-21-3333-1001"
old="$mnt/RECYCLER/S-1-5-21-3333-500"
# One level at a time: mkdir -p stumbles over the FUSE mount point itself.
for d in '$Recycle.Bin' '$Recycle.Bin/S-1-5-21-3333-1001' RECYCLER RECYCLER/S-1-5-21-3333-500 Users Users/tester; do
    mkdir "$mnt/$d"
done
cp "$fixtures"/dir-win10-01/* "$bin/"
cp "$fixtures/INFO2-sample1" "$old/INFO2"
printf 'shortcut bytes\n' > "$old/Dc44.lnk"
printf 'http://example.org/\n' > "$old/Dc45.txt"
printf 'an ordinary document\n' > "$mnt/Users/tester/notes.txt"
unmount_ntfs

# A second mount empties the folders, payloads first, then the index files.
mount_volume
rm "$bin"/\$R* "$old"/Dc*
sync
rm "$bin"/\$I* "$old/INFO2"
unmount_ntfs

mkdir -p "$out_dir"
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/carve.img.xz"
ls -l "$out_dir"
