#!/usr/bin/env bash
# Builds, at test time, the NTFS volume of the lister's tests of each name's
# own $FILE_NAME times and of signatures in compressed content
# (tests/lister_names_content_test.py):
#
#   names.img  16 MiB, 4096-byte clusters, 512-byte sectors, 1 KiB records:
#     \links\first.txt        made on 2024-03-01, then linked 120 times in
#                             its own folder (link_D_NN.txt), 20 links a day
#                             on six days from 2024-04-02 to 2025-05-05; the
#                             file is written to before each link, so that
#                             every name carries times of its own (ntfs-3g
#                             copies a name's times from the file's when it
#                             links it). Its names push its attributes into
#                             extension records (an $ATTRIBUTE_LIST).
#     \plain.txt              200,008 bytes of text: "the quick brown fox
#                             ..." with "DEEPSIG!" at byte 150,000
#     \comp\                  a compressed folder (what is written in it is
#                             LZNT1-compressed where that saves a cluster):
#       text.txt              the same bytes as \plain.txt
#       zero_head.bin         8 zero bytes, then 70,000 bytes of the text
#       hole_head.bin         a first compression unit never written (a
#                             hole, 64 KiB of zeros), then the text
#     \sparse.bin             an uncompressed sparse file: a hole of 1 MiB,
#                             then "TAILDATA"
#
#   scripts/make_lister_names_content_images.sh OUT_DIR
#
# Nothing is committed. Needs mkntfs, ntfs-3g (FUSE, as root), libfaketime
# and python3.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:?out dir}
mkdir -p "$out_dir"
img="$work/names.img"
truncate -s 16M "$img"
make_ntfs '2024-03-01 09:00:00' "$img" -F -q -Q -c 4096 -s 512 -L names
mount_ntfs '2024-03-01 10:00:00' "$img" -o compression
python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]
text = b"the quick brown fox jumps over the lazy dog. " * 5000
body = text[:150000] + b"DEEPSIG!" + text[:50000]
os.mkdir(os.path.join(mnt, "links"))
with open(os.path.join(mnt, "links", "first.txt"), "wb") as f:
    f.write(b"first\n")
with open(os.path.join(mnt, "plain.txt"), "wb") as f:
    f.write(body)
comp = os.path.join(mnt, "comp")
os.mkdir(comp)
# FILE_ATTRIBUTE_COMPRESSED and FILE_ATTRIBUTE_DIRECTORY: what is made
# inside is compressed.
os.setxattr(comp, "system.ntfs_attrib_be", (0x810).to_bytes(4, "big"))
with open(os.path.join(comp, "text.txt"), "wb") as f:
    f.write(body)
with open(os.path.join(comp, "zero_head.bin"), "wb") as f:
    f.write(b"\0" * 8 + text[:70000])
with open(os.path.join(comp, "hole_head.bin"), "wb") as f:
    f.seek(65536)
    f.write(text[:70000])
with open(os.path.join(mnt, "sparse.bin"), "wb") as f:
    f.seek(1 << 20)
    f.write(b"TAILDATA")
PY
unmount_ntfs
day=0
for clock in '2024-04-02 11:00:00' '2024-06-03 12:00:00' '2024-09-04 13:00:00' '2024-12-05 14:00:00' \
             '2025-02-06 15:00:00' '2025-05-05 16:00:00'; do
    day=$((day + 1))
    mount_ntfs "$clock" "$img"
    python3 - "$mnt" "$day" <<'PY'
import os, sys
mnt, day = sys.argv[1], int(sys.argv[2])
first = os.path.join(mnt, "links", "first.txt")
for n in range(1, 21):
    with open(first, "ab") as f:
        f.write(b"%d.%d\n" % (day, n))
    os.link(first, os.path.join(mnt, "links", "link_%d_%02d.txt" % (day, n)))
PY
    unmount_ntfs
done
cp "$img" "$out_dir/names.img"
