#!/usr/bin/env bash
# What a run costs against what the evidence holds, two builds of vok side
# by side with a peer in one run, each command pinned to one processor:
#   a big INFO2      vok -file INFO2 of N records (default 1,000,000: 800 MB)
#                    against rifiuti2 on the same file: peak RSS, user and
#                    system seconds, the rows of the two builds compared;
#   a memory cap     vok -rawscan of a 1 GiB image (the test volume, then
#                    zeros) under ulimit -v 256 MiB, against cat of it: the
#                    status and what was said, peak RSS and CPU seconds;
#   a dead stretch   vok -rawscan of a 48 MiB image with 8 MiB that answer
#                    EIO (tests' eio_fuse, which counts the reads it fails;
#                    needs FUSE and root): failed reads and seconds.
#
#   bench/vok_bounded_costs_bench.sh <baseline vok> <vok> <eio_fuse> [work dir] [records]
#
# The inputs are made in the work dir (default /tmp/vok_bounded_costs_bench);
# nothing here is committed.
set -euo pipefail

base=${1:?baseline vok binary}
vok=${2:?vok binary}
eio=${3:?eio_fuse binary (build/.../tests/eio_fuse)}
work=${4:-/tmp/vok_bounded_costs_bench}
records=${5:-1000000}
cpu=${VOK_BENCH_CPU:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"

# "peak_KB user_s system_s status" of one pinned run; its output to $1.
measure() {
    local out=$1
    shift
    local t
    t=$(mktemp)
    set +e
    /usr/bin/time -f "%M %U %S %x" -o "$t" taskset -c "$cpu" "$@" >"$out" 2>"$out.err"
    set -e
    tail -n 1 "$t"
    rm -f "$t"
}
show() {  # label, "peak user system status"
    read -r kb user sys status <<<"$2"
    printf '  %-28s peak %8.1f MiB  user %6.2f s  system %6.2f s  status %s\n' "$1" "$(echo "$kb / 1024" | bc -l)" \
        "$user" "$sys" "$status"
}

echo "a big INFO2 ($records records):"
info2="$work/info2/S-1-5-21-1-1001/INFO2"
if [ ! -f "$info2" ] || [ "$(stat -c %s "$info2")" != $((20 + 800 * records)) ]; then
    mkdir -p "$(dirname "$info2")"
    python3 - "$info2" "$records" <<'PY'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.write(struct.pack("<IIIII", 5, 0, n, 800, 0))
    batch = []
    for i in range(n):
        p = "C:\\Users\\u\\Documents\\file%07d.txt" % i
        batch.append(p.encode("ascii").ljust(260, b"\0") +
                     struct.pack("<IIQI", i + 1, 2, 132000000000000000 + i * 10000000, 1000 + i) +
                     p.encode("utf-16-le").ljust(520, b"\0"))
        if len(batch) == 4096:
            f.write(b"".join(batch))
            batch = []
    f.write(b"".join(batch))
PY
fi
cat "$info2" >/dev/null
size_mib=$(($(stat -c %s "$info2") >> 20))
echo "  file: $size_mib MiB"
show "vok baseline" "$(measure "$work/base.csv" "$base" -quiet -csv -file "$info2")"
show "vok" "$(measure "$work/vok.csv" "$vok" -quiet -csv -file "$info2")"
show "rifiuti2" "$(measure "$work/rifiuti.txt" rifiuti2 "$info2")"
cmp -s <(tail -n +2 "$work/base.csv") <(tail -n +2 "$work/vok.csv") && echo "  rows byte-identical" ||
    echo "  rows DIFFER"

echo "a memory cap (ulimit -v 256 MiB, -rawscan of 1 GiB):"
img="$work/big.img"
if [ ! -f "$img" ]; then
    xz -dc "$root/samples/volume.img.xz" >"$img"
    truncate -s 1G "$img"
fi
cat "$img" >/dev/null
for b in base vok; do
    bin=$base
    [ "$b" = vok ] && bin=$vok
    r=$(measure "$work/cap.$b" sh -c 'ulimit -v 262144 && exec "$0" "$@"' "$bin" -quiet -rawscan -image "$img")
    show "vok $b" "$r"
    [ -s "$work/cap.$b.err" ] && sed 's/^/    said: /' "$work/cap.$b.err"
done
show "cat" "$(measure /dev/null cat "$img")"

echo "a dead stretch (8 MiB answering EIO, -rawscan of 48 MiB):"
disk="$work/dead.img"
xz -dc "$root/samples/volume.img.xz" >"$disk"
truncate -s 48M "$disk"
mnt="$work/mnt"
mkdir -p "$mnt"
for b in base vok; do
    bin=$base
    [ "$b" = vok ] && bin=$vok
    rm -f "$work/failed"
    EIO_FUSE_COUNT="$work/failed" "$eio" "$disk" "$mnt" $((24 * 1048576 + 512)) $((8 * 1048576))
    t0=$(date +%s.%N)
    "$bin" -quiet -rawscan -image "$mnt/vol.img" >"$work/dead.$b" 2>"$work/dead.$b.err" || true
    t1=$(date +%s.%N)
    umount "$mnt"
    printf '  %-28s failed reads %6s  %.2f s\n' "vok $b" "$(cat "$work/failed" 2>/dev/null || echo 0)" \
        "$(echo "$t1 - $t0" | bc)"
    sed 's/^/    said: /' "$work/dead.$b.err"
done
