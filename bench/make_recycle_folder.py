#!/usr/bin/env python3
# A recycle folder for the host-road benchmarks: SID_FOLDER receives COUNT
# $I files of version 2 (Windows 10), every second one with its $R payload.
#
#   python3 bench/make_recycle_folder.py SID_FOLDER COUNT
import os
import struct
import sys

sid, count = sys.argv[1], int(sys.argv[2])
os.makedirs(sid)
ft = 132011876967890000
for i in range(count):
    name = "%06X" % i
    path = ("C:\\Users\\bench\\Documents\\project %d\\file %06d.txt" % (i % 97, i)).encode("utf-16-le") + b"\0\0"
    data = struct.pack("<QQQI", 2, 1000 + i, ft + i * 10000000, len(path) // 2) + path
    with open(os.path.join(sid, "$I" + name + ".txt"), "wb") as f:
        f.write(data)
    if i % 2 == 0:
        with open(os.path.join(sid, "$R" + name + ".txt"), "wb") as f:
            f.write(b"payload %d\n" % i)
