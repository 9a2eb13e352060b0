#!/usr/bin/env bash
# Reads every record of a volume with 250,000 MFT records through
# read_record_vector and compares with one read of the same $MFT bytes.
# The volume is made in /tmp (mkntfs, then bench/make_big_mft_image.py) and
# removed afterwards; the benchmark is built in build/bench (Release).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
records=${RECORDS:-250000}
img=$(mktemp /tmp/vok_ntfs_bench_XXXXXX.img)
trap 'rm -f "$img"' EXIT
truncate -s 600M "$img"
mkntfs -F -q -f "$img" >/dev/null 2>&1
python3 "$here/bench/make_big_mft_image.py" "$img" "$records"
cmake -S "$here" -B "$here/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$here/build/bench" -j3 --target bench_ntfs_records >/dev/null
cat "$img" >/dev/null  # page cache warm for both cases
VOK_BENCH_NTFS_IMAGE="$img" "$here/build/bench/bench/bench_ntfs_records" --benchmark_repetitions=7 \
    --benchmark_format=json > "$img.json"
python3 - "$img.json" <<'PY'
import json, sys
# The fastest repetition of each case: the machine's other load only adds time.
best = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].split("/")[0]
    best[name] = min(best.get(name, b["real_time"]), b["real_time"])
base = best["BM_ReadMftRunsOnce"]
for name, t in best.items():
    print("%-28s %9.1f ms  %6.2fx of one read of the $MFT" % (name, t, t / base))
PY
rm -f "$img.json"
