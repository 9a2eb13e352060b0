#!/usr/bin/env bash
# Builds the NTFS volume that the walker's INDX reader tests read into
# tests/data/walker/:
#   bigdir.img.xz   8 MiB, 4096-byte clusters, one directory \big of 1,500
#                   files with long names (its $INDEX_ALLOCATION holds more
#                   than 32 INDX blocks, so a chunked read takes several
#                   chunks), every seventh file then removed (slack).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/data/walker"
work=$(mktemp -d)
trap 'fusermount -u "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$out" "$work/mnt"
stamp='2024-03-05 06:07:08'
libfaketime=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1)
img="$work/bigdir.img"
truncate -s 8M "$img"
faketime "$stamp" mkntfs -F -q -T -L walker "$img" >/dev/null 2>&1
LD_PRELOAD="$libfaketime" FAKETIME="@$stamp" ntfs-3g "$img" "$work/mnt"
python3 - "$work/mnt" <<'PY'
import os, sys
big = os.path.join(sys.argv[1], "big")
os.mkdir(big)
names = ["file_%04d_with_a_rather_long_name.txt" % i for i in range(1500)]
for n in names:
    open(os.path.join(big, n), "wb").close()
for i, n in enumerate(names):
    if i % 7 == 3:
        os.remove(os.path.join(big, n))
PY
fusermount -u "$work/mnt"
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/bigdir.img.xz"
ls -l "$out/bigdir.img.xz"
