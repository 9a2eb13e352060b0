#!/usr/bin/env bash
# The walker's scans ("-filepath_only", "-bodyfile", "-csv", "-csvperpath")
# over every record of the 100,000-file volume of dir_paths_bench.sh, against
# fls -r -p, fls -r -m and icat of its $MFT on the same image in the same run
# (median of 3). Makes the image through dir_paths_bench.sh when it is not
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
VOK_PATHS_IMAGE="$img" "$build/bench/bench_walker_scan"
