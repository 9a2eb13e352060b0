#!/usr/bin/env bash
# The walker's body-file, CSV and per-path forms over every record of the
# 100,000-file volume of dir_paths_bench.sh, against fls -r -m on the same
# image in the same run. Makes the image through dir_paths_bench.sh when it
# is not there yet.
#
#   bench/walker_rows_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_dir_paths_bench}
img="$work/paths.img"
[ -e "$work/done" ] && [ -s "$work/paths.img" ] || VOK_BENCH_TMP="$work" "$root/bench/dir_paths_bench.sh" "$build"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_walker_rows >/dev/null
# Warm the page cache so that both readers see the same cached image.
cat "$img" > /dev/null
VOK_PATHS_IMAGE="$img" "$build/bench/bench_walker_rows"
