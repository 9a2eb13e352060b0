#!/usr/bin/env python3
# A recycle folder for the host-road benchmarks: SID_FOLDER receives COUNT
# $I files of version 2 (Windows 10), every second one with its $R payload.
#
#   python3 bench/make_recycle_folder.py SID_FOLDER COUNT [all|half] [FOLDERS]
#
# "all" gives every $I its $R (the usual bin), "half" every second one (the
# default). With FOLDERS, SID_FOLDER is the recycle root instead: it
# receives FOLDERS SID folders (S-1-5-21-...-1001 and on) that share the
# COUNT $I files in turn.
import os
import struct
import sys

target, count = sys.argv[1], int(sys.argv[2])
paired = sys.argv[3] if len(sys.argv) > 3 else "half"
folders = int(sys.argv[4]) if len(sys.argv) > 4 else 0
if paired not in ("all", "half") or folders < 0:
    sys.exit("usage: make_recycle_folder.py SID_FOLDER COUNT [all|half] [FOLDERS]")
if folders:
    sids = [os.path.join(target, "S-1-5-21-1111111111-2222222222-3333333333-%d" % (1001 + k)) for k in range(folders)]
else:
    sids = [target]
for sid in sids:
    os.makedirs(sid)
ft = 132011876967890000
for i in range(count):
    sid = sids[i % len(sids)]
    name = "%06X" % i
    path = ("C:\\Users\\bench\\Documents\\project %d\\file %06d.txt" % (i % 97, i)).encode("utf-16-le") + b"\0\0"
    data = struct.pack("<QQQI", 2, 1000 + i, ft + i * 10000000, len(path) // 2) + path
    with open(os.path.join(sid, "$I" + name + ".txt"), "wb") as f:
        f.write(data)
    if paired == "all" or i % 2 == 0:
        with open(os.path.join(sid, "$R" + name + ".txt"), "wb") as f:
            f.write(b"payload %d\n" % i)
