#!/usr/bin/env bash
# The cost of the output guard's walk of an -enumdir tree (every name met, a
# mount or a link among them widening the evidence): vok -enumdir over a
# tree of 200,000 empty files in 2,000 folders, two builds alternated on one
# pinned core, the minimum and the median of each in milliseconds. The tree
# holds no index file, so the run is its listing and the guard's walk.
#
#   bench/enumdir_guard_bench.sh VOK_A VOK_B [repetitions]
set -euo pipefail
a=$1
b=$2
reps=${3:-9}
work=${VOK_BENCH_TMP:-/tmp/vok_enumdir_guard_bench}
mkdir -p "$work"
if [ ! -e "$work/done" ]; then
    python3 - "$work/tree" <<'PY'
import os, sys
for top in range(40):
    for sub in range(50):
        d = os.path.join(sys.argv[1], "d%02d" % top, "e%02d" % sub)
        os.makedirs(d, exist_ok=True)
        for n in range(100):
            open(os.path.join(d, "f%03d.txt" % n), "w").close()
PY
    touch "$work/done"
fi
run() {
    local start end
    start=$(date +%s%N)
    taskset -c "${VOK_BENCH_CPU:-3}" "$1" -quiet -enumdir "$work/tree" -num_subdirs 5 -out "$work/r.txt" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
ta=() tb=()
for ((i = 0; i < reps; i++)); do
    ta+=("$(run "$a")")
    tb+=("$(run "$b")")
done
summary() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "min %d ms, median %d ms\n", v[1], v[int((NR+1)/2)]}'; }
echo "A $a: $(summary "${ta[@]}")"
echo "B $b: $(summary "${tb[@]}")"
