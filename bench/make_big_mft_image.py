#!/usr/bin/env python3
"""Turns a fresh mkntfs volume into one whose $MFT holds many records.

The $MFT is moved to a free stretch of the volume and made RECORDS records
long: records 0-15 are the volume's own (record 0 with its $DATA run list
rewritten to one run over the new place), every later record a copy of
record 1 marked in use. The boot sector is pointed at the new place. Only the
volume-core reader is meant to read the result.

usage: make_big_mft_image.py IMAGE RECORDS
"""
import struct
import sys

img_path, records = sys.argv[1], int(sys.argv[2])
with open(img_path, "r+b") as f:
    boot = bytearray(f.read(512))
    bps = struct.unpack_from("<H", boot, 11)[0]
    cs = bps * boot[13]
    rs = 1 << (256 - boot[64]) if boot[64] >= 0x80 else boot[64] * cs
    old_lcn = struct.unpack_from("<Q", boot, 48)[0]
    total = struct.unpack_from("<Q", boot, 40)[0] // boot[13]
    f.seek(old_lcn * cs)
    mft = bytearray(f.read(16 * rs))

    def unprotect(r):
        off, count = struct.unpack_from("<HH", r, 4)
        for i in range(1, count):
            r[i * 512 - 2:i * 512] = r[off + 2 * i:off + 2 * i + 2]

    def protect(r):
        off, count = struct.unpack_from("<HH", r, 4)
        usn = r[off:off + 2]
        for i in range(1, count):
            r[off + 2 * i:off + 2 * i + 2] = r[i * 512 - 2:i * 512]
            r[i * 512 - 2:i * 512] = usn

    recs = [bytearray(mft[i * rs:(i + 1) * rs]) for i in range(16)]
    for r in recs:
        unprotect(r)

    clusters = (records * rs + cs - 1) // cs
    new_lcn = total // 8
    if new_lcn + clusters >= total:
        sys.exit("volume too small for %d records" % records)

    # Record 0: one $DATA run over the new place.
    r0 = recs[0]
    at = struct.unpack_from("<H", r0, 20)[0]
    while True:
        t, length = struct.unpack_from("<II", r0, at)
        if t == 0x80:
            break
        at += length
    pairs = at + struct.unpack_from("<H", r0, at + 0x20)[0]
    room = at + length - pairs
    def width(v, signed):
        n = 1
        while v >= (1 << (8 * n - (1 if signed else 0))):
            n += 1
        return n

    lw, ow = width(clusters, False), width(new_lcn, True)
    entry = bytes([(ow << 4) | lw]) + clusters.to_bytes(lw, "little") + new_lcn.to_bytes(ow, "little") + b"\0"
    if len(entry) > room:
        sys.exit("no room for the run list (%d bytes)" % room)
    r0[pairs:pairs + room] = entry + bytes(room - len(entry))
    struct.pack_into("<Q", r0, at + 0x18, clusters - 1)
    struct.pack_into("<QQQ", r0, at + 0x28, clusters * cs, clusters * cs, clusters * cs)

    template = bytearray(recs[1])
    struct.pack_into("<H", template, 22, 1)
    f.seek(new_lcn * cs)
    chunk = bytearray()
    for n in range(records):
        r = bytearray(recs[n]) if n < 16 else bytearray(template)
        if len(r) >= 0x30:
            struct.pack_into("<I", r, 0x2C, n)
        protect(r)
        chunk += r
        if len(chunk) >= (8 << 20):
            f.write(chunk)
            chunk = bytearray()
    f.write(chunk)
    struct.pack_into("<Q", boot, 48, new_lcn)
    f.seek(0)
    f.write(boot)
print("records %d at LCN %d, %d clusters of %d bytes" % (records, new_lcn, clusters, cs))
