#!/usr/bin/env bash
# Makes the NTFS volume of the walker's name tests in the folder given
# (default: ./walker_name_images):
#   names.img   8 MiB, 4096-byte clusters, 512-byte sectors:
#     \ads.txt          unnamed data and four named streams: plain, ümläut,
#                       日本 and café, each with its own text
#     \café_名.txt       a file whose own name is outside ASCII, one stream ñ
#     \long\            41 files whose names are 215 to 255 UTF-16 units long
#                       (index entries of 512 to 592 bytes, several INDX blocks)
#
# Usage: scripts/make_walker_name_images.sh [out_dir]
# Output: made at test time (tests/walker_names_test.py); not committed.
# Needs mkntfs, ntfs-3g (FUSE), faketime and python3.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out=${1:-walker_name_images}
mkdir -p "$out"
clock='2024-05-06 07:08:09 i0.01'
img="$work/names.img"
truncate -s 8M "$img"
make_ntfs "$clock" "$img" -F -q -Q -c 4096 -s 512 -L names
mount_ntfs "$clock" "$img" -o streams_interface=windows
python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]

def put(path, data):
    with open(os.path.join(mnt, path), "wb") as f:
        f.write(data)

put("ads.txt", b"unnamed data\n")
for stream in ("plain", "ümläut", "日本", "café"):
    put("ads.txt:" + stream, ("the stream " + stream + "\n").encode("utf-8") * 3)
put("café_名.txt", b"named outside ASCII\n")
put("café_名.txt:ñ", b"enye\n")
os.mkdir(os.path.join(mnt, "long"))
for units in range(215, 256):
    # The number first, so that the names sort apart early.
    name = "%03d_" % units + "n" * (units - 4)
    put(os.path.join("long", name), b"%d\n" % units)
PY
unmount_ntfs
cp "$img" "$out/names.img"
