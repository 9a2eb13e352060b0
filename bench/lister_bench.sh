#!/usr/bin/env bash
# A full-depth compact listing of the 100,000-file volume of
# bench/dir_paths_bench.sh (made by it when absent) through lister_driver,
# against fls -r -p on the same image in the same run: wall time and peak
# memory of each, best of three, and the ratios. Target: the listing at most
# half fls's time, its peak memory at most fls's plus 64 MiB.
#
#   bench/lister_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
work=${VOK_BENCH_TMP:-/tmp/vok_dir_paths_bench}
img="$work/paths.img"
# dir_paths_bench.sh leaves an empty "done" beside a finished image.
if [ ! -e "$work/done" ] || [ ! -s "$img" ]; then "$root/bench/dir_paths_bench.sh" >/dev/null; fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=ON >/dev/null
cmake --build "$build" -j3 --target lister_driver >/dev/null
cat "$img" > /dev/null

# best_of NAME COMMAND...: the least wall seconds and peak KiB of three runs.
best_of() {
    local name=$1 best_s="" best_k="" s k
    shift
    for _ in 1 2 3; do
        /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" > "$work/$name.out"
        read -r s k < "$work/time.txt"
        if [ -z "$best_s" ] || python3 -c "import sys; sys.exit(0 if $s < $best_s else 1)"; then best_s=$s; fi
        if [ -z "$best_k" ] || [ "$k" -lt "$best_k" ]; then best_k=$k; fi
    done
    echo "$best_s $best_k"
}
read -r lister_s lister_k < <(best_of lister "$build/tests/lister_driver" "$img" 0 '\' 100000 compact)
read -r fls_s fls_k < <(best_of fls fls -r -p "$img")
lines_lister=$(wc -l < "$work/lister.out")
lines_fls=$(wc -l < "$work/fls.out")
python3 - "$lister_s" "$lister_k" "$fls_s" "$fls_k" "$lines_lister" "$lines_fls" <<'PY'
import sys
ls, lk, fs, fk, ll, fl = (float(x) for x in sys.argv[1:])
print('compact listing  %7.2f s  %8d KiB  %d lines' % (ls, lk, ll))
print('fls -r -p        %7.2f s  %8d KiB  %d lines' % (fs, fk, fl))
print('time ratio %.2f (target <= 0.50); memory over fls %+.1f MiB (target <= 64)' % (ls / fs, (lk - fk) / 1024))
PY
