#!/usr/bin/env bash
# The lister's periphery on the 100,000-file volume of bench/dir_paths_bench.sh
# (made by that script when absent), against fls on the same image in the
# same run: categories plus the entry table against fls -r -p, search-and-list
# from the root at depth 3 against fls -r. Builds bench_lister_periphery in a
# Release tree.
#
#   bench/lister_periphery_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_dir_paths_bench}
img="$work/paths.img"
if [ ! -s "$work/done" ]; then
    "$root/bench/dir_paths_bench.sh" "$build"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_lister_periphery >/dev/null
# Warm the page cache so that every reader sees the same cached image.
cat "$img" > /dev/null
VOK_PATHS_IMAGE="$img" "$build/bench/bench_lister_periphery"
