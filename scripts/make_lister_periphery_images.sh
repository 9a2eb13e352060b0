#!/usr/bin/env bash
# The volume of the lister's periphery tests: names whose extensions are
# empty, short, long or doubled, a directory with a dot, nested levels of
# executables for the extension walks, a named stream, a hard link, a short
# name, a deletion and a large file. The listing `find` gives on the mount is
# recorded beside the image (type, then path) for the walk comparisons.
#
#   scripts/make_lister_periphery_images.sh
#
# Writes tests/data/lister_periphery/{periphery.img.xz,find.txt}.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/lister_periphery"
mkdir -p "$out"
stamp='2024-03-05 06:07:08'
img="$work/periphery.img"
truncate -s 8M "$img"
make_ntfs "$stamp" "$img" -F -q -T -L periphery
mount_ntfs "$stamp" "$img"
m="$mnt"
dos_name() { python3 -c 'import os,sys; os.setxattr(sys.argv[1], "system.ntfs_dos_name", sys.argv[2].encode())' "$1" "$2"; }

mkdir -p "$m/data.old" "$m/walk/sub/deeper" "$m/walk/my.dir"
for f in archive.tar.gzip photo.jpeg2 readme. a.gzip b.gzip 'comma,name.txt'; do printf '%s\n' "$f" > "$m/$f"; done
for f in a.exe b.ex c.e plain; do printf '%s\n' "$f" > "$m/walk/$f"; done
for f in d.exe e.exe2 f.ex; do printf '%s\n' "$f" > "$m/walk/sub/$f"; done
printf 'g\n' > "$m/walk/sub/deeper/g.exe"
printf 'r\n' > "$m/walk/my.dir/readme"
python3 -c 'import os,sys; os.setxattr(sys.argv[1], "user.Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")' "$m/walk/a.exe"
ln "$m/walk/sub/d.exe" "$m/walk/d_link.exe"
printf 'long\n' > "$m/walk/LongFileName.document"
dos_name "$m/walk/LongFileName.document" "LONGFI~1.DOC"
head -c 40000 /dev/zero | tr '\0' 'b' > "$m/walk/big.bin"
printf 'gone\n' > "$m/walk/gone.txt"
rm "$m/walk/gone.txt"
(cd "$m" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort -k2) > "$out/find.txt"
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/periphery.img.xz"
ls -l "$out"
