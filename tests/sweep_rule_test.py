#!/usr/bin/env python3
"""The damage sweep's rule (scripts/sweep_rule.py) on rows made by hand, and
its generated families (scripts/ntfs_sweep_families.py) on the acceptance
volume: every kind is made, each copy is what its label says, and the pairs
that must read as a sound volume do so for sleuthkit."""
import lzma
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import damage_ntfs_image as ntfs  # noqa: E402
import ntfs_field_sweep as sweep  # noqa: E402
import ntfs_sweep_families as families  # noqa: E402
from sweep_rule import ListingRow, Table, WalkerRow, verdict  # noqa: E402

TIMES = ("2024-04-06", " 07:08:09.000") * 4


def listing(*rows):
    return Table("lister", [ListingRow(*r) for r in rows])


def walker(*rows):
    return Table("walker", {WalkerRow(*r) for r in rows})


def lrow(record, kind, path, size="5", seq="1", flags="1", stream="", link="", attributes="32", times=TIMES):
    return record, kind, stream, path, link, size, attributes, seq, flags, times


def wrow(base, name, path, parent="77", parseq="1", kind="file", seq="1", sizes=(("", "unnamed data", "0005"),),
         holder=None, time="07:08:09.000"):
    ext = name.rsplit(".", 1)[1] if "." in name else "none"
    return base, holder or base, parent, parseq, name, path, kind, seq, ext, "1", tuple(sorted(sizes)), (
        "2024-04-06", time, "si:[macb]")


INTACT_LISTING = listing(lrow(77, "dir", "\\deleted\\", flags="3"), lrow(348, "file", "\\deleted\\kept.txt"),
                         lrow(348, "ads", "\\deleted\\kept.txt:alpha", stream="alpha"),
                         lrow(350, "dir", "\\deleted\\sub\\", flags="3"), lrow(351, "file", "\\deleted\\sub\\a.txt"))
INTACT_WALKER = walker(wrow(77, "deleted", "[root]\\", parent="5", parseq="5", kind="dir", sizes=()),
                       wrow(348, "kept.txt", "[root]\\deleted\\"),
                       wrow(348, "kept.txt", "[root]\\deleted\\", time="07:08:10.000"),
                       wrow(350, "sub", "[root]\\deleted\\", kind="dir", sizes=()),
                       wrow(351, "a.txt", "[root]\\deleted\\sub\\", parent="350"))


def changed(table, index_or_key, **fields):
    """The table with one row changed, or dropped (fields None), or another added (index None)."""
    rows = sorted(table.rows, key=repr)
    if index_or_key is None:
        rows.append(rows[0]._replace(**fields))
    elif fields.get("drop"):
        rows.pop(index_or_key)
    else:
        rows[index_or_key] = rows[index_or_key]._replace(**fields)
    return Table(table.side, rows if table.side == "lister" else set(rows))


def index_of(table, record, name=None, kind="file"):
    rows = sorted(table.rows, key=repr)
    return next(i for i, r in enumerate(rows) if (r.record if table.side == "lister" else r.base) == record
                and (name is None or getattr(r, "name", None) == name)
                and (table.side == "walker" or r.kind in (kind, "dir")))


