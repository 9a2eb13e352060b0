#!/usr/bin/env python3
"""vok on recycle folders holding what NTFS allows and Windows makes, on
volumes made at test time by scripts/make_vok_link_name_images.py:

  long   index files and payloads of 250 UTF-16 units (index entries past
         512 bytes) before ten ordinary pairs, a folder payload holding a
         name of 255 units
  many   20 SID folders and a deleted folder 20 levels deep
  links  payloads of several names (hard links): both names in the bin, one
         inside a deleted folder, one in each of two SID folders, a folder
         payload's file with a name outside the bin; payload names that
         differ in case alone (POSIX names)
  list   an index file of 150 names, whose record has an $ATTRIBUTE_LIST
  winvol the Windows-formatted fixture volume (../shared/fixtures) with a
         deleted folder 20 levels deep

On every volume road ("-image", "-partition IMAGE -mftscan", "-rawscan",
"-mftfile") each index file's rows are its payload's and only those, status
0 and nothing said: the volumes are sound.

The expected rows are decoded by hand from what the maker wrote (each $I's
deletion time, size and path, each payload's bytes and place), and each
row's payload record is the one sleuthkit's fls gives for that path; never
taken from vok.

usage: vok_link_names_test.py VOK [unittest arguments]
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import make_vok_link_name_images as made  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import skip_policy  # noqa: E402
import reader_cache  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests"))
# The forms of the report and the skips as the other volume tests have them.
from vok_big_folders_test import filetime_text, number_text  # noqa: E402
from vok_recycle_names_test import cannot_run, digest, said  # noqa: E402

# What of the machine the test needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "for its NTFS volumes"}

TIMEOUT = 300
VOK = None
scratch = None
made_volumes = False


def vok(args):
    proc = subprocess.run([VOK] + args, capture_output=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def fls_records(image):
    """Every allocated path of the volume ("/" between names) -> record."""
    out = {}
    text = subprocess.run(["fls", "-r", "-p", "-u", image], capture_output=True, check=True).stdout
    for line in text.decode("utf-8").splitlines():
        m = re.match(r"^\S/\S (\d+)-\S+:\t(.*)$", line)
        if m:
            out[m.group(2)] = int(m.group(1))
    return out


def expected_rows(volume, records):
    """(deleted date, size, deleted_file, user_sid, payload record, its
    folder's record) of every row, as the maker's records hold them: a $I's
    payload is the $R of its own name (exact case) in its folder; a folder
    payload gives a row for itself and one per item below it, each item's
    size its own length and its path the $I's path and the item's place."""
    data = {}
    kinds = {}
    for step in volume.steps:
        if step[0] == "dir":
            kinds[step[1]] = "dir"
        elif step[0] == "file":
            kinds[step[1]] = "file"
            data[step[1]] = step[2]
        else:
            kinds[step[2]] = "file"
            data[step[2]] = data[step[1]]
    rows = []
    for path, (size, filetime, former) in volume.records.items():
        folder, name = path.rsplit("/", 1)
        sid = folder.rsplit("/", 1)[1]
        payload = folder + "/$R" + name[2:]

        def row(place, length, text):
            return (filetime_text(filetime), number_text(length), text, sid, records[place],
                    records[place.rsplit("/", 1)[0]])

        if kinds.get(payload) == "file":
            assert size == len(data[payload])
            rows.append(row(payload, size, former))
        elif kinds.get(payload) == "dir":
            rows.append(row(payload, size, former + "\\"))
            for place, kind in kinds.items():
                if place.startswith(payload + "/"):
                    tail = place[len(payload) + 1:].replace("/", "\\")
                    if kind == "dir":
                        rows.append(row(place, 0, former + "\\" + tail + "\\"))
                    else:
                        rows.append(row(place, len(data[place]), former + "\\" + tail))
    return sorted(rows)


def vok_rows(text):
    """The same fields of every row of a CSV report."""
    lines = text.split("\n", 1)[1]  # the banner
    table = list(csv.reader(io.StringIO(lines)))
    header = [f.strip() for f in table[0]]
    assert header[0] == "deleted date [UTC]", header
    rows = []
    for r in table[1:]:
        if not r:
            continue
        r = [f.strip() for f in r]
        m = re.search(r'"inode":"0x([0-9a-f]+)";"parent_inode":"0x([0-9a-f]+)"', r[9])
        assert m, r
        rows.append((r[0], r[5], r[7], r[8], int(m.group(1), 16), int(m.group(2), 16)))
    return sorted(rows)


class Volumes(unittest.TestCase):
    def setUp(self):
        if not made_volumes:
            cannot_run(self, "mkntfs, ntfs-3g or faketime missing: no volume made", ("fuse",))
        if not shutil.which("fls") or not shutil.which("icat"):
            cannot_run(self, "sleuthkit missing")

    def roads(self, name):
        image = os.path.join(scratch, name + ".img")
        mft = reader_cache.mft_file(image, os.path.join(scratch, name + ".mft"))
        out_file = os.path.join(scratch, name + ".rawscan.csv")
        return image, [
            ("-image", ["-csv", "-image", image], None),
            ("-partition IMAGE -mftscan", ["-csv", "-partition", image, "-mftscan"], None),
            ("-rawscan", ["-csv", "-rawscan", "-image", image, "-out", out_file], out_file),
            ("-mftfile", ["-csv", "-mftfile", mft], None),
        ]

    def check_volume(self, volume, skip_roads=()):
        image, roads = self.roads(volume.name)
        before = digest(image)
        want = expected_rows(volume, fls_records(image))
        self.assertTrue(want)
        for road, args, results in roads:
            if road in skip_roads:
                continue
            with self.subTest(volume=volume.name, road=road):
                status, out, err = vok(args)
                self.assertEqual((status, said(err)), (0, ""), out)
                if results:
                    with open(results, encoding="utf-8") as f:
                        out = f.read()
                self.assertEqual(vok_rows(out), want)
        self.assertEqual(digest(image), before, "the image changed")

    def volume(self, name):
        return next(v for v in made.VOLUMES if v.name == name)

    def test_a_deep_folder_on_the_windows_formatted_volume(self):
        source = os.path.join(skip_policy.fixtures_root(), "images", "windows_volume.qcow2")
        if not os.path.exists(source):
            if skip_policy.skip_fails(skip_policy.FIXTURES):
                self.fail("%s is absent" % source)
            self.skipTest("%s is absent (../shared/fixtures)" % source)
        if not shutil.which("qemu-img"):
            cannot_run(self, "qemu-img missing")
        volume = made.windows_volume(source)
        if not os.path.exists(os.path.join(scratch, "winvol.img")):
            made.make(volume, scratch)
        self.check_volume(volume)

    def test_names_of_every_legal_length(self):
        # An extracted $MFT holds no clusters: the $I of 250 units, whose
        # data its full record left in a cluster, is a note there (its own
        # test elsewhere); the other roads read every entry of the folder.
        self.check_volume(self.volume("long"), skip_roads=("-mftfile",))

    def test_many_folders_leave_the_reserved_records_alone(self):
        self.check_volume(self.volume("many"))

    def test_every_name_of_a_file_pairs_with_its_own_index_file(self):
        self.check_volume(self.volume("links"))

    def test_an_index_file_whose_record_has_an_attribute_list(self):
        self.check_volume(self.volume("list"))

    def test_expectations_decode_the_maker(self):
        # The decoding by hand of a few rows, written out.
        image, _ = self.roads("links")
        records = fls_records(image)
        rows = expected_rows(self.volume("links"), records)
        folder = records["$Recycle.Bin/" + made.SID_A]
        both = records["$Recycle.Bin/%s/$RHLA001.txt" % made.SID_A]
        self.assertEqual(both, records["$Recycle.Bin/%s/$RHLA002.txt" % made.SID_A])
        self.assertIn(("2021-02-02 05:25:06.789", "0x05", "C:\\x\\both1.txt", made.SID_A, both, folder), rows)
        self.assertIn(("2021-02-02 05:25:07.789", "0x05", "C:\\x\\both2.txt", made.SID_A, both, folder), rows)
        inside = records["$Recycle.Bin/%s/$RHLB002/inside.txt" % made.SID_A]
        self.assertEqual(inside, records["$Recycle.Bin/%s/$RHLB001.txt" % made.SID_A])
        self.assertIn(("2021-02-02 05:25:09.789", "0x06", "C:\\x\\folder\\inside.txt", made.SID_A, inside,
                       records["$Recycle.Bin/%s/$RHLB002" % made.SID_A]), rows)
        twin = records["$Recycle.Bin/%s/$Rabc001.txt" % made.SID_B]
        self.assertIn(("2021-02-02 05:25:16.789", "0x08", "C:\\y\\lower.txt", made.SID_B, twin,
                       records["$Recycle.Bin/" + made.SID_B]), rows)
        self.assertEqual(len(rows), 14)


def main():
    global VOK, scratch, made_volumes
    if len(sys.argv) < 2:
        sys.stderr.write("usage: vok_link_names_test.py VOK [unittest arguments]\n")
        return 2
    VOK = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="vok_link_names")
    try:
        fuse = not skip_policy.absent_facility("fuse", VOK_NEEDS)
        if fuse and shutil.which("mkntfs") and shutil.which("ntfs-3g") and made.faketime_lib():
            for volume in made.VOLUMES:
                made.make(volume, scratch)
            made_volumes = True
        result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
