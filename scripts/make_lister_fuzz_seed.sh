#!/usr/bin/env bash
# Builds the seed of the listing fuzz target, fuzz/corpus/lister_run/small:
# a 2 MiB NTFS volume of 512-byte clusters cut after its last used cluster,
# holding \a\b\c\d (a chain), \docs with 40 files (an INDX block), a file
# with two names in one folder, a named stream, a DOS alias and a junction.
# Usage: scripts/make_lister_fuzz_seed.sh
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and istat (sleuthkit).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
img="$work/seed.img"
stamp='2024-03-05 06:07:08'
truncate -s 2M "$img"
make_ntfs "$stamp" "$img" -F -q -c 512 -L seed
mount_ntfs "$stamp" "$img"
m="$mnt"
mkdir -p "$m/a/b/c/d" "$m/docs" "$m/j"
for i in $(seq 1 40); do printf '%d\n' "$i" > "$m/docs/file_with_a_longer_name_$i.txt"; done
printf 'x\n' > "$m/a/b/c/d/leaf.txt"
ln "$m/docs/file_with_a_longer_name_1.txt" "$m/docs/second_name.txt"
python3 -c 'import os,sys; os.setxattr(sys.argv[1], "user.zone", b"z" * 20)' "$m/a/b/c/d/leaf.txt"
python3 -c 'import os,sys; os.setxattr(sys.argv[1], "system.ntfs_dos_name", b"FILE_W~1.TXT")' "$m/docs/file_with_a_longer_name_2.txt"
python3 - "$m/j" <<'PY'
import os, struct, sys
s, p = '\\??\\C:\\a'.encode('utf-16-le'), 'C:\\a'.encode('utf-16-le')
buf = s + b'\0\0' + p + b'\0\0'
head = struct.pack('<HHHH', 0, len(s), len(s) + 2, len(p))
os.setxattr(sys.argv[1], 'system.ntfs_reparse_data', struct.pack('<IHH', 0xA0000003, len(head) + len(buf), 0) + head + buf)
PY
unmount_ntfs
# Cut after the last non-zero 4 KiB: what follows reads as zeros or not at all.
out="$repo/fuzz/corpus/lister_run"
mkdir -p "$out"
python3 - "$img" "$out/small" <<'PY'
import re, subprocess, sys
data = bytearray(open(sys.argv[1], 'rb').read())
# The data of $LogFile, $Secure:$SDS and $UpCase (records 2, 9, 10) holds
# nothing a listing reads: zeroed, the seed compresses to little.
for record in (2, 9, 10):
    stat = subprocess.run(['istat', sys.argv[1], str(record)], capture_output=True, text=True).stdout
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
# The backup boot sector in the last sector is left out with the zeros before it.
body = data[:-512].rstrip(b'\0')
cut = (len(body) + 4095) // 4096 * 4096
open(sys.argv[2], 'wb').write(data[:cut])
print(cut)
PY
