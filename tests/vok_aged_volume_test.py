#!/usr/bin/env python3
"""vok, the lister and the walker on the aged volume (tests/data/vok_aged,
made by scripts/make_vok_aged_images.sh): recycle folders as use leaves
them. A folder grown to 400 pairs and shrunk back, one emptied and refilled,
an item restored, and a deleted folder holding the one-letter names "a" and
"x" (with x\\inner.txt) beside "qq".

The volume is sound: every road is silent with status 0. The index blocks
the shrunk folders' $I30 $BITMAP marks free still list what the folders held:
never live items, never damage. The rows are checked against what the script
wrote (names, paths, sizes, deletion times) and against sleuthkit (record
numbers, the payloads' $STANDARD_INFORMATION times, what is allocated).

usage: vok_aged_volume_test.py VOK LISTER WALKER [unittest arguments]
Exit 77 (CTest's skip) when sleuthkit is missing outside CI.
"""
import lzma
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vok_big_folders_test import filetime_text, number_text  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = ["fls", "istat", "icat", "ifind", "sfdisk", "qemu-img", "xz"]
TIMEOUT = 300
FILETIME_2023 = 133170048000000000  # the script's deletion times start here
DOCS = "C:\\Users\\tester\\Documents\\"
VOK = LISTER = WALKER = None
scratch = None
image = None


def run(*args):
    proc = subprocess.run(list(args), capture_output=True, timeout=TIMEOUT)
    if proc.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args[:3]), proc.stderr.decode(errors="replace")))
    return proc.stdout.decode("utf-8")


def payload_length(n):
    return len(("payload %d\n" % n).encode()) * (1 + n % 3)


# What the script left in each SID folder: (SID, prefix, numbers).
LIVE_PAIRS = [
    ("S-1-5-21-4444-1001", "A", [7, 57, 107, 157, 257, 307, 357]),
    ("S-1-5-21-4444-1002", "C", [500, 501]),
]
# The deleted folder $RDF0001 of S-1-5-21-4444-1003: (path below it, payload
# bytes; None for a folder).
FOLDER_ITEMS = [("", None), ("a", b"one letter\n"), ("qq", b"two letters\n"), ("x", None),
                ("x\\inner.txt", b"below a one-letter folder\n")]


def ifind(path):
    return int(run("ifind", "-n", path, image).strip())


def si_times(record):
    """modify, access, MFT change and create times of a record's
    $STANDARD_INFORMATION, as istat gives them, to the millisecond."""
    text = run("istat", image, str(record))
    si = text[text.index("$STANDARD_INFORMATION Attribute Values:"):text.index("$FILE_NAME Attribute Values:")]
    got = {}
    for label in ("Created", "File Modified", "MFT Modified", "Accessed"):
        m = re.search(r"^%s:\t(\S+ \S+?\.\d{3})\d* \(UTC\)" % label, si, re.M)
        got[label] = m.group(1)
    return [got["File Modified"], got["Accessed"], got["MFT Modified"], got["Created"]]


def expected_rows():
    """{deleted_file: [fields]} of every item the volume holds, the fields
    as the report writes them but for the source's offset."""
    rows = {}
    for sid, prefix, numbers in LIVE_PAIRS:
        folder = ifind("$Recycle.Bin/" + sid)
        for n in numbers:
            name = "%s%05d.txt" % (prefix, n)
            payload = ifind("$Recycle.Bin/%s/$R%s" % (sid, name))
            rows[DOCS + name] = ([filetime_text(FILETIME_2023 + n * 600000000)] + si_times(payload) +
                                 [number_text(payload_length(n)), "Win10", DOCS + name, sid,
                                  '{[root]\\$Recycle.Bin\\%s\\$R%s=["inode":"%s";"parent_inode":"%s"];"src":"$I%s"'
                                  % (sid, name, number_text(payload), number_text(folder), name)])
    sid = "S-1-5-21-4444-1003"
    for below, data in FOLDER_ITEMS:
        fs_path = "$Recycle.Bin/%s/$RDF0001" % sid + ("/" + below.replace("\\", "/") if below else "")
        record = ifind(fs_path)
        parent = ifind(fs_path.rsplit("/", 1)[0])
        trail = "" if data is not None else "\\"
        shown = DOCS + "folder" + ("\\" + below if below else "") + trail
        size = number_text(len(data)) if data is not None else "0x00"
        # The $I gives the folder's size (0): a payload's own differs.
        record_size = ';"record_size":"0x00"' if data else ""
        rows[shown] = ([filetime_text(FILETIME_2023)] + si_times(record) +
                       [size, "Win10", shown, sid,
                        '{[root]\\$Recycle.Bin\\%s\\$RDF0001%s%s=["inode":"%s";"parent_inode":"%s"];"src":"$IDF0001"%s'
                        % (sid, "\\" + below if below else "", trail, number_text(record), number_text(parent),
                           record_size)])
    return rows


def written_names():
    """Every deleted_file the script ever wrote, live or deleted since."""
    names = {DOCS + "A%05d.txt" % n for n in range(400)}
    names |= {DOCS + "B%05d.txt" % n for n in range(120)}
    return names


