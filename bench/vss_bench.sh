#!/usr/bin/env bash
# Snapshot extraction against dd and vshadowmount: converts the vsstest
# fixture to a raw 1 GiB volume in /tmp, mounts its shadow copies with
# vshadowmount (FUSE) when it can, builds bench_vss_extract in a Release tree
# and times extract_snapshot of both snapshots, dd bs=16384 of the volume and
# cat of vss1/vss2, all written to one scratch file, in the same run.
#
#   bench/vss_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_vss_bench}
img="$work/vsstest.raw"
mnt="$work/mnt"
mkdir -p "$work" "$mnt"
[ -s "$img" ] || qemu-img convert -O raw "$root/../shared/fixtures/images/vsstest.qcow2" "$img"

mount_env=()
if [ -e /dev/fuse ] && command -v vshadowmount >/dev/null && vshadowmount "$img" "$mnt" >/dev/null 2>&1; then
    trap 'fusermount -u "$mnt" 2>/dev/null || true' EXIT
    mount_env=(VOK_VSS_MOUNT="$mnt")
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_vss_extract >/dev/null
cat "$img" > /dev/null
env VOK_VSS_IMAGE="$img" VOK_VSS_OUT="$work/out.img" "${mount_env[@]}" "$build/bench/bench_vss_extract" \
    --benchmark_min_time=1
rm -f "$work/out.img"
