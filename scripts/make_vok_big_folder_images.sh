#!/usr/bin/env bash
# Builds the NTFS volumes of vok's big-folder tests: folders that outgrew
# their MFT records, so that their index, bitmap and names lie in several
# records joined by an attribute list, as on any volume with folders of
# thousands of entries. What the recycle folders hold comes from
# scripts/vok_big_folder_layout.py (the tests expect their rows from there).
#
#   scripts/make_vok_big_folder_images.sh [out_dir]       the committed volumes
#   scripts/make_vok_big_folder_images.sh --big out_dir   the big one (not committed)
#
# links.img (3 MiB)      Links (record 64) made before $Recycle.Bin (65) and
#     S-1-5-21-3333-1004 (66); a file made in Links with 24 names there, then
#     named $RLINKS0.txt in the SID folder last, so that this name lies in an
#     extension record (checked below) and its folder's number is the larger;
#     its $ILINKS0.txt beside it.
#
# All volumes: 4 KiB clusters, 512-byte sectors, 1 KiB records, every stamp
# ntfs-3g writes at one frozen clock.
#
# folders.img (64 MiB)  $Recycle.Bin\S-1-5-21-3333-1001 with 3,000 $I/$R pairs
#     (non-resident payloads) and Data with 3,000 files, written in turn: both
#     folders carry an attribute list, an $INDEX_ALLOCATION continued past
#     VCN 0 in another record, and their $FILE_NAME, $BITMAP or $INDEX_ROOT
#     in extension records (checked below with istat).
# killed.img (64 MiB)   the same writes, ntfs-3g killed by its process id
#     (SIGKILL) after 1,500 pairs, never unmounted: Data is already spread
#     over records (checked below). Its exact state varies from run to run;
#     the committed one is one such state.
# mft_list.img (16 MiB) a $MFT grown in pieces until its run list left record
#     0: $MFT has an attribute list and a $DATA extent in another record;
#     $Recycle.Bin\S-1-5-21-3333-1002 with 20 pairs made last, so that their
#     records lie in that extent.
# big.img (256 MiB, --big) $Recycle.Bin\S-1-5-21-3333-1003 with 10,000 pairs
#     (a folder of 20,000 entries, an index two levels deep), a payload
#     $RLINKS0.txt with 400 hard links in Links, and a payload $RSTRMS0.txt
#     with 300 named streams, each with its $I.
#
# Output: out_dir (default tests/data/vok_big_folders) gets folders.img.xz,
# killed.img.xz, mft_list.img.xz and links.img.xz, committed; --big writes big.img, made by
# the benchmark and acceptance runs, never committed.
# Needs mkntfs, ntfs-3g (FUSE), libfaketime, python3, xz and sleuthkit's istat.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
layout="$repo/scripts/vok_big_folder_layout.py"
clock='2024-05-01 10:00:00'
big=0
if [ "${1:-}" = --big ]; then
    big=1
    out_dir=${2:?usage: make_vok_big_folder_images.sh --big out_dir}
else
    out_dir=${1:-"$repo/tests/data/vok_big_folders"}
fi
mkdir -p "$out_dir"

