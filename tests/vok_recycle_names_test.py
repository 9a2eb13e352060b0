#!/usr/bin/env python3
"""vok on a drive whose recycle folders Windows named and left as it does on
a data drive used under XP and then Windows 10/11: "$RECYCLE.BIN" in
capitals and "Recycler" in mixed case on one drive, a local account's SID
folder (S-1-5-21-...) and an Entra ID account's (S-1-12-1-...), an unpaired
payload in each; an INFO2 cut inside its last record; "-pipe" fed by find
from the examiner's case folder.

Every road reads both roots and every SID folder: the volume roads ("-image",
"-partition IMAGE -mftscan", "-include_unalloc_clusters", "-rawscan"), the
host roads on a folder of this host, a case-sensitive file system
("-partition FOLDER", "-enumdir", "-pipe"), a read-only ntfs-3g mount of the
volume, a FAT32 stick through fusefat and an exFAT one through exfat-fuse
("-partition MOUNT POINT", with and without "-mftscan"). Status 0 and nothing said on a sound drive.

The expected rows are decoded by hand from the records that
scripts/make_vok_recycle_names_images.py writes (its constants), never
taken from vok; rifiuti2's readers of the same files agree with them.

usage: vok_recycle_names_test.py VOK [unittest arguments]
"""
import csv
import hashlib
import io
import os
import shutil
import struct
import subprocess
import sys
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import make_vok_recycle_names_images as made  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import skip_policy  # noqa: E402
import mounts  # noqa: E402

# What of the machine the test needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "for its NTFS volume and exFAT stick", "loop": "for its exFAT stick"}


def absent_facility(word):
    return skip_policy.absent_facility(word, VOK_NEEDS)


TIMEOUT = 300
VOK = None
scratch = None

LOCAL = "S-1-5-21-1111-2222-3333-1001"
ENTRA = "S-1-12-1-1111111111-2222222222-3333333333-4444444444"
XP = "S-1-5-21-1111-2222-3333-500"

# (deleted date, size, ver, deleted_file, user_sid, payload name or None) of
# every row in report order (by SID folder, then file name), as the records
# hold them: the $I files' version 2 fields (size at byte 8, FILETIME at 16,
# path from 28), the INFO2 records' fields (number at 260, drive at 264,
# FILETIME at 268, size at 276, UTF-16 path at 280); an unpaired payload is
# said by its name, with its own size.
I_ENTRA = ("2021-06-07 08:09:10.111", "0x03", "Win10", "D:\\cloud\\b.txt", ENTRA, "$REE11EE.txt")
UNPAIRED_ENTRA = (None, "0x06", "Win10", "<unk path - $RZZ99ZZ.docx>", ENTRA, "$RZZ99ZZ.docx")
I_LOCAL = ("2020-01-02 03:04:05.678", "0x0b", "Win10", "D:\\data\\a.txt", LOCAL, "$RAB12CD.txt")
UNPAIRED_LOCAL = (None, "0x05", "Win10", "<unk path - $RUNPAIR.bin>", LOCAL, "$RUNPAIR.bin")
INFO2_1 = ("2006-03-04 05:06:07.890", "0x64", "WinXP", "D:\\old\\report.doc", XP, "Dd1.doc")
INFO2_2 = ("2006-03-05 06:07:08.901", "0x07", "WinXP", "D:\\old\\notes.txt", XP, "Dd2.txt")
ALL_ROWS = [I_ENTRA, UNPAIRED_ENTRA, I_LOCAL, UNPAIRED_LOCAL, INFO2_1, INFO2_2]


def vok(args, cwd=None, stdin=None):
    proc = subprocess.run([VOK] + args, capture_output=True, timeout=TIMEOUT, cwd=cwd, input=stdin)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def csv_rows(text):
    """The rows of a CSV report, fields stripped of their padding."""
    lines = text.split("\n", 1)[1]  # the banner
    rows = list(csv.reader(io.StringIO(lines)))
    header = [f.strip() for f in rows[0]]
    assert header[0] == "deleted date [UTC]", header
    return [[f.strip() for f in r] for r in rows[1:] if r]


