#!/usr/bin/env bash
# Builds the NTFS volume of the lister's link tests into tests/data/lister/
# (reparse points written by ntfs-3g as Windows writes them):
#   links.img.xz   4 MiB, 4096-byte clusters:
#     \docs\target.txt        the file the links name
#     \docs\rel_link.txt      a relative symbolic link (Flags 1) to
#                             ..\docs\target.txt, print name first in its
#                             path buffer (as mklink writes it)
#     \docs\rel_sub_first.txt the same, substitute name first
#     \docs\up_link           a relative directory symbolic link to ..
#     \docs\listed_link.txt   a relative symbolic link to target.txt whose
#                             12 named streams push its attributes out
#                             (an attribute list)
#     \abs_link.txt           an absolute symbolic link (Flags 0) to
#                             C:\docs\target.txt, print name first
#     \junction               a junction to C:\docs, substitute name first
#     \mount_point            a volume mount point: a junction to
#                             \??\Volume{...}\ with an empty print name
#
# Usage: scripts/make_lister_link_images.sh
# Output: committed (tests/data/lister/links.img.xz).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/lister"
mkdir -p "$out"
clock='2024-06-11 08:09:10 i0.01'
img="$work/links.img"
truncate -s 4M "$img"
make_ntfs "$clock" "$img" -F -q -Q -c 4096 -s 512 -L links
mount_ntfs "$clock" "$img"
python3 - "$mnt" <<'PY'
import os, struct, sys
mnt = sys.argv[1]

def reparse(path, tag, sub, prn, flags=None, print_first=False):
    s, p = sub.encode("utf-16-le"), prn.encode("utf-16-le")
    if flags is None:
        # A junction or mount point: both names end with a NUL.
        buf = s + b"\0\0" + p + b"\0\0"
        head = struct.pack("<HHHH", 0, len(s), len(s) + 2, len(p))
    elif print_first:
        buf = p + s
        head = struct.pack("<HHHHI", len(p), len(s), 0, len(p), flags)
    else:
        buf = s + p
        head = struct.pack("<HHHHI", 0, len(s), len(s), len(p), flags)
    data = head + buf
    os.setxattr(path, "system.ntfs_reparse_data", struct.pack("<IHH", tag, len(data), 0) + data)

def make_file(path, text=b""):
    with open(path, "wb") as f:
        f.write(text)

symlink, junction = 0xA000000C, 0xA0000003
os.mkdir(os.path.join(mnt, "docs"))
make_file(os.path.join(mnt, "docs", "target.txt"), b"target\n")
make_file(os.path.join(mnt, "docs", "rel_link.txt"))
reparse(os.path.join(mnt, "docs", "rel_link.txt"), symlink, "..\\docs\\target.txt", "..\\docs\\target.txt", 1, True)
make_file(os.path.join(mnt, "docs", "rel_sub_first.txt"))
reparse(os.path.join(mnt, "docs", "rel_sub_first.txt"), symlink, "..\\docs\\target.txt", "..\\docs\\target.txt", 1)
os.mkdir(os.path.join(mnt, "docs", "up_link"))
reparse(os.path.join(mnt, "docs", "up_link"), symlink, "..", "..", 1, True)
listed = os.path.join(mnt, "docs", "listed_link.txt")
make_file(listed)
for i in range(1, 13):
    os.setxattr(listed, "user.stream_%02d" % i, b"x" * 64)
reparse(listed, symlink, "target.txt", "target.txt", 1, True)
make_file(os.path.join(mnt, "abs_link.txt"))
reparse(os.path.join(mnt, "abs_link.txt"), symlink, "\\??\\C:\\docs\\target.txt", "C:\\docs\\target.txt", 0, True)
os.mkdir(os.path.join(mnt, "junction"))
reparse(os.path.join(mnt, "junction"), junction, "\\??\\C:\\docs", "C:\\docs")
os.mkdir(os.path.join(mnt, "mount_point"))
reparse(os.path.join(mnt, "mount_point"), junction, "\\??\\Volume{0b5d3c6e-1f2a-4c3b-9d8e-7a6b5c4d3e2f}\\", "")
PY
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/links.img.xz"
ls -l "$out/links.img.xz"
