#!/usr/bin/env bash
# Peak memory of the readers on inputs whose sizes are forged: the made
# volume of the vok tests with $MFT's run, three INFO2 records, or the boot
# sector and $Bitmap claiming far more than its 12 MiB (the rows of
# scripts/damage_vok_inputs.py), the vsstest volume whose catalog claims a
# sparse 1 GiB (more than the volume), and a VMware extent of 256 MiB that
# stores a few KiB. Builds bench_evidence_memory in a Release tree and runs
# every case once; its peak_MiB counter is the most memory held from
# operator new during the case, room reserved ahead included.
#
#   bench/evidence_memory_bench.sh [build_dir]
#   VOK_BENCH_BINARY=<bench_evidence_memory> bench/evidence_memory_bench.sh
#
# Run it on a tree of the code before a change and on one after it to
# compare (the build dir holds the tree's own build). The inputs are made in
# VOK_BENCH_TMP (default /tmp/vok_memory_bench); nothing here is committed.
# Needs python3, xz and qemu-img (the catalog case is left out without it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_memory_bench}
mkdir -p "$work"

xz -dc "$root/tests/data/vok_volume/volume.img.xz" > "$work/volume.img"
python3 "$root/scripts/damage_vok_inputs.py" volume "$work/volume.img" "$work/v"
for c in intact mft-run-4gib info2-copies boot-sectors-forged; do cp "$work/v/$c.img" "$work/$c.img"; done

vss="$root/../shared/fixtures/images/vsstest.qcow2"
if command -v qemu-img >/dev/null && [ -f "$vss" ]; then
    [ -s "$work/vsstest.raw" ] || qemu-img convert -O raw "$vss" "$work/vsstest.raw"
    cp --sparse=always "$work/vsstest.raw" "$work/catalog-claim.img"
    # The catalog (record 38): one sparse run of 2^18 + 1 clusters, a cluster
    # more than the 1 GiB volume.
    python3 - "$work/catalog-claim.img" <<'EOF'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    boot = f.read(512)
    at = struct.unpack_from("<Q", boot, 0x30)[0] * 4096 + 38 * 1024
    f.seek(at)
    r = f.read(512)
    a = struct.unpack_from("<H", r, 0x14)[0]
    while not (r[a] == 0x80 and r[a + 8] == 1):
        a += struct.unpack_from("<H", r, a + 4)[0]
    f.seek(at + a + struct.unpack_from("<H", r, a + 0x20)[0])
    f.write(bytes([0x04]) + struct.pack("<I", (1 << 18) + 1) + b"\0")
EOF
fi

# A VMware extent: header, descriptor, and a directory at sector 3 whose
# first entry places the first table at the end of the 256 MiB file, so
# that the directory would run through all of it; the file stores 2 KiB.
python3 - "$work/sparse.vmdk" <<'EOF'
import struct, sys
size = 256 << 20
head = bytearray(512)
struct.pack_into("<IIIQQQQIQQQ", head, 0, 0x564D444B, 1, 3, size // 512, 8, 1, 2, 512, 0, 3, size // 512)
head[73:77] = b"\n \r\n"
desc = b"# Disk DescriptorFile\nversion=1\nCID=0000000a\nparentCID=ffffffff\ncreateType=\"monolithicSparse\"\n"
with open(sys.argv[1], "wb") as f:
    f.write(head + desc.ljust(1024, b"\0") + struct.pack("<I", size // 512 - 8).ljust(512, b"\0"))
    f.truncate(size)
EOF

# VOK_BENCH_BINARY names a bench_evidence_memory already built (of any tree).
bench=${VOK_BENCH_BINARY:-}
if [ -z "$bench" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
    cmake --build "$build" -j3 --target bench_evidence_memory >/dev/null
    bench="$build/bench/bench_evidence_memory"
fi
env VOK_MEMORY_INPUTS="$work" "$bench" --benchmark_counters_tabular=true