def cannot_run(test, why, facilities=()):
    """Skips a test that lacks a facility of the machine; one that lacks a
    tool .ci/run installs fails in a CI run."""
    skip_policy.cannot_run(test, why, facilities, VOK_NEEDS)


def said(err):
    """Standard error less the progress lines a pass writes as it starts."""
    return "".join(line for line in err.splitlines(True) if not line.startswith("analyzing "))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Drive(unittest.TestCase):
    def check_rows(self, out, expected, payload_times, unpaired_deleted_blank):
        """`payload_times`: whether a paired INFO2 row carries its payload's
        times (the volume roads; a host walk of RECYCLER stores no Dc
        payloads); the $I rows always do."""
        rows = csv_rows(out)
        self.assertEqual([r[7] for r in rows], [e[3] for e in expected], out)
        for row, want in zip(rows, expected):
            deleted, size, ver, path, sid, payload = want
            with self.subTest(row=path):
                if deleted is not None:
                    self.assertEqual(row[0], deleted)
                elif unpaired_deleted_blank:
                    self.assertEqual(row[0], "")
                self.assertEqual(row[5:9], [size, ver, path, sid])
                paired = ver != "WinXP" or payload_times
                # modify, access, mftchanged (none on a host) and create.
                times = [row[1], row[2], row[4]]
                if paired:
                    self.assertTrue(all(times), row)
                    # A FAT stick's short names show in capitals.
                    self.assertIn(payload.lower(), row[9].lower())
                else:
                    self.assertEqual(times, ["", "", ""], row)


class VolumeRoads(Drive):
    """The NTFS volume, read through its $MFT."""

    def setUp(self):
        self.image = os.path.join(scratch, "names.img")
        if not os.path.exists(self.image):
            cannot_run(self, "mkntfs, ntfs-3g or faketime missing: no volume made", ("fuse",))
        self.before = digest(self.image)

    def tearDown(self):
        self.assertEqual(digest(self.image), self.before, "the image changed")

    def test_every_volume_road(self):
        out_file = os.path.join(scratch, "unalloc.csv")
        roads = [
            ("-image", ["-csv", "-image", self.image], None),
            ("-partition IMAGE -mftscan", ["-csv", "-partition", self.image, "-mftscan"], None),
            ("-include_unalloc_clusters", ["-csv", "-image", self.image, "-include_unalloc_clusters", "-out", out_file],
             out_file),
        ]
        for name, args, results in roads:
            with self.subTest(road=name):
                status, out, err = vok(args)
                self.assertEqual((status, said(err)), (0, ""), out)
                if results:
                    with open(results, encoding="utf-8") as f:
                        out = f.read()
                self.check_rows(out, ALL_ROWS, True, False)

    def test_rawscan(self):
        # A raw scan reads a non-resident INFO2 by carving its clusters,
        # into a results file.
        out_file = os.path.join(scratch, "rawscan.csv")
        status, out, err = vok(["-csv", "-rawscan", "-image", self.image, "-out", out_file])
        self.assertEqual((status, said(err)), (0, ""), out)
        with open(out_file, encoding="utf-8") as f:
            self.check_rows(f.read(), ALL_ROWS, True, False)


