#!/usr/bin/env python3
"""Writes a copy of a volume with sectors of $MFT records overwritten as an
acquisition leaves sectors it could not read: zeroed, or filled with a
pattern.

usage: fill_record_sectors.py IMAGE OUT RECORD[/BLOCK]:SECTOR:HEX...

RECORD is a record number, or with /BLOCK the folder whose index block of
that number (in stream order, as the folder's record places its blocks)
is hit; SECTOR the 512-byte sector of the record or block (0 holds its
header) or "all"; HEX the fill repeated over each sector ("00" zeroes;
"deadbeef" a pattern). IMAGE is a raw volume or its .xz, only read.
"""
import lzma
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import damage_ntfs_image as ntfs  # noqa: E402

SECTOR = 512


def fill(image, record, sector, pattern, block=None):
    """Overwrites sector `sector` (None: every sector) of the record, or of the folder's index block, in image (a
    bytearray)."""
    v = ntfs.Volume(image)
    at = v.offset(record) if block is None else v.index_block_offsets(record)[block]
    size = v.record_size if block is None else ntfs.INDEX_BLOCK
    sectors = range(size // SECTOR) if sector is None else [sector]
    data = (pattern * (SECTOR // len(pattern) + 1))[:SECTOR]
    for s in sectors:
        image[at + s * SECTOR:at + (s + 1) * SECTOR] = data


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[4], file=sys.stderr)
        return 2
    opener = lzma.open if argv[1].endswith(".xz") else open
    with opener(argv[1], "rb") as f:
        image = bytearray(f.read())
    for spec in argv[3:]:
        place, sector, pattern = spec.split(":")
        record, _, block = place.partition("/")
        fill(image, int(record), None if sector == "all" else int(sector), bytes.fromhex(pattern),
             int(block) if block else None)
    with open(argv[2], "wb") as f:
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
