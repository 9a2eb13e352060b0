#!/usr/bin/env bash
# Builds the NTFS volume of vok's carving tests: Recycle-Bin folders whose
# index files were deleted after the folders were emptied, so that only
# free clusters and MFT records no longer in use keep them. Written by
# ntfs-3g under a fixed clock.
#
#   scripts/make_vok_carve_images.sh [out_dir]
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
# Needs mkntfs, ntfs-3g (FUSE), faketime and xz.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out_dir=${1:-"$here/tests/data/vok_carve"}
fixtures=${VOK_FIXTURES:-"$here/../shared/fixtures/recycle"}
work=$(mktemp -d)
mnt="$work/mnt"
img="$work/carve.img"
cleanup() {
    mountpoint -q "$mnt" 2>/dev/null && fusermount -u "$mnt" || true
    rm -rf "$work"
}
trap cleanup EXIT

export TZ=UTC
clock='2024-06-01 09:00:00'

truncate -s 3M "$img"
faketime "$clock" mkntfs -q -F -Q -c 4096 -s 512 -p 2048 -L vokcarve "$img" >/dev/null
mkdir -p "$mnt"
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
mount_volume() {
    LD_PRELOAD=$faketime_lib FAKETIME="@$clock" ntfs-3g -o no_def_opts "$img" "$mnt"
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
sync
fusermount -u "$mnt"

# A second mount empties the folders, payloads first, then the index files.
mount_volume
rm "$bin"/\$R* "$old"/Dc*
sync
rm "$bin"/\$I* "$old/INFO2"
sync
fusermount -u "$mnt"

mkdir -p "$out_dir"
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/carve.img.xz"
ls -l "$out_dir"
