#!/usr/bin/env bash
# Times the volume modes of vok on a large made volume against independent
# readers of the same bytes, in one run:
#   vok -image … -csv -out …     against  fls -r -p  and  icat <img> 0 (one $MFT read)
#   vok -rawscan -image …        against  cat <img>
#   vok -image … -include_unalloc_clusters: the free-cluster pass (the run
#                                minus the same run without it) against cat <img>
#   vok -rawscan -image …        peak memory against vok -image … (GNU time)
#   vok -mftfile <$MFT>          peak memory per MFT record (GNU time)
#
#   bench/vok_volume_bench.sh <vok binary> [files] [work dir] [pairs]
#
# With "-" for the binary only the volume is built.
#
# Each time is the best of VOK_BENCH_RUNS runs (default 5); the ratios and
# whether each target is met follow the times. The raw scan and cat run in
# pairs, back to back: its target is judged on the median of the pairs'
# ratios, printed with the load average of the machine around them.
#
# Builds the volume in the work dir (default /work/benchdata/vok_volume_bench,
# outside the repository): mkntfs, ntfs-3g, `files` small files (default
# 300000) in folders of 1000, and `pairs` $I/$R pairs (default 20000) below
# $Recycle.Bin. Nothing here is committed.
set -euo pipefail

vok=${1:?vok binary}
files=${2:-300000}
work=${3:-/work/benchdata/vok_volume_bench}
pairs=${4:-20000}
img="$work/volume.img"
mnt="$work/mnt"
mkdir -p "$work" "$mnt"

if [ ! -f "$img" ]; then
    # 4 GiB, or more where the payloads ($R of 1000 + i bytes) would not fit
    # with room to spare; the image is sparse, so only what is written costs.
    size=$((4 << 30))
    need=$(( (pairs * 1000 + pairs * (pairs - 1) / 2 + pairs * 8192) * 5 / 4 + (files * 4096) + (1 << 30) ))
    [ "$need" -gt "$size" ] && size=$(( (need + (1 << 30) - 1) >> 30 << 30 ))
    truncate -s "$size" "$img"
    mkntfs -q -F -Q -c 4096 -L bench "$img" >/dev/null 2>&1
    ntfs-3g -o no_def_opts "$img" "$mnt"
    python3 - "$mnt" "$files" "$pairs" <<'PY'
import os, struct, sys
mnt, n, pairs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    d = os.path.join(mnt, "data", "d%04d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%07d.txt" % i), "wb") as f:
        f.write(b"x" * (i % 700))
