#!/usr/bin/env bash
# Builds the NTFS volume of the lister's depth tests into tests/data/lister/
# (the lister's other cases live on tests/data/walker/acceptance.img.xz, see
# scripts/make_walker_acceptance_images.sh):
#   chain.img.xz   8 MiB, 4096-byte clusters: \chain\d\d\d... 2,000 nested
#                  folders named "d" (made one step at a time, each relative
#                  to the last, so that no path grows past the host's limits),
#                  \chain\...\d\bottom.txt at the bottom, and \top.txt
#
# Usage: scripts/make_lister_images.sh
# Output: committed (tests/data/lister/chain.img.xz).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/lister"
mkdir -p "$out"
# The clock starts here and steps 10 ms at each reading: the stamps differ
# from one another and the image is the same at every run.
clock='2024-05-08 09:10:11 i0.01'
img="$work/chain.img"
truncate -s 8M "$img"
make_ntfs "$clock" "$img" -F -q -Q -c 4096 -s 512 -L chain
mount_ntfs "$clock" "$img"
python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]
with open(os.path.join(mnt, "top.txt"), "w") as f:
    f.write("top\n")
os.mkdir(os.path.join(mnt, "chain"))
fd = os.open(os.path.join(mnt, "chain"), os.O_RDONLY | os.O_DIRECTORY)
for level in range(2000):
    os.mkdir("d", dir_fd=fd)
    inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = inner
leaf = os.open("bottom.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
os.write(leaf, b"bottom\n")
os.close(leaf)
os.close(fd)
PY
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/chain.img.xz"
ls -l "$out/chain.img.xz"
