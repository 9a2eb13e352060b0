#!/usr/bin/env bash
# Times vok on a recycle folder of 20,000 $I index files and 10,000 $R
# payloads against rifiuti-vista and against reading every file of the folder
# once with cat, in the same run, and prints the peak memory of each. Then
# the same with 200,000 $I files (and 100,000 payloads), to show that time
# and memory grow in proportion to the records.
#
#   bash bench/recycle_bench.sh [--small-only] [path of the vok binary]
#
# Without a binary the release build is made in build/bench-release. The
# run fails (status 1) when, on the 20,000-file folder, vok takes more
# elapsed or processor time than rifiuti-vista (medians of rounds run back
# to back); when vok's peak memory above its peak on an empty folder exceeds
# 1.1 times what the kept records themselves take; or when from 20,000 to
# 200,000 files vok's memory grows more than 12 times (10 is linear, n log n
# would give 12.3) or its processor time more than 1.2 times as much as
# 10 or as rifiuti-vista's own growth on the same folders, whichever is
# larger: a machine whose file system slows down on the larger folder slows
# both alike. On the large folder the comparison with rifiuti-vista is
# printed, not checked.
#
# The index files are all of version 2 (Windows 10): rifiuti-vista stops
# without a row on a folder that mixes versions, and would then not be doing
# the same work.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
large=1
if [ "${1:-}" = "--small-only" ]; then
  large=0
  shift
fi
vok="${1:-}"
if [ -z "$vok" ]; then
  cmake -S "$here" -B "$here/build/bench-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=OFF >/dev/null
  cmake --build "$here/build/bench-release" -j3 --target vok >/dev/null
  vok="$here/build/bench-release/src/app/vok"
fi
if ! command -v rifiuti-vista >/dev/null 2>&1; then
  echo "installing rifiuti2 for rifiuti-vista" >&2
  if [ "$(id -u)" = 0 ]; then sudo_cmd=""; else sudo_cmd="sudo"; fi
  $sudo_cmd apt-get install -y rifiuti2 >/dev/null
fi
timer=/usr/bin/time
if [ ! -x "$timer" ]; then
  echo "GNU time (/usr/bin/time) is needed for peak memory" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sid_name="S-1-5-21-1111111111-2222222222-3333333333-1001"

make_folder() {  # folder, number of $I files (every second one has its $R)
  python3 "$here/bench/make_recycle_folder.py" "$1/$sid_name" "$2"
}

# Seconds, peak resident KiB and processor seconds (user + system) of one
# run of a command.
once() {
  local s k u y
  "$timer" -f "%e %M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || true
  read -r s k u y <"$work/time.txt"
  echo "$s $k $(awk -v u="$u" -v y="$y" 'BEGIN { printf "%.2f", u + y }')"
}

# The median of each column of the lines in a file.
medians() {
  python3 - "$1" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
cols = list(zip(*rows))
print(" ".join(("%.3f" % statistics.median(float(v) for v in c)) if i != 1 else
               ("%d" % statistics.median(int(v) for v in c)) for i, c in enumerate(cols)))
PY
}

# The machine may be shared: the contenders run back to back in each of
# `repeat` rounds (fewer on the large folder), so that a change of load falls
# on all of them alike, and the medians of the rounds are compared. vok and
# rifiuti-vista take turns at going first, so that neither always runs in
# the wake of the other.
repeat=9

# What the kept records take at the sizes of their fields as the types lay
# them out with the standard containers of this platform: one inode entry
# per host file, one report row (two inode entries and the record's own
# fields) per index record.
layout="$work/layout"
cat >"$layout.cpp" <<'CPP'
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>
struct stamps {  // four stamps, four labels, description, type, tag, extras
    uint64_t m, a, c, b;
    std::string lm, la, lc, lb, description;
    uint32_t type;
    uint64_t tag;
    std::vector<uint64_t> extra;
    std::vector<std::string> labels, sources, names;
    std::vector<uint8_t> used;
};
struct run { int64_t lcn; uint64_t vcn, count; uint32_t flags; uint8_t sparse; };
struct identity {
    uint64_t inode; uint16_t sequence; std::set<uint64_t> parents; std::string name;
    std::wstring wname; uint8_t is_dir; uint32_t flags; std::set<uint64_t> children;
};
struct entry : identity {
    std::string full_path; uint8_t path_set, path_complete, in_use, is_base;
    std::set<uint64_t> related; uint64_t lsn, usn; uint32_t attributes; stamps si;
    uint64_t alloc, size; stamps fn; uint32_t parse_flags;
    std::vector<run> index_runs, data_runs; std::vector<uint8_t> file_data, zone, stream;
    uint64_t offset; std::string tag, stream_name;
};
struct row {
    uint32_t version; std::string src, path, other; uint8_t carved; std::vector<uint8_t> carved_data;
    uint32_t rec, drive; uint64_t deleted, size, offset; entry index; std::string sid;
    uint8_t resolved; entry payload; std::string sub_path;
};
int main() { std::printf("%zu %zu\n", sizeof(entry), sizeof(row)); }
CPP
c++ -std=c++20 -O0 -o "$layout" "$layout.cpp"
read -r entry_bytes row_bytes < <("$layout")

mkdir -p "$work/empty/$sid_name"
: >"$work/empty.txt"
for ((i = 0; i < repeat; i++)); do once "$vok" -enumdir "$work/empty" -num_subdirs 1 -csv -quiet >>"$work/empty.txt"; done
read -r _ empty_k _ < <(medians "$work/empty.txt")

