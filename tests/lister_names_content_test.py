#!/usr/bin/env python3
"""The lister on a volume made at test time by
scripts/make_lister_names_content_images.sh:

  - a file of 121 names in one folder, linked on seven days: each row the
    lister writes for a name carries that name's own $FILE_NAME times
    ("-show_fn_times", CSV and XML), as istat shows them;
  - "-filter_sig" on plain, compressed and sparse files: a file is listed
    exactly when the bytes icat reads from it (decompressed, holes as zeros)
    hold the signature at its offset.

Every listing is of a sound volume: status 0 and nothing on standard error.

usage: lister_names_content_test.py LISTER_DRIVER [unittest arguments]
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
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import skip_policy  # noqa: E402

# What of the machine the test needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "for its NTFS volume"}

TIMEOUT = 300
LISTER = None
image = None
why_no_image = None


def cannot_run(test, why):
    skip_policy.cannot_run(test, why, ("fuse",), VOK_NEEDS)


def lister(*args):
    proc = subprocess.run([LISTER, image, "0"] + list(args), capture_output=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8", "replace")


def istat_names(record):
    """Every $FILE_NAME of the record as istat shows it: name -> its four
    times (created, modified, MFT modified, accessed) as "date time" texts
    cut to milliseconds, the lister's default form."""
    text = subprocess.run(["istat", image, str(record)], capture_output=True, check=True).stdout.decode("utf-8")
    names = {}
    for block in text.split("$FILE_NAME Attribute Values:")[1:]:
        name = re.search(r"^Name: (.*)$", block, re.M).group(1)
        times = []
        for label in ("Created", "File Modified", "MFT Modified", "Accessed"):
            m = re.search(r"^%s:\t(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d\.\d{3})\d* \(UTC\)$" % label, block, re.M)
            times.append((m.group(1), m.group(2)))
        names[name] = times
    return names


def fls_files():
    """Every allocated file's path ("\\" between names, from the root) ->
    its record, from fls; streams and the volume's own files left out."""
    out = {}
    text = subprocess.run(["fls", "-r", "-p", "-F", image], capture_output=True, check=True).stdout
    for line in text.decode("utf-8").splitlines():
        m = re.match(r"^r/r (\d+)-128-\d+:\t([^:]*)$", line)
        if m and not m.group(2).startswith("$"):
            out["\\" + m.group(2).replace("/", "\\")] = int(m.group(1))
    return out


def icat_bytes(record):
    return subprocess.run(["icat", image, str(record)], capture_output=True, check=True).stdout


def hex_signature(data):
    return " ".join("%02x" % b for b in data)


