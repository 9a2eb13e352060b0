#!/usr/bin/env bash
# The walker's scans ("-filepath_only", "-bodyfile", "-csv", "-csvperpath")
# over every record of the 100,000-file volume of dir_paths_bench.sh, against
# a raw read of the $MFT's clusters, fls -r -p, fls -r -m and icat of its $MFT
# on the same image in the same run (median of 3), then each scan's time over
# the raw read's. Makes the image through dir_paths_bench.sh when it is not
# there yet.
#
#   bench/walker_scan_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_dir_paths_bench}
img="$work/paths.img"
[ -e "$work/done" ] && [ -s "$img" ] || VOK_BENCH_TMP="$work" "$root/bench/dir_paths_bench.sh" "$build"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_walker_scan >/dev/null
# Warm the page cache so that every reader sees the same cached image.
cat "$img" > /dev/null
VOK_PATHS_IMAGE="$img" "$build/bench/bench_walker_scan" | tee "$work/walker_scan.txt"
awk '/_median/ { k = $1; sub(/\/.*$/, "", k); t[k] = $2; c[k] = $4 } END {
    if (t["BM_RawMftRead"] > 0 && c["BM_RawMftRead"] > 0)
        for (k in t) if (k != "BM_RawMftRead") {
            # The peers run as programs of their own: their CPU is not counted here.
            printf "%-20s %6.1f x the raw read (wall)", k, t[k] / t["BM_RawMftRead"]
            if (k ~ /^BM_(Scan|Inline)/) printf ", %6.1f x (CPU)", c[k] / c["BM_RawMftRead"]
            printf "\n"
        }
}' "$work/walker_scan.txt" | sort