# ntfs-3g kept in the foreground (no_detach, its debug text dropped) under a frozen clock (FAKETIME without "@"), so
# that every stamp is the clock and its process id is ours to kill.
ntfs_pid=
mount_frozen() {
    LD_PRELOAD=$faketime_lib FAKETIME="$clock" ntfs-3g -o no_detach,streams_interface=windows,no_def_opts "$1" "$mnt" >/dev/null 2>&1 &
    ntfs_pid=$!
    for _ in $(seq 100); do mountpoint -q "$mnt" && return; sleep 0.1; done
    echo "ntfs-3g did not mount $1" >&2
    return 1
}
unmount_frozen() {
    sync
    fusermount -u "$mnt"
    wait "$ntfs_pid"
}
new_volume() {
    truncate -s "$2" "$1"
    make_ntfs "$clock" "$1" -q -F -Q -c 4096 -s 512 -p 2048 -L "$3"
}
# istat's attribute list line of TYPE-ID in RECORD, or a failure that names it.
list_entry() {
    local img=$1 record=$2 pattern=$3 what=$4
    local text
    text=$(istat "$img" "$record")
    if ! grep -Eq "^Type: $pattern" <<< "$text"; then
        echo "$(basename "$img"): record $record has no $what" >&2
        return 1
    fi
}
pack() {
    xz --lzma2=preset=9e -T1 -c "$work/$1" > "$out_dir/$1.xz"
}
make_folders() {
    local img=$1 kill_after=$2
    new_volume "$img" 64M bigfolders
    mount_frozen "$img"
    mkdir "$mnt/\$Recycle.Bin" "$mnt/\$Recycle.Bin/S-1-5-21-3333-1001" "$mnt/Data"
    if [ "$kill_after" = 0 ]; then
        python3 "$layout" fill "$mnt/\$Recycle.Bin/S-1-5-21-3333-1001" 3000
        unmount_frozen
    else
        python3 "$layout" fill "$mnt/\$Recycle.Bin/S-1-5-21-3333-1001" 3000 B "$ntfs_pid" "$kill_after"
        wait "$ntfs_pid" || true
        fusermount -u "$mnt" 2>/dev/null || umount -l "$mnt"
    fi
}

if [ $big = 1 ]; then
    img="$work/big.img"
    new_volume "$img" 256M bigvolume
    mount_frozen "$img"
    sid="$mnt/\$Recycle.Bin/S-1-5-21-3333-1003"
    mkdir "$mnt/\$Recycle.Bin" "$sid" "$mnt/Links"
    python3 "$layout" fill "$sid" 10000 C
    python3 - "$sid" "$mnt/Links" "$layout" <<'P'
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[3]))
import vok_big_folder_layout as layout
sid, links = sys.argv[1], sys.argv[2]
for iname, rname, path, size, deleted in layout.special_entries():
    with open(os.path.join(sid, iname), "wb") as f:
        f.write(layout.i_bytes(path, size, deleted))
    with open(os.path.join(sid, rname), "wb") as f:
        f.write(layout.payload_bytes(0))
for n in range(layout.LINK_COUNT):
    os.link(os.path.join(sid, "$RLINKS0.txt"), os.path.join(links, "link %03d.txt" % n))
for n in range(layout.STREAM_COUNT):
    with open(os.path.join(sid, "$RSTRMS0.txt") + ":stream%03d" % n, "wb") as f:
        f.write(b"stream %d\n" % n)
P
    unmount_frozen
    list_entry "$img" "$(ifind -n '$Recycle.Bin/S-1-5-21-3333-1003' "$img")" \
        '160-[0-9]+[[:space:]]+MFT Entry: ([0-9]+)[[:space:]]+VCN: [1-9]' 'extension $INDEX_ALLOCATION extent'
    mv "$img" "$out_dir/big.img"
    ls -l "$out_dir/big.img"
    exit 0
fi

# folders.img: the records of the two folders are the first two after
# $Recycle.Bin (64): 65 the SID folder, 66 Data.
img="$work/folders.img"
make_folders "$img" 0
list_entry "$img" 65 '160-[0-9]+[[:space:]]+MFT Entry: ([0-9]+)[[:space:]]+VCN: [1-9]' 'extension $INDEX_ALLOCATION extent'
list_entry "$img" 65 '48-[0-9]+[[:space:]]+MFT Entry: ([0-9]{3,})' '$FILE_NAME in an extension record'
list_entry "$img" 66 '176-[0-9]+[[:space:]]+MFT Entry: ([0-9]{3,})' '$BITMAP in an extension record'
list_entry "$img" 66 '160-[0-9]+[[:space:]]+MFT Entry: ([0-9]+)[[:space:]]+VCN: [1-9]' 'extension $INDEX_ALLOCATION extent'
pack folders.img