class Rule(unittest.TestCase):
    """What the rule's docstring says a damaged copy may and may not change without a word."""

    def check(self, cases):
        for name, intact, status, rows, err, allows, say, expected in cases:
            with self.subTest(case=name):
                got = verdict(status, rows, err, intact, 0, allows, say)
                if expected is None:
                    self.assertIsNone(got)
                else:
                    self.assertIsNotNone(got)
                    self.assertTrue(got.startswith(expected), got)

    def test_listing(self):
        L = INTACT_LISTING
        kept, sub = index_of(L, 348), index_of(L, 350)
        silent = "status 0, nothing said, rows not the intact volume's: "
        self.check([
            ("the intact rows", L, 0, L, b"", (), False, None),
            ("a path changed", L, 0, changed(L, kept, path="\\deleted\\kopt.txt"), b"", (), False,
             silent + "path changed"),
            ("a folder renamed, with the path below it", L, 0,
             changed(changed(L, sub, path="\\deleted\\sob\\"), index_of(L, 351), path="\\deleted\\sob\\a.txt"), b"",
             [("*", "names", 350)], False, None),
            ("the path below a renamed folder unchanged", L, 0, changed(L, sub, path="\\deleted\\sob\\"), b"",
             [("*", "names", 350)], False, silent + "path changed"),
            ("a size within its allowance", L, 0, changed(L, kept, size="1"), b"", [("*", "size", 348, "")],
             False, None),
            ("a size of another stream", L, 0, changed(L, kept, size="1"), b"", [("*", "size", 348, "x")],
             False, silent + "size changed"),
            ("a stream renamed, a colon in its new name", L, 0,
             changed(L, index_of(L, 348, kind="ads"), path="\\deleted\\kept.txt:al:ha", stream="ha"), b"",
             [("*", "streams", 348)], False, None),
            ("a stream renamed without allowance", L, 0,
             changed(L, index_of(L, 348, kind="ads"), path="\\deleted\\kept.txt:alphb", stream="alphb"), b"", (),
             False, silent + "rows lost, rows more"),
            ("a live file flagged free", L, 0, changed(L, kept, flags="0"), b"", [("*", "flags", 348)], False,
             silent + "in use changed"),
            ("flags other than in use and folder", L, 0, changed(L, kept, flags="9"), b"", [("*", "flags", 348)],
             False, None),
            ("the sequence number, allowed to the walker only", L, 0, changed(L, kept, seq="2"), b"",
             [("walker", "seq", 348)], False, silent + "sequence number changed"),
            ("a row lost", L, 0, changed(L, kept, drop=True), b"", (), False, silent + "rows lost"),
            ("a disagreement shown as the intact rows", L, 0, L, b"", (), True,
             "status 0, nothing said, the disagreement not said"),
            ("said", L, 1, listing(), b"record 348: damaged\n", (), True, None),
            ("status 1 with nothing said", L, 1, L, b"", (), False, "status 1 with nothing"),
            ("status 0 with something said", L, 0, L, b"note\n", (), False, "status 0 with something"),
            ("a sanitizer's report", L, 1, listing(), b"==9==ERROR: AddressSanitizer: heap-buffer-overflow on x\n",
             (), False, "crashed: ERROR: AddressSanitizer: heap-buffer-overflow"),
            ("stopped at its time", L, None, L, b"", (), False, "did not end"),
        ])

    def test_walker(self):
        W = INTACT_WALKER
        a = index_of(W, 351)
        deleted = changed(W, a, type="del")
        silent = "status 0, nothing said, rows not the intact volume's: "
        self.check([
            ("the intact rows", W, 0, W, b"", (), False, None),
            ("a path written corrupted", W, 0, changed(W, a, path="[root]\\<path corrupted>\\"), b"", (), False,
             silent + "path corrupted"),
            ("a live file shown deleted", W, 0, changed(W, a, type="del"), b"", (), False, silent + "in use changed"),
            ("deleted, where only its folder's index says otherwise", W, 0, changed(W, a, type="del"), b"",
             [("walker", "state", 351)], False, None),
            ("a second live copy in another slot", W, 0, changed(W, None, holder=40, base=40), b"", (), False,
             silent + "rows more"),
            ("a time within its allowance (one name's rows merge)", W, 0,
             changed(W, index_of(W, 348), times=("2024-04-06", "07:08:10.000", "si:[macb]")), b"", [("*", "times", 348)], False, None),
            ("a name renamed, with the path below it", W, 0,
             changed(changed(W, index_of(W, 350), name="sob"), a, path="[root]\\deleted\\sob\\"), b"",
             [("*", "names", 350)], False, None),
            ("a data size of 0 drops the stream's size", W, 0, changed(W, a, sizes=()), b"",
             [("*", "size", 351, "")], False, None),
            ("a data size past the allocation", W, 0, changed(W, a, sizes=(("", "unnamed data", "4000000000"),)),
             b"", (), False, silent + "sizes changed"),
            ("a deleted child's path, its folder's sequence number changed alone", deleted, 0,
             changed(deleted, a, path="[root]\\<path corrupted>\\"), b"", [("walker", "orphans", 350)], False,
             None),
            ("a live child's path there", W, 0, changed(W, a, path="[root]\\<path corrupted>\\"), b"",
             [("walker", "orphans", 350)], False, silent + "path corrupted"),
            ("a deleted record's own parent sequence number changed", deleted, 0,
             changed(deleted, a, parseq="9", path="[root]\\<path corrupted>\\"), b"", [("walker", "stale", 351)],
             False, None),
            ("a live record's there", W, 0, changed(W, a, parseq="9", path="[root]\\<path corrupted>\\"), b"",
             [("walker", "stale", 351)], False, silent + "parent sequence changed, path corrupted"),
            ("a deleted record's parent number changed", deleted, 0,
             changed(deleted, a, parent="9", path="[root]\\<path corrupted>\\"), b"", [("walker", "stale", 351)],
             False, silent + "parent changed"),
            ("a folder's sequence number, its children's references with it", W, 0,
             changed(changed(W, index_of(W, 350), seq="2"), a, parseq="2"), b"", [("*", "seq", 350)], False, None),
        ])


