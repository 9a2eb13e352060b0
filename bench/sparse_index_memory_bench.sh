#!/usr/bin/env bash
# Peak memory of vok on a recycle folder of 8 sparse $I files of 300 MiB each
# (a few KB on disk): a valid version-2 record at the start of each, holes
# after it. A $I is read only as far as its layout goes, so the peak must stay
# near that of the same folder with the files cut to their records.
#
#   bash bench/sparse_index_memory_bench.sh [path of the vok binary]...
#
# Without a binary the release build is made in build/bench-release. With
# several binaries (a build before and after a change) each is measured. For
# every binary and road ("-enumdir", "-pipe", "-partition" on the folder) it
# prints the peak resident set in KiB of the sparse folder and of the cut
# one; it fails (status 1) when a road's peak on the sparse folder exceeds its
# peak on the cut folder by more than 64 MiB, or when a road's rows differ.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$#" -eq 0 ]; then
  cmake -S "$here" -B "$here/build/bench-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=OFF >/dev/null
  cmake --build "$here/build/bench-release" -j3 --target vok >/dev/null
  set -- "$here/build/bench-release/src/app/vok"
fi
timer=/usr/bin/time
if [ ! -x "$timer" ]; then
  echo "GNU time (/usr/bin/time) is needed for peak memory" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_folder() {  # drive folder, bytes of each $I file
  python3 - "$1/\$Recycle.Bin/S-1-5-21-1-1001" "$2" <<'PY'
import os, struct, sys
sid, size = sys.argv[1], int(sys.argv[2])
os.makedirs(sid)
ft = 132011876967890000
for i in range(8):
    path = "C:\\Users\\u\\file%d.bin" % i
    record = struct.pack("<QQQI", 2, 300 << 20, ft, len(path) + 1) + (path + "\0").encode("utf-16-le")
    with open(os.path.join(sid, "$I%06d.bin" % i), "wb") as f:
        f.write(record)
        f.truncate(max(size, len(record)))
PY
}

make_folder "$work/sparse" $((300 << 20))
make_folder "$work/cut" 0
echo "on disk: $(du -sk "$work/sparse" | cut -f1) KiB for 8 files of $(stat -c %s "$work/sparse/\$Recycle.Bin/S-1-5-21-1-1001/\$I000000.bin") bytes"

peak() {  # binary, drive folder, road; prints "KiB rows-digest"
  local vok="$1" drive="$2" road="$3" out="$work/out" mem="$work/mem"
  local bin="$drive/\$Recycle.Bin"
  case "$road" in
    -enumdir) "$timer" -f %M -o "$mem" "$vok" -enumdir "$bin" -num_subdirs 2 -csv -quiet >"$out" 2>/dev/null ;;
    -pipe) find "$bin" -type f | "$timer" -f %M -o "$mem" "$vok" -pipe -csv -quiet >"$out" 2>/dev/null ;;
    -partition) "$timer" -f %M -o "$mem" "$vok" -partition "$drive" -csv -quiet >"$out" 2>/dev/null ;;
  esac
  # The rows without the banner (which names the folder) and the folder.
  echo "$(tail -n1 "$mem") $(tail -n +2 "$out" | sed "s|$drive||g" | sort | md5sum | cut -c1-12)"
}

status=0
for vok in "$@"; do
  echo "== $vok"
  for road in -enumdir -pipe -partition; do
    read -r sparse_kib sparse_rows < <(peak "$vok" "$work/sparse" "$road")
    read -r cut_kib cut_rows < <(peak "$vok" "$work/cut" "$road")
    printf '%-11s sparse %9s KiB   cut %9s KiB\n' "$road" "$sparse_kib" "$cut_kib"
    if [ "$sparse_rows" != "$cut_rows" ]; then
      echo "  the rows of the sparse folder differ from those of the cut one" >&2
      status=1
    fi
    if [ $((sparse_kib - cut_kib)) -gt $((64 * 1024)) ]; then
      echo "  the sparse files cost $(((sparse_kib - cut_kib) / 1024)) MiB more than their records" >&2
      status=1
    fi
  done
done
exit $status
