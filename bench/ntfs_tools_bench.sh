#!/usr/bin/env bash
# The copy tools against their peers, in one run on the same cached image:
# ntfs_copy_precise of the 1 GiB fragmented file (128 runs going backwards)
# against icat, and copy_volume_clusters of 1 GiB against dd with bs = the
# cluster size. The image is the one bench/streams_bench.sh makes.
# Needs mkntfs, ntfs-3g (FUSE), python3, sleuthkit and dd.
#
#   bench/ntfs_tools_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_streams_bench}
VOK_BENCH_TMP="$work" VOK_BENCH_IMAGE_ONLY=1 "$root/bench/streams_bench.sh" "$build"
img="$work/streams.img"
frag=$(sed -n 1p "$work/records.txt")

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_ntfs_tools >/dev/null
cat "$img" > /dev/null
VOK_TOOLS_IMAGE="$img" VOK_TOOLS_FRAGMENTED="$frag" VOK_TOOLS_OUT="$work" "$build/bench/bench_ntfs_tools"
