#!/usr/bin/env bash
# Times vok on a recycle folder of 20,000 $I index files and 10,000 $R
# payloads against reading every file of that folder once with cat, in the
# same run. vok must stay within twice the time of cat.
#
#   bash bench/recycle_bench.sh [path of the vok binary]
# Without an argument the release build is made in build/h8-release.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
vok="${1:-}"
if [ -z "$vok" ]; then
  cmake -S "$here" -B "$here/build/h8-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=OFF >/dev/null
  cmake --build "$here/build/h8-release" --target vok >/dev/null
  vok="$here/build/h8-release/src/app/vok"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/recycle" <<'PY'
import os, struct, sys
sid = os.path.join(sys.argv[1], "S-1-5-21-1111111111-2222222222-3333333333-1001")
os.makedirs(sid)
ft = 132011876967890000
for i in range(20000):
    name = "%06X" % i
    path = ("C:\\Users\\bench\\Documents\\project %d\\file %06d.txt" % (i % 97, i)).encode("utf-16-le") + b"\0\0"
    if i % 2:
        data = struct.pack("<QQQI", 2, 1000 + i, ft + i * 10000000, len(path) // 2) + path
    else:
        data = struct.pack("<QQQ", 1, 1000 + i, ft + i * 10000000) + path + b"\0" * (520 - len(path))
    with open(os.path.join(sid, "$I" + name + ".txt"), "wb") as f:
        f.write(data)
    if i % 2 == 0:
        with open(os.path.join(sid, "$R" + name + ".txt"), "wb") as f:
            f.write(b"payload %d\n" % i)
PY

# Warm the page cache for both contenders alike.
find "$work/recycle" -type f -exec cat {} + >/dev/null

now() { date +%s.%N; }
t0=$(now)
find "$work/recycle" -type f -exec cat {} + >/dev/null
t1=$(now)
"$vok" -enumdir "$work/recycle" -num_subdirs 1 -csv -quiet >"$work/out.csv"
t2=$(now)

rows=$(($(wc -l <"$work/out.csv") - 2))
printf 'files: 30000 (20000 $I, 10000 $R)  rows: %d\n' "$rows"
awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "cat: %.3f s  vok: %.3f s  ratio: %.2f\n", b - a, c - b, (c - b) / (b - a) }'
if awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { exit !((c - b) > 2 * (b - a)) }'; then
  echo "vok is slower than twice cat" >&2
  exit 1
fi
