#!/usr/bin/env python3
"""Writes the seeds of fuzz/fuzz_walker_analysis.cpp: one option byte, then
an $MFT file of 1024-byte FILE records built byte by byte (the record
builder of the row seeds)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_walker_rows_seeds import T, Record, attribute_list, fn, si  # noqa: E402


def ref(record, sequence):
    return (sequence << 48) | record


def volume(deleted_file=True):
    """Records 0-9: $MFT, a root, directories a and a\\b, a file with a hard
    link and a stream, a deleted file, a directory loop, an extension record."""
    records = [Record(n, 1) for n in range(10)]
    records[0].resident(0x10, "", si())
    records[0].resident(0x30, "", fn(ref(5, 5), "$MFT", 1))
    for n, parent, name in ((5, 5, "."), (1, 5, "a"), (2, 1, "b"), (6, 7, "loop6"), (7, 6, "loop7")):
        folder = Record(n, 3)
        folder.resident(0x10, "", si())
        folder.resident(0x30, "", fn(ref(parent, 5), name, 3 if n == 5 else 1))
        records[n] = folder
    f = Record(3, 1)
    f.resident(0x10, "", si())
    f.resident(0x30, "", fn(ref(2, 5), "Long Name.txt", 1))
    f.resident(0x30, "", fn(ref(1, 5), "link.txt", 1))
    f.resident(0x80, "", b"hello")
    f.resident(0x80, "Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")
    f.resident(0x20, "", attribute_list([(0x30, 9, 0)]))
    records[3] = f
    gone = Record(4, 0 if deleted_file else 1)
    gone.resident(0x10, "", si(T + 10))
    gone.resident(0x30, "", fn(ref(2, 5), "old.txt", 1))
    records[4] = gone
    orphan = Record(8, 1)
    orphan.resident(0x10, "", si(0))
    orphan.resident(0x30, "", fn(ref(6, 5), "in loop", 1))
    records[8] = orphan
    ext = Record(9, 1, ref(3, 5))
    ext.resident(0x30, "", fn(ref(5, 5), "far.txt", 1))
    records[9] = ext
    return b"".join(bytes(r.b) for r in records)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus",
                                                             "walker_analysis")
    os.makedirs(out, exist_ok=True)
    for name, option_byte, body in (("plain", 0x00, volume()), ("deleted_only", 0x03, volume()),
                                    ("filters_digests", 0x5C, volume()), ("header_future", 0xA4, volume(False))):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([option_byte]) + body)


if __name__ == "__main__":
    main()
