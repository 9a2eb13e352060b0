#!/usr/bin/env bash
# Builds the later copy of vok's test volume after an item was restored from
# the Recycle Bin, for the lost-write tests: $RKEGS1G (record 82) moved back
# to Users\tester\Documents\restored and its $IKEGS1G (record 78) deleted,
# by ntfs-3g under a fixed clock, on the volume of
# scripts/make_vok_volume_images.sh. A test splices the 4 KiB $MFT blocks
# of those records from the earlier copy (tests/data/vok_volume/volume.img.xz)
# into this one: the restore's lost write.
#
# Usage: scripts/make_vok_lost_write_images.sh [out_dir]
# Writes out_dir/restored.img.xz (default tests/data/vok_volume).
# Output: committed. Needs ntfs-3g (FUSE), faketime and xz.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/vok_volume"}
img="$work/restored.img"
xz -d -c "$repo/tests/data/vok_volume/volume.img.xz" > "$img"
mount_ntfs '2024-05-02 09:00:00' "$img" -o streams_interface=windows,no_def_opts
sid="$mnt/\$Recycle.Bin/S-1-5-21-1111-1001"
mv "$sid/\$RKEGS1G" "$mnt/Users/tester/Documents/restored"
rm "$sid/\$IKEGS1G"
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/restored.img.xz"
ls -l "$out_dir/restored.img.xz"
