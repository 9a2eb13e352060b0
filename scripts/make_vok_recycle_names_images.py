#!/usr/bin/env python3
"""The recycle folders of a drive as Windows names and leaves them, for
tests/vok_recycle_names_test.py: a drive other than the system's
("$RECYCLE.BIN" in capitals), used under XP first ("Recycler" in mixed case,
an INFO2), with an Entra ID account's SID folder (S-1-12-1-...) beside a
local one's (S-1-5-21-...), an unpaired payload in each.

usage: make_vok_recycle_names_images.py OUT_DIR

Writes into OUT_DIR (made at test time, in a second or two; nothing is
committed):
  tree/               the drive's files as a folder of this host
  names.img           an NTFS volume holding the same files (mkntfs, ntfs-3g
                      under faketime: every stamp from CLOCK on)
  fat.img             a FAT32 stick holding them (mkfs.vfat, mtools), when
                      both are installed
  exfat.img           an exFAT stick holding them (mkfs.exfat, written
                      through exfat-fuse on a loop device), when both are
                      installed
The records' fields are the constants below; the test decodes them by hand.

Needs python3; names.img also mkntfs, ntfs-3g (FUSE, as root) and faketime;
exfat.img FUSE and a loop device too.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

CLOCK = "2024-05-01 10:00:00"
BIN = "$RECYCLE.BIN"
OLD = "Recycler"
LOCAL = "S-1-5-21-1111-2222-3333-1001"
ENTRA = "S-1-12-1-1111111111-2222222222-3333333333-4444444444"
XP = "S-1-5-21-1111-2222-3333-500"

# FILETIMEs: 2020-01-02 03:04:05.678, 2021-06-07 08:09:10.111,
# 2006-03-04 05:06:07.890 and 2006-03-05 06:07:08.901 UTC.
T1 = 132224078456780000
T2 = 132675269501110000
T3 = 127859223678900000
T4 = 127860124289010000


def i_v2(size, filetime, path):
    units = path.encode("utf-16-le") + b"\0\0"
    return struct.pack("<QQQI", 2, size, filetime, len(units) // 2) + units


def info2_record(number, drive, filetime, size, path):
    ansi = path.encode("cp1252").ljust(260, b"\0")
    wide = path.encode("utf-16-le").ljust(520, b"\0")
    return ansi + struct.pack("<IIQI", number, drive, filetime, size) + wide


# The XP records: drive 3 is D:.
INFO2_RECORDS = [
    (1, 3, T3, 100, "D:\\old\\report.doc"),
    (2, 3, T4, 7, "D:\\old\\notes.txt"),
]


def info2():
    header = struct.pack("<IIIII", 5, 0, 0, 800, 0)
    return header + b"".join(info2_record(*r) for r in INFO2_RECORDS)


# Relative path -> bytes. Folders are made from the paths.
FILES = {
    BIN + "/" + LOCAL + "/$IAB12CD.txt": i_v2(11, T1, "D:\\data\\a.txt"),
    BIN + "/" + LOCAL + "/$RAB12CD.txt": b"hello world",
    BIN + "/" + LOCAL + "/$RUNPAIR.bin": b"12345",
    BIN + "/" + LOCAL + "/desktop.ini": b"[.ShellClassInfo]\r\n",
    BIN + "/" + ENTRA + "/$IEE11EE.txt": i_v2(3, T2, "D:\\cloud\\b.txt"),
    BIN + "/" + ENTRA + "/$REE11EE.txt": b"abc",
    BIN + "/" + ENTRA + "/$RZZ99ZZ.docx": b"docx!!",
    OLD + "/" + XP + "/INFO2": info2(),
    OLD + "/" + XP + "/Dd1.doc": b"r" * 100,
    OLD + "/" + XP + "/Dd2.txt": b"notes!\n",
}


def folders(files=None):
    out = []
    for path in files or FILES:
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            f = "/".join(parts[:i])
            if f not in out:
                out.append(f)
    return out


def make_tree(root):
    for f in folders():
        os.makedirs(os.path.join(root, f), exist_ok=True)
    for path, data in FILES.items():
        with open(os.path.join(root, path), "wb") as out:
            out.write(data)


def fill(mnt, tree, files=None):
    """The tree's folders, then its files, into a mounted file system, one
    at a time in a fixed order: its records' numbers are the same at every
    run."""
    for f in folders(files):
        os.mkdir(os.path.join(mnt, f))
    for path in files or FILES:
        shutil.copyfile(os.path.join(tree, path), os.path.join(mnt, path))


def faketime_lib():
    for d in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        p = os.path.join(d, "faketime", "libfaketime.so.1")
        if os.path.exists(p):
            return p
    return None


def make_ntfs(image, tree, files=None):
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    subprocess.run(["faketime", "-f", "@" + CLOCK, "mkntfs", "-q", "-F", "-Q", "-c", "4096", "-s", "512",
                    "-L", "names", image], check=True, capture_output=True, env=dict(os.environ, TZ="UTC"))
    mnt = tempfile.mkdtemp(prefix="mnt", dir=os.path.dirname(image))
    env = dict(os.environ, TZ="UTC", LD_PRELOAD=faketime_lib() or "", FAKETIME="@" + CLOCK)
    subprocess.run(["ntfs-3g", "-o", "no_def_opts", image, mnt], check=True, env=env)
    try:
        fill(mnt, tree, files)
    finally:
        os.sync()
        subprocess.run(["fusermount", "-u", mnt], check=True)
        os.rmdir(mnt)


def make_fat(image, tree):
    with open(image, "wb") as f:
        f.truncate(40 << 20)
    subprocess.run(["mkfs.vfat", "-F", "32", "-n", "STICK", image], check=True, capture_output=True)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    for f in folders():
        subprocess.run(["mmd", "-i", image, "::/" + f], check=True, env=env, capture_output=True)
    for path in FILES:
        subprocess.run(["mcopy", "-i", image, os.path.join(tree, path), "::/" + path], check=True, env=env,
                       capture_output=True)


def make_exfat(image, tree):
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    subprocess.run(["mkfs.exfat", "-L", "STICK", image], check=True, capture_output=True)
    # exfat-fuse run as root mounts block devices only: a loop device.
    device = subprocess.run(["losetup", "-f", "--show", image], check=True, capture_output=True,
                            text=True).stdout.strip()
    mnt = tempfile.mkdtemp(prefix="mnt", dir=os.path.dirname(image))
    try:
        subprocess.run(["mount.exfat-fuse", device, mnt], check=True, capture_output=True)
        try:
            fill(mnt, tree)
        finally:
            subprocess.run(["fusermount", "-u", mnt], check=True)
    finally:
        os.rmdir(mnt)
        subprocess.run(["losetup", "-d", device], check=True)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_vok_recycle_names_images.py OUT_DIR\n")
        return 2
    out = sys.argv[1]
    tree = os.path.join(out, "tree")
    make_tree(tree)
    if shutil.which("mkntfs") and shutil.which("ntfs-3g") and shutil.which("faketime") and faketime_lib():
        make_ntfs(os.path.join(out, "names.img"), tree)
    if shutil.which("mkfs.vfat") and shutil.which("mcopy") and shutil.which("mmd"):
        make_fat(os.path.join(out, "fat.img"), tree)
    if shutil.which("mkfs.exfat") and shutil.which("mount.exfat-fuse"):
        make_exfat(os.path.join(out, "exfat.img"), tree)
    return 0


if __name__ == "__main__":
    sys.exit(main())
