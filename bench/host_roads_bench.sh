#!/usr/bin/env bash
# The host roads side by side with rifiuti-vista on the same recycle folder:
# peak resident memory and processor time (user + system, and user alone)
# of rifiuti-vista, of vok -enumdir and of vok -pipe fed the list
# "find -print0" makes of the folder (the list is made first: find's own
# time is not counted), each run pinned to one core, in rounds run back to
# back (the contenders take turns at going first), medians compared. Sizes
# are numbers of $I files (every second one has its $R); the folders are
# made here and removed after.
#
#   bench/host_roads_bench.sh VOK [pairs ...]        (default: 20000 200000)
#   VOK_BASE=<another vok> bench/host_roads_bench.sh VOK 200000
#
# With VOK_BASE the rows of both builds are compared byte for byte on each
# folder and that build's figures are printed too. Standard output goes to a
# results file and standard error to a file, as an examiner's script would
# keep them. VOK_BENCH_CPU picks the core (default 2), VOK_BENCH_TMP the
# folder (default /tmp/vok_host_roads_bench), VOK_BENCH_ROUNDS the rounds
# (default 5; 3 from 500,000 pairs). VOK_BENCH_OUT names a folder on a file
# system the runs do not read (/dev/shm): vok then writes its rows there
# with -out, which keeps what the output guard found for the whole run, and
# the rows are compared there.
#
# VOK_BENCH_SHAPE: "half" (every second $I has its $R, the default), "all"
# (every $I has its $R, the usual bin) or "both". VOK_BENCH_SIDS=N spreads
# the $I files over N SID folders of one $Recycle.Bin: -enumdir then lists
# the bin with -num_subdirs 2, and rifiuti-vista reads each SID folder in
# turn (its processor time summed, its peak the largest). VOK_BENCH_TABLE=1
# adds -enumdir in the table form. VOK_OLD names a further build (an older
# one) whose -enumdir and -pipe figures are printed beside the others.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
vok=$(readlink -f "$1")
shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(20000 200000)
base=${VOK_BASE:+$(readlink -f "$VOK_BASE")}
old_vok=${VOK_OLD:+$(readlink -f "$VOK_OLD")}
sids=${VOK_BENCH_SIDS:-0}
shapes=(${VOK_BENCH_SHAPE:-half})
[ "${shapes[0]}" = both ] && shapes=(half all)
levels=1
[ "$sids" -gt 0 ] && levels=2
out=()
if [ -n "${VOK_BENCH_OUT:-}" ]; then
  mkdir -p "$VOK_BENCH_OUT"
  results="$(readlink -f "$VOK_BENCH_OUT")/host_roads_bench_results.csv"
  out=(-out "$results")
