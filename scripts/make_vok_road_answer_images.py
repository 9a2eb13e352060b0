#!/usr/bin/env python3
"""Volumes for tests/vok_road_answers_test.py: what every volume road answers
on a bin emptied through ntfs-3g, on a volume without a bin, and on an index
file pushed out of its record.

usage: make_vok_road_answer_images.py OUT_DIR

Writes into OUT_DIR (made at test time, in a few seconds; nothing is
committed), with each volume's $MFT as sleuthkit's icat reads record 0
(NAME.mft beside NAME.img):
  emptied.img     $Recycle.Bin\\SID holding the pair KEPT (live), and the
                  pair GONE emptied from the bin: its payload, a download
                  with a Zone.Identifier in clusters and a second stream,
                  deleted with its $I, so that its freed record keeps its
                  streams and no $FILE_NAME
  nobin.img       no recycle folder at all, only Users\\tester\\Documents
  long_i.img      $Recycle.Bin\\SID holding the pair LONG, whose $I has an
                  extension long enough to push its data out of its record
  long_i_c.img    the same on a volume formatted with compression on: the
                  $I lies in clusters, flagged compressed
Every volume: mkntfs and ntfs-3g under faketime (every stamp at the clock
of make_vok_zone_mirror_images.py),
16 MiB, 4 KiB clusters, 512-byte sectors, 1 KiB records; files written one
at a time in a fixed order, so that record numbers repeat from run to run.

Needs python3, mkntfs, ntfs-3g (FUSE, as root), faketime and icat.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_vok_recycle_names_images import faketime_lib  # noqa: E402,F401 (the test asks it)
from make_vok_zone_mirror_images import ZONE_LONG, i_v2, make_ntfs_with  # noqa: E402

BIN = "$Recycle.Bin"
SID = "S-1-5-21-7777-8888-9999-1001"

# FILETIMEs: 2023-01-02 04:04:05.600 and 2023-02-02 15:25:06.700 UTC.
T1 = 133171058456000000
T2 = 133198251067000000

KEPT_I = BIN + "/" + SID + "/$IKP0001.txt"
KEPT_R = BIN + "/" + SID + "/$RKP0001.txt"
KEPT_PATH = "C:\\Users\\u\\Documents\\kept.txt"
KEPT_DATA = b"kept in the bin\n"
# A download whose long name, Zone.Identifier in clusters and second
# stream (as a browser or a scanner leaves one) fill its record: ntfs-3g
# moves its $FILE_NAME to an extension record, and drops it there when the
# file is deleted.
GONE_EXT = "e" * 200
GONE_I = BIN + "/" + SID + "/$IDL0002." + GONE_EXT
GONE_R = BIN + "/" + SID + "/$RDL0002." + GONE_EXT
GONE_DATA = bytes((i * 7 + 3) % 256 for i in range(9000))
SECOND_STREAM = ("SmartScreen", b"z" * 300)
SECOND_GROWTH = b"y" * 9000

# An extension of 200 letters: the $I's name and its path hold it both.
LONG_EXT = "x" * 200
LONG_I = BIN + "/" + SID + "/$ILG0003." + LONG_EXT
LONG_R = BIN + "/" + SID + "/$RLG0003." + LONG_EXT
LONG_PATH = "C:\\Users\\u\\Documents\\report." + LONG_EXT
LONG_DATA = b"a report with a long extension\n"

DOCS = "Users/tester/Documents"


def mkdirs(mnt, path):
    """One level at a time: mkdir -p stumbles over the FUSE mount point."""
    parts = path.split("/")
    for n in range(1, len(parts) + 1):
        d = os.path.join(mnt, *parts[:n])
        if not os.path.isdir(d):
            os.mkdir(d)


def write(mnt, path, data, streams=()):
    with open(os.path.join(mnt, path), "wb") as out:
        out.write(data)
    for name, value in streams:
        with open(os.path.join(mnt, path) + ":" + name, "wb") as out:
            out.write(value)


def make_ntfs(image, fill, compressed=False):
    """A 16 MiB NTFS volume, `fill(mnt)` writing its files, and its $MFT."""
    make_ntfs_with(image, 16 << 20, 4096, "answers", fill, compressed=compressed)
    with open(image[:-len(".img")] + ".mft", "wb") as out:
        subprocess.run(["icat", image, "0"], check=True, stdout=out)


def fill_emptied(mnt):
    mkdirs(mnt, BIN + "/" + SID)
    mkdirs(mnt, DOCS)
    write(mnt, KEPT_I, i_v2(len(KEPT_DATA), T1, KEPT_PATH))
    write(mnt, KEPT_R, KEPT_DATA)
    write(mnt, GONE_I, i_v2(len(GONE_DATA), T2, "C:\\Users\\u\\Downloads\\setup." + GONE_EXT))
    write(mnt, GONE_R, GONE_DATA, [("Zone.Identifier", ZONE_LONG), SECOND_STREAM])
    # The second stream grows into clusters of its own.
    with open(os.path.join(mnt, GONE_R) + ":" + SECOND_STREAM[0], "ab") as out:
        out.write(SECOND_GROWTH)
    # Emptied from the bin: the payload, then its record.
    os.remove(os.path.join(mnt, GONE_R))
    os.remove(os.path.join(mnt, GONE_I))


def fill_nobin(mnt):
    mkdirs(mnt, DOCS)
    write(mnt, DOCS + "/notes.txt", b"no bin on this volume\n")


def fill_long_i(mnt):
    mkdirs(mnt, BIN + "/" + SID)
    write(mnt, LONG_I, i_v2(len(LONG_DATA), T1, LONG_PATH))
    write(mnt, LONG_R, LONG_DATA)


def make_all(out):
    os.makedirs(out, exist_ok=True)
    make_ntfs(os.path.join(out, "emptied.img"), fill_emptied)
    make_ntfs(os.path.join(out, "nobin.img"), fill_nobin)
    make_ntfs(os.path.join(out, "long_i.img"), fill_long_i)
    make_ntfs(os.path.join(out, "long_i_c.img"), fill_long_i, compressed=True)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_vok_road_answer_images.py OUT_DIR\n")
        return 2
    make_all(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
