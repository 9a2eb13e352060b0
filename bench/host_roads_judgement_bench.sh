#!/usr/bin/env bash
# The cost of judging, before anything is read, the mount each input of a
# host road lies on: vok -pipe fed the names of 200,000 empty files in 2,000
# folders (each file's status asked once, each mount judged once), and vok
# -enumdir over the same tree (the mounts in its tree looked up in the mount
# table), two builds alternated on one pinned core, the minimum and the
# median of each in milliseconds. No file is an index file: the run is the
# list, the judgement and the output guard.
#
#   bench/host_roads_judgement_bench.sh VOK_A VOK_B [repetitions]
set -euo pipefail
a=$1
b=$2
reps=${3:-7}
work=${VOK_BENCH_TMP:-/tmp/vok_host_roads_bench}
mkdir -p "$work"
if [ ! -e "$work/done" ]; then
    python3 - "$work/tree" "$work/list.txt" <<'PY'
import os, sys
with open(sys.argv[2], "w") as names:
    for top in range(40):
        for sub in range(50):
            d = os.path.join(sys.argv[1], "d%02d" % top, "e%02d" % sub)
            os.makedirs(d, exist_ok=True)
            for n in range(100):
                path = os.path.join(d, "f%03d.txt" % n)
                open(path, "w").close()
                names.write(path + "\n")
PY
    touch "$work/done"
fi
run() {
    local start end
    start=$(date +%s%N)
    if [ "$2" = pipe ]; then
        taskset -c "${VOK_BENCH_CPU:-3}" "$1" -quiet -pipe -out "$work/r.txt" < "$work/list.txt" >/dev/null 2>&1 || true
    else
        taskset -c "${VOK_BENCH_CPU:-3}" "$1" -quiet -enumdir "$work/tree" -num_subdirs 5 -out "$work/r.txt" >/dev/null 2>&1 || true
    fi
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
summary() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "min %d ms, median %d ms\n", v[1], v[int((NR+1)/2)]}'; }
for road in pipe enumdir; do
    ta=() tb=()
    for ((i = 0; i < reps; i++)); do
        ta+=("$(run "$a" $road)")
        tb+=("$(run "$b" $road)")
    done
    echo "-$road A $a: $(summary "${ta[@]}")"
    echo "-$road B $b: $(summary "${tb[@]}")"
done
