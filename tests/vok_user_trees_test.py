#!/usr/bin/env python3
"""vok on recycle folders whose files' names mislead a reader that goes by
name alone:

- a folder deleted whole, whose tree holds a sub-folder "$Install", a
  sub-folder "INFO2 backup" with a copy of an INFO2 in it, and copies of
  index files named "$Id.txt", "$IE3F4G5.txt" and "INFO2.old": the tree is
  the user's, every entry a row of the folder's record, none read as an
  index file, on every road ("-enumdir", "-pipe", "-partition FOLDER",
  "-image", "-partition IMAGE -mftscan", "-mftfile");
- a FAT stick's recycle folders copied out by mtools in lower case ("info2",
  "$iabc123.doc", "$rabc123.doc"): read as the index files and payload they
  are, on the host roads, and as rifiuti2 reads them.

Status 0 and nothing said on every road. The expected rows are decoded by
hand from the records that scripts/make_vok_user_tree_images.py writes (its
constants), never taken from vok.

usage: vok_user_trees_test.py VOK [unittest arguments]
"""
import hashlib
import os
import shutil
import subprocess
import sys
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import make_vok_user_tree_images as made  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests"))
from vok_big_folders_test import filetime_text, number_text  # noqa: E402
from vok_recycle_names_test import csv_rows, said  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import skip_policy  # noqa: E402
import mounts  # noqa: E402
import reader_cache  # noqa: E402

# What of the machine the test needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "for its NTFS volume"}

TIMEOUT = 300
VOK = None
scratch = None


def vok(args, cwd=None, stdin=None):
    proc = subprocess.run([VOK] + args, capture_output=True, timeout=TIMEOUT, cwd=cwd, input=stdin)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def cannot_run(test, why, facilities=()):
    skip_policy.cannot_run(test, why, facilities, VOK_NEEDS)


class DeletedFolder(unittest.TestCase):
    """Every entry below $R000000.txt is a row of $I000000.txt's record,
    with its own size; the pair beside it keeps its row."""

    def expected(self, sep):
        size, filetime, path = made.FOLDER_RECORD
        folder = (filetime_text(filetime), number_text(0), "Win10", path, made.SID)
        tree = {(filetime_text(filetime), number_text(held), "Win10", path + sep + rel.replace("/", sep), made.SID)
                for rel, held in made.TREE.items()}
        size, filetime, path = made.PAIR_RECORD
        pair = (filetime_text(filetime), number_text(size), "Win10", path, made.SID)
        return folder, tree, pair

    def check(self, status, out, err, sep):
        self.assertEqual((status, said(err)), (0, ""), out)
        rows = csv_rows(out)
        # deleted date, size, ver, deleted_file (a folder's with no
        # separator after it), user_sid; and the index file named.
        got = [(r[0], r[5], r[6], r[7].rstrip("/\\"), r[8]) for r in rows]
        folder, tree, pair = self.expected(sep)
        self.assertEqual(len(rows), 2 + len(tree), out)
        self.assertEqual(got[0], folder)
        self.assertEqual(set(got[1:-1]), tree)
        self.assertEqual(got[-1], pair)
        self.assertEqual([r[9].count('"src":"$I000000.txt"') for r in rows[:-1]], [1] * (len(rows) - 1), out)
        self.assertIn('"src":"$IAB12CD.txt"', rows[-1][9])

    def test_host_roads(self):
        tree = os.path.join(scratch, "tree")
        listed = subprocess.run(["find", "tree", "-print0"], cwd=scratch, capture_output=True, check=True).stdout
        for road, args, stdin in (("-enumdir", ["-csv", "-enumdir", "tree", "-num_subdirs", "9"], None),
                                  ("-pipe", ["-csv", "-pipe"], listed),
                                  ("-partition", ["-csv", "-partition", tree], None)):
            with self.subTest(road=road):
                self.check(*vok(args, cwd=scratch, stdin=stdin), "/")

    def test_volume_roads(self):
        image = os.path.join(scratch, "tree.img")
        if not os.path.exists(image):
            cannot_run(self, "mkntfs, ntfs-3g or faketime missing: no volume made", ("fuse",))
        with open(image, "rb") as f:
            before = hashlib.sha256(f.read()).hexdigest()
        roads = [("-image", ["-csv", "-image", image]),
                 ("-partition IMAGE -mftscan", ["-csv", "-partition", image, "-mftscan"])]
        if shutil.which("icat"):
            mft = reader_cache.mft_file(image, os.path.join(scratch, "mft.bin"))
            roads.append(("-mftfile", ["-csv", "-mftfile", mft]))
        for road, args in roads:
            with self.subTest(road=road):
                self.check(*vok(args), "\\")
        with open(image, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), before, "the image changed")


