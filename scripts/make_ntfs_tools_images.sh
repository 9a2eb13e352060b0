#!/usr/bin/env bash
# Builds the small NTFS volume of the object-id and copy-command tests: 100
# files whose object ids ntfs-3g sets (system.ntfs_object_id), so that
# $ObjId:$O spills from its index root into INDX blocks, the last one with a
# birth object id of its own; and two files whose unnamed data sits beside a
# stream named "WofCompressedData" and one named "wofcompresseddata".
# Written under a fixed clock.
#
# Usage: scripts/make_ntfs_tools_images.sh [out_dir]
#
# Writes into out_dir (default tests/data/ntfs_tools):
#   objids.img.xz   the volume
#   objids.txt      "<object id hex> <birth object id hex> <path>" per file
#
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz (delta filter: the
# $UpCase table is a counting sequence that plain LZMA keeps large).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/ntfs_tools"}
img="$work/objids.img"

clock='2024-03-01 12:00:00'

truncate -s 4M "$img"
make_ntfs "$clock" "$img" -q -F -Q -T -c 4096 -s 512 -L vokobjids
mount_ntfs "$clock" "$img" -o streams_interface=windows,no_def_opts

python3 - "$mnt" "$work/objids.txt" <<'PY'
import os, random, sys
mnt, listing = sys.argv[1], sys.argv[2]
rng = random.Random(20240301)
rows = []
os.mkdir(os.path.join(mnt, "ids"))
for i in range(100):
    rel = "ids/f%03d.txt" % i
    path = os.path.join(mnt, rel)
    with open(path, "wb") as f:
        f.write(b"file %d\n" % i)
    oid = bytes(rng.getrandbits(8) for _ in range(16))
    birth_vol = bytes(rng.getrandbits(8) for _ in range(16))
    # The last file carries a birth object id of its own.
    birth_obj = oid if i < 99 else bytes(rng.getrandbits(8) for _ in range(16))
    domain = bytes(16)
    os.setxattr(path, "system.ntfs_object_id", oid + birth_vol + birth_obj + domain)
    rows.append("%s %s %s" % (oid.hex(), birth_obj.hex(), rel))
def put(rel, data):
    with open(os.path.join(mnt, rel), "wb") as f:
        f.write(data)
put("wof.bin", bytes(range(256)) * 32)
put("wof.bin:WofCompressedData", b"W" * 12288 + b"end")
put("wofl.bin", bytes(range(256)) * 32)
put("wofl.bin:wofcompresseddata", b"w" * 12288 + b"end")
with open(listing, "w") as f:
    f.write("\n".join(rows) + "\n")
PY

unmount_ntfs
mkdir -p "$out_dir"
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/objids.img.xz"
cp "$work/objids.txt" "$out_dir/objids.txt"
ls -l "$out_dir"
