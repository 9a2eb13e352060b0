#!/usr/bin/env bash
# Builds the volume the whole-volume fuzz targets lay their inputs over,
# fuzz/seed/volume.img.xz: a 1 MiB NTFS volume (mkntfs's least) of 512-byte
# clusters and 1 KiB records holding
#   \a\b\c\d\leaf.txt            a chain of folders; leaf.txt has a named
#                                stream "zone"
#   \docs                        16 files (an INDX block), one with a second
#                                name, one with a DOS alias
#   \docs\streams.bin            24 named streams: an attribute list and an
#                                extension record
#   \walk\...                    names for the wildcard walks (*.exe, *.ex,
#                                my.dir, sub\deeper\g.exe)
#   \j                           a junction to C:\a
#   \$Recycle.Bin\S-1-5-21-1111-1001   $IAB12CD.txt (a version 2 $I record)
#                                      and its payload $RAB12CD.txt
#   \RECYCLER\S-1-5-21-2222-500        INFO2 with one record and Dc1.txt
#   \Users\tester\Documents\note.txt
# The data of $LogFile and $UpCase holds nothing the targets read and is
# zeroed, so that the volume compresses to a few KiB; $Secure:$SDS is cut to
# its first 4 KiB, which hold every descriptor.
# Usage: scripts/make_volume_fuzz_seed.sh
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3, xz and istat (sleuthkit).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
img="$work/volume.img"
stamp='2024-03-05 06:07:08'
truncate -s 1M "$img"
# mkntfs counts the least size without its last sector.
truncate -s +512 "$img"
make_ntfs "$stamp" "$img" -F -q -c 512 -s 512 -p 0 -H 0 -S 0 -L seed
mount_ntfs "$stamp" "$img"
m="$mnt"
# One level at a time: mkdir -p stumbles over the FUSE mount point itself.
for d in a a/b a/b/c a/b/c/d docs walk walk/my.dir walk/sub walk/sub/deeper j '$Recycle.Bin' \
         '$Recycle.Bin/S-1-5-21-1111-1001' RECYCLER RECYCLER/S-1-5-21-2222-500 Users Users/tester \
         Users/tester/Documents; do
    mkdir "$m/$d"
done
printf 'x\n' > "$m/a/b/c/d/leaf.txt"
python3 -c 'import os,sys; os.setxattr(sys.argv[1], "user.zone", b"z" * 20)' "$m/a/b/c/d/leaf.txt"
for i in $(seq 1 16); do printf '%d\n' "$i" > "$m/docs/file_with_a_longer_name_$i.txt"; done
ln "$m/docs/file_with_a_longer_name_1.txt" "$m/docs/second_name.txt"
python3 -c 'import os,sys; os.setxattr(sys.argv[1], "system.ntfs_dos_name", b"FILE_W~1.TXT")' "$m/docs/file_with_a_longer_name_2.txt"
printf 's\n' > "$m/docs/streams.bin"
python3 - "$m/docs/streams.bin" <<'PY'
import os, sys
for i in range(24):
    os.setxattr(sys.argv[1], 'user.stream_%02d' % i, bytes([65 + i]) * 60)
PY
for f in a.exe b.ex c.e plain LongFileName.document my.dir/readme sub/d.exe sub/e.exe2 sub/f.ex sub/deeper/g.exe; do
    printf '%s\n' "$f" > "$m/walk/$f"
done
python3 - "$m/j" <<'PY'
import os, struct, sys
s, p = '\\??\\C:\\a'.encode('utf-16-le'), 'C:\\a'.encode('utf-16-le')
buf = s + b'\0\0' + p + b'\0\0'
head = struct.pack('<HHHH', 0, len(s), len(s) + 2, len(p))
os.setxattr(sys.argv[1], 'system.ntfs_reparse_data', struct.pack('<IHH', 0xA0000003, len(head) + len(buf), 0) + head + buf)
PY
python3 - "$m" <<'PY'
import os, struct, sys
root = sys.argv[1]
stamp = 133540000000000000  # 2024-03-05 FILETIME
# A version 2 $I record: version, size, deletion time, name length with its
# NUL, then the name.
name = 'C:\\Users\\tester\\Documents\\report.txt\0'.encode('utf-16-le')
folder = os.path.join(root, '$Recycle.Bin', 'S-1-5-21-1111-1001')
with open(os.path.join(folder, '$IAB12CD.txt'), 'wb') as f:
    f.write(struct.pack('<QQQI', 2, 7, stamp, len(name) // 2) + name)
with open(os.path.join(folder, '$RAB12CD.txt'), 'wb') as f:
    f.write(b'report\n')
# INFO2: a 20-byte head (version 5, record size 800), then records of an
# ANSI name (260), index, drive, deletion time, size and a Unicode name (520).
ansi = b'C:\\old\\note.txt'
info2 = struct.pack('<IIIII', 5, 0, 0, 800, 0)
info2 += ansi.ljust(260, b'\0') + struct.pack('<IIQI', 1, 2, stamp, 4096)
info2 += 'C:\\old\\note.txt'.encode('utf-16-le').ljust(520, b'\0')
folder = os.path.join(root, 'RECYCLER', 'S-1-5-21-2222-500')
with open(os.path.join(folder, 'INFO2'), 'wb') as f:
    f.write(info2)
with open(os.path.join(folder, 'Dc1.txt'), 'wb') as f:
    f.write(b'old note\n')
with open(os.path.join(root, 'Users', 'tester', 'Documents', 'note.txt'), 'wb') as f:
    f.write(b'note\n')
PY
unmount_ntfs
out="$repo/fuzz/seed"
mkdir -p "$out"
python3 - "$img" <<'PY'
import subprocess, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
for record in (2, 10):
    stat = subprocess.run(['istat', path, str(record)], capture_output=True, text=True, check=True).stdout
    inside = False
    for line in stat.splitlines():
        if line.startswith('Type:'):
            inside = line.startswith('Type: $DATA') and 'Non-Resident' in line
            continue
        if inside:
            for cluster in line.split():
                at = int(cluster) * 512
                if at:
                    data[at:at + 512] = bytes(512)
# $Secure:$SDS keeps its descriptors in the first KiBs of a 256 KiB block
# and its mirror; its sizes are cut to 4 KiB, so that the volume's open,
# which reads $SDS whole, does not read 256 KiB of zeros on every run.
cluster = int.from_bytes(data[11:13], 'little') * data[13]
record = int.from_bytes(data[0x30:0x38], 'little') * cluster + 9 * 1024
at = record + int.from_bytes(data[record + 0x14:record + 0x16], 'little')
while int.from_bytes(data[at:at + 4], 'little') != 0xFFFFFFFF:
    length = int.from_bytes(data[at + 4:at + 8], 'little')
    name = data[at + int.from_bytes(data[at + 10:at + 12], 'little'):][:2 * data[at + 9]].decode('utf-16-le')
    if int.from_bytes(data[at:at + 4], 'little') == 0x80 and name == '$SDS':
        for field in (0x30, 0x38):
            assert (at + field) % 512 < 504, 'size field over a sector end'
            data[at + field:at + field + 8] = (4096).to_bytes(8, 'little')
    at += length
open(path, 'wb').write(data)
PY
xz --lzma2=preset=9e -c "$img" > "$out/volume.img.xz"
ls -l "$out/volume.img.xz"
