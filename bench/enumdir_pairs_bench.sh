#!/usr/bin/env bash
# vok -enumdir on a recycle folder of 20,000 $I index files and 10,000 $R
# payloads (the folder of recycle_bench.sh), two builds taking turns on one
# pinned core, with cat of every file of the folder as the floor: the
# minimum and the median of each in milliseconds, and B's medians over A's.
# The reports of the two builds are compared byte for byte (the banner
# aside).
#
#   bench/enumdir_pairs_bench.sh VOK_A VOK_B [repetitions] [pairs]
set -euo pipefail
a=$1
b=$2
reps=${3:-11}
count=${4:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sid="S-1-5-21-1111111111-2222222222-3333333333-1001"
python3 - "$work/bin/$sid" "$count" <<'PY'
import os, struct, sys
sid, count = sys.argv[1], int(sys.argv[2])
os.makedirs(sid)
ft = 132011876967890000
for i in range(count):
    name = "%06X" % i
    path = ("C:\\Users\\bench\\Documents\\project %d\\file %06d.txt" % (i % 97, i)).encode("utf-16-le") + b"\0\0"
    with open(os.path.join(sid, "$I" + name + ".txt"), "wb") as f:
        f.write(struct.pack("<QQQI", 2, 1000 + i, ft + i * 10000000, len(path) // 2) + path)
    if i % 2 == 0:
        with open(os.path.join(sid, "$R" + name + ".txt"), "wb") as f:
            f.write(b"payload %d\n" % i)
PY
cpu=${VOK_BENCH_CPU:-3}
ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
run_vok() { taskset -c "$cpu" "$1" -quiet -csv -enumdir "$work/bin" -num_subdirs 2 -out "$2"; }
run_cat() { taskset -c "$cpu" sh -c 'find "$1" -type f -exec cat {} + > /dev/null' sh "$work/bin"; }
run_vok "$a" "$work/a.txt" >/dev/null 2>&1 || true
run_vok "$b" "$work/b.txt" >/dev/null 2>&1 || true
if cmp -s <(tail -n +2 "$work/a.txt") <(tail -n +2 "$work/b.txt"); then same=yes; else same=no; fi
ta=() tb=() tc=()
for ((i = 0; i < reps; i++)); do
    ta+=("$(ms run_vok "$a" "$work/a.txt")")
    tb+=("$(ms run_vok "$b" "$work/b.txt")")
    tc+=("$(ms run_cat)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
summary() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "min %d ms, median %d ms", v[1], v[int((NR+1)/2)]}'; }
echo "A $a: $(summary "${ta[@]}")"
echo "B $b: $(summary "${tb[@]}")"
echo "cat of every file: $(summary "${tc[@]}")"
echo "B / A (medians): $(awk -v x="$(median "${tb[@]}")" -v y="$(median "${ta[@]}")" 'BEGIN { printf "%.3f", x / y }')"
echo "rows the same: $same"
