#!/usr/bin/env bash
# The walker's extraction (with its MD5) and hashing of 1 GiB of fragmented
# data and of 256 MiB of compressed data against icat | md5sum, in one run, on the image of
# bench/streams_bench.sh (made in /tmp when absent, never committed). Needs
# what that script needs.
#
#   bench/walker_extract_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_streams_bench}
VOK_BENCH_TMP="$work" VOK_BENCH_IMAGE_ONLY=1 "$root/bench/streams_bench.sh" "$build"
frag=$(sed -n 1p "$work/records.txt")
comp=$(sed -n 2p "$work/records.txt")
copies="$work/walker_copies"
rm -rf "$copies"
mkdir -p "$copies"
trap 'rm -rf "$copies"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_walker_extract >/dev/null
# Warm the page cache so that every reader sees the same cached image.
cat "$work/streams.img" > /dev/null
VOK_STREAMS_IMAGE="$work/streams.img" VOK_STREAMS_FRAGMENTED="$frag" VOK_STREAMS_COMPRESSED="$comp" \
    VOK_WALKER_COPY_DIR="$copies" \
    "$build/bench/bench_walker_extract"
