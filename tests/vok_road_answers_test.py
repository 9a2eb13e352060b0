#!/usr/bin/env python3
"""What vok answers on every volume road, on volumes made at test time by
scripts/make_vok_road_answer_images.py:

- a bin emptied through ntfs-3g: the download it held (a long name, a
  Zone.Identifier in clusters and a second stream) leaves a freed record
  with no $FILE_NAME, whose other attributes name nothing; the volume is
  sound: status 0 and nothing said, the live pair's row on every road;
- a volume with no recycle folder: the one line "SOURCE: no recycle folder
  found" on every volume road, with and without the carving passes, and
  status 0 (an answer, not a failure); an empty -enumdir folder and an
  empty -pipe list: status 0, nothing said;
- a $I pushed out of its record by a long extension, plain and compressed:
  -image gives its row; -mftfile, whose extracted $MFT holds no clusters,
  says it cannot read it, naming the index file, status 1.

Expected texts are written from the script's constants, never taken from
vok.

usage: vok_road_answers_test.py VOK [unittest arguments]
"""
import csv
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import make_vok_road_answer_images as made  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import skip_policy  # noqa: E402

# What of the machine the test needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "for the NTFS volumes ntfs-3g writes"}

TIMEOUT = 300
VOK = None
scratch = None
MADE = False
NO_BIN = "no recycle folder found"


def vok(args, stdin=b""):
    proc = subprocess.run([VOK] + args + ["-quiet"], input=stdin, capture_output=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def filetime_text(ft):
    t = datetime.datetime(1601, 1, 1) + datetime.timedelta(microseconds=ft // 10)
    return t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (t.microsecond // 1000)


def csv_rows(text):
    """The rows of a -csv report (the banner line dropped), fields stripped."""
    rows = list(csv.reader(io.StringIO(text.split("\n", 1)[1])))
    assert rows[0][0].strip() == "deleted date [UTC]", rows[0]
    return [[f.strip() for f in r] for r in rows[1:] if r]


def image(name):
    return os.path.join(scratch, name + ".img")


def mft(name):
    return os.path.join(scratch, name + ".mft")


def volume_roads(name, out_dir=None):
    """(label, arguments, source named in messages) of every volume road on
    the made volume `name`; with `out_dir`, the carving runs too."""
    img = image(name)
    roads = [
        ("-image", ["-image", img], img),
        ("-mftfile", ["-mftfile", mft(name)], mft(name)),
        ("-partition -mftscan", ["-partition", img, "-mftscan"], img),
        ("-rawscan", ["-rawscan", "-image", img], img),
    ]
    if out_dir:
        roads += [
            ("-rawscan -out", ["-rawscan", "-image", img, "-out", os.path.join(out_dir, "raw.txt")], img),
            ("-include_unalloc_clusters",
             ["-image", img, "-include_unalloc_clusters", "-out", os.path.join(out_dir, "unalloc.txt")], img),
        ]
    return roads


class RoadAnswers(unittest.TestCase):
    def setUp(self):
        if not MADE:
            why = "mkntfs, ntfs-3g, faketime or icat missing: no volume made"
            skip_policy.cannot_run(self, why, ("fuse",), VOK_NEEDS)

    def test_emptied_bin_is_sound_on_every_road(self):
        kept = (filetime_text(made.T1), "0x10", "Win10", made.KEPT_PATH, made.SID)
        gone = (filetime_text(made.T2), "0x2328", "Win10", "C:\\Users\\u\\Downloads\\setup." + made.GONE_EXT,
                made.SID)
        for label, args, _ in volume_roads("emptied"):
            with self.subTest(road=label):
                status, out, err = vok(args + ["-csv"])
                self.assertEqual((status, err), (0, ""))
                rows = sorted((r[0], r[5], r[6], r[7], r[8]) for r in csv_rows(out))
                # The emptied $I's record is freed; its data is left in
                # freed clusters, which an extracted $MFT does not hold.
                want = [kept] if label == "-mftfile" else [gone, kept]
                self.assertEqual(rows, sorted(want))

    def test_no_bin_is_an_answer_on_every_road(self):
        out_dir = tempfile.mkdtemp(prefix="out", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
        try:
            for label, args, source in volume_roads("nobin", out_dir):
                with self.subTest(road=label):
                    status, out, err = vok(args + ["-csv"])
                    self.assertEqual((status, err), (0, source + ": " + NO_BIN + "\n"))
                    if "-out" not in args:
                        self.assertEqual(csv_rows(out), [])
            # The shadow-copy pass says that there is nothing for it either.
            img = image("nobin")
            status, _, err = vok(["-image", img, "-include_vss_clusters", "-out", os.path.join(out_dir, "vss.txt")])
            self.assertEqual((status, err), (0, img + ": " + NO_BIN + "\n" + img + ": no shadow copies on this volume\n"))
        finally:
            shutil.rmtree(out_dir)
        # An export holding nothing, and a list naming nothing.
        empty = tempfile.mkdtemp(prefix="export", dir=scratch)
        status, out, err = vok(["-enumdir", empty, "-csv"])
        self.assertEqual((status, err, csv_rows(out)), (0, "", []))
        status, out, err = vok(["-pipe", "-csv"])
        self.assertEqual((status, err, csv_rows(out)), (0, "", []))

    def test_i_in_clusters(self):
        i_name = os.path.basename(made.LONG_I)
        r_name = os.path.basename(made.LONG_R)
        for name in ("long_i", "long_i_c"):
            with self.subTest(volume=name):
                status, out, err = vok(["-image", image(name), "-csv"])
                self.assertEqual((status, err), (0, ""))
                rows = csv_rows(out)
                self.assertEqual([(r[0], r[5], r[6], r[7], r[8]) for r in rows],
                                 [(filetime_text(made.T1), "0x1f", "Win10", made.LONG_PATH, made.SID)])
                self.assertIn("\\" + r_name + "=", rows[0][9])
                # An extracted $MFT holds the record, not the clusters of
                # its data: the row is lost, said naming the index file.
                status, out, err = vok(["-mftfile", mft(name), "-csv"])
                self.assertEqual(status, 1)
                self.assertEqual(err, "prob reading index file: [root]\\$Recycle.Bin\\%s\\%s: its data lies in "
                                 "clusters, which an extracted $MFT does not hold, skipped\n" % (made.SID, i_name))
                self.assertNotIn(made.LONG_PATH, out)


def setUpModule():
    global scratch, MADE
    scratch = tempfile.mkdtemp(prefix="vok_road_answers")
    tools = all(shutil.which(t) for t in ("mkntfs", "ntfs-3g", "faketime", "icat")) and made.faketime_lib()
    if tools and not skip_policy.absent_facility("fuse", VOK_NEEDS):
        made.make_all(scratch)
        MADE = True


def tearDownModule():
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.stderr.write("usage: vok_road_answers_test.py VOK [unittest arguments]\n")
        sys.exit(2)
    VOK = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
