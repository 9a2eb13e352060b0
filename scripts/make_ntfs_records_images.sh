#!/usr/bin/env bash
# Builds the small NTFS volume that the record decoder tests compare with
# sleuthkit's istat and fls: hard links, alternate data streams (among them
# a:Zone.Identifier), 8.3 DOS aliases beside long names, a file whose hundreds
# of streams push its attributes into extension records behind an
# $ATTRIBUTE_LIST, a sparse file and a compressed file.
#
# Usage: scripts/make_ntfs_records_images.sh [output.img.xz]
# Output: committed (the tests read the default output).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz. The clock is fixed
# so that rebuilding gives the same times.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out=$(realpath -m "${1:-$repo/tests/data/ntfs/records_volume.img.xz}")
img="$work/records_volume.img"

truncate -s 4M "$img"
make_ntfs "2021-03-04 05:06:07" "$img" -q -F -f -c 1024 -L records -U
mount_ntfs "2021-03-04 05:06:07" "$img" -o streams_interface=windows,compression

cd "$mnt"
mkdir -p docs/sub zipped
printf 'hello\n' > docs/hello.txt
ln docs/hello.txt docs/sub/hello-link.txt
ln docs/hello.txt top-link.txt
printf 'payload bytes\n' > download.exe
printf '[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.invalid/x\r\n' > 'download.exe:Zone.Identifier'
printf 'a' > a
printf '[ZoneTransfer]\r\nZoneId=3\r\n' > 'a:Zone.Identifier'
printf 'second stream\n' > 'docs/hello.txt:notes'
printf 'long named content\n' > 'A Long File Name.document'
mkdir 'Program Files Long'
# Hundreds of named streams force an attribute list with extension records.
printf 'many\n' > many-streams.bin
for i in $(seq 1 300); do printf 's%03d' "$i" > "many-streams.bin:stream_$i"; done
# Sparse: one block at the start and one 3 MiB on.
printf 'start' > sparse.bin
dd if=/dev/zero of=sparse.bin bs=1 count=0 seek=2M status=none
printf 'end' >> sparse.bin
# Compressed: files created in a compressed directory are compressed.
python3 -c 'import os; os.setxattr("zipped", "system.ntfs_attrib_be", (0x10 | 0x800).to_bytes(4, "big"))'
python3 -c 'import sys; sys.stdout.write("compress me please " * 1000)' > zipped/text.txt
# DOS aliases.
python3 - <<'PY'
import os
os.setxattr("A Long File Name.document", "system.ntfs_dos_name", b"ALONGF~1.DOC")
os.setxattr("Program Files Long", "system.ntfs_dos_name", b"PROGRA~1")
PY
cd /
unmount_ntfs

mkdir -p "$(dirname "$out")"
xz -9e -c "$img" > "$out"
ls -l "$out"
