#!/usr/bin/env python3
"""Writes a raw disk image as a VMware monolithic sparse extent of any grain
size (qemu-img writes only 128-sector grains).

  write_vmdk_sparse.py [options] input.raw output.vmdk

--grain N         grain size in sectors (default 128)
--cid X           content ID, hexadecimal (default 1)
--parent-cid X    the parent's content ID (default ffffffff: a base disk)
--parent-hint F   the parent's file name, written as parentFileNameHint
--delta-of R.raw  store only the grains whose bytes differ from R.raw (a
                  snapshot delta over a parent that reads as R.raw); without
                  it the grains that are not all zeros are stored

Layout: header at sector 0, descriptor at sector 1 (20 sectors), grain
directory at sector 21, then the grain tables of 512 entries, the metadata
rounded up to a whole grain, then the grains in disk order.
"""
import argparse
import struct
import sys

SECTOR = 512
ENTRIES = 512
DESC_SECTOR = 1
DESC_SECTORS = 20
DIR_SECTOR = DESC_SECTOR + DESC_SECTORS


def descriptor(cid, parent_cid, hint, capacity, name):
    lines = [
        "# Disk DescriptorFile",
        "version=1",
        "CID=%08x" % cid,
        "parentCID=%08x" % parent_cid,
        'createType="monolithicSparse"',
    ]
    if hint:
        lines.append('parentFileNameHint="%s"' % hint)
    lines += [
        "",
        "# Extent description",
        'RW %d SPARSE "%s"' % (capacity, name),
        "",
        "# The Disk Data Base",
        "#DDB",
        "",
        'ddb.virtualHWVersion = "4"',
        'ddb.geometry.cylinders = "%d"' % max(1, min(16383, capacity // (16 * 63))),
        'ddb.geometry.heads = "16"',
        'ddb.geometry.sectors = "63"',
        'ddb.adapterType = "ide"',
    ]
    text = ("\n".join(lines) + "\n").encode()
    if len(text) > DESC_SECTORS * SECTOR:
        sys.exit("descriptor too long")
    return text


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--grain", type=int, default=128)
    p.add_argument("--cid", default="1")
    p.add_argument("--parent-cid", default="ffffffff")
    p.add_argument("--parent-hint", default="")
    p.add_argument("--delta-of", default="")
    p.add_argument("input")
    p.add_argument("output")
    a = p.parse_args()

    data = open(a.input, "rb").read()
    if len(data) % SECTOR:
        sys.exit("the input is not a whole number of sectors")
    reference = open(a.delta_of, "rb").read() if a.delta_of else None
    capacity = len(data) // SECTOR
    grain = a.grain
    grain_bytes = grain * SECTOR
    grains = (capacity + grain - 1) // grain
    tables = (grains + ENTRIES - 1) // ENTRIES
    dir_sectors = (tables * 4 + SECTOR - 1) // SECTOR
    table_sectors = ENTRIES * 4 // SECTOR
    first_table = DIR_SECTOR + dir_sectors
    overhead = first_table + tables * table_sectors
    overhead = (overhead + grain - 1) // grain * grain

    name = a.output.rsplit("/", 1)[-1]
    meta = bytearray(overhead * SECTOR)
    struct.pack_into(
        "<IIIQQQQIQQQBBBBBH", meta, 0,
        0x564D444B, 1, 1, capacity, grain, DESC_SECTOR, DESC_SECTORS, ENTRIES,
        0, DIR_SECTOR, overhead, 0, ord("\n"), ord(" "), ord("\r"), ord("\n"), 0)
    desc = descriptor(int(a.cid, 16), int(a.parent_cid, 16), a.parent_hint, capacity, name)
    meta[DESC_SECTOR * SECTOR:DESC_SECTOR * SECTOR + len(desc)] = desc
    for t in range(tables):
        struct.pack_into("<I", meta, DIR_SECTOR * SECTOR + 4 * t, first_table + t * table_sectors)

    body = bytearray()
    for g in range(grains):
        piece = data[g * grain_bytes:(g + 1) * grain_bytes].ljust(grain_bytes, b"\0")
        if reference is not None:
            before = reference[g * grain_bytes:(g + 1) * grain_bytes].ljust(grain_bytes, b"\0")
            if piece == before:
                continue
        elif not any(piece):
            continue
        sector = overhead + len(body) // SECTOR
        t, e = divmod(g, ENTRIES)
        struct.pack_into("<I", meta, (first_table + t * table_sectors) * SECTOR + 4 * e, sector)
        body += piece
    with open(a.output, "wb") as f:
        f.write(meta)
        f.write(body)


if __name__ == "__main__":
    main()
