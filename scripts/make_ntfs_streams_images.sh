#!/usr/bin/env bash
# Builds the small NTFS volume of the stream tests: resident, non-resident,
# fragmented, sparse (holes in the middle and at the end), LZNT1-compressed
# (compressible and incompressible units), compressed-sparse files and
# alternate data streams, written by ntfs-3g under a fixed clock.
#
# Usage: scripts/make_ntfs_streams_images.sh [out_dir]
#
# Writes into out_dir (default tests/data/ntfs_streams):
#   streams.img.xz     the volume
#   manifest.txt       "<md5> <path>" of every stream as written
#   lznt1_units.txt    for some units ntfs-3g compressed: the MD5 and length
#                      of the unit's bytes and the clusters that store it
#
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3, xz and sleuthkit's istat.
# Data blocks are 4 KiB random blocks repeated with a stamped index: LZNT1
# cannot shrink them (its window is one 4 KiB chunk) but xz can, which keeps
# the committed image small while every cluster stays distinct.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/ntfs_streams"}
img="$work/streams.img"

clock='2024-03-01 12:00:00'

truncate -s 12M "$img"
make_ntfs "$clock" "$img" -q -F -Q -c 4096 -s 512 -L vokstreams
mount_ntfs "$clock" "$img" -o streams_interface=windows,compression,no_def_opts

python3 - "$mnt" "$work/manifest.txt" <<'PY'
import hashlib, os, random, sys
mnt, manifest = sys.argv[1], sys.argv[2]
rng = random.Random(20240301)
base = bytes(rng.getrandbits(8) for _ in range(4096))

def blocks(n, tag):
    """n distinct 4 KiB blocks that LZNT1 cannot shrink."""
    out = bytearray()
    for i in range(n):
        b = bytearray(base)
        b[0:16] = f"{tag:>6}{i:>10}".encode()
        out += b
    return bytes(out)

def text(n, seed):
    """Numbered lines: LZNT1 shrinks them, and their compressed form stays small for xz."""
    r = random.Random(seed)
    words = [b"alpha", b"bravo", b"charlie"]
    out = bytearray()
    i = 0
    while len(out) < n:
        out += b"line %08d of sample %d, word %s\n" % (i, seed, r.choice(words))
        i += 1
    return bytes(out[:n])

written = {}
def put(rel, data, sync=True):
    path = os.path.join(mnt, rel)
    with open(path, "wb") as f:
        f.write(data)
    written[rel] = data

def setattr_compressed(path):
    # FILE_ATTRIBUTE_COMPRESSED on a directory: files made in it are compressed.
    os.setxattr(path, "system.ntfs_attrib_be", (0x10 | 0x800).to_bytes(4, "big"))

os.mkdir(os.path.join(mnt, "plain"))
os.mkdir(os.path.join(mnt, "packed"))
setattr_compressed(os.path.join(mnt, "packed"))

put("plain/resident.txt", b"resident data of a small file\n")
put("plain/nonresident.bin", blocks(25, "nonres") + b"tail")

# Sparse: data, a hole in the middle, data, a hole at the end.
with open(os.path.join(mnt, "plain/sparse.bin"), "wb") as f:
    f.write(blocks(4, "sp0"))
    f.seek(1 << 20)
    f.write(blocks(3, "sp1"))
    f.truncate(3 << 20)
data = bytearray(3 << 20)
data[0:4 * 4096] = blocks(4, "sp0")
data[1 << 20:(1 << 20) + 3 * 4096] = blocks(3, "sp1")
written["plain/sparse.bin"] = bytes(data)

# Compressed: one unit of text; several units of text with a short last one;
# incompressible units only; units that alternate; compressed with holes.
put("packed/small_text.txt", text(5000, 1))
put("packed/text.txt", text(3 * 65536 + 1234, 2))
put("packed/random.bin", blocks(40, "cr") + b"end")
mixed = blocks(16, "mx0") + text(65536, 3) + blocks(16, "mx1") + text(30000, 4)
put("packed/mixed.bin", mixed)
with open(os.path.join(mnt, "packed/sparse_text.bin"), "wb") as f:
    f.write(text(70000, 5))
    f.seek(6 * 65536)
    f.write(text(20000, 6))
    f.truncate(10 * 65536 + 100)
data = bytearray(10 * 65536 + 100)
data[0:70000] = text(70000, 5)
data[6 * 65536:6 * 65536 + 20000] = text(20000, 6)
written["packed/sparse_text.bin"] = bytes(data)

# Alternate data streams: a resident Zone.Identifier and a non-resident one.
put("plain/nonresident.bin:Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")
put("plain/resident.txt:big", blocks(6, "ads") + b"x")
put("packed/text.txt:note", text(3000, 7))

# Fragmented: written back to front in pieces, each piece lands on the
# clusters after the previous one, so the runs go backwards on the volume.
frag = blocks(36, "frag") + b"ragged end"
with open(os.path.join(mnt, "plain/fragmented.bin"), "wb") as f:
    for at in reversed(range(0, len(frag), 3 * 4096)):
        f.seek(at)
        f.write(frag[at:at + 3 * 4096])
        f.flush()
        os.fsync(f.fileno())
written["plain/fragmented.bin"] = frag

with open(manifest, "w") as m:
    for rel in sorted(written):
        m.write(f"{hashlib.md5(written[rel]).hexdigest()} {rel}\n")
PY

unmount_ntfs

mkdir -p "$out_dir"
# manifest.txt: "<md5> <record> <stream name or -> <path>", records from ifind.
python3 - "$img" "$work/manifest.txt" "$out_dir/manifest.txt" <<'PY'
import subprocess, sys
img, src, dst = sys.argv[1:4]
with open(src) as f, open(dst, "w") as out:
    for line in f:
        md5, rel = line.split()
        path, _, stream = rel.partition(":")
        ino = subprocess.run(["ifind", "-n", path, img], capture_output=True, text=True, check=True).stdout.strip()
        out.write(f"{md5} {ino} {stream or '-'} {rel}\n")
PY

# Where ntfs-3g put compressed units: for each, the MD5 and length of the
# unit's bytes as icat reads them and the clusters istat lists for the unit
# (the sparse rest of the unit is left out).
python3 - "$img" "$out_dir" <<'PY'
import hashlib, re, subprocess, sys
img, out_dir = sys.argv[1:3]
lines = []
for path, unit in [("packed/text.txt", 0), ("packed/text.txt", 3), ("packed/small_text.txt", 0),
                   ("packed/mixed.bin", 1), ("packed/sparse_text.bin", 6)]:
    ino = subprocess.run(["ifind", "-n", path, img], capture_output=True, text=True, check=True).stdout.strip()
    ist = subprocess.run(["istat", img, ino], capture_output=True, text=True, check=True).stdout
    body = ist.split("$DATA")[1].split("\n", 1)[1]
    clusters = [int(x) for x in re.findall(r"\b\d+\b", body)]
    stored = [c for c in clusters[unit * 16:(unit + 1) * 16] if c != 0]
    plain = subprocess.run(["icat", img, ino], capture_output=True, check=True).stdout[unit * 65536:(unit + 1) * 65536]
    lines.append(f"{hashlib.md5(plain).hexdigest()} {len(plain)} {','.join(map(str, stored))} {path}#{unit}")
open(f"{out_dir}/lznt1_units.txt", "w").write("\n".join(lines) + "\n")
PY
# The delta filter turns the $UpCase table (rising 16-bit values) into runs.
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out_dir/streams.img.xz"
ls -l "$out_dir"