class NamesContent(unittest.TestCase):
    def setUp(self):
        if why_no_image:
            cannot_run(self, why_no_image)
        if not shutil.which("istat") or not shutil.which("icat") or not shutil.which("fls"):
            cannot_run(self, "sleuthkit missing")

    def listing(self, *args):
        status, out, err = lister(*args)
        self.assertEqual((status, err), (0, ""), out)
        return out

    def links_record(self):
        return fls_files()["\\links\\first.txt"]

    def test_each_name_has_its_own_times_in_csv(self):
        want = istat_names(self.links_record())
        self.assertEqual(len(want), 121)
        # The names were made on seven days: a row carrying another name's
        # times cannot pass unseen.
        self.assertEqual(len({times[1][0] for times in want.values()}), 7)
        table = list(csv.reader(io.StringIO(self.listing("\\links", "1", "csv", "-show_fn_times"))))
        header = [cell.strip() for cell in table[0]]
        column = {name: header.index(name) for name in header if name}
        got = {}
        for row in table[1:]:
            if row[column["type"]].strip() != "file":
                continue
            cells = [cell.strip() for cell in row]
            name = cells[column["filename"]].rsplit("\\", 1)[1]
            self.assertNotIn(name, got)
            got[name] = [(cells[column[d + " (fn)"]], cells[column[t + " (fn)"]])
                         for d, t in (("cdate", "ctime"), ("mdate", "mtime"), ("MFT date", "MFT time"),
                                      ("adate", "atime"))]
            # No short names on this volume: those cells stand empty.
            self.assertEqual([cells[column[c]] for c in header if c.endswith("(short fn)")], [""] * 8)
        self.assertEqual(got, want)

    def test_each_name_has_its_own_times_in_xml(self):
        want = istat_names(self.links_record())
        out = self.listing("\\links", "1", "xml", "-show_fn_times")
        tags = ("name_create", "name_altered", "name_mft_changed", "name_accessed")
        got = {}
        for entry in re.findall(r"<data_entry>(.*?)</data_entry>", out, re.S):
            if "<dir/>" not in entry:
                continue
            name = re.search(r"<filename>(.*?)</filename>", entry).group(1)
            got[name] = [(re.search(r"<%s_date>(.*?)</%s_date>" % (t, t), entry).group(1),
                          re.search(r"<%s_time>(.*?)</%s_time>" % (t, t), entry).group(1)) for t in tags]
            self.assertIn("<shortname_create_date/><shortname_create_time/>", entry)
        self.assertEqual(got, want)

    def test_a_name_of_another_day_written_out(self):
        # One row decoded by hand: the last link, made on 2025-05-05, keeps
        # the creation time of the file (2024-03-01) and its own change.
        out = self.listing("\\links", "1", "xml", "-show_fn_times")
        entry = re.search(r"<filename>link_6_20\.txt</filename>(.*?)</data_entry>", out, re.S).group(1)
        self.assertRegex(entry, r"<name_create_date>2024-03-01</name_create_date>")
        self.assertRegex(entry, r"<name_altered_date>2025-05-05</name_altered_date>")
        entry = re.search(r"<filename>first\.txt</filename>(.*?)</data_entry>", out, re.S).group(1)
        self.assertRegex(entry, r"<name_altered_date>2024-03-01</name_altered_date>")

    def signature_rows(self, signature, offset):
        """The files a compact listing of the whole volume keeps under the
        signature, each once (a file of many names is one file here)."""
        out = self.listing("\\", "3", "compact", "-filter_sig", "%s,%d" % (hex_signature(signature), offset))
        got = set()
        for line in out.splitlines()[2:]:
            m = re.match(r"^.{23}\s*\d+\s+\d+\s+(\d+)\s{8}(\\.*)$", line)
            if m and not m.group(2).split("\\")[-1].startswith("$"):
                got.add(m.group(2))
        return got

    def test_signatures_are_matched_on_the_data_as_read(self):
        files = fls_files()
        data = {path: icat_bytes(record) for path, record in files.items()}
        cases = [
            (b"the ", 0),             # the text, plain and compressed
            (b"DEEPSIG!", 150000),    # deep in both copies of the text
            (b"\0\0\0\0", 0),         # zeros where the data holds them
            (b"\0\0\0\0", 8192),      # a compressed unit's stored clusters end before it
            (b"\0\0\0\0", 4096),      # in a hole
            (b"TAILDATA", 1 << 20),   # after a hole
            (b"fox ", 65536 + 16),    # the text after a compressed file's hole
        ]
        for signature, offset in cases:
            with self.subTest(signature=signature, offset=offset):
                want = {path for path, bytes_ in data.items()
                        if bytes_[offset:offset + len(signature)] == signature}
                self.assertEqual(self.signature_rows(signature, offset), want)

    def test_signature_expectations_written_out(self):
        self.assertEqual(self.signature_rows(b"the ", 0),
                         {"\\plain.txt", "\\comp\\text.txt"})
        self.assertEqual(self.signature_rows(b"DEEPSIG!", 150000),
                         {"\\plain.txt", "\\comp\\text.txt"})
        self.assertEqual(self.signature_rows(b"\0\0\0\0", 0),
                         {"\\comp\\zero_head.bin", "\\comp\\hole_head.bin", "\\sparse.bin"})
        self.assertEqual(self.signature_rows(b"\0\0\0\0", 8192),
                         {"\\comp\\hole_head.bin", "\\sparse.bin"})

    def test_every_form_is_clean_on_the_sound_volume(self):
        for form in ("compact", "csv", "xml", "paths"):
            for options in (["-show_fn_times"], ["-filter_sig", "74 68 65 20,0"],
                            ["-filter_sig", "00 00 00 00,8192", "-show_fn_times"]):
                with self.subTest(form=form, options=options):
                    self.listing("\\", "3", form, *options)


def main():
    global LISTER, image, why_no_image
    if len(sys.argv) < 2:
        sys.stderr.write("usage: lister_names_content_test.py LISTER_DRIVER [unittest arguments]\n")
        return 2
    LISTER = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="lister_names_content")
    try:
        if skip_policy.absent_facility("fuse", VOK_NEEDS):
            why_no_image = "no FUSE: no volume made"
        elif not all(shutil.which(t) for t in ("mkntfs", "ntfs-3g", "faketime")):
            why_no_image = "mkntfs, ntfs-3g or faketime missing: no volume made"
        else:
            subprocess.run(["bash", os.path.join(REPO, "scripts", "make_lister_names_content_images.sh"), scratch],
                           check=True, timeout=TIMEOUT)
            image = os.path.join(scratch, "names.img")
        result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
