#!/usr/bin/env python3
"""Makes a lost write: a copy of the newer state of a volume with one 4 KiB
block put back to its bytes in an older state of the same volume.

usage: splice_mft_block.py OLD NEW OUT record N
       splice_mft_block.py OLD NEW OUT byte OFFSET

"record N" takes the block of the $MFT (as the newer state's runs place it)
that holds record N; "byte OFFSET" the block at that byte of the volume. The
images are raw volumes or their .xz; OLD and NEW are only read.
"""
import lzma
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import damage_ntfs_image as ntfs  # noqa: E402

BLOCK = 4096


def raw(path):
    opener = lzma.open if path.endswith(".xz") else open
    with opener(path, "rb") as f:
        return bytearray(f.read())


def main(argv):
    if len(argv) != 6 or argv[4] not in ("record", "byte"):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    old, new = raw(argv[1]), raw(argv[2])
    if len(old) != len(new):
        print("the two states differ in size", file=sys.stderr)
        return 1
    where = int(argv[5], 0)
    if argv[4] == "record":
        v = ntfs.Volume(new)
        where = v.offset(where) // BLOCK * BLOCK
    new[where:where + BLOCK] = old[where:where + BLOCK]
    with open(argv[3], "wb") as f:
        f.write(new)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
