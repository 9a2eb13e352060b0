#!/usr/bin/env bash
# Builds the NTFS volume that the directory tests read (index entries and
# slack, children, names, paths, the link graph) into tests/data/ntfs_dirs/:
#   dirs.img.xz   8 MiB, 4096-byte clusters:
#     \many                300 files, then every third one removed (100 names
#                          left only in the index slack)
#     \Program Files       a directory with the DOS alias PROGRA~1
#     \docs\LongFileName.document  with the DOS alias LONGFI~1.DOC
#     \docs\report.txt and \Temp\report_link.txt  two hard links of one file
#     \docs\MixedCase.TXT, résumé.txt and a name outside the BMP
#     \a\b\c\d\e\deep.txt  a deep chain
#     \$Recycle.Bin\<SID>\$I..., $R... for two SIDs
#     \RECYCLER\<SID>\INFO2 and Dc1.txt
#     \System Volume Information\{3808876b-c176-4e48-b7ae-04046e6cc752}
#     \listed              60 named streams push its attributes out: a
#                          non-resident attribute list, its $FILE_NAME and
#                          $INDEX_ROOT in extension records; 40 children
#     \docs\Twin.txt, \docs\twin.txt  two names that differ in case only
#     \Users\bob\a.txt     the target of a junction
#     \Documents and Settings  a junction printed as C:\Users (substitute
#                          name first in its path buffer)
#     \docs_link           an absolute directory symbolic link printed as
#                          C:\docs (print name first in the path buffer behind
#                          its zero Flags)
#     \loop                a junction printed as C:\loop: it leads back
#                          through itself
#     \chain               20 files with two names each (n01.txt and
#                          n01_link.txt, ...): the tests point both names of
#                          each at the next file, so that the paths of the
#                          first would double at every level
#     \gone                five files made last, three removed: their
#                          records stay free with their names
#   deleted.txt   the names removed from \many, one a line
#
# Usage: scripts/make_ntfs_dir_images.sh
# Output: committed (tests/data/ntfs_dirs/dirs.img.xz and deleted.txt).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/ntfs_dirs"
mkdir -p "$out"
stamp='2024-03-05 06:07:08'
img="$work/dirs.img"
truncate -s 8M "$img"
make_ntfs "$stamp" "$img" -F -q -T -L dirs
mount_ntfs "$stamp" "$img"
m="$mnt"
dos_name() { python3 -c 'import os,sys; os.setxattr(sys.argv[1], "system.ntfs_dos_name", sys.argv[2].encode())' "$1" "$2"; }
# reparse <empty directory> junction|symlink <substitute name> <print name>
reparse() {
    python3 - "$@" <<'PY'
import os, struct, sys
path, kind, sub, prn = sys.argv[1:5]
s, p = sub.encode('utf-16-le'), prn.encode('utf-16-le')
if kind == 'junction':
    buf = s + b'\0\0' + p + b'\0\0'
    head = struct.pack('<HHHH', 0, len(s), len(s) + 2, len(p))
    tag = 0xA0000003
else:
    buf = p + s
    head = struct.pack('<HHHHI', len(p), len(s), 0, len(p), 0)
    tag = 0xA000000C
os.setxattr(path, 'system.ntfs_reparse_data', struct.pack('<IHH', tag, len(head) + len(buf), 0) + head + buf)
PY
}

mkdir -p "$m/many" "$m/Program Files" "$m/docs" "$m/Temp" "$m/a/b/c/d/e"
: > "$out/deleted.txt"
for i in $(seq 1 300); do printf 'x%d\n' "$i" > "$m/many/entry_number_$(printf %03d "$i")_of_many.txt"; done
for i in $(seq 3 3 300); do
    n="entry_number_$(printf %03d "$i")_of_many.txt"
    rm "$m/many/$n"
    echo "$n" >> "$out/deleted.txt"
done
printf 'app\n' > "$m/Program Files/app.exe"
dos_name "$m/Program Files" "PROGRA~1"
printf 'long\n' > "$m/docs/LongFileName.document"
dos_name "$m/docs/LongFileName.document" "LONGFI~1.DOC"
printf 'report\n' > "$m/docs/report.txt"
ln "$m/docs/report.txt" "$m/Temp/report_link.txt"
printf 'mixed\n' > "$m/docs/MixedCase.TXT"
printf 'accent\n' > "$m/docs/résumé.txt"
printf 'astral\n' > "$m/docs/smile_😀.txt"
printf 'deep\n' > "$m/a/b/c/d/e/deep.txt"
for sid in S-1-5-21-1111111111-2222222222-3333333333-1001 S-1-5-21-1111111111-2222222222-3333333333-1002; do
    mkdir -p "$m/\$Recycle.Bin/$sid"
    printf 'I' > "$m/\$Recycle.Bin/$sid/\$IAB12CD.txt"
    printf 'R' > "$m/\$Recycle.Bin/$sid/\$RAB12CD.txt"
done
mkdir -p "$m/RECYCLER/S-1-5-21-1111111111-2222222222-3333333333-500"
printf 'info2' > "$m/RECYCLER/S-1-5-21-1111111111-2222222222-3333333333-500/INFO2"
printf 'payload' > "$m/RECYCLER/S-1-5-21-1111111111-2222222222-3333333333-500/Dc1.txt"
mkdir -p "$m/System Volume Information"
printf 'catalog' > "$m/System Volume Information/{3808876b-c176-4e48-b7ae-04046e6cc752}"
mkdir "$m/listed"
for i in $(seq 1 60); do
    python3 -c 'import os,sys; os.setxattr(sys.argv[1], "user.stream_%02d" % int(sys.argv[2]), b"x" * 40)' "$m/listed" "$i"
done
for i in $(seq 1 40); do printf '%d\n' "$i" > "$m/listed/child_file_with_a_long_name_$i.txt"; done
printf 'upper\n' > "$m/docs/Twin.txt"
printf 'lower\n' > "$m/docs/twin.txt"
mkdir -p "$m/Users/bob" "$m/Documents and Settings" "$m/docs_link" "$m/loop"
printf 'bob\n' > "$m/Users/bob/a.txt"
reparse "$m/Documents and Settings" junction '\??\C:\Users' 'C:\Users'
reparse "$m/docs_link" symlink '\??\C:\docs' 'C:\docs'
reparse "$m/loop" junction '\??\C:\loop' 'C:\loop'
mkdir "$m/chain"
for i in $(seq -w 1 20); do
    printf '%s\n' "$i" > "$m/chain/n$i.txt"
    ln "$m/chain/n$i.txt" "$m/chain/n${i}_link.txt"
done
mkdir "$m/gone"
for i in 1 2 3 4 5; do printf '%d\n' "$i" > "$m/gone/freed_$i.txt"; done
rm "$m/gone/freed_1.txt" "$m/gone/freed_3.txt" "$m/gone/freed_5.txt"
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/dirs.img.xz"
ls -l "$out"