class CutRule(unittest.TestCase):
    """An image cut short: a problem where the cut takes what the driver reads, a note with status 0 and every
    row where it takes only what the driver does not read (scripts/ntfs_field_sweep.py, cut_verdict)."""

    def test_cut(self):
        L = INTACT_LISTING
        note = b"note: x.img: the source holds 100 bytes of the volume's 200; read as far as it goes\n"
        prob = b"prob reading volume: x.img: the source holds 100 bytes of the volume's 200; read as far as it goes\n"
        lost = changed(L, index_of(L, 348), drop=True)
        for name, expect, status, rows, err, broken in (
                ("a cut inside what is read, said", "must", 1, lost, prob, None),
                ("a cut inside what is read, only noted", "must", 0, L, note, "status 0 on an image cut inside"),
                ("a cut inside what is read, nothing said", "must", 0, lost, b"", "status 0 on an image cut inside"),
                ("a cut past everything read, noted", "note", 0, L, note, None),
                ("a cut past everything read, said as a problem", "note", 1, L, prob,
                 "status 1 on an image cut past everything"),
                ("a cut past everything read, not noted", "note", 0, L, b"", "status 0 on an image shorter"),
                ("a cut past everything read, a row lost", "note", 0, lost, note,
                 "status 0, nothing said, rows not the intact volume's: rows lost"),
                ("a cut between, said", "may", 1, lost, prob, None),
                ("a cut between, noted", "may", 0, L, note, None),
                ("a cut past the volume, nothing said", "none", 0, L, b"", None),
                ("a cut past the volume, noted", "none", 0, L, note, "status 0 with something")):
            with self.subTest(case=name):
                got = sweep.cut_verdict(status, rows, err, L, 0, expect)
                if broken is None:
                    self.assertIsNone(got)
                else:
                    self.assertIsNotNone(got)
                    self.assertTrue(got.startswith(broken), got)


