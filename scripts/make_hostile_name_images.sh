#!/usr/bin/env bash
# Builds the NTFS volume that scripts/make_hostile_name_volumes.py turns, at
# test time, into volumes whose names no examiner's tool should trust. Every
# name here is plain: a folder per case holds placeholders of the lengths of
# the names that the patch gives them (ntfs-3g refuses '/' and NUL in a name,
# and a committed image of ESC bytes would be hostile to whoever lists it):
#   hostile_names.img.xz   4 MiB, 4096-byte clusters:
#     \dot\x\in_dot.txt                   x becomes "."
#     \dotdot\xx\xx\xx\escape.txt         each xx becomes ".."
#     \dotdot_x\xxxx                      "../x"
#     \slash\xxxxxxx                      "a/b.txt"
#     \backslash\xxxxxxx                  "a\b.txt"
#     \nul\xxxxxxx                        "a", NUL, "b.txt"
#     \con\xxx                            "CON"
#     \fullwidth\xx\in_fw.txt             xx becomes two FULLWIDTH FULL STOPs
#     \quote\xxxxxxxxxxxx                 '"quote,d.txt' (a leading double quote)
#     \escape\xxx...                      ESC "[2J", ESC "]0;pwned", BEL "bell.txt"
#     \cjk\x * 85                         85 CJK letters: 255 bytes of UTF-8, the
#                                         longest name a Linux folder takes
#     \long\ 20 nested folders of 250 "p"s each and deep.txt: a path of
#                                         over 5,000 characters (made here)
#     \watch\plain.txt                    a file no case touches
# Every file holds a line of text (its own path), so that copies and digests
# have data to work on.
#
# Usage: scripts/make_hostile_name_images.sh
# Output: committed (tests/data/walker/hostile_names.img.xz).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/walker"
mkdir -p "$out"
# The clock starts here and steps 10 ms at each reading: the stamps differ
# from one another and the image is the same at every run.
clock='2024-06-07 08:09:10 i0.01'
img="$work/hostile_names.img"
truncate -s 4M "$img"
make_ntfs "$clock" "$img" -F -q -Q -c 4096 -s 512 -L hostile
mount_ntfs "$clock" "$img"
python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]

def put(rel):
    path = os.path.join(mnt, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("content of \\%s\n" % rel.replace("/", "\\"))

put("dot/x/in_dot.txt")
put("dotdot/xx/xx/xx/escape.txt")
put("dotdot_x/xxxx")
put("slash/xxxxxxx")
put("backslash/xxxxxxx")
put("nul/xxxxxxx")
put("con/xxx")
put("fullwidth/xx/in_fw.txt")
put("quote/" + "x" * len('"quote,d.txt'))
put("escape/" + "x" * len("\x1b[2J\x1b]0;pwned\x07bell.txt"))
put("cjk/" + "x" * 85)
put("watch/plain.txt")
# Made one step at a time, each relative to the last, so that no path handed
# to the host grows past its limits.
os.mkdir(os.path.join(mnt, "long"))
fd = os.open(os.path.join(mnt, "long"), os.O_RDONLY | os.O_DIRECTORY)
for level in range(20):
    name = "p" * 250
    os.mkdir(name, dir_fd=fd)
    inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = inner
leaf = os.open("deep.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
os.write(leaf, b"at the bottom of a long path\n")
os.close(leaf)
os.close(fd)
PY
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/hostile_names.img.xz"
ls -l "$out/hostile_names.img.xz"
