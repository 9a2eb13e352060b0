#!/usr/bin/env bash
# Peak resident memory and processor time of `vok -image` of two builds on
# the large made volume, beside icat's one read of its $MFT, in one run: the
# three take turns (the first of each round alternating), each run pinned to
# one processor; medians printed with their ratios, and the rows of the two
# builds compared byte for byte.
#
#   bench/vok_image_memory_bench.sh <baseline vok> <vok> [rounds] [cpu]
#
# The volume is the one bench/vok_volume_bench.sh builds, in VOK_BENCH_WORK
# (default /work/benchdata/vok_volume_bench); it is only read here.
set -euo pipefail

base=$(readlink -f "${1:?baseline vok binary}")
vok=$(readlink -f "${2:?vok binary}")
rounds=${3:-5}
cpu=${4:-3}
work=${VOK_BENCH_WORK:-/work/benchdata/vok_volume_bench}
img="$work/volume.img"
[ -f "$img" ] || { echo "no volume at $img: build it with bench/vok_volume_bench.sh -" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
command -v icat >/dev/null || { echo "icat (Debian package sleuthkit) is needed" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# "peak_KiB processor_seconds" of one pinned run appended to $1.
once() {
  local into=$1
  shift
  taskset -c "$cpu" /usr/bin/time -f "%M %U %S" -o "$out/time" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$out/time" >>"$into"
}
median() {  # column $2 of file $1
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

cat "$img" >/dev/null  # the page cache holds the image for all alike
names=(base vok icat)
for k in "${names[@]}"; do : >"$out/$k"; done
for ((i = 0; i < rounds; i++)); do
  order=("${names[@]}")
  ((i % 2)) && order=(icat vok base)
  for k in "${order[@]}"; do
    case $k in
      base) once "$out/base" "$base" -image "$img" -csv -quiet ;;
      vok) once "$out/vok" "$vok" -image "$img" -csv -quiet ;;
      icat) once "$out/icat" icat "$img" 0 ;;
    esac
  done
done
printf 'vok -image on %s, medians of %d rounds on cpu %s\n' "$img" "$rounds" "$cpu"
for k in "${names[@]}"; do
  printf '  %-5s %9s KiB peak  %6s s processor\n' "$k" "$(median "$out/$k" 1)" "$(median "$out/$k" 2)"
  eval "${k}_k=$(median "$out/$k" 1) ${k}_c=$(median "$out/$k" 2)"
done
awk -v bk="$base_k" -v vk="$vok_k" -v ik="$icat_k" -v bc="$base_c" -v vc="$vok_c" -v ic="$icat_c" 'BEGIN {
  printf "  vok / baseline: memory %.2f, processor %.2f; vok / icat: memory %.2f, processor %.2f (baseline %.2f, %.2f)\n",
    vk / bk, vc / bc, vk / ik, vc / ic, bk / ik, bc / ic }'
"$base" -image "$img" -csv -quiet >"$out/base.csv" 2>"$out/base.err" || true
"$vok" -image "$img" -csv -quiet >"$out/vok.csv" 2>"$out/vok.err" || true
if cmp -s <(tail -n +2 "$out/base.csv") <(tail -n +2 "$out/vok.csv") && cmp -s "$out/base.err" "$out/vok.err"; then
  echo "  rows and messages byte-identical ($(($(wc -l <"$out/vok.csv") - 2)) rows)"
else
  echo "  rows or messages DIFFER"
fi
