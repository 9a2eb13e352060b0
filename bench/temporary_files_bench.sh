#!/usr/bin/env bash
# A 4 KiB file made under a temporary name and given its own, 20,000 times:
# the system calls alone against the same with the temporary file kept the
# run's own (signals held while it is made and noted, its numbers checked
# before the renaming), in one run, in a folder of the examiner's disk.
#
#   bench/temporary_files_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=$(mktemp -d /tmp/vok_temporary_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_temporary_files >/dev/null
VOK_TEMPORARY_DIR="$work" "$build/bench/bench_temporary_files" --benchmark_report_aggregates_only=true