sid = os.path.join(mnt, "$Recycle.Bin", "S-1-5-21-1-1001")
os.makedirs(sid, exist_ok=True)
for i in range(pairs):
    path = ("C:\\Users\\u\\file%05d.txt" % i).encode("utf-16-le") + b"\0\0"
    rec = struct.pack("<QQQI", 2, 1000 + i, 132000000000000000 + i, len(path) // 2) + path
    with open(os.path.join(sid, "$I%06d.txt" % i), "wb") as f:
        f.write(rec)
    with open(os.path.join(sid, "$R%06d.txt" % i), "wb") as f:
        f.write(b"r" * (1000 + i))
PY
    fusermount -u "$mnt"
fi
[ "$vok" = - ] && exit 0

runs=${VOK_BENCH_RUNS:-5}

# Wall seconds of the fastest of $runs runs of a command: the machine is
# shared, so the best run is the one least disturbed by others.
best() {
    local t0 t1 t b=""
    for _ in $(seq "$runs"); do
        t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}
# Wall seconds of one run.
once() {
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc
}
least() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
row() { printf '%-28s %8.3f s\n' "$1" "$2"; }
ratio() { echo "scale=2; $1 / $2" | bc; }
verdict() { [ "$(echo "$1" | bc)" = 1 ] && echo met || echo MISSED; }

sync
cat "$img" >/dev/null  # the page cache holds the image for every reader alike
icat "$img" 0 > "$work/mft.bin"
t_vok=$(best "$vok" -image "$img" -csv -quiet -out "$work/out.csv")
t_fls=$(best fls -r -p "$img")
t_icat=$(best sh -c "icat '$img' 0 > '$work/mft.bin'")
# The scans and cat in turns, so that a change of the machine's load falls
# on both sides of each ratio alike.
t_raw="" t_cat="" t_un="" t_img=""
pair_ratios=""
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for _ in $(seq "$runs"); do
    one_raw=$(once "$vok" -rawscan -image "$img" -csv -quiet -out "$work/raw.csv")
    one_cat=$(once cat "$img")
    t_raw=$(least "$t_raw" "$one_raw")
    t_cat=$(least "$t_cat" "$one_cat")
    pair_ratios="$pair_ratios $(ratio "$one_raw" "$one_cat")"
    t_un=$(least "$t_un" "$(once "$vok" -image "$img" -include_unalloc_clusters -csv -quiet -out "$work/unalloc.csv")")
    t_img=$(least "$t_img" "$(once "$vok" -image "$img" -csv -quiet -out "$work/out.csv")")
done
t_pass=$(echo "$t_un - $t_img" | bc)
row "vok -image -csv -out" "$t_vok"
row "fls -r -p" "$t_fls"
row "icat 0 (\$MFT once)" "$t_icat"
row "vok -rawscan -image" "$t_raw"
row "cat image" "$t_cat"
row "vok -image (in turns)" "$t_img"
row "  with unalloc clusters" "$t_un"
row "  free-cluster pass" "$t_pass"
raw_rows=$(($(wc -l < "$work/raw.csv") - 2))
echo "rows: -image $(($(wc -l < "$work/out.csv") - 2)), -rawscan $raw_rows ($pairs \$I/\$R pairs made: $([ "$raw_rows" -ge "$pairs" ] && echo met || echo MISSED))"
r_fls=$(ratio "$t_fls" "$t_vok"); r_icat=$(ratio "$t_vok" "$t_icat"); r_raw=$(ratio "$t_raw" "$t_cat")
r_pass=$(ratio "$t_pass" "$t_cat")
echo "fls / vok -image:          ${r_fls}x (target >= 5: $(verdict "$r_fls >= 5"))"
echo "vok -image / icat \$MFT:   ${r_icat}x (target <= 2: $(verdict "$r_icat <= 2"))"
# On a loaded machine the best runs of each side may come from different
# moments: the median of the ratios of the pairs run back to back says more.
m_raw=$(printf '%s\n' $pair_ratios | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "-rawscan / cat:            ${r_raw}x best, ${m_raw}x median of $runs pairs ($pair_ratios) (target <= 1.25: $(verdict "$m_raw <= 1.25"))"
echo "load average: $load_before before the pairs, $(cut -d' ' -f1-3 /proc/loadavg) after"
echo "free-cluster pass / cat:   ${r_pass}x (target <= 1.25: $(verdict "$r_pass <= 1.25"))"

/usr/bin/time -f '%M' -o "$work/mem_raw.txt" "$vok" -rawscan -image "$img" -csv -quiet -out "$work/raw.csv" || true
/usr/bin/time -f '%M' -o "$work/mem_img.txt" "$vok" -image "$img" -csv -quiet -out "$work/out.csv" || true
kib_raw=$(tail -n 1 "$work/mem_raw.txt"); kib_img=$(tail -n 1 "$work/mem_img.txt")
echo "peak memory: -rawscan ${kib_raw} KiB, -image ${kib_img} KiB (target: -rawscan <= -image + 65536 KiB: $(verdict "$kib_raw <= $kib_img + 65536"))"

records=$(( $(stat -c %s "$work/mft.bin") / 1024 ))
/usr/bin/time -f '%M' -o "$work/mem.txt" "$vok" -mftfile "$work/mft.bin" -csv -quiet -out "$work/mft.csv" || true
kib=$(tail -n 1 "$work/mem.txt")
per=$(( kib * 1024 / (records > 0 ? records : 1) ))
echo "-mftfile peak memory: ${kib} KiB for ${records} records: ${per} bytes per record (target < 2048: $(verdict "$per < 2048"))"