make_folders "$work/killed.img" 1500
list_entry "$work/killed.img" 66 "160-[0-9]+[[:space:]]+MFT Entry: ([0-9]+)[[:space:]]+VCN: [1-9]" "extension \$INDEX_ALLOCATION extent"
pack killed.img

# mft_list.img: 4 KiB files until the volume is full, every second one
# removed, then empty files until it is full again: the $MFT grows a cluster
# at a time into the holes. Files emptied (not removed, so that no record is
# freed for reuse) give the clusters the recycle folder's new records take.
img="$work/mft_list.img"
new_volume "$img" 16M mftlist
mount_frozen "$img"
mkdir "$mnt/fill" "$mnt/small"
python3 - "$mnt" "$layout" <<'P'
import errno, os, sys
mnt = sys.argv[1]
def until_full(make):
    n = 0
    try:
        while True:
            make(n)
            n += 1
    except OSError as e:
        if e.errno != errno.ENOSPC:
            raise
    return n
def fill_file(n):
    with open(os.path.join(mnt, "fill", "f%05d" % n), "wb") as f:
        f.write(b"f" * 4096)
filled = until_full(fill_file)
for n in range(0, filled, 2):
    os.unlink(os.path.join(mnt, "fill", "f%05d" % n))
until_full(lambda n: open(os.path.join(mnt, "small", "s%05d" % n), "wb").close())
for n in range(1, 200, 2):
    os.truncate(os.path.join(mnt, "fill", "f%05d" % n), 0)
os.mkdir(os.path.join(mnt, "$Recycle.Bin"))
sid = os.path.join(mnt, "$Recycle.Bin", "S-1-5-21-3333-1002")
os.mkdir(sid)
sys.path.insert(0, os.path.dirname(sys.argv[2]))
import vok_big_folder_layout as layout
layout.fill(sid, 20, "M")
P
unmount_frozen
list_entry "$img" 0 '128-[0-9]+[[:space:]]+MFT Entry: ([1-9][0-9]*)[[:space:]]+VCN: [1-9]' '$DATA extent in another record'
pack mft_list.img

# links.img: a payload whose name in its SID folder lies in an extension
# record, and whose other folder has the smaller number.
img="$work/links.img"
new_volume "$img" 3M links
mount_frozen "$img"
mkdir "$mnt/Links" "$mnt/\$Recycle.Bin" "$mnt/\$Recycle.Bin/S-1-5-21-3333-1004"
python3 - "$mnt" "$layout" <<'P'
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[2]))
import vok_big_folder_layout as layout
mnt = sys.argv[1]
sid = os.path.join(mnt, "$Recycle.Bin", "S-1-5-21-3333-1004")
iname, rname, path, size, deleted = layout.special_entries()[0]
first = os.path.join(mnt, "Links", "link 000.txt")
with open(first, "wb") as f:
    f.write(layout.payload_bytes(0))
for n in range(1, 24):
    os.link(first, os.path.join(mnt, "Links", "link %03d.txt" % n))
os.link(first, os.path.join(sid, rname))
with open(os.path.join(sid, iname), "wb") as f:
    f.write(layout.i_bytes(path, size, deleted))
P
unmount_frozen
payload=$(ifind -n '$Recycle.Bin/S-1-5-21-3333-1004/$RLINKS0.txt' "$img")
list_entry "$img" "$payload" '48-[0-9]+[[:space:]]+MFT Entry: ([0-9]+)' 'name in an extension record' &&
    istat "$img" "$payload" | grep -Eq "^Type: 48-[0-9]+[[:space:]]+MFT Entry: ([0-9]+)" &&
    [ "$(istat "$img" "$payload" | grep -Ec "^Type: 48-[0-9]+[[:space:]]+MFT Entry: $payload[[:space:]]")" -lt 25 ] ||
    { echo "links.img: the payload's names all lie in its base record" >&2; exit 1; }
pack links.img

ls -l "$out_dir"