class HostRoads(Drive):
    """The same files as a folder of this host (a case-sensitive file
    system)."""

    def test_partition_walks_both_roots(self):
        tree = os.path.join(scratch, "tree")
        status, out, err = vok(["-csv", "-partition", tree])
        self.assertEqual((status, err), (0, ""), out)
        self.check_rows(out, ALL_ROWS, False, True)

    def test_enumdir(self):
        tree = os.path.join(scratch, "tree")
        status, out, err = vok(["-csv", "-enumdir", tree, "-num_subdirs", "5"])
        self.assertEqual((status, err), (0, ""), out)
        self.check_rows(out, ALL_ROWS, False, True)

    def test_rows_agree_with_rifiuti2(self):
        # rifiuti2's readers of INFO2 and of $I folders, on the same files:
        # deletion time (to the second), size and path of every record.
        if not shutil.which("rifiuti2") or not shutil.which("rifiuti-vista"):
            cannot_run(self, "rifiuti2 missing")
        tree = os.path.join(scratch, "tree")
        theirs = set()
        for reader, path in (("rifiuti2", os.path.join(tree, made.OLD, XP, "INFO2")),
                             ("rifiuti-vista", os.path.join(tree, made.BIN, LOCAL)),
                             ("rifiuti-vista", os.path.join(tree, made.BIN, ENTRA))):
            text = subprocess.run([reader, path], capture_output=True, check=True, text=True,
                                  env=dict(os.environ, TZ="UTC")).stdout
            lines = text.split("Index\t", 1)[1].splitlines()[1:]
            for line in lines:
                fields = line.split("\t")
                theirs.add((fields[1], int(fields[-2]), fields[-1]))
        status, out, err = vok(["-csv", "-partition", tree])
        self.assertEqual((status, err), (0, ""))
        ours = {(r[0][:19], int(r[5], 16), r[7]) for r in csv_rows(out) if not r[7].startswith("<unk path")}
        self.assertEqual(ours, theirs)
        self.assertEqual(len(theirs), 4)

    def test_pipe_from_the_case_folder(self):
        # The examiner's case folder: the export beside the report and log.
        case = os.path.join(scratch, "case")
        shutil.rmtree(case, ignore_errors=True)
        os.makedirs(case)
        shutil.copytree(os.path.join(scratch, "tree"), os.path.join(case, "export"))
        found = subprocess.run(["find", "export", "-print0"], cwd=case, capture_output=True, check=True).stdout
        shell = subprocess.run(["bash", "-c", '"$1" -csv -pipe > report.csv 2> errors.log', "bash", VOK], cwd=case,
                               input=found, timeout=TIMEOUT)
        self.assertEqual(shell.returncode, 0)
        with open(os.path.join(case, "errors.log"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "")
        with open(os.path.join(case, "report.csv"), encoding="utf-8") as f:
            self.check_rows(f.read(), ALL_ROWS, False, True)
        # A results file beside the export, and a list that names an empty
        # folder of the case only.
        status, out, err = vok(["-csv", "-pipe", "-out", "report2.csv"], cwd=case, stdin=found)
        self.assertEqual((status, err), (0, ""))
        with open(os.path.join(case, "report2.csv"), encoding="utf-8") as f:
            self.check_rows(f.read(), ALL_ROWS, False, True)
        os.makedirs(os.path.join(case, "other"))
        status, out, err = vok(["-pipe", "-out", "r.csv"], cwd=case, stdin=b"other\n")
        self.assertNotIn("an input of this run", err)
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.exists(os.path.join(case, "r.csv")))
        # A results file inside a folder the list names stays refused.
        status, out, err = vok(["-pipe", "-out", "export/r.csv"], cwd=case, stdin=found)
        self.assertNotEqual(status, 0)
        self.assertFalse(os.path.exists(os.path.join(case, "export", "r.csv")))


def mounted(device, point, command):
    os.makedirs(point, exist_ok=True)
    proc = subprocess.run(command + [device, point], capture_output=True, timeout=60)
    return proc.returncode == 0 and os.path.ismount(point)


class MountedDrives(Drive):
    """The volume through a read-only ntfs-3g mount and the stick through
    fusefat: the names as those file systems show them."""

    def run_mounted(self, image, command, with_mftscan, expected=ALL_ROWS, loop=False):
        facilities = ("fuse", "loop") if loop else ("fuse",)
        if not os.path.exists(image) or not shutil.which(command[0]):
            cannot_run(self, command[0] + " or its image missing", facilities)
        point = os.path.join(scratch, "mnt-" + os.path.basename(image))
        before = digest(image)
        device = image
        if loop:
            device = subprocess.run(["losetup", "-f", "--show", "-r", image], capture_output=True,
                                    text=True).stdout.strip()
            if not device:
                cannot_run(self, "no loop device for " + image, facilities)
            self.addCleanup(lambda: self.assertIsNone(mounts.detach_loop(device)))
        if not mounted(device, point, command):
            cannot_run(self, command[0] + " could not mount " + image, facilities)
        try:
            status, out, err = vok(["-csv", "-partition", point])
            self.assertEqual((status, err), (0, ""), out)
            self.check_rows(out, expected, False, True)
            if with_mftscan:
                status, out, err = vok(["-csv", "-partition", point, "-mftscan"])
                self.assertEqual((status, err), (0, ""), out)
                self.check_rows(out, ALL_ROWS, True, False)
        finally:
            left = mounts.unmount(point)
        self.assertIsNone(left)
        self.assertEqual(digest(image), before, "the image changed")

    def test_ntfs3g_read_only(self):
        self.run_mounted(os.path.join(scratch, "names.img"), ["ntfs-3g", "-o", "ro"], True)

    def test_fat32_stick(self):
        # "$RUNPAIR.bin" fits 8.3: the stick keeps it as a short name only,
        # which fusefat shows in capitals.
        unpaired = UNPAIRED_LOCAL[:3] + ("<unk path - $RUNPAIR.BIN>",) + UNPAIRED_LOCAL[4:]
        expected = [unpaired if row is UNPAIRED_LOCAL else row for row in ALL_ROWS]
        self.run_mounted(os.path.join(scratch, "fat.img"), ["fusefat", "-o", "ro"], False, expected)


    def test_exfat_stick(self):
        self.run_mounted(os.path.join(scratch, "exfat.img"), ["mount.exfat-fuse", "-o", "ro"], False, loop=True)


