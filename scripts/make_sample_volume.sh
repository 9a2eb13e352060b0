#!/usr/bin/env bash
# Makes the small NTFS volume that ships in samples/, the one the README runs
# vok, walker_driver and lister_driver on. Everything on it is made here from
# plain values (no bytes come from real evidence), written by ntfs-3g under a
# clock that starts at 2024-06-03 09:00:00 UTC and steps 10 ms at each reading,
# so every run makes the same bytes.
#
# Usage: scripts/make_sample_volume.sh [out_file]   (default: samples/volume.img.xz)
#
# The volume (3 MiB, 4 KiB clusters, 1 KiB records, label "vokbin"):
#   $Recycle.Bin\S-1-5-21-1004336348-1177238915-682003330-1001
#       the recycle folder of samples/recycle (scripts/make_sample.py):
#       $I7XK2QF.txt  $I version 2, notes.txt, payload $R7XK2QF.txt, which
#                     carries a Zone.Identifier stream (ZoneId=3)
#       $IB4M9ZT.csv  $I version 1, budget.csv, payload $RB4M9ZT.csv
#       $IQ1W8EN.docx $I version 2, "draft, v2.docx", whose payload is gone
#       $RH5D3LC.bin  a payload whose index file is gone
#   Users\alice\Documents\plan.txt   an ordinary file
#   Users\alice\Documents\old.txt    written, then deleted in a later mount
#                                    (its record stays behind, not in use)
#
# Output: committed. Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out=${1:-"$repo/samples/volume.img.xz"}
img="$work/volume.img"
clock='2024-06-03 09:00:00 i0.01'
sid='S-1-5-21-1004336348-1177238915-682003330-1001'

python3 "$repo/scripts/make_sample.py" "$work/recycle"

truncate -s 3M "$img"
make_ntfs "$clock" "$img" -q -F -Q -c 4096 -s 512 -L vokbin
mount_volume() {
    mount_ntfs "$clock" "$img" -o streams_interface=windows,no_def_opts
}
mount_volume
# One level at a time: mkdir -p stumbles over the FUSE mount point itself.
for d in '$Recycle.Bin' "\$Recycle.Bin/$sid" Users Users/alice Users/alice/Documents; do
    mkdir "$mnt/$d"
done
bin="$mnt/\$Recycle.Bin/$sid"
for f in "$work/recycle/$sid"/*; do
    cp "$f" "$bin/"
done
printf '[ZoneTransfer]\r\nZoneId=3\r\n' > "$bin/\$R7XK2QF.txt:Zone.Identifier"
printf 'Plan: ship the review on Friday.\n' > "$mnt/Users/alice/Documents/plan.txt"
printf 'an old draft\n' > "$mnt/Users/alice/Documents/old.txt"
unmount_ntfs
mount_volume
rm "$mnt/Users/alice/Documents/old.txt"
unmount_ntfs

mkdir -p "$(dirname "$out")"
xz --lzma2=preset=9e -c "$img" > "$out"
ls -l "$out"
