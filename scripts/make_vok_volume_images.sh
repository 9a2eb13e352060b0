#!/usr/bin/env bash
# Builds the NTFS volume of the volume-mode tests of vok: a small system-like
# volume whose recycle folders hold the real Recycle-Bin samples of
# ../shared/fixtures/recycle, written by ntfs-3g under a fixed clock.
#
# Usage: scripts/make_vok_volume_images.sh [out_dir]
#
# The volume (4 KiB clusters, 1 KiB records):
#   $Recycle.Bin\S-1-5-21-1111-1001   the $I files, $R payloads and desktop.ini
#                                     of dir-win10-01; $RQ7LAXT.png carries a
#                                     Zone.Identifier stream and a DOS alias
#   $Recycle.Bin\S-1-5-21-1111-1002   the $I files and payloads of dir-sample1,
#                                     and $RMG2SSB, a payload that is a folder
#   $Recycle.Bin\S-1-5-21-1111-1003   $IEQWWMF.exe of dir-mixed, written and
#                                     deleted again (its record is not in use)
#   RECYCLER\S-1-5-21-2222-500        INFO2-sample1 (non-resident) with the
#                                     payloads Dc44.lnk, Dc45.txt (Zone.Identifier),
#                                     Dc48 (a folder) and Dc49.7z
#   RECYCLER\S-1-5-21-2222-501        INFO2-empty (resident)
#   Users\tester\Documents            ordinary files outside the recycle folders
#
# Writes into out_dir (default tests/data/vok_volume):
#   volume.img.xz      the volume
#   mft.bin.xz         its $MFT as icat reads record 0
#   mbr_head.bin.xz    first MiB of a disk with an MBR partition at 1 MiB
#   gpt_head.bin.xz    first MiB of a disk with a GPT partition at 1 MiB
#   gpt_tail.bin.xz    last MiB of that disk (the backup GPT)
# A test makes a disk as head + volume + (for GPT) tail.
#
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3, sfdisk, sgdisk, xz and
# sleuthkit's icat.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/vok_volume"}
fixtures=${VOK_FIXTURES:-"$repo/../shared/fixtures/recycle"}
img="$work/volume.img"

clock='2024-05-01 10:00:00'
volume_mib=12

truncate -s ${volume_mib}M "$img"
make_ntfs "$clock" "$img" -q -F -Q -c 4096 -s 512 -p 2048 -L vokvolume
mount_volume() {
    mount_ntfs "$clock" "$img" -o streams_interface=windows,no_def_opts
}
mount_volume

bin="$mnt/\$Recycle.Bin"
old="$mnt/RECYCLER"
# One level at a time: mkdir -p stumbles over the FUSE mount point itself.
for d in '$Recycle.Bin' '$Recycle.Bin/S-1-5-21-1111-1001' '$Recycle.Bin/S-1-5-21-1111-1002' \
         '$Recycle.Bin/S-1-5-21-1111-1003' RECYCLER RECYCLER/S-1-5-21-2222-500 RECYCLER/S-1-5-21-2222-501 \
         Users Users/tester Users/tester/Documents; do
    mkdir "$mnt/$d"
done

cp "$fixtures"/dir-win10-01/* "$bin/S-1-5-21-1111-1001/"
cp "$fixtures"/dir-sample1/* "$bin/S-1-5-21-1111-1002/"
mkdir "$bin/S-1-5-21-1111-1002/\$RMG2SSB"
printf 'kept inside a deleted folder\n' > "$bin/S-1-5-21-1111-1002/\$RMG2SSB/inner.txt"
printf '[ZoneTransfer]\r\nZoneId=3\r\n' > "$bin/S-1-5-21-1111-1001/\$RQ7LAXT.png:Zone.Identifier"
dos_name() { python3 -c 'import os, sys; os.setxattr(sys.argv[1], "system.ntfs_dos_name", sys.argv[2].encode())' "$1" "$2"; }
dos_name "$bin/S-1-5-21-1111-1001/\$RQ7LAXT.png" '$RQ7LA~1.PNG'
dos_name "$bin/S-1-5-21-1111-1001/\$I7R52EG.txt" '$I7R52~1.TXT' 

cp "$fixtures/INFO2-sample1" "$old/S-1-5-21-2222-500/INFO2"
printf 'shortcut bytes\n' > "$old/S-1-5-21-2222-500/Dc44.lnk"
printf 'http://example.org/\n' > "$old/S-1-5-21-2222-500/Dc45.txt"
printf '[ZoneTransfer]\r\nZoneId=3\r\n' > "$old/S-1-5-21-2222-500/Dc45.txt:Zone.Identifier"
mkdir "$old/S-1-5-21-2222-500/Dc48"
printf 'config\n' > "$old/S-1-5-21-2222-500/Dc48/client.ini"
head -c 6000 /dev/zero | tr '\0' 'z' > "$old/S-1-5-21-2222-500/Dc49.7z"
cp "$fixtures/INFO2-empty" "$old/S-1-5-21-2222-501/INFO2"

printf 'an ordinary document\n' > "$mnt/Users/tester/Documents/notes.txt"
printf 'x' > "$mnt/Users/tester/Documents/\$Rlookalike.txt"
unmount_ntfs

# The deleted $I: written and removed in a second mount, so that its record
# stays behind, not in use.
mount_volume
cp "$fixtures/dir-mixed/\$IEQWWMF.exe" "$bin/S-1-5-21-1111-1003/"
unmount_ntfs
mount_volume
rm "$bin/S-1-5-21-1111-1003/\$IEQWWMF.exe"
unmount_ntfs

mkdir -p "$out_dir"
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/volume.img.xz"
icat "$img" 0 > "$work/mft.bin"
xz --lzma2=preset=9e -c "$work/mft.bin" > "$out_dir/mft.bin.xz"

# Disks with the volume at 1 MiB: 1 MiB head, the volume, 1 MiB tail.
disk_mib=$((volume_mib + 2))
for kind in mbr gpt; do
    disk="$work/$kind.img"
    truncate -s ${disk_mib}M "$disk"
    if [ "$kind" = mbr ]; then
        printf 'label: dos\nlabel-id: 0x766f6b00\nstart=2048, size=%d, type=7\n' $((volume_mib * 2048)) |
            sfdisk -q "$disk"
    else
        sgdisk -U 766f6b00-0000-4000-8000-000000000001 \
            -n 1:2048:+${volume_mib}M -t 1:0700 -u 1:766f6b00-0000-4000-8000-000000000002 \
            -c 1:vokvolume "$disk" >/dev/null
    fi
    head -c 1048576 "$disk" | xz --lzma2=preset=9e -c > "$out_dir/${kind}_head.bin.xz"
    if [ "$kind" = gpt ]; then
        tail -c 1048576 "$disk" | xz --lzma2=preset=9e -c > "$out_dir/gpt_tail.bin.xz"
    fi
done

ls -l "$out_dir"
