#!/usr/bin/env bash
# Every path of a volume of 100,000 files through get_inode_paths, against
# fls -r -p on the same image in the same run. Makes a 768 MiB NTFS image in
# /tmp (100 folders of 10 subfolders of 100 files, a tenth of them with a
# second hard link elsewhere), builds bench_dir_paths in a Release tree and
# runs both. Needs mkntfs, ntfs-3g (FUSE), python3 and sleuthkit.
#
#   bench/dir_paths_bench.sh [build_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
work=${VOK_BENCH_TMP:-/tmp/vok_dir_paths_bench}
img="$work/paths.img"
mnt="$work/mnt"
mkdir -p "$work" "$mnt"

if [ ! -e "$work/done" ] || [ ! -s "$img" ]; then
    rm -f "$img"
    truncate -s 768M "$img"
    mkntfs -q -F -Q -c 4096 -L vokpaths "$img" >/dev/null 2>&1
    ntfs-3g "$img" "$mnt"
    trap 'fusermount -u "$mnt" 2>/dev/null || true' EXIT
    python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]
os.mkdir(os.path.join(mnt, "links"))
for a in range(100):
    for b in range(10):
        d = os.path.join(mnt, "top_%03d" % a, "sub_%02d" % b)
        os.makedirs(d)
        for c in range(100):
            p = os.path.join(d, "file_%03d_%02d_%03d.dat" % (a, b, c))
            open(p, "wb").close()
            if c % 10 == 0:
                os.link(p, os.path.join(mnt, "links", "link_%03d_%02d_%03d.dat" % (a, b, c)))
PY
    fusermount -u "$mnt"
    trap - EXIT
    touch "$work/done"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON -DVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_dir_paths >/dev/null
# Warm the page cache so that both readers see the same cached image.
cat "$img" > /dev/null
VOK_PATHS_IMAGE="$img" "$build/bench/bench_dir_paths"
