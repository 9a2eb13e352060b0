#!/usr/bin/env bash
# Builds the compressed NTFS volume of vok's tests: a volume formatted with
# compression on (mkntfs -C), so that every file ntfs-3g writes on it is
# LZNT1-compressed where that saves a cluster, as on a drive compressed
# whole. Its index files lie in clusters and are compressed there:
#
#   $Recycle.Bin\S-1-5-21-4444-1001\$ILONGC1.txt   version 2, a path of 3,000
#                                                  characters (6,030 bytes)
#   $Recycle.Bin\S-1-5-21-4444-1001\$RLONGC1.txt   its payload
#   $Recycle.Bin\S-1-5-21-4444-1001\$ISHORT1.txt   version 2, a short path
#                                                  (resident, never compressed)
#   $Recycle.Bin\S-1-5-21-4444-1001\$RSHORT1.txt   its payload
#   RECYCLER\S-1-5-21-4444-1002\INFO2              eight records (6,420 bytes)
#   RECYCLER\S-1-5-21-4444-1002\Dc1.txt, Dc4.txt   two of their payloads
#
# The volume: 8 MiB, 4 KiB clusters, 512-byte sectors, 1 KiB records.
#
#   scripts/make_vok_compressed_images.sh [out_dir]
#
# Writes compressed.img.xz, long_i.icat and info2.icat (the index files'
# bytes as sleuthkit's icat decompresses them, the oracle of the tests) into
# out_dir (default tests/data/vok_compressed).
#
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), libfaketime, python3, xz and sleuthkit.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/vok_compressed"}
img="$work/compressed.img"
clock='2024-06-01 10:00:00'

truncate -s 8M "$img"
make_ntfs "$clock" "$img" -q -F -Q -C -c 4096 -s 512 -p 2048 -L vokcomp
mount_ntfs "$clock" "$img" -o streams_interface=windows,no_def_opts,compression
for d in '$Recycle.Bin' '$Recycle.Bin/S-1-5-21-4444-1001' RECYCLER RECYCLER/S-1-5-21-4444-1002; do
    mkdir "$mnt/$d"
done
python3 - "$mnt" <<'PY'
import struct, sys
root = sys.argv[1]
new = root + "/$Recycle.Bin/S-1-5-21-4444-1001/"
old = root + "/RECYCLER/S-1-5-21-4444-1002/"
def i_v2(path, size, ft):
    units = len(path) + 1
    return struct.pack("<QQQI", 2, size, ft, units) + path.encode("utf-16-le") + b"\0\0"
# 2019-05-01 12:34:56.789 UTC
ft = 132011876967890000
long_path = "C:\\" + "\\".join("dir%03d" % i + "y" * 20 for i in range(200))
long_path = long_path[:2996] + ".txt"
assert len(long_path) == 3000
files = {
    new + "$ILONGC1.txt": i_v2(long_path, 21, ft),
    new + "$RLONGC1.txt": b"compressed long way.\n",
    new + "$ISHORT1.txt": i_v2("C:\\Users\\c\\short.txt", 6, ft + 10000000),
    new + "$RSHORT1.txt": b"short\n",
}
# INFO2: a 20-byte header (version 5, record size 800 at byte 12), then
# 800-byte records: ANSI path, record number, drive (2 for C), deletion
# FILETIME, size, UTF-16 path.
info2 = bytearray(struct.pack("<IIIII", 5, 0, 0, 800, 0))
for n in range(1, 9):
    path = "C:\\Documents and Settings\\old\\My Documents\\report%d.txt" % n
    rec = bytearray(800)
    rec[0:len(path)] = path.encode("ascii")
    struct.pack_into("<IIQI", rec, 260, n, 2, ft - n * 864000000000, 4096 * n)
    w = path.encode("utf-16-le")
    rec[280:280 + len(w)] = w
    info2 += rec
files[old + "INFO2"] = bytes(info2)
files[old + "Dc1.txt"] = b"first report\n"
files[old + "Dc4.txt"] = b"fourth report\n"
for name, data in files.items():
    with open(name, "wb") as f:
        f.write(data)
PY
unmount_ntfs

mkdir -p "$out_dir"
xz --lzma2=preset=9e -c "$img" > "$out_dir/compressed.img.xz"
record_of() {  # folder record, name
    fls "$img" "$1" | awk -v n="$2" '$NF == n { sub(":", "", $2); sub("-.*", "", $2); print $2 }'
}
bin=$(record_of "$(ifind -n '$Recycle.Bin' "$img")" S-1-5-21-4444-1001)
old=$(record_of "$(ifind -n RECYCLER "$img")" S-1-5-21-4444-1002)
icat "$img" "$(record_of "$bin" '$ILONGC1.txt')" > "$out_dir/long_i.icat"
icat "$img" "$(record_of "$old" INFO2)" > "$out_dir/info2.icat"
# Both must lie compressed: otherwise the volume tests nothing.
for r in "$(record_of "$bin" '$ILONGC1.txt')" "$(record_of "$old" INFO2)"; do
    istat "$img" "$r" | grep -q 'Compressed' || { echo "record $r is not compressed" >&2; exit 1; }
done
ls -l "$out_dir"
