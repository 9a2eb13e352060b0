#!/usr/bin/env bash
# Stream extraction against icat: makes a 1.5 GiB NTFS image in /tmp with a
# 1 GiB file written in 128 pieces back to front (128 runs going backwards)
# and a 256 MiB file in a compressed folder, builds bench_stream_extract in a
# Release tree and runs both readers in one run. Needs mkntfs, ntfs-3g (FUSE),
# python3 and sleuthkit.
#
#   bench/streams_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_streams_bench}
img="$work/streams.img"
mnt="$work/mnt"
mkdir -p "$work" "$mnt"

if [ ! -s "$work/records.txt" ]; then
    rm -f "$img"
    truncate -s 1600M "$img"
    mkntfs -q -F -Q -c 4096 -L vokbench "$img" >/dev/null 2>&1
    ntfs-3g -o compression,no_def_opts "$img" "$mnt"
    trap 'fusermount -u "$mnt" 2>/dev/null || true' EXIT
    python3 - "$mnt" <<'PY'
import os, random, sys
mnt = sys.argv[1]
rng = random.Random(1)
block = bytes(rng.getrandbits(8) for _ in range(1 << 20))
piece = 8 << 20
with open(os.path.join(mnt, "fragmented.bin"), "wb") as f:
    for at in reversed(range(0, 1 << 30, piece)):
        f.seek(at)
        for k in range(piece >> 20):
            f.write(block[k:] + block[:k])
        f.flush()
os.mkdir(os.path.join(mnt, "packed"))
os.setxattr(os.path.join(mnt, "packed"), "system.ntfs_attrib_be", (0x10 | 0x800).to_bytes(4, "big"))
line = b"".join(b"line %08d of the compressed benchmark stream\n" % i for i in range(20000))
with open(os.path.join(mnt, "packed/compressed.txt"), "wb") as f:
    written = 0
    while written < (256 << 20):
        f.write(line)
        written += len(line)
    f.truncate(256 << 20)
PY
    fusermount -u "$mnt"
    trap - EXIT
    { ifind -n fragmented.bin "$img"; ifind -n packed/compressed.txt "$img"; } > "$work/records.txt"
fi
# Other benchmarks reuse the image: VOK_BENCH_IMAGE_ONLY=1 stops here.
[ "${VOK_BENCH_IMAGE_ONLY:-0}" = 1 ] && exit 0
frag=$(sed -n 1p "$work/records.txt")
comp=$(sed -n 2p "$work/records.txt")

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_stream_extract >/dev/null
# Warm the page cache so that both readers see the same cached image.
cat "$img" > /dev/null
VOK_STREAMS_IMAGE="$img" VOK_STREAMS_FRAGMENTED="$frag" VOK_STREAMS_COMPRESSED="$comp" \
    "$build/bench/bench_stream_extract"
