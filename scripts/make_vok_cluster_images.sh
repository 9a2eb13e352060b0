#!/usr/bin/env bash
# Builds four NTFS volumes that differ only in their cluster size (4 KiB,
# 128 KiB, 256 KiB and 2 MiB), written by ntfs-3g under a frozen clock so that
# every time stamp is the same on all four:
#
#   scripts/make_vok_cluster_images.sh [out_dir]
#
# Each volume (64 MiB, 512-byte sectors, 1 KiB records) holds:
#   $Recycle.Bin\S-1-5-21-1004336348-1177238915-682003330-1001
#                     the files of samples/recycle, plus $RQ1W8EN.docx, a
#                     300000-byte payload for the $I that has none there
#   Users\tester\big.bin   5 MiB, so that it spans clusters of every size
# Both large files hold the bytes (i * 7 + 3) mod 251 for i = 0, 1, ...
#
# Writes c4096.img.xz, c131072.img.xz, c262144.img.xz and c2097152.img.xz into
# out_dir (default tests/data/vok_clusters).
#
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), libfaketime, python3 and xz.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/vok_clusters"}

# A frozen clock (no leading '@', unlike the common mount): the four volumes
# must carry the same stamps, however long each one takes to write.
frozen() { LD_PRELOAD=$faketime_lib FAKETIME='2024-05-01 10:00:00' "$@"; }
pattern() { python3 -c 'import sys; n = int(sys.argv[1]); sys.stdout.buffer.write(bytes((i * 7 + 3) % 251 for i in range(n)))' "$1"; }

sid=S-1-5-21-1004336348-1177238915-682003330-1001
mkdir -p "$out_dir"
for cluster in 4096 131072 262144 2097152; do
    img="$work/c$cluster.img"
    truncate -s 64M "$img"
    frozen mkntfs -q -F -Q -c "$cluster" -s 512 -p 2048 -L vokclusters "$img" >/dev/null 2>&1
    frozen ntfs-3g -o streams_interface=windows,no_def_opts "$img" "$mnt"
    # One level at a time: mkdir -p stumbles over the FUSE mount point itself.
    for d in '$Recycle.Bin' "\$Recycle.Bin/$sid" Users Users/tester; do mkdir "$mnt/$d"; done
    for f in "$repo/samples/recycle/$sid"/*; do cp "$f" "$mnt/\$Recycle.Bin/$sid/"; done
    pattern 300000 > "$mnt/\$Recycle.Bin/$sid/\$RQ1W8EN.docx"
    pattern 5242880 > "$mnt/Users/tester/big.bin"
    unmount_ntfs
    xz --lzma2=preset=9e -c "$img" > "$out_dir/c$cluster.img.xz"
done
ls -l "$out_dir"
