#!/usr/bin/env python3
"""NTFS volumes whose recycle folders hold what NTFS allows and Windows
makes, for tests/vok_link_names_test.py:

  long.img    index files and payloads whose names have 250 UTF-16 units
              (index entries of over 512 bytes), ten ordinary pairs beside
              them, and a folder payload holding a file of such a name
  many.img    20 SID folders, and a deleted folder 20 levels deep
  links.img   payloads that are one record of several names (hard links):
              two names both in the bin, one of them inside a deleted
              folder, one in each of two SID folders; a deleted folder
              holding a file that also has a name outside the bin; index
              files whose names differ in case alone (POSIX names)
  list.img    an index file of 150 names, whose record carries an
              $ATTRIBUTE_LIST
  winvol.img  with the Windows-formatted fixture volume given (its qcow2),
              a copy of it holding a deleted folder 20 levels deep

usage: make_vok_link_name_images.py OUT_DIR [WINDOWS_VOLUME.qcow2]

Made at test time in a few seconds (mkntfs, ntfs-3g under faketime: every
stamp from CLOCK on); nothing is committed. Every index file is version 2;
what each holds is in VOLUMES below, from which the test decodes its rows by
hand.

Needs python3, mkntfs, ntfs-3g (FUSE, as root) and faketime; qemu-img for
winvol.img.
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_vok_recycle_names_images import faketime_lib  # noqa: E402

CLOCK = "2024-05-01 10:00:00"
BIN = "$Recycle.Bin"
SID_A = "S-1-5-21-4444-5555-6666-1001"
SID_B = "S-1-5-21-4444-5555-6666-1002"

# 2021-02-02 05:25:06.789 UTC, then one second more per record.
T0 = 132567171067890000
SECOND = 10000000

LONG_SUFFIX = "LNG001." + "e" * 241  # 248 units: "$I"/"$R" and it make 250
LONG_INNER = "n" * 251 + ".txt"  # 255 units, inside a folder payload


def i_v2(size, filetime, path):
    units = path.encode("utf-16-le") + b"\0\0"
    return struct.pack("<QQQI", 2, size, filetime, len(units) // 2) + units


class Volume:
    """A list of steps, run in order on the mounted volume: ("dir", path),
    ("file", path, bytes), ("link", existing path, new path). Index files
    are ("index", path, size, filetime, former path): their records are
    what the test reads back."""

    def __init__(self, name, size_mib=16, base=None):
        self.name = name
        self.size_mib = size_mib
        self.base = base  # a volume image (qcow2) written into, else a new one
        self.steps = []
        self.records = {}  # index file path -> (size, filetime, former path)

    def dir(self, path):
        self.steps.append(("dir", path))

    def file(self, path, data):
        self.steps.append(("file", path, data))

    def link(self, existing, new):
        self.steps.append(("link", existing, new))

    def index(self, path, size, filetime, former):
        self.records[path] = (size, filetime, former)
        self.steps.append(("file", path, i_v2(size, filetime, former)))


def sid_dir(sid):
    return BIN + "/" + sid


def long_volume():
    v = Volume("long")
    v.dir(BIN)
    v.dir(sid_dir(SID_A))
    a = sid_dir(SID_A)
    t = T0
    # The long pair first: its entries stand early in the folder's index.
    v.index(a + "/$I" + LONG_SUFFIX, 9, t, "C:\\docs\\report." + "e" * 241)
    v.file(a + "/$R" + LONG_SUFFIX, b"long name")
    for k in range(10):
        t += SECOND
        v.index(a + "/$IORD%03d.txt" % k, 4 + k, t, "C:\\docs\\ordinary%d.txt" % k)
        v.file(a + "/$RORD%03d.txt" % k, b"o" * (4 + k))
    # A folder payload holding a file of 255 units.
    t += SECOND
    v.index(a + "/$IFLDLNG", 0, t, "C:\\docs\\longfolder")
    v.dir(a + "/$RFLDLNG")
    v.file(a + "/$RFLDLNG/" + LONG_INNER, b"inner")
    v.file(a + "/$RFLDLNG/zz.txt", b"zz")
    return v


def deep_folder(v, sid, t):
    """A deleted folder 20 levels deep in the SID folder, a file at its
    bottom."""
    a = sid_dir(sid)
    v.index(a + "/$IDEEP01", 0, t, "C:\\deep")
    path = a + "/$RDEEP01"
    v.dir(path)
    for level in range(1, 20):
        path += "/d%02d" % level
        v.dir(path)
    v.file(path + "/bottom.txt", b"bottom")


def many_volume():
    v = Volume("many")
    v.dir(BIN)
    t = T0
    # The folders first: records 65 to 84 (0x54, an offset the security
    # descriptors of records 12 to 15 hold).
    sids = ["S-1-5-21-4444-5555-6666-%d" % (1100 + k) for k in range(20)]
    for sid in sids:
        v.dir(sid_dir(sid))
    for k, sid in enumerate(sids):
        v.index(sid_dir(sid) + "/$IMNY%03d.txt" % k, 3, t, "C:\\u%d\\m.txt" % k)
        v.file(sid_dir(sid) + "/$RMNY%03d.txt" % k, b"abc")
        t += SECOND
    deep_folder(v, sids[0], t)
    return v


def windows_volume(qcow2):
    v = Volume("winvol", base=qcow2)
    v.dir(BIN)
    v.dir(sid_dir(SID_A))
    deep_folder(v, SID_A, T0)
    return v


def links_volume():
    v = Volume("links")
    v.dir(BIN)
    a, b = sid_dir(SID_A), sid_dir(SID_B)
    v.dir(a)
    v.dir(b)
    v.dir("Users")
    v.dir("Users/u")
    t = T0
    # One user deleted both names of one file.
    v.index(a + "/$IHLA001.txt", 5, t, "C:\\x\\both1.txt")
    v.index(a + "/$IHLA002.txt", 5, t + SECOND, "C:\\x\\both2.txt")
    v.file(a + "/$RHLA001.txt", b"both!")
    v.link(a + "/$RHLA001.txt", a + "/$RHLA002.txt")
    # One name alone, the other inside a deleted folder.
    t += 2 * SECOND
    v.index(a + "/$IHLB001.txt", 6, t, "C:\\x\\alone.txt")
    v.index(a + "/$IHLB002", 0, t + SECOND, "C:\\x\\folder")
    v.dir(a + "/$RHLB002")
    v.file(a + "/$RHLB001.txt", b"alone!")
    v.link(a + "/$RHLB001.txt", a + "/$RHLB002/inside.txt")
    # Two users each deleted their name.
    t += 2 * SECOND
    v.index(a + "/$IHLC001.txt", 7, t, "C:\\x\\mine.txt")
    v.index(b + "/$IHLC002.txt", 7, t + SECOND, "C:\\y\\yours.txt")
    v.file(a + "/$RHLC001.txt", b"shared!")
    v.link(a + "/$RHLC001.txt", b + "/$RHLC002.txt")
    # A deleted folder holding a file that has a name outside the bin too.
    t += 2 * SECOND
    v.index(a + "/$IHLD001", 0, t, "C:\\x\\kept")
    v.dir(a + "/$RHLD001")
    v.file("Users/u/kept.txt", b"kept elsewhere")
    v.link("Users/u/kept.txt", a + "/$RHLD001/kept.txt")
    v.file(a + "/$RHLD001/own.txt", b"own")
    # Case twins: POSIX names in one folder, as WSL's case-sensitive
    # folders make them.
    t += 2 * SECOND
    v.index(b + "/$IABC001.txt", 4, t, "C:\\y\\UPPER.txt")
    v.file(b + "/$RABC001.txt", b"UPPR")
    v.index(b + "/$Iabc001.txt", 8, t + SECOND, "C:\\y\\lower.txt")
    v.file(b + "/$Rabc001.txt", b"lowerlow")
    return v


def list_volume():
    v = Volume("list")
    v.dir(BIN)
    a = sid_dir(SID_A)
    v.dir(a)
    v.dir("links")
    v.index(a + "/$IATL001.txt", 10, T0, "C:\\x\\listed.txt")
    v.file(a + "/$RATL001.txt", b"0123456789")
    for k in range(149):
        v.link(a + "/$IATL001.txt", "links/name%03d_%s.lnk" % (k, "q" * 40))
    return v


VOLUMES = [long_volume(), many_volume(), links_volume(), list_volume()]


def make(volume, out):
    image = os.path.join(out, volume.name + ".img")
    if volume.base:
        subprocess.run(["qemu-img", "convert", "-O", "raw", volume.base, image], check=True, capture_output=True)
    else:
        with open(image, "wb") as f:
            f.truncate(volume.size_mib << 20)
        subprocess.run(["faketime", "-f", "@" + CLOCK, "mkntfs", "-q", "-F", "-Q", "-c", "4096", "-s", "512",
                        "-L", volume.name, image], check=True, capture_output=True, env=dict(os.environ, TZ="UTC"))
    mnt = tempfile.mkdtemp(prefix="mnt", dir=out)
    env = dict(os.environ, TZ="UTC", LD_PRELOAD=faketime_lib() or "", FAKETIME="@" + CLOCK)
    subprocess.run(["ntfs-3g", "-o", "streams_interface=windows,no_def_opts", image, mnt], check=True, env=env)
    try:
        # One step at a time in a fixed order: the records' numbers are the
        # same at every run.
        for step in volume.steps:
            if step[0] == "dir":
                os.mkdir(os.path.join(mnt, step[1]))
            elif step[0] == "file":
                with open(os.path.join(mnt, step[1]), "wb") as f:
                    f.write(step[2])
            else:
                os.link(os.path.join(mnt, step[1]), os.path.join(mnt, step[2]))
    finally:
        os.sync()
        subprocess.run(["fusermount", "-u", mnt], check=True)
        os.rmdir(mnt)
    return image


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write("usage: make_vok_link_name_images.py OUT_DIR [WINDOWS_VOLUME.qcow2]\n")
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for volume in VOLUMES + ([windows_volume(sys.argv[2])] if len(sys.argv) == 3 else []):
        make(volume, sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
