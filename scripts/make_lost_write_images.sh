#!/usr/bin/env bash
# Builds the two states of one NTFS volume whose difference a lost write
# shows, into tests/data/lister/:
#   grow_old.img.xz   4 MiB, 4096-byte clusters: \grow holding a.txt to
#                     e.txt (its index in its record's root alone), \keep\k.txt
#   grow_new.img.xz   the same volume after 300 more files (file_000.txt ...)
#                     were made in \grow: its index now lies in INDX blocks
# A test splices the 4 KiB block of the $MFT that holds \grow's record from
# the old state into the new one (a write of that block lost): the 300
# records are in use and name \grow, with its sequence number, as their
# folder, while its record is back at an index that lists the first five.
#
# Usage: scripts/make_lost_write_images.sh
# Output: committed (tests/data/lister/grow_old.img.xz, grow_new.img.xz).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/lister"
mkdir -p "$out"
img="$work/grow.img"
truncate -s 4M "$img"
make_ntfs '2024-06-01 08:00:00' "$img" -F -q -Q -c 4096 -s 512 -L grow
mount_ntfs '2024-06-01 08:10:00 i0.01' "$img" -o noatime
python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]
os.mkdir(os.path.join(mnt, "grow"))
for name in "abcde":
    with open(os.path.join(mnt, "grow", name + ".txt"), "w") as f:
        f.write(name * 10 + "\n")
os.mkdir(os.path.join(mnt, "keep"))
with open(os.path.join(mnt, "keep", "k.txt"), "w") as f:
    f.write("kept\n")
PY
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/grow_old.img.xz"
mount_ntfs '2024-06-02 09:00:00 i0.01' "$img" -o noatime
python3 - "$mnt" <<'PY'
import os, sys
grow = os.path.join(sys.argv[1], "grow")
for i in range(300):
    with open(os.path.join(grow, "file_%03d.txt" % i), "w") as f:
        f.write("%d\n" % i)
PY
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/grow_new.img.xz"
ls -l "$out/grow_old.img.xz" "$out/grow_new.img.xz"
