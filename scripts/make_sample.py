#!/usr/bin/env python3
"""Makes the small recycle folder that ships in samples/recycle.

One SID folder of a Windows 10 style $Recycle.Bin: index files in both $I
layouts, payloads that pair with them, one index file whose payload is gone
and one payload whose index file is gone. Everything is made here from plain
values; no bytes come from real evidence.

    python3 scripts/make_sample.py [output folder]   (default: samples/recycle)
"""
import os
import struct
import sys

SID = "S-1-5-21-1004336348-1177238915-682003330-1001"
UNIX_TO_FILETIME = 116444736000000000


def filetime(unix_seconds, milliseconds=0):
    return unix_seconds * 10000000 + milliseconds * 10000 + UNIX_TO_FILETIME


def i_v2(path, size, when):
    units = path.encode("utf-16-le") + b"\0\0"
    return struct.pack("<QQQI", 2, size, when, len(units) // 2) + units


def i_v1(path, size, when):
    units = path.encode("utf-16-le")
    field = units + b"\0" * (520 - len(units))
    return struct.pack("<QQQ", 1, size, when) + field


# (name, bytes) of every file of the SID folder.
NOTES = b"Meeting notes: move the review to Friday.\n"
BUDGET = b"item,amount\nrent,1200\npower,85\n"
ORPHAN = b"payload without its index file\n"

FILES = [
    # 2021-03-04 05:06:07.089 UTC
    ("$I7XK2QF.txt", i_v2("C:\\Users\\alice\\Documents\\notes.txt", len(NOTES), filetime(1614834367, 89))),
    ("$R7XK2QF.txt", NOTES),
    # 2021-03-05 10:00:00.500 UTC
    ("$IB4M9ZT.csv", i_v1("C:\\Users\\alice\\Desktop\\budget.csv", len(BUDGET), filetime(1614938400, 500))),
    ("$RB4M9ZT.csv", BUDGET),
    # 2021-03-06 23:59:59.999 UTC; its payload was emptied from the bin
    ("$IQ1W8EN.docx", i_v2("C:\\Users\\alice\\Desktop\\draft, v2.docx", 20480, filetime(1615075199, 999))),
    ("$RH5D3LC.bin", ORPHAN),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "samples", "recycle")
    folder = os.path.join(out, SID)
    os.makedirs(folder, exist_ok=True)
    for name, data in FILES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
