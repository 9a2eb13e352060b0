#!/usr/bin/env bash
# What a row of `vok -image` costs against one read of the $MFT, in CPU time
# and memory rather than wall time: vok (and a baseline build, if given) and
#   icat <img> 0 > /dev/null
# take turns in rounds, each run pinned to one processor under GNU time.
# Per command: the median and least CPU seconds (user + system), the median
# user and system seconds apart, the median peak RSS and minor faults; then
# the ratios to icat, and whether the rows of the two builds are the same.
#
#   bench/vok_image_cpu_bench.sh <volume image> <vok> [baseline vok] [rounds]
#
# VOK_BENCH_CPU picks the processor (default 3). The volume of the issue of
# a row's cost is made by
#   bench/vok_volume_bench.sh - 100000 <work dir> 100000
# (100,000 pairs in one SID folder beside 100,000 other files: 300,000
# records; a sparse image of 9 GiB holding about 5 GiB). Nothing here is
# committed.
set -euo pipefail

img=${1:?volume image}
vok=${2:?vok binary}
base=${3:-}
rounds=${4:-7}
cpu=${VOK_BENCH_CPU:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Appends "cpu user system peak_kb minor_faults" of one pinned run to $1.
measure() {
    local log=$1
    shift
    /usr/bin/time -f "%U %S %M %R" -o "$out/t" taskset -c "$cpu" "$@" >/dev/null 2>"$out/err" || true
    tail -n 1 "$out/t" | awk '{ printf "%.3f %s %s %s %s\n", $1 + $2, $1, $2, $3, $4 }' >> "$log"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { sort -n | head -n 1; }
col() { awk -v c="$2" '{ print $c }' "$1"; }

cat "$img" >/dev/null 2>&1 || true  # the page cache holds the image for all alike
names=(icat vok)
[ -n "$base" ] && names+=(base)
for n in "${names[@]}"; do : > "$out/$n.log"; done
for r in $(seq "$rounds"); do
    # The order turns each round, so that no command always runs first.
    order=("${names[@]:r % ${#names[@]}}" "${names[@]:0:r % ${#names[@]}}")
    for n in "${order[@]}"; do
        case $n in
        icat) measure "$out/icat.log" sh -c 'exec icat "$0" 0 >/dev/null' "$img" ;;
        vok) measure "$out/vok.log" "$vok" -image "$img" -csv -quiet -out "$out/vok.csv" ;;
        base) measure "$out/base.log" "$base" -image "$img" -csv -quiet -out "$out/base.csv" ;;
        esac
    done
done

declare -A med
printf '%s: %s rounds pinned to cpu %s\n' "$img" "$rounds" "$cpu"
for n in "${names[@]}"; do
    med[$n]=$(col "$out/$n.log" 1 | median)
    printf '  %-5s cpu median %6.3f s (least %6.3f): user %6.3f s, system %6.3f s; peak %7.1f MiB; %7d minor faults\n' \
        "$n" "${med[$n]}" "$(col "$out/$n.log" 1 | least)" "$(col "$out/$n.log" 2 | median)" \
        "$(col "$out/$n.log" 3 | median)" "$(echo "$(col "$out/$n.log" 4 | median) / 1024" | bc -l)" \
        "$(col "$out/$n.log" 5 | median)"
done
ratio() { echo "scale=2; $1 / $2" | bc; }
printf '  vok / icat cpu: %s' "$(ratio "${med[vok]}" "${med[icat]}")"
[ -n "$base" ] && printf ' (baseline %s)' "$(ratio "${med[base]}" "${med[icat]}")"
echo
if [ -n "$base" ]; then
    rows=$(($(wc -l < "$out/vok.csv") - 2))
    # The first line names the binary.
    if cmp -s <(tail -n +2 "$out/base.csv") <(tail -n +2 "$out/vok.csv"); then
        echo "  rows: $rows, byte-identical to the baseline's"
    else
        echo "  rows: $rows, DIFFERENT from the baseline's"
    fi
fi
