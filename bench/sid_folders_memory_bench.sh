#!/usr/bin/env bash
# Peak memory of vok -enumdir where rows share their SID text and where none
# does, two builds side by side (GNU time, pinned to one core, medians of
# the rounds), rows compared byte for byte. Three folders of N items each:
#   one     one SID folder of N $I files, every second one with its $R
#   many    N SID folders holding one $I file each: every row its own SID
#           text, the most the process's table of texts can hold beside rows
#   unpaired one SID folder of N $R payloads and no $I: rows that show the
#           road's label
#
#   bench/sid_folders_memory_bench.sh VOK_A VOK_B [N] [rounds]
#
# VOK_BENCH_CPU picks the core (default 2), VOK_BENCH_TMP the folder
# (default /tmp/vok_sid_folders_bench; the folders are removed after).
# Nothing here is committed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
a=$(readlink -f "${1:?vok A}")
b=$(readlink -f "${2:?vok B}")
n=${3:-20000}
rounds=${4:-5}
cpu=${VOK_BENCH_CPU:-2}
work=${VOK_BENCH_TMP:-/tmp/vok_sid_folders_bench}
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
sid="S-1-5-21-1111111111-2222222222-3333333333"

python3 "$here/bench/make_recycle_folder.py" "$work/one/$sid-1001" "$n"
python3 - "$work" "$sid" "$n" <<'PY'
import os, struct, sys
work, sid, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
ft = 132011876967890000
for i in range(n):
    folder = os.path.join(work, "many", "%s-%d" % (sid, 10000 + i))
    os.makedirs(folder)
    path = ("C:\\Users\\bench\\Documents\\file %06d.txt" % i).encode("utf-16-le") + b"\0\0"
    data = struct.pack("<QQQI", 2, 1000 + i, ft + i * 10000000, len(path) // 2) + path
    with open(os.path.join(folder, "$I%06X.txt" % i), "wb") as f:
        f.write(data)
folder = os.path.join(work, "unpaired", sid + "-1001")
os.makedirs(folder)
for i in range(n):
    with open(os.path.join(folder, "$R%06X.txt" % i), "wb") as f:
        f.write(b"payload %d\n" % i)
PY

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Peak KiB of one pinned run, appended to $1; the rows (banner aside) to $2.
once() {
    local into=$1 rows=$2
    shift 2
    /usr/bin/time -f "%M" -o "$work/time.txt" taskset -c "$cpu" "$@" >"$work/out.csv" 2>/dev/null
    tail -n 1 "$work/time.txt" >>"$into"
    tail -n +2 "$work/out.csv" >"$rows"
}

printf 'N = %d, medians of %d rounds on core %s\n' "$n" "$rounds" "$cpu"
for kind in one many unpaired; do
    : >"$work/a.txt"
    : >"$work/b.txt"
    for i in $(seq "$rounds"); do
        # The builds take turns at going first.
        if ((i % 2)); then order=(a b); else order=(b a); fi
        for who in "${order[@]}"; do
            bin=$a
            [ "$who" = b ] && bin=$b
            (cd "$work/$kind" && once "$work/$who.txt" "$work/$who.rows" "$bin" -enumdir . -num_subdirs 1 -csv -quiet)
        done
    done
    ka=$(median <"$work/a.txt")
    kb=$(median <"$work/b.txt")
    same=yes
    cmp -s "$work/a.rows" "$work/b.rows" || same=no
    awk -v k="$kind" -v a="$ka" -v b="$kb" -v n="$n" -v s="$same" 'BEGIN {
        printf "  %-9s A %8d KiB  B %8d KiB  B/A %.3f  (B-A)/row %+.0f bytes  rows the same: %s\n",
               k, a, b, b / a, (b - a) * 1024 / n, s }'
done
