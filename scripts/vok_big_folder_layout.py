#!/usr/bin/env python3
"""What scripts/make_vok_big_folder_images.sh writes into the recycle folders
of its volumes: the $I/$R names, each $I's former path, size and deletion
time, and the $I bytes (version 2). The maker writes them from here and the
row checks expect them from here, so that vok's rows are compared with what
the volumes hold.

  python3 vok_big_folder_layout.py fill FOLDER COUNT [PREFIX [KILL_PID KILL_AFTER]]
      writes COUNT pairs into FOLDER, each with a file in the Data folder
      beside FOLDER's parent's parent (when it exists); with KILL_PID, kills
      that process (SIGKILL) once KILL_AFTER pairs are written and stops.
"""
import os
import signal
import struct
import sys

FILETIME_1970 = 116444736000000000


def entries(count, prefix="B"):
    """(i name, r name, former path, size, deletion FILETIME) of each pair."""
    out = []
    for i in range(count):
        tag = "%s%05d" % (prefix, i)
        ext = ".txt" if i % 3 else ".docx"
        path = "C:\\Users\\tester\\Documents\\report %s%s" % (tag, ext)
        size = 1000 + i * 7
        # Seconds apart, with a millisecond part that walks through 0..999.
        deleted = FILETIME_1970 + (1672531200 + i * 61) * 10**7 + (i * 1234 % 1000) * 10**4
        out.append(("$I" + tag + ext, "$R" + tag + ext, path, size, deleted))
    return out


# The two payloads of the big volume with many names or streams.
LINK_COUNT = 400
STREAM_COUNT = 300


def special_entries():
    deleted = FILETIME_1970 + 1700000000 * 10**7
    return [("$ILINKS0.txt", "$RLINKS0.txt", "C:\\Users\\tester\\linked.txt", 3300, deleted),
            ("$ISTRMS0.txt", "$RSTRMS0.txt", "C:\\Users\\tester\\streams.txt", 3300, deleted + 10**7)]


def i_bytes(path, size, deleted):
    name = (path + "\0").encode("utf-16-le")
    return struct.pack("<qqQI", 2, size, deleted, len(name) // 2) + name


def payload_bytes(i):
    # Non-resident (over a record's room) and of varied length, so that the
    # payload clusters fall between the folder's index blocks as it grows.
    return b"r" * (3000 + 16 * (i % 200))


def data_name(i):
    return "a document kept with a rather long name so that the folder index grows, number %05d.txt" % i


def fill(folder, count, prefix="B", kill_pid=0, kill_after=0):
    data = os.path.join(os.path.dirname(os.path.dirname(folder)), "Data")
    for i, (iname, rname, path, size, deleted) in enumerate(entries(count, prefix)):
        if kill_pid and i == kill_after:
            os.kill(kill_pid, signal.SIGKILL)
            return
        with open(os.path.join(folder, iname), "wb") as f:
            f.write(i_bytes(path, size, deleted))
        with open(os.path.join(folder, rname), "wb") as f:
            f.write(payload_bytes(i))
        if os.path.isdir(data):
            with open(os.path.join(data, data_name(i)), "wb") as f:
                f.write(b"d" * (1500 + i % 3000))


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "fill":
        args = sys.argv[2:]
        fill(args[0], int(args[1]), args[2] if len(args) > 2 else "B",
             int(args[3]) if len(args) > 3 else 0, int(args[4]) if len(args) > 4 else 0)
    else:
        sys.exit(__doc__)