def table_rows(out):
    return [[f.strip() for f in line.split(" | ")] for line in out.decode("utf-8").splitlines()[2:]]


class AgedVolume(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.want = expected_rows()
        mft = os.path.join(scratch, "aged.mft")
        with open(mft, "wb") as f:
            f.write(subprocess.run(["icat", image, "0"], capture_output=True, check=True).stdout)
        disk_dir = os.path.join(scratch, "disk")
        run("bash", os.path.join(REPO, "scripts/wrap_volume_in_mbr.sh"), image, disk_dir)
        cls.roads = [
            ("-image", [VOK, "-image", image], ""),
            ("-offset", [VOK, "-image", os.path.join(disk_dir, "disk.img"), "-offset", "1048576"], ""),
            ("-partition -mftscan", [VOK, "-partition", image, "-mftscan"], ""),
            ("-rawscan", [VOK, "-image", image, "-rawscan"], "analyzing each cluster sequentially\n"),
            ("-mftfile", [VOK, "-mftfile", mft], ""),
        ]

    def test_every_road_is_silent_and_holds_every_item(self):
        for road, args, said in self.roads:
            with self.subTest(road=road):
                proc = subprocess.run(args, capture_output=True, timeout=TIMEOUT)
                self.assertEqual(proc.stderr.decode("utf-8", "replace"), said)
                self.assertEqual(proc.returncode, 0)
                rows = table_rows(proc.stdout)
                by_path = {}
                for r in rows:
                    self.assertEqual(len(r), 11, r)
                    by_path.setdefault(r[7], []).append(r)
                for path, want in self.want.items():
                    got = by_path.get(path, [])
                    self.assertEqual(len(got), 1, path)
                    fields = got[0]
                    self.assertEqual(fields[:9], want[:9], path)
                    self.assertTrue(fields[9].startswith(want[9] + ';"offset":"0x'), (fields[9], want[9]))
                # The freed $I records of the emptied and shrunk folders give
                # rows of what they held (deleted items): never anything else.
                self.assertLessEqual(set(by_path) - set(self.want), written_names())

    def test_lister_shows_what_a_folder_once_held_as_deleted(self):
        proc = subprocess.run([LISTER, image, "0", "\\", "100000", "compact"], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(proc.stderr.decode("utf-8", "replace"), "")
        self.assertEqual(proc.returncode, 0)
        lines = proc.stdout.decode("utf-8").splitlines()
        for sid, prefix, numbers in LIVE_PAIRS:
            folder = "\\$Recycle.Bin\\%s\\" % sid
            live, deleted = set(), {}
            for line in lines:
                m = re.match(r"^.{23}\s+(\d+)\s+\d+\s+\d+\s+(\S+?)(  \[deleted\])?$", line)
                if not m or not m.group(2).startswith(folder):
                    continue
                name = m.group(2)[len(folder):]
                if m.group(3):
                    deleted[name] = int(m.group(1))
                else:
                    live.add(name)
            with self.subTest(sid=sid):
                self.assertEqual(live, {"$%s%s%05d.txt" % (k, prefix, n) for n in numbers for k in "IR"})
                self.assertTrue(deleted)
                # Each deleted row is a record sleuthkit says is not
                # allocated, named in this folder by fls. fls lists the last
                # entries of a freed block as allocated ("r/r"): the lister
                # shows them deleted, as their records are.
                fls = {}
                for line in run("fls", image, str(ifind("$Recycle.Bin/" + sid))).splitlines():
                    m = re.match(r"^\S/\S (\* )?(\d+)-\S+:\t(.*)$", line)
                    if m:
                        fls[m.group(3)] = (int(m.group(2)), bool(m.group(1)))
                for name, record in deleted.items():
                    self.assertEqual(fls[name][0], record, name)
                    self.assertIn("Not Allocated", run("istat", image, str(record)), name)
                self.assertTrue(any(not fls[name][1] for name in deleted), "fls's allocated freed-block entries")

    def test_walker_is_silent_and_keeps_one_letter_names(self):
        proc = subprocess.run([WALKER, "-image", image, "-filepath_only"], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(proc.stderr.decode("utf-8", "replace"), "")
        self.assertEqual(proc.returncode, 0)
        paths = set(proc.stdout.decode("utf-8").splitlines())
        below = "\\$Recycle.Bin\\S-1-5-21-4444-1003\\$RDF0001\\"
        for name in ("a", "qq", "x\\inner.txt"):
            self.assertIn(below + name, paths)


def main():
    global VOK, LISTER, WALKER, scratch, image
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    VOK, LISTER, WALKER = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("tools missing (%s)" % ", ".join(missing), file=sys.stderr)
        return 1 if os.environ.get("CI") in ("true", "1") else 77
    with tempfile.TemporaryDirectory() as scratch:
        image = os.path.join(scratch, "aged.img")
        with lzma.open(os.path.join(REPO, "tests/data/vok_aged/aged.img.xz")) as src, open(image, "wb") as dst:
            shutil.copyfileobj(src, dst)
        result = unittest.main(argv=sys.argv, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