fi
cpu=${VOK_BENCH_CPU:-2}
work=${VOK_BENCH_TMP:-/tmp/vok_host_roads_bench}
command -v rifiuti-vista >/dev/null || { echo "rifiuti-vista (Debian package rifiuti2) is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
mkdir -p "$work"
sid="S-1-5-21-1111111111-2222222222-3333333333-1001"

make_folder() {  # folder, number of $I files (version 2), shape
  if [ "$sids" -gt 0 ]; then
    python3 "$here/bench/make_recycle_folder.py" "$1" "$2" "$3" "$sids"
  else
    python3 "$here/bench/make_recycle_folder.py" "$1/$sid" "$2" "$3"
  fi
}

# rifiuti-vista over every SID folder of the current folder, one at a time.
rv_all() {
  local d
  for d in S-1-*; do rifiuti-vista "$d" || return; done
}

# One pinned run: "seconds peak_KiB processor_seconds" appended to a file.
# $1 the file, $2 standard input, the rest the command.
once() {
  local into=$1 input=$2
  shift 2
  taskset -c "$cpu" /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" <"$input" >"$work/out.txt" 2>"$work/err.txt" || true
  awk '{ printf "%s %s %.2f %.2f\n", $1, $2, $3 + $4, $3 }' "$work/time.txt" >>"$into"
}

medians() {
  python3 - "$1" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
print(" ".join("%.3f" % statistics.median(float(r[i]) for r in rows) for i in range(4)))
PY
}

rows_of() {  # the rows of a run, the banner (which names the binary) left out
  if [ ${#out[@]} -eq 0 ]; then
    "$@" 2>/dev/null | tail -n +2
  else
    "$@" "${out[@]}" >/dev/null 2>&1 || true
    tail -n +2 "$results"
  fi
}

for shape in "${shapes[@]}"; do
for n in "${sizes[@]}"; do
  folder="$work/recycle-$n"
  rm -rf "$folder"
  make_folder "$folder" "$n" "$shape"
  (cd "$folder" && find . -print0) >"$work/list"
  find "$folder" -type f -exec cat {} + >/dev/null  # the page cache warm for all alike
  rounds=${VOK_BENCH_ROUNDS:-5}
  [ "$n" -ge 500000 ] && rounds=${VOK_BENCH_ROUNDS:-3}
  names=(rv enumdir pipe)
  [ "${VOK_BENCH_TABLE:-0}" = 1 ] && names+=(enumdir_table)
  [ -n "$base" ] && names+=(base_enumdir base_pipe)
  [ -n "$base" ] && [ "${VOK_BENCH_TABLE:-0}" = 1 ] && names+=(base_enumdir_table)
  [ -n "$old_vok" ] && names+=(old_enumdir old_pipe)
  for k in "${names[@]}"; do : >"$work/$k.txt"; done
  for ((i = 0; i < rounds; i++)); do
    order=("${names[@]}")
    ((i % 2)) && order=($(printf '%s\n' "${names[@]}" | tac))
    for k in "${order[@]}"; do
      case $k in
        rv) if [ "$sids" -gt 0 ]; then
              (cd "$folder" && export -f rv_all && once "$work/rv.txt" /dev/null bash -c rv_all)
            else
              (cd "$folder" && once "$work/rv.txt" /dev/null rifiuti-vista "$sid")
            fi ;;
        enumdir) (cd "$folder" && once "$work/enumdir.txt" /dev/null "$vok" -enumdir . -num_subdirs $levels -csv -quiet "${out[@]}") ;;
        enumdir_table) (cd "$folder" && once "$work/enumdir_table.txt" /dev/null "$vok" -enumdir . -num_subdirs $levels -quiet "${out[@]}") ;;
        pipe) (cd "$folder" && once "$work/pipe.txt" "$work/list" "$vok" -pipe -csv -quiet "${out[@]}") ;;
        base_enumdir) (cd "$folder" && once "$work/base_enumdir.txt" /dev/null "$base" -enumdir . -num_subdirs $levels -csv -quiet "${out[@]}") ;;
        base_enumdir_table) (cd "$folder" && once "$work/base_enumdir_table.txt" /dev/null "$base" -enumdir . -num_subdirs $levels -quiet "${out[@]}") ;;
        base_pipe) (cd "$folder" && once "$work/base_pipe.txt" "$work/list" "$base" -pipe -csv -quiet "${out[@]}") ;;
        old_enumdir) (cd "$folder" && once "$work/old_enumdir.txt" /dev/null "$old_vok" -enumdir . -num_subdirs $levels -csv -quiet "${out[@]}") ;;
        old_pipe) (cd "$folder" && once "$work/old_pipe.txt" "$work/list" "$old_vok" -pipe -csv -quiet "${out[@]}") ;;
      esac
    done
  done
  payloads=$(((n + 1) / 2))
  [ "$shape" = all ] && payloads=$n
  printf '%d $I + %d $R in %s SID folder(s), medians of %d rounds on core %s%s\n' "$n" "$payloads" \
    "$((sids > 0 ? sids : 1))" "$rounds" "$cpu" "${out:+, rows to a results file}"
  for k in "${names[@]}"; do
    read -r s kib c u < <(medians "$work/$k.txt")
    printf '  %-18s %8.2f s  %8.2f s processor (%5.2f s user)  %9.0f KiB peak\n' "$k" "$s" "$c" "$u" "$kib"
    eval "${k}_c=$c ${k}_k=$kib ${k}_u=$u"
  done
  awk -v ec="$enumdir_c" -v pc="$pipe_c" -v rc="$rv_c" -v ek="$enumdir_k" -v pk="$pipe_k" -v rk="$rv_k" 'BEGIN {
    printf "  vs rifiuti-vista: -enumdir processor %.2f, memory %.2f; -pipe processor %.2f, memory %.2f; -pipe / -enumdir processor %.2f\n",
      ec / rc, ek / rk, pc / rc, pk / rk, pc / ec }'
  if [ -n "$old_vok" ]; then
    awk -v ec="$enumdir_c" -v oc="$old_enumdir_c" -v eu="$enumdir_u" -v ou="$old_enumdir_u" \
      'BEGIN { printf "  -enumdir vs the older build: processor %.2f, user %.2f\n", ec / oc, (ou > 0 ? eu / ou : 0) }'
  fi
  if [ -n "$base" ]; then
    same=yes
    cmp -s <(cd "$folder" && rows_of "$vok" -enumdir . -num_subdirs $levels -csv -quiet) \
           <(cd "$folder" && rows_of "$base" -enumdir . -num_subdirs $levels -csv -quiet) || same=no
    cmp -s <(cd "$folder" && rows_of "$vok" -enumdir . -num_subdirs $levels -quiet) \
           <(cd "$folder" && rows_of "$base" -enumdir . -num_subdirs $levels -quiet) || same=no
    cmp -s <(cd "$folder" && rows_of "$vok" -pipe -csv -quiet <"$work/list") \
           <(cd "$folder" && rows_of "$base" -pipe -csv -quiet <"$work/list") || same=no
    echo "  rows the same as the other build's, on both roads: $same"
  fi
  rm -rf "$folder"
done
done
