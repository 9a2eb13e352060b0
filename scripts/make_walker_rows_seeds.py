#!/usr/bin/env python3
"""Writes the seeds of fuzz/fuzz_walker_rows.cpp: three option bytes, then
1024-byte FILE records (an $MFT file) built byte by byte."""
import os
import struct
import sys

T = 132223104000000000  # 2020-01-01 UTC as a FILETIME
SEC = 10000000


class Record:
    def __init__(self, number, flags=1, base=0):
        self.b = bytearray(1024)
        self.b[0:4] = b"FILE"
        struct.pack_into("<HHQHHHH", self.b, 4, 0x30, 1, 0x1234, 5, 1, 0x38, flags)
        struct.pack_into("<IIQ", self.b, 0x1C - 4, 0, 1024, base)
        struct.pack_into("<I", self.b, 44, number)
        self.pos = 0x38
        self.next_id = 0
        self.end()

    def end(self):
        struct.pack_into("<I", self.b, self.pos, 0xFFFFFFFF)
        struct.pack_into("<I", self.b, 0x18, self.pos + 8)
        struct.pack_into("<H", self.b, 0x28, self.next_id)

    def resident(self, type_, name, value):
        at = self.pos
        uname = name.encode("utf-16-le")
        value_off = (0x18 + len(uname) + 7) & ~7
        length = (value_off + len(value) + 7) & ~7
        struct.pack_into("<IIBBHHHIHH", self.b, at, type_, length, 0, len(name), 0x18 if name else 0, 0,
                         self.next_id, len(value), value_off, 0)
        self.b[at + 0x18:at + 0x18 + len(uname)] = uname
        self.b[at + value_off:at + value_off + len(value)] = value
        self.next_id += 1
        self.pos += length
        self.end()

    def non_resident(self, type_, name, pairs, last_vcn, size):
        at = self.pos
        uname = name.encode("utf-16-le")
        pairs_off = (0x40 + len(uname) + 7) & ~7
        length = (pairs_off + len(pairs) + 1 + 7) & ~7
        struct.pack_into("<IIBBHHHQQHHIQQQ", self.b, at, type_, length, 1, len(name), 0x40 if name else 0, 0,
                         self.next_id, 0, last_vcn, pairs_off, 0, 0, (last_vcn + 1) * 4096, size, size)
        self.b[at + 0x40:at + 0x40 + len(uname)] = uname
        self.b[at + pairs_off:at + pairs_off + len(pairs)] = bytes(pairs)
        self.next_id += 1
        self.pos += length
        self.end()


def si(base=T, sid=0x101):
    return struct.pack("<QQQQI12xII8xQ", base, base + SEC, base + 2 * SEC, base + 3 * SEC, 0x20, 0, sid, 0x4242)


def fn(parent, name, ns, base=T):
    u = name.encode("utf-16-le")
    return struct.pack("<QQQQQQQIIBB", parent, base, base + SEC, base + 2 * SEC, base + 3 * SEC, 4096, 2, 0x20, 0,
                       len(name), ns) + u


def attribute_list(entries):
    out = b""
    for type_, record, id_ in entries:
        out += struct.pack("<IHBBQQH6x", type_, 32, 0, 26, 0, record | (1 << 48), id_)
    return out


def seeds():
    root = (5 << 48) | 5
    a = Record(0)
    a.resident(0x10, "", si())
    a.resident(0x30, "", fn(root, "Long Name.txt", 1))
    a.resident(0x30, "", fn(root, "LONGNA~1.TXT", 2, T + 9 * SEC))
    a.resident(0x80, "", b"MZ\x90\x00hello world")
    a.resident(0x80, "Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")
    yield "file", bytes([0x21, 0x07, 0x60]) + bytes(a.b)

    base = Record(0)
    base.resident(0x10, "", si())
    base.resident(0x20, "", attribute_list([(0x10, 0, 0), (0x30, 1, 0), (0x30, 1, 1)]))
    ext = Record(1, 1, 0 | (5 << 48))
    ext.resident(0x30, "", fn((1 << 48) | 0x40, "far.txt", 1))
    ext.resident(0x30, "", fn((1 << 48) | 0x41, "far2.txt", 1))
    yield "extension", bytes([0x00, 0x01, 0x00]) + bytes(base.b) + bytes(ext.b)

    nr = Record(0, 3)
    nr.resident(0x10, "", si(T, 0))
    nr.resident(0x30, "", fn(root, "docs", 3))
    nr.non_resident(0x80, "", [0x11, 0x04, 0x2A, 0x01, 0x02], 5, 0x5000)
    nr.non_resident(0x80, "ads", [0x21, 0x01, 0x00, 0x01], 0, 42)
    yield "nonresident", bytes([0x1F, 0x3F, 0x2F]) + bytes(nr.b)

    bare = Record(0, 0)
    bare.resident(0x10, "", si(116444736000000000 - 100 * SEC))
    yield "nameless", bytes([0x46, 0x00, 0x00]) + bytes(bare.b)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus",
                                                             "walker_rows")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
