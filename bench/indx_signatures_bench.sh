#!/usr/bin/env bash
# The walker's INDX readers (slack carving on) over every directory of the
# 100,000-file image of bench/dir_paths_bench.sh against fls -r, and
# find_all_pattern_matches over a 1 GiB file of random bytes against cat of
# it, each pair in the same run. The image is made by dir_paths_bench.sh (run
# first when it is missing), the random file in /tmp. Needs mkntfs, ntfs-3g
# (FUSE), python3 and sleuthkit.
#
#   bench/indx_signatures_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
paths_work=${VOK_BENCH_TMP:-/tmp/vok_dir_paths_bench}
work=${VOK_SIGNATURE_TMP:-/tmp/vok_indx_signatures_bench}
mkdir -p "$work"

[ -e "$paths_work/done" ] || VOK_BENCH_TMP="$paths_work" bash "$root/bench/dir_paths_bench.sh" "$build" >/dev/null
if [ ! -s "$work/random.bin" ] || [ "$(stat -c %s "$work/random.bin")" != 1073741824 ]; then
    head -c 1073741824 /dev/urandom > "$work/random.bin"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_indx_signatures >/dev/null
# Warm the page cache so that each pair reads the same cached bytes.
cat "$paths_work/paths.img" "$work/random.bin" > /dev/null
VOK_PATHS_IMAGE="$paths_work/paths.img" VOK_SIGNATURE_FILE="$work/random.bin" "$build/bench/bench_indx_signatures"
