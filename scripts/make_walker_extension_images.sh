#!/usr/bin/env bash
# Builds, at test time, the NTFS volumes of tests/walker_extension_records_test.py,
# whose files spread over extension records (each 16 MiB, 512-byte sectors,
# 1 KiB records), into OUT_DIR:
#   ext4k.img    4096-byte clusters
#   ext64k.img   65536-byte clusters
# Each holds:
#   \links\name_000.txt ... name_120.txt   one file of 121 names: most of
#                        them in extension records, its $ATTRIBUTE_LIST in
#                        clusters (not resident)
#   \short\SSS...S.txt   a name of 200 units whose short (8.3) name
#                        SSSSSS~1.TXT lies in an extension record, while the
#                        base record holds the long name and the list
#                        (ntfs-3g moves the short name out as the record fills)
#   \streams\            a folder of 40 named streams of 100 bytes, which
#                        lie in extension records behind a list in clusters
#   \short\plain.txt     a file without a list beside them
#
# Usage: scripts/make_walker_extension_images.sh OUT_DIR
# Nothing is committed. Needs mkntfs, ntfs-3g (FUSE), faketime and python3.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out=${1:?output folder}
mkdir -p "$out"

for cluster in 4096 65536; do
    img="$out/ext$((cluster / 1024))k.img"
    rm -f "$img"
    truncate -s 16M "$img"
    make_ntfs '2024-03-01 10:00:00 i0.01' "$img" -F -q -Q -c "$cluster" -s 512 -L ext
    mount_ntfs '2024-03-01 10:00:00 i0.01' "$img" -o streams_interface=windows
    python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]
os.makedirs(os.path.join(mnt, "links"))
first = os.path.join(mnt, "links", "name_000.txt")
with open(first, "w") as f:
    f.write("hello\n")
for i in range(1, 121):
    os.link(first, os.path.join(mnt, "links", "name_%03d.txt" % i))
os.makedirs(os.path.join(mnt, "short"))
with open(os.path.join(mnt, "short", "plain.txt"), "w") as f:
    f.write("plain\n")
# 150 bytes of resident data leave room for the long name but not for the
# short one beside it: the short name goes to an extension record.
long_name = os.path.join(mnt, "short", "S" * 196 + ".txt")
with open(long_name, "w") as f:
    f.write("s" * 150)
os.setxattr(long_name, "system.ntfs_dos_name", b"SSSSSS~1.TXT")
folder = os.path.join(mnt, "streams")
os.makedirs(folder)
with open(os.path.join(folder, "inside.txt"), "w") as f:
    f.write("inside\n")
for i in range(40):
    with open(folder + ":s%03d%s" % (i, "n" * 90), "wb") as f:
        f.write(b"v" * 100)
PY
    unmount_ntfs
done
