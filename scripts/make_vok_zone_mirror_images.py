#!/usr/bin/env python3
"""Volumes and disks for tests/vok_zone_mirror_disks_test.py: payloads whose
Zone.Identifier stream is stored non-resident (a download's long signed
URL), a volume of 128 KiB clusters (its $MFTMirr cluster holds copies of
its first 128 records) and two disks whose split into volumes starts a
stretch 512 bytes off its volume.

usage: make_vok_zone_mirror_images.py OUT_DIR

Writes into OUT_DIR (made at test time, in a few seconds; nothing is
committed):
  zone.img     NTFS, 16 MiB, 4 KiB clusters, holding FILES below
  mirror.img   NTFS, 64 MiB, 128 KiB clusters, holding FILES below
  wiped.img    a disk: an MBR with two adjacent primary partitions (sectors
               2048 and 2048 + VOLUME_SECTORS), each an NTFS volume holding
               FILES; then its first MiB and the first volume's boot sector
               zeroed (a wiped disk start), so that the first boot sector
               left is that volume's backup, one sector before the second
  shifted.img  a disk whose one MBR entry begins at sector 2047, one sector
               before the NTFS volume (at sector 2048) holding FILES
Every NTFS volume: mkntfs and ntfs-3g under faketime (every stamp from
CLOCK on), 512-byte sectors, 1 KiB records. The records' fields are the
constants below; the test decodes them by hand.

Needs python3, mkntfs, ntfs-3g (FUSE, as root), faketime and sfdisk.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_vok_recycle_names_images import faketime_lib  # noqa: E402

CLOCK = "2024-05-01 10:00:00"
BIN = "$Recycle.Bin"
SID = "S-1-5-21-4444-5555-6666-1001"

# FILETIMEs: 2023-01-02 04:04:05.600 and 2023-02-02 15:25:06.700 UTC.
T1 = 133171058456000000
T2 = 133198251067000000

# A browser's download record: a signed URL puts the stream past what a
# record keeps resident.
LONG_URL = "https://downloads.example.com/files/setup.exe?X-Sig=" + "".join(
    "%02x" % ((i * 37 + 11) % 256) for i in range(600))
ZONE_LONG = ("[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/\r\nHostUrl=" + LONG_URL +
             "\r\n").encode("ascii")
ZONE_SHORT = b"[ZoneTransfer]\r\nZoneId=2\r\n"


def i_v2(size, filetime, path):
    units = path.encode("utf-16-le") + b"\0\0"
    return struct.pack("<QQQI", 2, size, filetime, len(units) // 2) + units


# Relative path -> (bytes, Zone.Identifier bytes or None). Folders are made
# from the paths, in order.
FILES = [
    (BIN + "/" + SID + "/$IZL0001.exe", i_v2(5000, T1, "C:\\Users\\z\\Downloads\\setup.exe"), None),
    (BIN + "/" + SID + "/$RZL0001.exe", bytes((i * 13 + 5) % 256 for i in range(5000)), ZONE_LONG),
    (BIN + "/" + SID + "/$IZS0002.txt", i_v2(6, T2, "C:\\Users\\z\\Downloads\\notes.txt"), None),
    (BIN + "/" + SID + "/$RZS0002.txt", b"notes\n", ZONE_SHORT),
]

VOLUME_SECTORS = 8 * 2048  # 8 MiB: the volumes of the disks


def folders():
    """Every folder of FILES, each before those inside it."""
    out = []
    for path, _, _ in FILES:
        folder = os.path.dirname(path)
        chain = []
        while folder and folder not in out and folder not in chain:
            chain.insert(0, folder)
            folder = os.path.dirname(folder)
        out += chain
    return out


def make_ntfs_with(image, size, cluster, label, fill, hidden=2048, compressed=False):
    """An NTFS volume of `size` bytes whose files `fill(mount point)` writes
    (formatted and mounted with compression on when asked)."""
    with open(image, "wb") as f:
        f.truncate(size)
    subprocess.run(["faketime", "-f", "@" + CLOCK, "mkntfs", "-q", "-F", "-Q"] + (["-C"] if compressed else []) +
                   ["-c", str(cluster), "-s", "512", "-p", str(hidden), "-L", label, image],
                   check=True, capture_output=True, env=dict(os.environ, TZ="UTC"))
    mnt = tempfile.mkdtemp(prefix="mnt", dir=os.path.dirname(image))
    env = dict(os.environ, TZ="UTC", LD_PRELOAD=faketime_lib() or "", FAKETIME="@" + CLOCK)
    options = "streams_interface=windows,no_def_opts" + (",compression" if compressed else "")
    subprocess.run(["ntfs-3g", "-o", options, image, mnt], check=True, env=env)
    try:
        fill(mnt)
    finally:
        os.sync()
        subprocess.run(["fusermount", "-u", mnt], check=True)
        os.rmdir(mnt)


def fill_files(mnt):
    for f in folders():
        os.mkdir(os.path.join(mnt, f))
    for path, data, zone in FILES:
        with open(os.path.join(mnt, path), "wb") as out:
            out.write(data)
        if zone is not None:
            with open(os.path.join(mnt, path) + ":Zone.Identifier", "wb") as out:
                out.write(zone)


def make_ntfs(image, size, cluster, label, hidden=2048):
    """An NTFS volume of `size` bytes holding FILES, in one at a time in a
    fixed order: its records' numbers are the same at every run."""
    make_ntfs_with(image, size, cluster, label, fill_files, hidden)


def put(disk, offset, source):
    with open(source, "rb") as f:
        data = f.read()
    with open(disk, "r+b") as f:
        f.seek(offset)
        f.write(data)


def partition(disk, table):
    subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", disk], input=table.encode("ascii"),
                   check=True, capture_output=True)


def make_wiped(out, work):
    disk = os.path.join(out, "wiped.img")
    with open(disk, "wb") as f:
        f.truncate((2048 + 2 * VOLUME_SECTORS + 2048) * 512)
    partition(disk, "label: dos\nunit: sectors\n2048,%d,7\n%d,%d,7\n" %
              (VOLUME_SECTORS, 2048 + VOLUME_SECTORS, VOLUME_SECTORS))
    for n, start in enumerate((2048, 2048 + VOLUME_SECTORS)):
        vol = os.path.join(work, "v%d.img" % n)
        make_ntfs(vol, VOLUME_SECTORS * 512, 4096, "wiped%d" % n, start)
        put(disk, start * 512, vol)
    # The disk's first MiB and the first volume's boot sector, zeroed.
    with open(disk, "r+b") as f:
        f.write(b"\0" * (2049 * 512))


def make_shifted(out, work):
    disk = os.path.join(out, "shifted.img")
    with open(disk, "wb") as f:
        f.truncate((2048 + VOLUME_SECTORS + 2048) * 512)
    partition(disk, "label: dos\nunit: sectors\n2047,%d,7\n" % (VOLUME_SECTORS + 1))
    vol = os.path.join(work, "s.img")
    make_ntfs(vol, VOLUME_SECTORS * 512, 4096, "shifted", 2048)
    put(disk, 2048 * 512, vol)


def make_all(out):
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="work", dir=out)
    try:
        make_ntfs(os.path.join(out, "zone.img"), 16 << 20, 4096, "zone")
        make_ntfs(os.path.join(out, "mirror.img"), 64 << 20, 131072, "mirror")
        make_wiped(out, work)
        make_shifted(out, work)
    finally:
        shutil.rmtree(work)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_vok_zone_mirror_images.py OUT_DIR\n")
        return 2
    make_all(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