class CutInfo2(unittest.TestCase):
    """An INFO2 whose data ends inside its second record, on "-file" and
    "-enumdir": the first record's row, and the second said with what is
    left of it (a row once its fixed fields, 280 bytes, are whole)."""

    def test_every_cut_length(self):
        whole = made.info2()
        # Record bytes present of record 2 -> what is said; a row for it or not.
        cuts = [
            (10, 'record is cut after 10 of its 800 bytes: no row; what is left holds the first 10 bytes of its '
                 'path "D:\\old\\not"', False),
            (100, 'record is cut after 100 of its 800 bytes: no row; what is left holds the path '
                  '"D:\\old\\notes.txt"', False),
            (270, 'record 2 is cut after 270 of its 800 bytes: no row; what is left holds the path '
                  '"D:\\old\\notes.txt" and drive number 3', False),
            (280, "record 2 is cut after 280 of its 800 bytes: its path may be partial", True),
            (284, "record 2 is cut after 284 of its 800 bytes: its path may be partial", True),
            (300, "record 2 is cut after 300 of its 800 bytes: its path may be partial", True),
        ]
        for present, said, row in cuts:
            folder = os.path.join(scratch, "cut%d" % present, XP)
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, "INFO2")
            with open(path, "wb") as f:
                f.write(whole[:20 + 800 + present])
            expected = [INFO2_1[3]] + ([INFO2_2[3]] if row else [])
            for road, args in (("-file", ["-csv", "-file", path]),
                               ("-enumdir", ["-csv", "-enumdir", os.path.dirname(folder), "-num_subdirs", "2"])):
                with self.subTest(present=present, road=road):
                    status, out, err = vok(args)
                    self.assertEqual(status, 1, err)
                    self.assertEqual(err, "prob reading index file: %s: %s\n" % (path, said))
                    rows = csv_rows(out)
                    self.assertEqual([r[7] for r in rows], expected)
                    self.assertEqual(rows[0][0], INFO2_1[0])
                    if row:
                        self.assertEqual(rows[1][0], INFO2_2[0])
                        self.assertEqual(rows[1][5:9], list(INFO2_2[1:5]))


def main():
    global VOK, scratch
    if len(sys.argv) < 2:
        sys.stderr.write("usage: vok_recycle_names_test.py VOK [unittest arguments]\n")
        return 2
    VOK = os.path.abspath(sys.argv[1])
    scratch = mounts.scratch_folder("recycle_names")
    try:
        tree = os.path.join(scratch, "tree")
        made.make_tree(tree)
        fuse = not absent_facility("fuse")
        if fuse and shutil.which("mkntfs") and shutil.which("ntfs-3g") and made.faketime_lib():
            made.make_ntfs(os.path.join(scratch, "names.img"), tree)
        if shutil.which("mkfs.vfat") and shutil.which("mcopy"):
            made.make_fat(os.path.join(scratch, "fat.img"), tree)
        if fuse and not absent_facility("loop") and shutil.which("mkfs.exfat") and shutil.which("mount.exfat-fuse"):
            made.make_exfat(os.path.join(scratch, "exfat.img"), tree)
        result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
