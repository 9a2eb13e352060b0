#!/usr/bin/env bash
# The walker's path-only scan and the lister's compact listing of a whole
# large volume, one build against another (an older tree's, say) side by
# side in one run: each command of each build pinned to one core, the builds
# alternating, many repetitions; the least and the median wall seconds of
# each, the new build's over the old's, whether both wrote the same bytes,
# and callgrind's instruction counts of one run of each (a figure the load
# of a shared machine does not change). With sleuthkit's fls present, fls -r
# -p of the same image runs in each lister pair too, and the new lister's
# knowledge of folders' children by their folder references (its one pass
# over the $MFT, survey_of) is weighed against it: its share of the new
# lister's instructions times the new lister's median seconds, over fls's
# median.
#
#   bench/walker_lister_bench.sh OLD_BUILD NEW_BUILD [image] [repetitions]
#
# A build folder holds walker_driver and lister_driver. The image defaults to
# the volume of bench/vok_volume_bench.sh (341,075 records), which is only
# read. VOK_BENCH_CPU picks the core (default 3); VOK_BENCH_CALLGRIND=0 skips
# the instruction counts.
#   walker: walker_driver -image IMAGE -filepath_only -quiet
#   lister: lister_driver IMAGE 0 \ 100000 compact
set -euo pipefail
old=${1:?old build folder}
new=${2:?new build folder}
img=${3:-/work/benchdata/vok_volume_bench/volume.img}
reps=${4:-15}
cpu=${VOK_BENCH_CPU:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for b in "$old" "$new"; do
    for p in walker_driver lister_driver; do
        [ -x "$b/$p" ] || { echo "no $b/$p" >&2; exit 2; }
    done
done
[ -r "$img" ] || { echo "no image $img (bench/vok_volume_bench.sh - makes it)" >&2; exit 2; }
cat "$img" > /dev/null

# args BUILD KIND: the command line of one run.
args() {
    case $2 in
        walker) echo "$1/walker_driver -image $img -filepath_only -quiet" ;;
        lister) echo "$1/lister_driver $img 0 \\ 100000 compact" ;;
    esac
}

# once BUILD KIND TAG: one pinned run, its wall seconds appended to TAG's list.
once() {
    local start end
    start=$(date +%s%N)
    # shellcheck disable=SC2046
    taskset -c "$cpu" $(args "$1" "$2") > "$work/$3.out" 2> "$work/$3.err" || true
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 )) >> "$work/$3.times"
}

# once_fls: one pinned fls -r -p, its wall seconds appended to fls's list.
once_fls() {
    local start end
    start=$(date +%s%N)
    taskset -c "$cpu" fls -r -p "$img" > "$work/fls.out" 2> /dev/null || true
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 )) >> "$work/fls.times"
}
with_fls=0
command -v fls > /dev/null && with_fls=1

for kind in walker lister; do
    once "$old" "$kind" "old_$kind"  # warm-up runs, not counted
    once "$new" "$kind" "new_$kind"
    : > "$work/old_$kind.times"
    : > "$work/new_$kind.times"
    : > "$work/fls.times"
    # The first of each pair alternates, so that neither build always runs
    # just after the other.
    for i in $(seq "$reps"); do
        if [ $((i % 2)) = 1 ]; then
            once "$old" "$kind" "old_$kind"
            once "$new" "$kind" "new_$kind"
        else
            once "$new" "$kind" "new_$kind"
            once "$old" "$kind" "old_$kind"
        fi
        if [ "$kind" = lister ] && [ $with_fls = 1 ]; then once_fls; fi
    done
done

echo "image $img, $reps alternating runs per build on core $cpu, load $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in walker lister; do
    same=same
    cmp -s "$work/old_$kind.out" "$work/new_$kind.out" || same=DIFFERENT
    python3 - "$kind" "$work/old_$kind.times" "$work/new_$kind.times" "$same" "$(wc -l < "$work/new_$kind.out")" <<'PY'
import statistics, sys
kind, old_f, new_f, same, lines = sys.argv[1:]
old = [int(x) / 1e6 for x in open(old_f)]
new = [int(x) / 1e6 for x in open(new_f)]
mo, mn = statistics.median(old), statistics.median(new)
# Each new run against the old run of its pair: a shared machine's
# slow spells last longer than a pair, so the pairs' ratios vary less.
pairs = statistics.median(n / o for o, n in zip(old, new))
print("%s: old min %.3f s median %.3f s; new min %.3f s median %.3f s; new/old min %.3f median %.3f "
      "pairs %.3f; output %s (%s lines)" % (kind, min(old), mo, min(new), mn, min(new) / min(old), mn / mo, pairs,
                                           same, lines))
PY
    tail -3 "$work/new_$kind.err" | sed "s/^/  $kind stderr: /"
done
if [ $with_fls = 1 ]; then
    python3 - "$work/fls.times" "$work/new_lister.times" "$(wc -l < "$work/fls.out")" <<'PY'
import statistics, sys
fls = [int(x) / 1e6 for x in open(sys.argv[1])]
new = [int(x) / 1e6 for x in open(sys.argv[2])]
print("fls -r -p: min %.3f s median %.3f s (%s lines); new lister/fls median %.3f"
      % (min(fls), statistics.median(fls), sys.argv[3], statistics.median(new) / statistics.median(fls)))
PY
fi

if [ "${VOK_BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind > /dev/null; then
    for kind in walker lister; do
        for b in old new; do
            dir=$old
            [ $b = new ] && dir=$new
            # shellcheck disable=SC2046
            valgrind --tool=callgrind --callgrind-out-file="$work/cg.$b.$kind" $(args "$dir" "$kind") \
                > /dev/null 2> "$work/cg.$b.$kind.err" || true
            grep -o 'Collected : [0-9]*' "$work/cg.$b.$kind.err" | awk '{print $3}' > "$work/cg.$b.$kind.n"
        done
        python3 - "$kind" "$(cat "$work/cg.old.$kind.n")" "$(cat "$work/cg.new.$kind.n")" <<'PY'
import sys
kind, old, new = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
print("%s: callgrind old %d, new %d instructions; new/old %.3f" % (kind, old, new, new / old))
PY
    done
    if [ $with_fls = 1 ] && command -v callgrind_annotate > /dev/null; then
        survey=$(callgrind_annotate --inclusive=yes "$work/cg.new.lister" 2> /dev/null |
                     awk '/survey_of\(CNtfs&\)/ {gsub(",", "", $1); print $1; exit}')
        python3 - "${survey:-0}" "$(cat "$work/cg.new.lister.n")" "$work/new_lister.times" "$work/fls.times" <<'PY'
import statistics, sys
survey, total = int(sys.argv[1]), int(sys.argv[2])
lister = statistics.median(int(x) / 1e6 for x in open(sys.argv[3]))
fls = statistics.median(int(x) / 1e6 for x in open(sys.argv[4]))
share = survey / total
print("lister: the $MFT pass (survey_of) %d instructions, %.1f %% of the listing: about %.3f s, %.3f of fls -r -p"
      % (survey, 100 * share, share * lister, share * lister / fls))
PY
    fi
fi
