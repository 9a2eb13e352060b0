#!/usr/bin/env bash
# Whole-file SHA-256 against sha256sum: makes a 2 GiB file of pseudo-random
# data and a sparse file of 4 GiB + 200 MiB with data at both ends in /tmp,
# builds bench_file_hash in a Release tree and runs both readers in one run.
# The label of each line is the digest, so the two readers can be compared.
#
#   bench/hash_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_hash_bench}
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
VOK_HASH_BIG="$big" VOK_HASH_SPARSE="$sparse" "$build/bench/bench_file_hash"
