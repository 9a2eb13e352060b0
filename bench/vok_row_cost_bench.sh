#!/usr/bin/env bash
# The cost of a row of vok's report on a volume of many pairs in one folder,
# two builds side by side in one run:
#   instructions per row of vok -image (callgrind, one run of each build:
#     independent of the machine's load), with the rows compared byte for byte;
#   vok -image    against  icat <img> 0 (one read of the $MFT);
#   vok -rawscan  against  cat <img>;
#   vok -enumdir on the recycle folder, extracted (its $I files as the volume
#     holds them, each $R a sparse file of the payload's size), against
#     rifiuti-vista on the same folder.
# Each time is the best of VOK_BENCH_RUNS pinned runs (default 5), the
# commands taking turns. VOK_NO_CALLGRIND=1 leaves the instruction counts out.
#
#   bench/vok_row_cost_bench.sh <baseline vok> <vok> [work dir] [pairs]
#
# The volume is built by bench/vok_volume_bench.sh in the work dir (default
# /tmp/vok_row_cost_bench; 1,000 files and `pairs` pairs, default 100,000,
# all in one SID folder) unless it is there. Nothing here is committed.
set -euo pipefail

base=${1:?baseline vok binary}
vok=${2:?vok binary}
work=${3:-/tmp/vok_row_cost_bench}
pairs=${4:-100000}
here="$(cd "$(dirname "$0")" && pwd)"
img="$work/volume.img"
[ -f "$img" ] || "$here/vok_volume_bench.sh" - 1000 "$work" "$pairs"
runs=${VOK_BENCH_RUNS:-5}
cpu=${VOK_BENCH_CPU:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The recycle folder as the volume holds it (the generator of the volume
# bench, the same bytes), each payload a sparse file of its size.
folder="$work/folder"
sid="$folder/S-1-5-21-1-1001"
if [ ! -f "$folder/done" ]; then
    rm -rf "$folder"
    python3 - "$sid" "$pairs" <<'PY'
import os, struct, sys
sid, pairs = sys.argv[1], int(sys.argv[2])
os.makedirs(sid)
for i in range(pairs):
    path = ("C:\\Users\\u\\file%05d.txt" % i).encode("utf-16-le") + b"\0\0"
    rec = struct.pack("<QQQI", 2, 1000 + i, 132000000000000000 + i, len(path) // 2) + path
    with open(os.path.join(sid, "$I%06d.txt" % i), "wb") as f:
        f.write(rec)
    with open(os.path.join(sid, "$R%06d.txt" % i), "wb") as f:
        f.truncate(1000 + i)
PY
    touch "$folder/done"
fi

if [ "${VOK_NO_CALLGRIND:-0}" != 1 ]; then
echo "instructions (callgrind, one run each):"
ir() {  # binary, output: the instructions of one -image run
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$1" -image "$img" -csv -quiet -out "$2" \
        >/dev/null 2>"$out/cg.err" || true
    sed -n 's/^summary: //p' "$out/cg"
}
b_ir=$(ir "$base" "$out/base.csv")
v_ir=$(ir "$vok" "$out/vok.csv")
rows=$(($(wc -l < "$out/vok.csv") - 2))
# The first line names the binary.
cmp -s <(tail -n +2 "$out/base.csv") <(tail -n +2 "$out/vok.csv") && same="rows byte-identical" || same="rows DIFFER"
printf '  baseline %d instructions, %d per row\n' "$b_ir" $((b_ir / rows))
printf '  vok      %d instructions, %d per row (%d rows, %s)\n' "$v_ir" $((v_ir / rows)) "$rows" "$same"
echo "  ratio vok / baseline: $(echo "scale=3; $v_ir / $b_ir" | bc)"
fi

# Wall seconds of one pinned run.
once() {
    local t0 t1
    t0=$(date +%s.%N)
    taskset -c "$cpu" "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc
}
least() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
cat "$img" >/dev/null
declare -A best
names=(base_image vok_image icat base_rawscan vok_rawscan cat base_enumdir vok_enumdir rifiuti)
for _ in $(seq "$runs"); do
    for n in "${names[@]}"; do
        case $n in
        base_image) t=$(once "$base" -image "$img" -csv -quiet -out "$out/b.csv") ;;
        vok_image) t=$(once "$vok" -image "$img" -csv -quiet -out "$out/v.csv") ;;
        icat) t=$(once icat "$img" 0) ;;
        base_rawscan) t=$(once "$base" -rawscan -image "$img" -csv -quiet -out "$out/b.csv") ;;
        vok_rawscan) t=$(once "$vok" -rawscan -image "$img" -csv -quiet -out "$out/v.csv") ;;
        cat) t=$(once cat "$img") ;;
        base_enumdir) t=$(once "$base" -enumdir "$folder" -num_subdirs 1 -csv -quiet -out "$out/b.csv") ;;
        vok_enumdir) t=$(once "$vok" -enumdir "$folder" -num_subdirs 1 -csv -quiet -out "$out/v.csv") ;;
        rifiuti) t=$(once rifiuti-vista "$sid") ;;
        esac
        best[$n]=$(least "${best[$n]:-}" "$t")
    done
done
ratio() { echo "scale=2; $1 / $2" | bc; }
echo "best of $runs pinned runs (cpu $cpu), seconds:"
printf '  -image:   baseline %s, vok %s, icat %s: vok / icat %s (baseline %s)\n' "${best[base_image]}" \
    "${best[vok_image]}" "${best[icat]}" "$(ratio "${best[vok_image]}" "${best[icat]}")" \
    "$(ratio "${best[base_image]}" "${best[icat]}")"
printf '  -rawscan: baseline %s, vok %s, cat %s: vok / cat %s (baseline %s)\n' "${best[base_rawscan]}" \
    "${best[vok_rawscan]}" "${best[cat]}" "$(ratio "${best[vok_rawscan]}" "${best[cat]}")" \
    "$(ratio "${best[base_rawscan]}" "${best[cat]}")"
printf '  -enumdir: baseline %s, vok %s, rifiuti-vista %s: vok / rifiuti-vista %s (baseline %s)\n' \
    "${best[base_enumdir]}" "${best[vok_enumdir]}" "${best[rifiuti]}" \
    "$(ratio "${best[vok_enumdir]}" "${best[rifiuti]}")" "$(ratio "${best[base_enumdir]}" "${best[rifiuti]}")"
