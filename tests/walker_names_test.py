#!/usr/bin/env python3
"""The walker on a sound volume made at test time by
scripts/make_walker_name_images.sh: stream names outside ASCII and index
blocks of names of 215 to 255 UTF-16 units.

  streams  \\ads.txt has the streams plain, ümläut, 日本 and café and
           \\café_名.txt the stream ñ: every row form names each stream whole
           in UTF-8 with its size, "-bodyfile" gives a line per stream, and
           "-action_copy_files -all" copies each one under its own name,
           each as sleuthkit's fls, istat and icat give it
  indx     the $INDEX_ALLOCATION of \\long (icat's bytes) through
           "-indxfile": every entry, with its record, as fls lists the
           folder; the same names in the volume's own scan

Every run exits 0 with nothing on standard error: the volume is sound.

usage: walker_names_test.py WALKER_DRIVER [unittest arguments]
"""
import csv
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests"))
from vok_recycle_names_test import cannot_run  # noqa: E402

# What of the machine the test needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "for its NTFS volume"}

TIMEOUT = 300
WALKER = None
scratch = None
image = None


def run(args, check=True):
    proc = subprocess.run(args, capture_output=True, timeout=TIMEOUT, env=dict(os.environ, TZ="UTC"))
    if check and proc.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), proc.returncode, proc.stderr[:400]))
    return proc


def walk(*args):
    """The walker's status, standard output and standard error (UTF-8)."""
    proc = run([WALKER] + list(args), check=False)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8", "replace")


def fls_entries(path_args):
    """fls -p of the arguments: (path, record, type, id) of every line."""
    out = []
    text = run(["fls", "-p"] + path_args).stdout.decode("utf-8")
    for line in text.splitlines():
        m = re.match(r"^\S/\S \*? ?(\d+)-(\d+)-(\d+):\t(.*)$", line)
        if m:
            out.append((m.group(4), int(m.group(1)), int(m.group(2)), int(m.group(3))))
    return out


def icat(record, kind, ident):
    return run(["icat", image, "%d-%d-%d" % (record, kind, ident)]).stdout


def root_entries(value):
    """{name: record} of the entries an $INDEX_ROOT value lists, decoded by
    hand from the published layout (node header at 16, entries after it)."""
    out = {}
    at = 16 + struct.unpack_from("<I", value, 16)[0]
    while at + 16 <= len(value):
        reference, length, _, flags = struct.unpack_from("<QHHI", value, at)
        if flags & 2 or length == 0:
            break
        units = value[at + 80]
        out[value[at + 82:at + 82 + 2 * units].decode("utf-16-le")] = reference & 0xFFFFFFFFFFFF
        at += length
    return out


def made():
    global scratch, image
    if image is not None:
        return image
    scratch = tempfile.mkdtemp(prefix="walker_names_")
    proc = subprocess.run(["bash", os.path.join(REPO, "scripts", "make_walker_name_images.sh"), scratch],
                          capture_output=True, timeout=TIMEOUT)
    if proc.returncode != 0:
        raise AssertionError("make_walker_name_images.sh failed: %s" % proc.stderr.decode("utf-8", "replace"))
    image = os.path.join(scratch, "names.img")
    return image


class MadeVolume(unittest.TestCase):
    """The volume, made once for every test, or a skip."""

    def setUp(self):
        for tool in ("mkntfs", "ntfs-3g", "faketime"):
            if not shutil.which(tool):
                cannot_run(self, "mkntfs, ntfs-3g or faketime missing: no volume made", ("fuse",))
        for tool in ("fls", "istat", "icat"):
            if not shutil.which(tool):
                cannot_run(self, "sleuthkit missing")
        made()


