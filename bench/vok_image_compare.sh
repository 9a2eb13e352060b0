#!/usr/bin/env bash
# Times `vok -image` of two builds on the large made volume, side by side in
# one run: the two binaries take turns, each run pinned to one processor, so
# that a change of the machine's load falls on both alike. Prints the
# minimum and median of each and their ratios, then the instruction counts of
# one run of each under callgrind (independent of the load), then the
# readers the volume bench compares vok with: icat of $MFT and fls -r -p.
#
#   bench/vok_image_compare.sh <baseline vok> <vok> [runs] [cpu]
#
# The volume is the one bench/vok_volume_bench.sh builds (341,075 records,
# 20,000 $I/$R pairs), in VOK_BENCH_WORK (default
# /work/benchdata/vok_volume_bench); it is only read here. VOK_NO_CALLGRIND=1
# leaves the instruction counts out.
set -euo pipefail

base=${1:?baseline vok binary}
vok=${2:?vok binary}
runs=${3:-31}
cpu=${4:-3}
work=${VOK_BENCH_WORK:-/work/benchdata/vok_volume_bench}
img="$work/volume.img"
[ -f "$img" ] || { echo "no volume at $img: build it with bench/vok_volume_bench.sh -" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall seconds of one pinned run.
once() {
    local t0 t1
    t0=$(date +%s.%N)
    taskset -c "$cpu" "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc
}
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%.4f %.4f\n", v[1], v[int((NR + 1) / 2)] }'; }

cat "$img" >/dev/null  # the page cache holds the image for both alike
: > "$out/base.t"
: > "$out/vok.t"
: > "$out/pair.r"
for i in $(seq "$runs"); do
    # The first of each pair alternates, so neither side always runs first.
    if [ $((i % 2)) = 1 ]; then
        tb=$(once "$base" -image "$img" -csv -quiet -out "$out/base.csv")
        tv=$(once "$vok" -image "$img" -csv -quiet -out "$out/vok.csv")
    else
        tv=$(once "$vok" -image "$img" -csv -quiet -out "$out/vok.csv")
        tb=$(once "$base" -image "$img" -csv -quiet -out "$out/base.csv")
    fi
    echo "$tb" >> "$out/base.t"
    echo "$tv" >> "$out/vok.t"
    echo "scale=4; $tv / $tb" | bc >> "$out/pair.r"
done
read -r b_min b_med < <(stats < "$out/base.t")
read -r v_min v_med < <(stats < "$out/vok.t")
read -r _ r_med < <(stats < "$out/pair.r")
printf '%-34s min %s s, median %s s (%s runs, cpu %s)\n' "baseline vok -image" "$b_min" "$b_med" "$runs" "$cpu"
printf '%-34s min %s s, median %s s\n' "vok -image" "$v_min" "$v_med"
echo "ratio vok / baseline: $(echo "scale=3; $v_min / $b_min" | bc) of the minima, $(echo "scale=3; $v_med / $b_med" | bc) of the medians, $r_med median of the pairs"
echo "rows: baseline $(($(wc -l < "$out/base.csv") - 2)), vok $(($(wc -l < "$out/vok.csv") - 2))"

if [ "${VOK_NO_CALLGRIND:-0}" != 1 ] && command -v valgrind >/dev/null; then
    ir() {
        valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$@" 2>&1 >/dev/null |
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    }
    i_b=$(ir "$base" -image "$img" -csv -quiet -out "$out/base.csv")
    i_v=$(ir "$vok" -image "$img" -csv -quiet -out "$out/vok.csv")
    echo "instructions: baseline $i_b, vok $i_v, ratio $(echo "scale=4; $i_v / $i_b" | bc)"
fi

if command -v icat >/dev/null && command -v fls >/dev/null; then
    : > "$out/icat.t"
    : > "$out/fls.t"
    for _ in $(seq 5); do
        once sh -c "icat '$img' 0 > '$out/mft.bin'" >> "$out/icat.t"
        once fls -r -p "$img" >> "$out/fls.t"
    done
    read -r i_min _ < <(stats < "$out/icat.t")
    read -r f_min _ < <(stats < "$out/fls.t")
    echo "icat \$MFT: min $i_min s; vok -image / icat: $(echo "scale=2; $v_min / $i_min" | bc)x (baseline $(echo "scale=2; $b_min / $i_min" | bc)x)"
    echo "fls -r -p: min $f_min s; fls / vok -image: $(echo "scale=2; $f_min / $v_min" | bc)x (baseline $(echo "scale=2; $f_min / $b_min" | bc)x)"
fi
