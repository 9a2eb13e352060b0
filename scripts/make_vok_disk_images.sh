#!/usr/bin/env bash
# Builds the whole disks of vok's raw-scan tests: several NTFS volumes (and a
# FAT one) on one disk, whose record numbers repeat from volume to volume.
#
#   vol_a   $Recycle.Bin\S-1-5-21-5555-1001   $IAAA001.txt (v2) + $RAAA001.txt,
#                                              $IAAA002.txt (v2, no payload)
#   vol_b   Users\b (made first, so that every number below is another one's)
#           $Recycle.Bin\S-1-5-21-6666-1002   $IBBB001.txt (v2) + $RBBB001.txt
#   vol_c   RECYCLER\S-1-5-21-7777-1003       INFO2 (two records) + Dc1.txt
#           $Recycle.Bin\S-1-5-21-7777-1003   $ICCC001.txt (v1) + $RCCC001.txt
#
# Each NTFS volume: 2 MiB, 4 KiB clusters, 512-byte sectors, 1 KiB records.
#   mbr.img   MBR: vol_a primary at 1 MiB; an extended partition holding
#             vol_b, a 1 MiB FAT volume and vol_c as logical partitions
#   gpt.img   GPT: vol_b, a 1 MiB FAT volume, vol_a, vol_c
#
#   scripts/make_vok_disk_images.sh [out_dir]
#
# Writes disks.tar.xz (mbr.img and gpt.img: the volumes repeat, packed once)
# into out_dir (default tests/data/vok_disks).
#
# Output: committed (the tests read the default out_dir).
# Needs mkntfs, ntfs-3g (FUSE), libfaketime, python3, xz, sfdisk, sgdisk,
# mkfs.vfat and tar.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out_dir=${1:-"$repo/tests/data/vok_disks"}

make_volume() {  # name clock
    local img="$work/$1.img"
    truncate -s 2M "$img"
    make_ntfs "$2" "$img" -q -F -Q -c 4096 -s 512 -L "$1"
    mount_ntfs "$2" "$img" -o streams_interface=windows,no_def_opts
    python3 - "$mnt" "$1" <<'PY'
import os, struct, sys
root, name = sys.argv[1], sys.argv[2]
def i_v2(path, size, ft):
    units = len(path) + 1
    return struct.pack("<QQQI", 2, size, ft, units) + path.encode("utf-16-le") + b"\0\0"
def i_v1(path, size, ft):
    w = path.encode("utf-16-le")
    return struct.pack("<QQQ", 1, size, ft) + w + b"\0" * (520 - len(w))
def info2(records):
    out = bytearray(struct.pack("<IIIII", 5, 0, 0, 800, 0))
    for n, (path, size, ft) in enumerate(records, 1):
        rec = bytearray(800)
        rec[0:len(path)] = path.encode("ascii")
        struct.pack_into("<IIQI", rec, 260, n, 2, ft, size)
        w = path.encode("utf-16-le")
        rec[280:280 + len(w)] = w
        out += rec
    return bytes(out)
def folder(*parts):
    path = os.path.join(root, *parts)
    os.makedirs(path, exist_ok=True)
    return path
def put(path, data):
    with open(path, "wb") as f:
        f.write(data)
# 2020-02-02 02:02:02 UTC, one day apart per volume
ft = 132250537220000000 + {"vol_a": 0, "vol_b": 1, "vol_c": 2}[name] * 864000000000
if name == "vol_a":
    bin = folder("$Recycle.Bin", "S-1-5-21-5555-1001")
    put(bin + "/$IAAA001.txt", i_v2("C:\\Users\\alice\\first.txt", 11, ft))
    put(bin + "/$RAAA001.txt", b"alice one\n")
    put(bin + "/$IAAA002.txt", i_v2("C:\\Users\\alice\\second.txt", 22, ft + 10000000))
elif name == "vol_b":
    folder("Users", "b")
    put(root + "/Users/b/notes.txt", b"not in the bin\n")
    bin = folder("$Recycle.Bin", "S-1-5-21-6666-1002")
    put(bin + "/$IBBB001.txt", i_v2("D:\\data\\bob.txt", 4, ft))
    put(bin + "/$RBBB001.txt", b"bob\n")
else:
    old = folder("RECYCLER", "S-1-5-21-7777-1003")
    put(old + "/INFO2", info2([("C:\\old\\carol1.txt", 4096, ft), ("C:\\old\\carol2.doc", 8192, ft + 10000000)]))
    put(old + "/Dc1.txt", b"carol\n")
    bin = folder("$Recycle.Bin", "S-1-5-21-7777-1003")
    put(bin + "/$ICCC001.txt", i_v1("C:\\Users\\carol\\third.txt", 33, ft + 20000000))
    put(bin + "/$RCCC001.txt", b"carol three\n")
PY
    unmount_ntfs
}
make_volume vol_a '2024-07-01 10:00:00'
make_volume vol_b '2024-07-02 10:00:00'
make_volume vol_c '2024-07-03 10:00:00'
truncate -s 1M "$work/fat.img"
mkfs.vfat -i 766f6b33 -n VOKFAT "$work/fat.img" > /dev/null

place() {  # disk volume start_sector
    dd if="$work/$2.img" of="$1" bs=512 seek="$3" conv=notrunc status=none
}
vol=$((2 * 2048))  # sectors of a 2 MiB volume
fat=2048

# MBR: primary at 2048; extended from 8192 with logicals, each after a
# 2048-sector gap that holds its extended boot record.
mbr="$work/mbr.img"
truncate -s 16M "$mbr"
sfdisk -q "$mbr" <<T
label: dos
label-id: 0x766f6b34
start=2048, size=$vol, type=7
start=8192, size=$((3 * 2048 + 2 * vol + fat + 2048)), type=5
start=10240, size=$vol, type=7
start=$((10240 + vol + 2048)), size=$fat, type=6
start=$((10240 + vol + 2048 + fat + 2048)), size=$vol, type=7
T
place "$mbr" vol_a 2048
place "$mbr" vol_b 10240
place "$mbr" fat $((10240 + vol + 2048))
place "$mbr" vol_c $((10240 + vol + 2048 + fat + 2048))

gpt="$work/gpt.img"
truncate -s 16M "$gpt"
sgdisk -o -U 766f6b35-0000-0000-0000-000000000001 \
    -n 1:2048:+$vol -t 1:0700 -u 1:766f6b35-0000-0000-0000-000000000011 \
    -n 2:$((2048 + vol)):+$fat -t 2:0700 -u 2:766f6b35-0000-0000-0000-000000000012 \
    -n 3:$((2048 + vol + fat)):+$vol -t 3:0700 -u 3:766f6b35-0000-0000-0000-000000000013 \
    -n 4:$((2048 + 2 * vol + fat)):+$vol -t 4:0700 -u 4:766f6b35-0000-0000-0000-000000000014 \
    "$gpt" > /dev/null
place "$gpt" vol_b 2048
place "$gpt" fat $((2048 + vol))
place "$gpt" vol_a $((2048 + vol + fat))
place "$gpt" vol_c $((2048 + 2 * vol + fat))

mkdir -p "$out_dir"
tar -C "$work" --owner=0 --group=0 --mtime='2024-07-04 00:00:00' -cf - mbr.img gpt.img |
    xz --lzma2=preset=9e,dict=64MiB > "$out_dir/disks.tar.xz"
mmls "$mbr"
mmls "$gpt"
ls -l "$out_dir"
