#!/usr/bin/env bash
# Builds the NTFS volume of the long-path tests of vok: a $I file whose
# former path is too long for its data to stay in its 1 KiB MFT record, so
# that the data lies in a cluster, beside one whose data stays resident.
#
#   scripts/make_vok_long_path_images.sh [out_dir]
#
# The volume (4 MiB, 4 KiB clusters, 512-byte sectors, 1 KiB records):
#   $Recycle.Bin\S-1-5-21-3333-1001\$ILONG01.txt   version 2, a path of 600
#                                                  characters (1,230 bytes)
#   $Recycle.Bin\S-1-5-21-3333-1001\$RLONG01.txt   its payload
#   $Recycle.Bin\S-1-5-21-3333-1001\$ISHORT1.txt   version 2, a short path
#   $Recycle.Bin\S-1-5-21-3333-1001\$RSHORT1.txt   its payload
#
# Writes long_i.img.xz and long_i.icat (the $I's bytes as sleuthkit's icat
# reads them, the oracle of the tests) into out_dir (default
# tests/data/vok_long_path).
#
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), libfaketime, python3, xz and sleuthkit.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/vok_long_path"}
img="$work/long_i.img"
clock='2024-05-01 10:00:00'
sid=S-1-5-21-3333-1001

truncate -s 4M "$img"
make_ntfs "$clock" "$img" -q -F -Q -c 4096 -s 512 -p 2048 -L voklong
mount_ntfs "$clock" "$img" -o streams_interface=windows,no_def_opts
for d in '$Recycle.Bin' "\$Recycle.Bin/$sid"; do mkdir "$mnt/$d"; done
bin="$mnt/\$Recycle.Bin/$sid"
python3 - "$bin" <<'PY'
import struct, sys
folder = sys.argv[1]
def i_v2(path, size, ft):
    units = len(path) + 1
    return struct.pack("<QQQI", 2, size, ft, units) + path.encode("utf-16-le") + b"\0\0"
# 2019-05-01 12:34:56.789 UTC
ft = 132011876967890000
long_path = "C:\\" + "\\".join("folder%02d" % i + "x" * 40 for i in range(12))
long_path = (long_path + "\\" + "n" * 600)[:596] + ".txt"
assert len(long_path) == 600
files = {
    "$ILONG01.txt": i_v2(long_path, 17, ft),
    "$RLONG01.txt": b"a long way down.\n",
    "$ISHORT1.txt": i_v2("C:\\Users\\a\\short.txt", 6, ft + 10000000),
    "$RSHORT1.txt": b"short\n",
}
for name, data in files.items():
    with open(folder + "/" + name, "wb") as f:
        f.write(data)
PY
unmount_ntfs

mkdir -p "$out_dir"
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/long_i.img.xz"
root=$(ifind -n '$Recycle.Bin' "$img")
folder=$(fls "$img" "$root" | awk -v s="$sid" '$NF == s { sub(":", "", $2); print $2 }')
record=$(fls "$img" "$folder" | awk '$NF == "$ILONG01.txt" { sub(":", "", $2); print $2 }')
icat "$img" "$record" > "$out_dir/long_i.icat"
ls -l "$out_dir"
