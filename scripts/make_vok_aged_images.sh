#!/usr/bin/env bash
# Builds the aged volume of vok's tests: recycle folders as years of use
# leave them, written by ntfs-3g under fixed clocks, one mount per step.
#
# Usage: scripts/make_vok_aged_images.sh [out_dir]
#
# The volume (16 MiB, 4 KiB clusters, 1 KiB records):
#   $Recycle.Bin\S-1-5-21-4444-1001   grown to 400 pairs ($I v2 and $R), then
#                                     shrunk back to 8 (its index blocks freed
#                                     in its $I30 $BITMAP, their entries kept);
#                                     one of the 8 restored (its $R moved to
#                                     Users\tester\Documents, its $I removed)
#   $Recycle.Bin\S-1-5-21-4444-1002   filled with 120 pairs, emptied, then
#                                     refilled with 2
#   $Recycle.Bin\S-1-5-21-4444-1003   $RDF0001, a deleted folder holding a
#                                     file "a", "qq" and a folder "x" with
#                                     x\inner.txt, and its $IDF0001
#   Users\tester\Documents            the restored file
# Every $I is version 2; its path is C:\Users\tester\Documents\<name>, its
# size the payload's length and its deletion time 2023-01-01 + n minutes,
# n the pair's number (the folder's: 0).
#
# Writes out_dir/aged.img.xz (default tests/data/vok_aged).
# Output: committed. Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/vok_aged"}
img="$work/aged.img"

truncate -s 16M "$img"
make_ntfs '2024-06-01 08:00:00' "$img" -q -F -Q -c 4096 -s 512 -p 2048 -L vokaged

# write_pairs FOLDER PREFIX FIRST COUNT: the pairs $I<PREFIX><n>.txt and
# $R<PREFIX><n>.txt, n zero-filled to 5 digits, for n in FIRST .. FIRST+COUNT-1.
write_pairs() {
    python3 - "$@" <<'PY'
import struct, sys
folder, prefix, first, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
base = 133170048000000000  # 2023-01-01 00:00:00 UTC as a FILETIME
for n in range(first, first + count):
    name = "%s%05d.txt" % (prefix, n)
    payload = ("payload %d\n" % n).encode() * (1 + n % 3)
    path = "C:\\Users\\tester\\Documents\\" + name + "\0"
    record = struct.pack("<QQQI", 2, len(payload), base + n * 600000000, len(path)) + path.encode("utf-16-le")
    with open("%s/$I%s" % (folder, name), "wb") as f:
        f.write(record)
    with open("%s/$R%s" % (folder, name), "wb") as f:
        f.write(payload)
PY
}

step() { mount_ntfs "$1" "$img" -o streams_interface=windows,no_def_opts; }

step '2024-06-01 09:00:00'
for d in '$Recycle.Bin' '$Recycle.Bin/S-1-5-21-4444-1001' '$Recycle.Bin/S-1-5-21-4444-1002' \
         '$Recycle.Bin/S-1-5-21-4444-1003' Users Users/tester Users/tester/Documents; do
    mkdir "$mnt/$d"
done
bin="$mnt/\$Recycle.Bin"
write_pairs "$bin/S-1-5-21-4444-1001" A 0 400
write_pairs "$bin/S-1-5-21-4444-1002" B 0 120
unmount_ntfs

# The bin emptied, and the big folder shrunk back: every pair but 8.
step '2024-07-01 09:00:00'
rm "$bin"/S-1-5-21-4444-1002/*
for n in $(seq 0 399); do
    if [ $((n % 50)) -ne 7 ]; then
        name=$(printf 'A%05d.txt' "$n")
        rm "$bin/S-1-5-21-4444-1001/\$I$name" "$bin/S-1-5-21-4444-1001/\$R$name"
    fi
done
unmount_ntfs

# One item restored, the emptied bin refilled, a folder deleted.
step '2024-08-01 09:00:00'
mv "$bin/S-1-5-21-4444-1001/\$RA00207.txt" "$mnt/Users/tester/Documents/A00207.txt"
rm "$bin/S-1-5-21-4444-1001/\$IA00207.txt"
write_pairs "$bin/S-1-5-21-4444-1002" C 500 2
folder="$bin/S-1-5-21-4444-1003/\$RDF0001"
mkdir "$folder" "$folder/x"
printf 'one letter\n' > "$folder/a"
printf 'two letters\n' > "$folder/qq"
printf 'below a one-letter folder\n' > "$folder/x/inner.txt"
python3 - "$bin/S-1-5-21-4444-1003/\$IDF0001" <<'PY'
import struct, sys
path = "C:\\Users\\tester\\Documents\\folder\0"
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<QQQI", 2, 0, 133170048000000000, len(path)) + path.encode("utf-16-le"))
PY
unmount_ntfs

mkdir -p "$out_dir"
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/aged.img.xz"
ls -l "$out_dir/aged.img.xz"