class LowerCaseExport(unittest.TestCase):
    """The stick's files as mtools copies them out in lower case: the $I
    record paired with its payload, the INFO2's two records."""

    def setUp(self):
        self.export = os.path.join(scratch, "export")
        if not os.path.isdir(self.export):
            cannot_run(self, "mkfs.fat or mtools missing: no export made")
        self.info2 = os.path.join(self.export, "RECYCLER", made.XP, "info2")
        self.i_file = os.path.join(self.export, "$Recycle.Bin", made.SID, "$iabc123.doc")
        # What the test is about: the names came out folded.
        self.assertTrue(os.path.exists(self.info2) and os.path.exists(self.i_file), os.listdir(self.export))

    def check(self, status, out, err):
        self.assertEqual((status, err), (0, ""), out)
        rows = csv_rows(out)
        i_row = (filetime_text(made.T1), "0x06", "Win10", "D:\\docs\\plan.doc", made.SID)
        info2_rows = [(filetime_text(made.T3), "0x64", "WinXP", "D:\\old\\report.doc", made.XP),
                      (filetime_text(made.T4), "0x07", "WinXP", "D:\\old\\notes.txt", made.XP)]
        self.assertEqual([(r[0], r[5], r[6], r[7], r[8]) for r in rows], [i_row] + info2_rows, out)
        # The $I row has its payload, found by its folded name, with its
        # times; a walk keeps no Dc payload of an INFO2.
        self.assertIn('/$rabc123.doc"', rows[0][9])
        self.assertTrue(rows[0][1] and rows[0][2] and rows[0][4], rows[0])
        self.assertEqual([r[1:5] for r in rows[1:]], [["", "", "", ""]] * 2)

    def test_host_roads(self):
        listed = subprocess.run(["find", "export", "-print0"], cwd=scratch, capture_output=True, check=True).stdout
        for road, args, stdin in (("-enumdir", ["-csv", "-enumdir", "export", "-num_subdirs", "5"], None),
                                  ("-pipe", ["-csv", "-pipe"], listed),
                                  ("-partition", ["-csv", "-partition", self.export], None)):
            with self.subTest(road=road):
                self.check(*vok(args, cwd=scratch, stdin=stdin))
        with self.subTest(road="-file"):
            status, out, err = vok(["-csv", "-file", self.i_file])
            self.assertEqual((status, err), (0, ""), out)
            self.assertEqual([r[7] for r in csv_rows(out)], ["D:\\docs\\plan.doc"])

    def test_rows_agree_with_rifiuti2(self):
        # rifiuti2's readers on the same files (rifiuti-vista given the $I
        # file itself: it looks for "$I" names in a folder): deletion time
        # to the second, size and path of every record.
        if not shutil.which("rifiuti2") or not shutil.which("rifiuti-vista"):
            cannot_run(self, "rifiuti2 missing")
        theirs = set()
        for reader, path in (("rifiuti2", self.info2), ("rifiuti-vista", self.i_file)):
            text = subprocess.run([reader, path], capture_output=True, check=True, text=True,
                                  env=dict(os.environ, TZ="UTC")).stdout
            for line in text.split("Index\t", 1)[1].splitlines()[1:]:
                fields = line.split("\t")
                theirs.add((fields[1], int(fields[-2]), fields[-1]))
        status, out, err = vok(["-csv", "-partition", self.export])
        self.assertEqual((status, err), (0, ""))
        ours = {(r[0][:19], int(r[5], 16), r[7]) for r in csv_rows(out)}
        self.assertEqual(ours, theirs)
        self.assertEqual(len(theirs), 3)


def main():
    global VOK, scratch
    if len(sys.argv) < 2:
        sys.stderr.write("usage: vok_user_trees_test.py VOK [unittest arguments]\n")
        return 2
    VOK = os.path.abspath(sys.argv[1])
    scratch = mounts.scratch_folder("user_trees")
    try:
        made.make_tree(os.path.join(scratch, "tree"))
        fuse = not skip_policy.absent_facility("fuse", VOK_NEEDS)
        if fuse and shutil.which("mkntfs") and shutil.which("ntfs-3g") and made.names.faketime_lib():
            made.names.make_ntfs(os.path.join(scratch, "tree.img"), os.path.join(scratch, "tree"), made.FILES)
        if shutil.which("mkfs.fat") and shutil.which("mcopy") and shutil.which("mmd"):
            made.make_fat(os.path.join(scratch, "fat.img"), os.path.join(scratch, "export"))
        result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
