#!/usr/bin/env bash
# Times the volume modes of vok on a large made volume against independent
# readers of the same bytes, in one run:
#   vok -image … -csv -out …     against  fls -r -p  and  icat <img> 0 (one $MFT read)
#   vok -rawscan -image …        against  cat <img>
#   vok -mftfile <$MFT>          peak memory per MFT record (GNU time)
#
#   bench/vok_volume_bench.sh <vok binary> [files] [work dir]
#
# Builds the volume in the work dir (default /tmp/vok_volume_bench): mkntfs,
# ntfs-3g, `files` small files (default 300000) in folders of 1000, and a
# few hundred $I/$R pairs below $Recycle.Bin. Nothing here is committed.
set -euo pipefail

vok=${1:?vok binary}
files=${2:-300000}
work=${3:-/tmp/vok_volume_bench}
img="$work/volume.img"
mnt="$work/mnt"
mkdir -p "$work" "$mnt"

if [ ! -f "$img" ]; then
    truncate -s 4G "$img"
    mkntfs -q -F -Q -c 4096 -L bench "$img" >/dev/null 2>&1
    ntfs-3g -o no_def_opts "$img" "$mnt"
    python3 - "$mnt" "$files" <<'PY'
import os, struct, sys
mnt, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(mnt, "data", "d%04d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%07d.txt" % i), "wb") as f:
        f.write(b"x" * (i % 700))
sid = os.path.join(mnt, "$Recycle.Bin", "S-1-5-21-1-1001")
os.makedirs(sid, exist_ok=True)
for i in range(300):
    path = ("C:\\Users\\u\\file%04d.txt" % i).encode("utf-16-le") + b"\0\0"
    rec = struct.pack("<QQQI", 2, 1000 + i, 132000000000000000 + i, len(path) // 2) + path
    with open(os.path.join(sid, "$I%06d.txt" % i), "wb") as f:
        f.write(rec)
    with open(os.path.join(sid, "$R%06d.txt" % i), "wb") as f:
        f.write(b"r" * (1000 + i))
PY
    fusermount -u "$mnt"
fi

timed() {  # label, command...: wall seconds
    local label=$1; shift
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    printf '%-28s %8.3f s\n' "$label" "$(echo "$t1 - $t0" | bc)"
}

sync
cat "$img" >/dev/null  # the page cache holds the image for every reader alike
timed "vok -image -csv -out" "$vok" -image "$img" -csv -quiet -out "$work/out.csv"
timed "fls -r -p" fls -r -p "$img"
timed "icat 0 (\$MFT once)" sh -c "icat '$img' 0 > '$work/mft.bin'"
timed "vok -rawscan -image" "$vok" -rawscan -image "$img" -csv -quiet -out "$work/raw.csv"
timed "cat image" cat "$img"
records=$(( $(stat -c %s "$work/mft.bin") / 1024 ))
/usr/bin/time -f '%M' -o "$work/mem.txt" "$vok" -mftfile "$work/mft.bin" -csv -quiet -out "$work/mft.csv" || true
kib=$(tail -n 1 "$work/mem.txt")
echo "-mftfile peak memory: ${kib} KiB for ${records} records: $(( kib * 1024 / (records > 0 ? records : 1) )) bytes per record"
