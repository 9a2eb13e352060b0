#!/usr/bin/env bash
# Times vok's free-cluster pass against reading the same free clusters once,
# in one run:
#   vok -image … -include_unalloc_clusters -out …   against
#   blkls <img> (sleuthkit: the unallocated clusters, read once) and
#   dd of the whole volume
#
#   bench/vok_unalloc_bench.sh <vok binary> [work dir]
#
# Builds a 4 GiB volume in the work dir (default /tmp/vok_unalloc_vok_bench):
# mkntfs, then 3 GiB of file data written and deleted again, so that most
# clusters are free and hold bytes (no holes of a sparse file). Nothing here
# is committed.
set -euo pipefail

vok=${1:?vok binary}
work=${2:-/tmp/vok_unalloc_vok_bench}
img="$work/volume.img"
mnt="$work/mnt"
mkdir -p "$work" "$mnt"

if [ ! -f "$img" ]; then
    truncate -s 4G "$img"
    mkntfs -q -F -Q -c 4096 -L bench "$img" >/dev/null 2>&1
    ntfs-3g -o no_def_opts "$img" "$mnt"
    mkdir "$mnt/\$Recycle.Bin"
    # yes ends on SIGPIPE when head has enough; that is no failure here.
    { yes 'free cluster bytes that once were a file' || true; } | head -c 3G > "$mnt/big.bin"
    sync
    rm "$mnt/big.bin"
    fusermount -u "$mnt"
fi

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# Warm the page cache so every reader sees the same bytes at the same cost.
cat "$img" >/dev/null
t_vok=$(seconds "$vok" -image "$img" -include_unalloc_clusters -quiet -csv -out "$work/r.csv")
t_blkls=$(seconds blkls "$img")
t_dd=$(seconds dd if="$img" of=/dev/null bs=4M)
echo "vok -include_unalloc_clusters: ${t_vok}s"
echo "blkls (free clusters once):    ${t_blkls}s  ratio $(echo "scale=2; $t_vok / $t_blkls" | bc)"
echo "dd of the whole volume:        ${t_dd}s  ratio $(echo "scale=2; $t_vok / $t_dd" | bc)"
