#!/usr/bin/env bash
# Whole-file MD5, SHA-1 and SHA-256 against md5sum, sha1sum and sha256sum:
# makes a 2 GiB file of pseudo-random data and a sparse file of 4 GiB +
# 200 MiB with data at both ends (outside the repository), builds
# bench_file_hash in a Release tree, runs both sides three times in one run
# and prints the ratios of the best times, whether the digests agree, and
# whether each target is met: MD5 within 1.1x md5sum; SHA-1 and SHA-256 at
# most half the time of the tools on a processor with SHA instructions
# (sha_ni), else within 1.1x.
#
#   bench/hash_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/work/benchdata/vok_hash_bench}
mkdir -p "$work"
big="$work/big.bin"
sparse="$work/sparse.bin"

if [ ! -s "$big" ]; then
    # Pseudo-random bytes: a 64 MiB random block repeated with a
    # changing prefix, fast to make and not compressible by a file system.
    python3 - "$big" <<'PY'
import os, sys
block = os.urandom(64 << 20)
with open(sys.argv[1], "wb") as f:
    for i in range(32):
        f.write(i.to_bytes(8, "little") + block[8:])
PY
fi
if [ ! -s "$sparse" ]; then
    truncate -s $(( (4 << 30) + (200 << 20) )) "$sparse"
    printf 'start of the sparse file' | dd of="$sparse" conv=notrunc status=none
    printf 'end of the sparse file' | dd of="$sparse" bs=1 seek=$(( (4 << 30) + (200 << 20) - 22 )) conv=notrunc status=none
fi

export CCACHE_DIR=${CCACHE_DIR:-/work/.ccache}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$build" -j3 --target bench_file_hash >/dev/null
# Warm the page cache so that both readers see the same conditions.
cat "$big" > /dev/null
VOK_HASH_BIG="$big" VOK_HASH_SPARSE="$sparse" "$build/bench/bench_file_hash" \
    --benchmark_repetitions=3 --benchmark_format=json --benchmark_out="$work/result.json" >/dev/null
sha_ni=0
grep -qw sha_ni /proc/cpuinfo && sha_ni=1
python3 - "$work/result.json" "$sha_ni" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
best, label = {}, {}
for b in runs:
    name = b["run_name"].split("/iterations")[0]
    best[name] = min(best.get(name, float("inf")), b["real_time"])
    label[name] = b.get("label", "")
sha_ni = sys.argv[2] == "1"
for case in ("md5_big", "sha1_big", "sha256_big", "sha256_sparse"):
    ours, peer = best.get("ours/" + case), best.get("peer/" + case)
    if ours is None or peer is None:
        print("%-14s not measured" % case)
        continue
    r = ours / peer
    fast = case != "md5_big" and sha_ni
    target = 0.5 if fast else 1.1
    same = label["ours/" + case] == label["peer/" + case]
    print("%-14s vok %8.0f ms  tool %8.0f ms  %.2fx (target <= %.1f: %s)  digests %s" % (
        case, ours, peer, r, target, "met" if r <= target else "MISSED", "agree" if same else "DIFFER"))
PY