class Families(unittest.TestCase):
    """The generated families on the acceptance volume."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        cls.raw = os.path.join(cls.scratch, "acceptance.img")
        with lzma.open(os.path.join(REPO, ntfs.ACCEPTANCE)) as src, open(cls.raw, "wb") as dst:
            shutil.copyfileobj(src, dst)
        with open(cls.raw, "rb") as f:
            cls.base = f.read()
        cls.survey = families.Survey(ntfs.Volume(ntfs.Overlay(cls.base)))
        cls.copies = sweep.copies_of(cls.survey, set(sweep.FAMILY_NAMES) - {"field"}, 64)
        cls.first = {}
        for c in cls.copies:
            cls.first.setdefault(c.kind, c)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def made(self, copy):
        overlay = ntfs.Overlay(self.base)
        copy.apply(ntfs.Volume(overlay))
        image = bytearray(self.base)
        for at, data in overlay.written:
            image[at:at + len(data)] = data
        return bytes(image)

    def test_every_kind_is_made(self):
        # The volume holds a non-resident attribute list, two-level indexes, sparse and deleted files: each family
        # finds what it damages.
        self.assertEqual(len(self.first), 43, sorted(self.first))
        for c in self.copies:
            self.assertEqual(len(set(c.say) - {"lister", "walker"}), 0, c.label)

    def test_each_copy_is_made_and_its_records_still_read(self):
        for kind, copy in sorted(self.first.items()):
            if copy.cut is not None:
                continue  # a cut changes no byte (below)
            with self.subTest(kind=kind, label=copy.label):
                image = self.made(copy)
                self.assertEqual(len(image), len(self.base))
                self.assertNotEqual(image, self.base)
                v = ntfs.Volume(bytearray(self.base))  # records found where the intact $MFT places them
                v.image = bytearray(image)
                # Sectors overwritten as an acquisition leaves them hit the framing itself.
                for n in re.findall(r"record (\d+)", copy.label) if copy.family != "sector" else []:
                    if int(n) < v.records and "never-used slot" not in copy.label:
                        v.read(int(n))  # patched through its update sequence, never in its framing

    def test_cuts_take_what_each_driver_reads(self):
        # The acceptance volume: $MFT at 16 KiB, its bitmap at 8 KiB, folders' index blocks and attribute lists
        # past the $MFT, the backup boot sector past the volume's 8388096 bytes.
        cuts = {c.label: dict(c.cut[1]) for c in self.copies if c.family == "cut"}
        both = lambda what: {"lister": what, "walker": what}  # noqa: E731
        for label, expect in (("cut: the image ends at byte 0 (the boot region)", both("must")),
                              ("cut: the image ends at byte 8191 (the boot region)", both("must")),
                              ("cut: the image ends at byte 16896 ($MFT)", both("must")),
                              ("cut: the image ends at byte 6349312 (an attribute list)", both("must")),
                              ("cut: the image ends at byte 6435328 (an index block)",
                               {"lister": "must", "walker": "note"}),
                              ("cut: the image ends at byte 6479872 (past everything read)", both("note")),
                              ("cut: the image ends at byte 8387584 (the volume's last sector)", both("note")),
                              ("cut: the image ends at byte 8388096 (the image's last sector)", both("none"))):
            with self.subTest(label=label):
                self.assertEqual(cuts.get(label), expect)
        for c in self.copies:
            if c.family == "cut":
                self.assertEqual(self.made(c), self.base, c.label)
                self.assertLess(c.cut[0], len(self.base), c.label)

    def test_a_flip_label_makes_its_copy(self):
        flips = [c for c in self.copies if c.family == "flip"]
        for copy in flips[::97]:
            with self.subTest(label=copy.label):
                again = families.copy_of_flip_label(self.survey, copy.label)
                self.assertEqual(self.made(again), self.made(copy))
                self.assertEqual(again.allows, copy.allows)

    def test_pairs_read_as_a_sound_volume(self):
        if not all(shutil.which(t) for t in ("istat", "fls", "icat")):
            if os.environ.get("CI") == "true":
                self.fail("sleuthkit (istat, fls, icat) is not installed")
            self.skipTest("sleuthkit (istat, fls, icat) is not installed")
        def istat(image, number):
            return subprocess.run(["istat", image, str(number)], capture_output=True, check=True).stdout.decode()
        path = os.path.join(self.scratch, "pair.img")
        # A file's sequence number with the index entries naming it: sleuthkit lists it where it was, not as a
        # name whose record was reused.
        seq = self.first["a record's sequence number and its index entries"]
        number, new = map(int, re.search(r"record (\d+) sequence \d+ -> (\d+)", seq.label).groups())
        with open(path, "wb") as f:
            f.write(self.made(seq))
        self.assertRegex(istat(path, number), r"Sequence: %d\b" % new)
        listed = subprocess.run(["fls", "-r", "-p", path], capture_output=True, check=True).stdout.decode()
        line = next(line for line in listed.splitlines() if re.search(r"\b%d-\d+-\d+:" % number, line))
        self.assertNotIn("(realloc)", line)
        # A stream halved with its run list: a smaller size, which its clusters hold whole.
        cut = next(c for c in self.copies if c.kind == "a stream's run list and sizes halved together"
                   and "$DATA runs" in c.label and ":" not in c.label.split("$DATA")[1].split()[0])
        number = int(re.search(r"record (\d+)", cut.label).group(1))
        with open(path, "wb") as f:
            f.write(self.made(cut))
        sizes = [int(re.search(r"\$DATA \(128-\d+\)\s+Name: N/A\s+Non-Resident.*?size: (\d+)", istat(image, number),
                               re.S).group(1)) for image in (self.raw, path)]
        self.assertLess(sizes[1], sizes[0])
        data = subprocess.run(["icat", path, str(number)], capture_output=True, check=True).stdout
        self.assertEqual(len(data), sizes[1])

if __name__ == "__main__":
    unittest.main()
