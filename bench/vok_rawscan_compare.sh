#!/usr/bin/env bash
# Times `vok -rawscan` of two builds and `cat` of the same image, side by
# side in one run: the three take turns (the order rotating, so none always
# runs first or after the same other), many rounds, with the page cache
# holding the image for all alike (it is read whole and each command run
# once before the rounds). Nothing is pinned: the scan reads with several
# threads, as it does for an examiner. Prints the least and the median wall
# seconds of each, the median of each round's ratios (the figure a change
# of the shared machine's load moves least) and the ratios of the minima:
# the new build over cat, the baseline over cat and the new build over the
# baseline; then whether both builds wrote the same rows and said the same.
#
#   bench/vok_rawscan_compare.sh <baseline vok> <vok> [rounds]
#
# The image is the volume bench/vok_volume_bench.sh builds (4 GiB, 341,075
# records, 20,000 $I/$R pairs), in VOK_BENCH_WORK (default
# /work/benchdata/vok_volume_bench); it is only read here.
set -euo pipefail

base=${1:?baseline vok binary}
vok=${2:?vok binary}
rounds=${3:-15}
work=${VOK_BENCH_WORK:-/work/benchdata/vok_volume_bench}
img="$work/volume.img"
[ -f "$img" ] || { echo "no volume at $img: build it with bench/vok_volume_bench.sh -" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run TAG: one run of TAG's command; its wall seconds and its processor
# seconds (user and system, every thread) appended to TAG's lists.
run() {
    local cmd
    case $1 in
        base) cmd=("$base" -rawscan -image "$img" -csv -quiet -out "$out/base.csv") ;;
        vok) cmd=("$vok" -rawscan -image "$img" -csv -quiet -out "$out/vok.csv") ;;
        cat) cmd=(cat "$img") ;;
    esac
    /usr/bin/time -f '%e %U %S' -o "$out/time" "${cmd[@]}" > /dev/null 2> "$out/$1.err" || true
    read -r wall user sys < <(tail -n 1 "$out/time")
    echo "$wall" >> "$out/$1.t"
    echo "$user + $sys" | bc >> "$out/$1.cpu"
}

cat "$img" > /dev/null
for tag in cat base vok; do run "$tag"; done  # warm-up, not counted
for tag in cat base vok; do : > "$out/$tag.t"; : > "$out/$tag.cpu"; done
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
orders=("cat base vok" "base vok cat" "vok cat base")
for i in $(seq "$rounds"); do
    for tag in ${orders[$((i % 3))]}; do run "$tag"; done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "image $img, $rounds rounds, load $load_before before, $load_after after"
python3 - "$out" <<'PY'
import statistics, sys
out = sys.argv[1]
t = {k: [float(x) for x in open(f"{out}/{k}.t")] for k in ("cat", "base", "vok")}
cpu = {k: [float(x) for x in open(f"{out}/{k}.cpu")] for k in ("cat", "base", "vok")}
names = {"cat": "cat image", "base": "baseline vok -rawscan", "vok": "vok -rawscan"}
for k in ("cat", "base", "vok"):
    print(f"{names[k]:<24} min {min(t[k]):.3f} s, median {statistics.median(t[k]):.3f} s; "
          f"processor median {statistics.median(cpu[k]):.3f} s")
def ratios(a, b, what, target=None):
    per_round = statistics.median(x / y for x, y in zip(t[a], t[b]))
    line = f"{what:<24} {per_round:.3f} median of the rounds, {min(t[a]) / min(t[b]):.3f} of the minima"
    if target is not None:
        line += f" (target <= {target}: {'met' if per_round <= target else 'MISSED'})"
    print(line)
ratios("vok", "cat", "vok / cat", 1.25)
ratios("base", "cat", "baseline / cat")
ratios("vok", "base", "vok / baseline")
PY
# The banner names the binary and the results file: the rows follow it.
if cmp -s <(tail -n +2 "$out/base.csv") <(tail -n +2 "$out/vok.csv"); then rows=same; else rows=DIFFERENT; fi
if cmp -s "$out/base.err" "$out/vok.err"; then said=same; else said=DIFFERENT; fi
echo "rows: baseline $(($(wc -l < "$out/base.csv") - 2)), vok $(($(wc -l < "$out/vok.csv") - 2)), $rows; standard error $said"