status=0
run_case() {  # number of $I files, 1 to check speed; prints figures, sets status
  local count=$1 check_speed=$2 folder="$work/recycle-$1"
  make_folder "$folder" "$count"
  local payloads=$(( (count + 1) / 2 ))
  # Warm the page cache for every contender alike.
  find "$folder" -type f -exec cat {} + >/dev/null
  : >"$work/cat.txt"
  : >"$work/rv.txt"
  : >"$work/vok.txt"
  local rounds=$repeat
  [ "$count" -ge 100000 ] && rounds=5
  for ((i = 0; i < rounds; i++)); do
    once find "$folder" -type f -exec cat {} + >>"$work/cat.txt"
    if ((i % 2 == 0)); then
      once rifiuti-vista "$folder/$sid_name" >>"$work/rv.txt"
      once "$vok" -enumdir "$folder" -num_subdirs 1 -csv -quiet >>"$work/vok.txt"
    else
      once "$vok" -enumdir "$folder" -num_subdirs 1 -csv -quiet >>"$work/vok.txt"
      once rifiuti-vista "$folder/$sid_name" >>"$work/rv.txt"
    fi
  done
  read -r cat_s cat_k cat_c < <(medians "$work/cat.txt")
  read -r rv_s rv_k rv_c < <(medians "$work/rv.txt")
  read -r vok_s vok_k vok_c < <(medians "$work/vok.txt")
  "$vok" -enumdir "$folder" -num_subdirs 1 -csv -quiet >"$work/out.csv"
  local rows=$(($(wc -l <"$work/out.csv") - 2))
  local kept_k=$(( (entry_bytes * (count + payloads) + row_bytes * count) / 1024 ))
  local above_k=$(( vok_k - empty_k ))
  printf '%d $I + %d $R, %d rows\n' "$count" "$payloads" "$rows"
  printf '  medians of %d rounds\n' "$rounds"
  printf '  cat:           %7.3f s  %8d KiB  %6.2f s processor\n' "$cat_s" "$cat_k" "$cat_c"
  printf '  rifiuti-vista: %7.3f s  %8d KiB  %6.2f s processor\n' "$rv_s" "$rv_k" "$rv_c"
  printf '  vok:           %7.3f s  %8d KiB  %6.2f s processor  (%d KiB above the empty folder)\n' \
    "$vok_s" "$vok_k" "$vok_c" "$above_k"
  awk -v v="$vok_s" -v r="$rv_s" -v c="$cat_s" -v a="$above_k" -v k="$kept_k" -v vc="$vok_c" -v rc="$rv_c" 'BEGIN {
    printf "  vok/rifiuti-vista time: %.2f (processor %.2f)  vok/cat time: %.2f\n", v / r, vc / rc, v / c
    printf "  kept records: %d KiB; vok above empty / kept: %.2f (at most 1.10)\n", k, a / k }'
  if [ "$rows" -ne "$count" ]; then
    echo "  vok wrote $rows rows for $count records" >&2
    status=1
  fi
  if [ "$check_speed" = 1 ] && awk -v v="$vok_s" -v r="$rv_s" 'BEGIN { exit !(v > r) }'; then
    echo "  vok is slower than rifiuti-vista" >&2
    status=1
  fi
  if [ "$check_speed" = 1 ] && awk -v v="$vok_c" -v r="$rv_c" 'BEGIN { exit !(v > r) }'; then
    echo "  vok takes more processor time than rifiuti-vista" >&2
    status=1
  fi
  if awk -v a="$above_k" -v k="$kept_k" 'BEGIN { exit !(a > 1.1 * k) }'; then
    echo "  vok's memory is above 1.1 times the kept records" >&2
    status=1
  fi
  rm -rf "$folder"
  last_s=$vok_s
  last_c=$vok_c
  last_rv_s=$rv_s
  last_rv_c=$rv_c
  last_above=$above_k
}

printf 'empty folder: vok %d KiB; kept record sizes: %d bytes per inode entry, %d per row\n' \
  "$empty_k" "$entry_bytes" "$row_bytes"
run_case 20000 1
small_s=$last_s
small_c=$last_c
small_rv_s=$last_rv_s
small_rv_c=$last_rv_c
small_above=$last_above
if [ "$large" = 1 ]; then
  run_case 200000 0
  awk -v s1="$small_s" -v s2="$last_s" -v c1="$small_c" -v c2="$last_c" -v m1="$small_above" -v m2="$last_above" \
      -v r1="$small_rv_s" -v r2="$last_rv_s" -v rc1="$small_rv_c" -v rc2="$last_rv_c" 'BEGIN {
    printf "200,000 / 20,000: vok time %.2f (processor %.2f), memory above empty %.2f (10.00 is linear)\n", s2 / s1, c2 / c1, m2 / m1
    printf "                  rifiuti-vista time %.2f (processor %.2f) on the same folders\n", r2 / r1, rc2 / rc1 }'
  if awk -v s1="$small_c" -v s2="$last_c" -v m1="$small_above" -v m2="$last_above" \
      -v rc1="$small_rv_c" -v rc2="$last_rv_c" \
      'BEGIN { g = rc2 / rc1; if (g < 10) g = 10; exit !(s2 / s1 > 1.2 * g || m2 / m1 > 12) }'; then
    echo "  vok's processor time or memory grows more than linearly" >&2
    status=1
  fi
fi
exit $status
