#!/usr/bin/env bash
# Times the free-cluster walk over a 4 GiB, mostly free NTFS volume against
# reading the same free clusters once, in one run:
#   bench_unalloc_walk   the walk (callback touches every 64-byte line) and a
#                        plain pread of the same free runs with the same touch
#   blkls <img>          sleuthkit writing every free cluster to /dev/null
#   dd of the image      the whole 4 GiB read once
#
#   bench/unalloc_bench.sh <Release build dir> [work dir]
#
# The build dir needs -DVOK_BENCH=ON (target bench_unalloc_walk). The volume
# is made in the work dir (default /tmp/vok_unalloc_bench): a sparse file,
# mkntfs -Q, 3000 files of 128 KiB written by ntfs-3g and every other one
# removed, so that free space is fragmented. Nothing here is committed.
set -euo pipefail

build=${1:?Release build dir with -DVOK_BENCH=ON}
work=${2:-/tmp/vok_unalloc_bench}
img="$work/volume.img"
mnt="$work/mnt"
mkdir -p "$work" "$mnt"

if [ ! -f "$img" ]; then
    truncate -s 4G "$img"
    mkntfs -q -F -Q -c 4096 -L unalloc "$img" >/dev/null 2>&1
    ntfs-3g -o no_def_opts "$img" "$mnt"
    python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]
d = os.path.join(mnt, "data")
os.makedirs(d, exist_ok=True)
block = bytes(range(256)) * 512
for i in range(3000):
    with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
        f.write(i.to_bytes(4, "little") + block[4:])
for i in range(0, 3000, 2):
    os.remove(os.path.join(d, "f%05d.bin" % i))
PY
    fusermount -u "$mnt"
fi

timed() {  # label, command...: wall seconds
    local label=$1; shift
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    printf '%-30s %8.3f s\n' "$label" "$(echo "$t1 - $t0" | bc)"
}

cmake --build "$build" -j3 --target bench_unalloc_walk >/dev/null
sync
cat "$img" >/dev/null  # the page cache holds the image for every reader alike
echo "free clusters: $(blkls -l "$img" | grep -c '|f$') of $(fsstat "$img" | sed -n 's/^Total Cluster Range: 0 - //p')"
VOK_UNALLOC_IMAGE="$img" "$build/bench/bench_unalloc_walk" --benchmark_format=console 2>&1 | grep -E '^BM_|^---|^Benchmark'
timed "blkls (free clusters once)" sh -c "blkls '$img' > /dev/null"
timed "dd of the whole image" dd if="$img" of=/dev/null bs=4M