class NameVolume(MadeVolume):
    def setUp(self):
        super().setUp()
        # The named $DATA streams of each file of the root, by record:
        # {record: {stream name: bytes}} as fls and icat give them.
        self.streams = {}
        self.records = {}
        for path, record, kind, ident in fls_entries([image]):
            name, _, stream = path.partition(":")
            if kind == 128 and not name.startswith("$"):
                self.records[name] = record
                if stream:
                    self.streams.setdefault(record, {})[stream] = icat(record, kind, ident)
        self.assertEqual(set(self.streams[self.records["ads.txt"]]), {"plain", "ümläut", "日本", "café"})
        self.assertEqual(set(self.streams[self.records["café_名.txt"]]), {"ñ"})

    def clean(self, *args):
        status, out, err = walk("-image", image, *args)
        self.assertEqual((status, err), (0, ""), args)
        return out

    def test_row_forms_name_every_stream_whole(self):
        for form in ([], ["-csv"], ["-default_output"], ["-csvl2t"]):
            out = self.clean(*form)
            for record, streams in self.streams.items():
                # The rows of the record: the table and CSV give its number
                # in hexadecimal first, log2timeline in its own cell.
                hexa = "0x%08x" % record
                rows = [line for line in out.splitlines() if hexa in line and " : ads : " in line]
                self.assertTrue(rows, (form, record))
                for row in rows:
                    named = {m.group(1).strip(): int(m.group(2), 16)
                             for m in re.finditer(r"\[([^\[\]]+?) : ads : sz: 0x([0-9a-f]+)\]", row)}
                    self.assertEqual(named, {k: len(v) for k, v in streams.items()}, (form, row))

    def test_bodyfile_gives_a_line_per_stream(self):
        out = self.clean("-bodyfile")
        for name, record in self.records.items():
            streams = self.streams.get(record, {})
            got = {}
            for line in out.splitlines():
                cells = line.split("|")
                if len(cells) != 11 or cells[2] != str(record) or "(file; SI times)" not in cells[1]:
                    continue
                text = cells[1][:-len(" (file; SI times)")]
                self.assertTrue(text.startswith("[root]\\" + name), line)
                tail = text[len("[root]\\" + name):]
                if tail.startswith(":$"):
                    continue  # an attribute other than $DATA
                got[tail[1:] if tail else ""] = int(cells[6])
            unnamed = len(icat(record, 128, 2))
            self.assertEqual(got, dict({k: len(v) for k, v in streams.items()}, **{"": unnamed}), name)

    def test_copies_hold_each_stream_under_its_own_name(self):
        copies = os.path.join(scratch, "copies")
        shutil.rmtree(copies, ignore_errors=True)
        self.clean("-action_copy_files", copies, "-all")
        found = {}
        for root, _, files in os.walk(copies):
            for f in files:
                m = re.match(r"^\d{4}(?:_\d\d){5}_([0-9a-f]{32})_(.*)_ads\.bin$", f)
                if not m:
                    continue
                with open(os.path.join(root, f), "rb") as h:
                    data = h.read()
                self.assertEqual(hashlib.md5(data).hexdigest(), m.group(1), f)
                found[m.group(2)] = data
        for name, record in self.records.items():
            for stream, data in self.streams.get(record, {}).items():
                self.assertEqual(found.get(name + "." + stream), data, (name, stream))

    def test_forms_that_name_no_stream_are_clean(self):
        for form in (["-filepath_only"], ["-csvperpath"], ["-hashfile", "md5"]):
            out = self.clean(*form)
            self.assertIn("café_名.txt", out, form)


class LongNameIndex(MadeVolume):
    def test_indx_file_gives_every_entry_as_fls(self):
        folder = [r for p, r, k, i in fls_entries([image]) if p == "long"][0]
        expected = {p: r for p, r, k, i in fls_entries([image, str(folder)])}
        self.assertEqual(len(expected), 41)
        self.assertEqual(sorted(len(p) for p in expected), list(range(215, 256)))
        istat = run(["istat", image, str(folder)]).stdout.decode("utf-8")
        ident = int(re.search(r"Type: \$INDEX_ALLOCATION \(160-(\d+)\)", istat).group(1))
        blocks = icat(folder, 160, ident)
        self.assertGreater(len(blocks), 4096)
        indx = os.path.join(scratch, "long.indx")
        with open(indx, "wb") as f:
            f.write(blocks)
        for form in (["-csv"], []):
            status, out, err = walk("-indxfile", indx, *form)
            self.assertEqual((status, err), (0, ""), form)
        status, out, err = walk("-indxfile", indx, "-csv")
        rows = list(csv.reader(io.StringIO(out)))
        header = rows.index(next(r for r in rows if r and r[0] == "offset"))
        names = rows[header]
        got = {}
        for row in rows[header + 1:]:
            if len(row) == len(names):
                cell = dict(zip(names, row))
                got[cell["name"]] = int(cell["mft entry"], 16)
        # What the folder's $INDEX_ROOT lists is not in its blocks.
        root_id = int(re.search(r"Type: \$INDEX_ROOT \(144-(\d+)\)", istat).group(1))
        in_root = root_entries(icat(folder, 144, root_id))
        self.assertTrue(in_root)
        self.assertEqual(dict(got, **in_root), expected)
        self.assertFalse(set(got) & set(in_root))
        # The volume's own scan lists the same names.
        listed = walk("-image", image, "-filepath_only")
        self.assertEqual((listed[0], listed[2]), (0, ""))
        paths = {line[len("\\long\\"):] for line in listed[1].splitlines() if line.startswith("\\long\\")}
        self.assertEqual(paths, set(expected))


def tearDownModule():
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    WALKER = sys.argv.pop(1)
    unittest.main()
