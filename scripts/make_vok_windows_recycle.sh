#!/usr/bin/env bash
# Puts recycle folders on a copy of an NTFS volume that Windows formatted (a
# qcow2 of ../shared/fixtures/images), as Windows lays their records out, for
# vok's damage sweep (scripts/damage_vok_inputs.py). The fixture is read in
# place; only OUT is written.
#
# Usage: scripts/make_vok_windows_recycle.sh VOLUME.qcow2 OUT.raw
#
# What the copy gains (the recycle samples of ../shared/fixtures/recycle,
# written by ntfs-3g under a clock that starts at 2024-06-01 10:00:00 UTC and
# steps 10 ms at each reading, so every run makes the same bytes):
#   $Recycle.Bin\S-1-5-21-1111-1001   the $I files, $R payloads and desktop.ini
#                                     of dir-win10-01, a Zone.Identifier stream
#                                     on $RQ7LAXT.png
#   $Recycle.Bin\S-1-5-21-1111-1002   the whole $I files and payloads of
#                                     dir-sample1, $RMG2SSB a payload folder
#   $Recycle.Bin\S-1-5-21-1111-1003   $IEQWWMF.exe, written and deleted in a
#                                     later mount (a freed $I record), and
#                                     $IFREED4.exe (dir-mixed's $IDNLPD4.exe),
#                                     whose payload $RFREED4.exe is deleted so
#                                     (a freed payload record)
#   RECYCLER\S-1-5-21-2222-500        INFO2-sample1 (in clusters), Dc44.lnk,
#                                     Dc45.txt (Zone.Identifier), Dc48 (a folder)
#                                     and Dc49.7z
#   RECYCLER\S-1-5-21-2222-501        INFO2-empty (in its record)
# Every name gets a short name as Windows gives them: a short name in capitals
# is its own (one $FILE_NAME in both namespaces); any other name gets a "~1"
# alias in a $FILE_NAME of its own, which Windows writes before the long
# name's (damage_vok_inputs.py dos-first puts it there). Where Windows would
# take the capitals of a short name in lower case as the alias, this takes a
# "~1" alias too: ntfs-3g folds a short name equal to the long one but for case
# into the one $FILE_NAME, and the two records are what the sweep is after.
#
# Needs qemu-img, ntfs-3g (FUSE), faketime and python3.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
if [ $# -ne 2 ]; then
    echo "usage: $0 VOLUME.qcow2 OUT.raw" >&2
    exit 2
fi
source_image=$1
out=$2
fixtures=${VOK_FIXTURES:-"$(dirname "$source_image")/../recycle"}
clock='2024-06-01 10:00:00 i0.01'

qemu-img convert -O raw "$source_image" "$out"
mount_volume() {
    mount_ntfs "$clock" "$out" -o streams_interface=windows,no_def_opts
}

mount_volume
bin="$mnt/\$Recycle.Bin"
old="$mnt/RECYCLER"
for d in '$Recycle.Bin' '$Recycle.Bin/S-1-5-21-1111-1001' '$Recycle.Bin/S-1-5-21-1111-1002' \
         '$Recycle.Bin/S-1-5-21-1111-1003' RECYCLER RECYCLER/S-1-5-21-2222-500 RECYCLER/S-1-5-21-2222-501; do
    mkdir "$mnt/$d"
done
cp "$fixtures"/dir-win10-01/* "$bin/S-1-5-21-1111-1001/"
printf '[ZoneTransfer]\r\nZoneId=3\r\n' > "$bin/S-1-5-21-1111-1001/\$RQ7LAXT.png:Zone.Identifier"
for f in "$fixtures"/dir-sample1/*; do
    # The two cut $I files of the sample stay out: the intact copy says nothing.
    [ "$(stat -c %s "$f")" = 543 ] || cp "$f" "$bin/S-1-5-21-1111-1002/"
done
mkdir "$bin/S-1-5-21-1111-1002/\$RMG2SSB"
printf 'kept inside a deleted folder\n' > "$bin/S-1-5-21-1111-1002/\$RMG2SSB/inner.txt"
# Named apart from the $IDNLPD4.exe of S-1-5-21-1111-1001: payloads pair by
# name.
cp "$fixtures/dir-mixed/\$IDNLPD4.exe" "$bin/S-1-5-21-1111-1003/\$IFREED4.exe"
printf 'MZ payload whose record is freed\n' > "$bin/S-1-5-21-1111-1003/\$RFREED4.exe"
cp "$fixtures/dir-mixed/\$IEQWWMF.exe" "$bin/S-1-5-21-1111-1003/"
cp "$fixtures/INFO2-sample1" "$old/S-1-5-21-2222-500/INFO2"
printf 'shortcut bytes\n' > "$old/S-1-5-21-2222-500/Dc44.lnk"
printf 'http://example.org/\n' > "$old/S-1-5-21-2222-500/Dc45.txt"
printf '[ZoneTransfer]\r\nZoneId=3\r\n' > "$old/S-1-5-21-2222-500/Dc45.txt:Zone.Identifier"
mkdir "$old/S-1-5-21-2222-500/Dc48"
printf 'config\n' > "$old/S-1-5-21-2222-500/Dc48/client.ini"
head -c 6000 /dev/zero | tr '\0' 'z' > "$old/S-1-5-21-2222-500/Dc49.7z"
cp "$fixtures/INFO2-empty" "$old/S-1-5-21-2222-501/INFO2"
short_names=("$bin" "$old")
for d in "$bin" "$old" "$bin"/* "$old"/* "$bin/S-1-5-21-1111-1002/\$RMG2SSB" "$old/S-1-5-21-2222-500/Dc48"; do
    short_names+=("$d"/*)
done
python3 "$repo/scripts/damage_vok_inputs.py" short-names "${short_names[@]}"
unmount_ntfs

# The freed records: removed in a mount of their own, so that they stay
# behind, not in use.
mount_volume
rm "$bin/S-1-5-21-1111-1003/\$IEQWWMF.exe" "$bin/S-1-5-21-1111-1003/\$RFREED4.exe"
unmount_ntfs

python3 "$repo/scripts/damage_vok_inputs.py" dos-first "$out"
