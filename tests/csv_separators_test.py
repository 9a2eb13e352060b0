#!/usr/bin/env python3
"""Every delimited form of vok, the walker and the lister read back by
Python's csv module with the separator given to "-csv_separator": each row
has its header's column count, whatever character the separator is (one
that times, numbers, labels or the markers of control bytes hold included),
and what is written is UTF-8 with no raw control byte; a separator no
reader can split on is refused.

usage: csv_separators_test.py REPO VOK WALKER_DRIVER LISTER_DRIVER [--form NAME]... [unittest arguments]

Each --form keeps the run to that form (all when none is given), so that
CTest runs the forms in several tests.
"""
import csv
import io
import lzma
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

REPO = VOK = WALKER = LISTER = None
CHOSEN = []
TIMEOUT = 300
scratch = None

# One character each, several of them held by times ("2024-05-08 09:10:11.000"),
# hexadecimal numbers ("0x0400") or header labels ("deleted date [UTC]").
SEPARATORS = [",", ";", ":", " ", ".", "0", "2", "x", "-", "e", "[", "\t", "|", "\u00a7"]
REFUSED = ["", "ab", " ; ", '"', "\r", "\n", "\x1b"]
# The walker reads a whole volume per run: the separators its cells hold.
WALKER_SEPARATORS = [":", " ", "0", "x"]
REFUSAL_TEXT = "give one character other than a double quote, CR or LF"
CONTROL_PATH = ("C:\\" + "".join(chr(c) for c in range(1, 32)) + "\x7f" + "".join(chr(c) for c in range(0x80, 0xA0)) +
                "\ud800\udfff.txt")


def run(args):
    return subprocess.run(args, capture_output=True, timeout=TIMEOUT)


def i_file_v2(path_text, size, filetime):
    units = path_text.encode("utf-16-le", "surrogatepass") + b"\0\0"
    return struct.pack("<QQQI", 2, size, filetime, len(units) // 2) + units


def setUpModule():
    global scratch
    scratch = tempfile.TemporaryDirectory()
    sid = os.path.join(scratch.name, "S-1-5-21-1-2-3-1001")
    os.mkdir(sid)
    with open(os.path.join(sid, "$IABC123.txt"), "wb") as f:
        # 2019-05-01 12:34:56 UTC, 1024 bytes; the path holds the separators too.
        f.write(i_file_v2("C:\\Users\\x\\a,b;c:d e.f0-x[2].txt", 1024, 132011756960000000))
    with open(os.path.join(sid, "$ICONTROLS.txt"), "wb") as f:
        # Every control byte, C1 controls and lone surrogates: their markers
        # hold "[", "]", "+", letters and digits, several of them separators.
        f.write(i_file_v2(CONTROL_PATH, 1024, 132011756960000000))
    for folder, name in (("lister", "chain.img"), ("walker", "acceptance.img")):
        with lzma.open(os.path.join(REPO, "tests", "data", folder, name + ".xz")) as packed:
            with open(os.path.join(scratch.name, name), "wb") as f:
                f.write(packed.read())
    unknown = set(CHOSEN) - {f[0] for f in every_form()}
    if unknown:
        raise ValueError("unknown form: " + ", ".join(sorted(unknown)))


def tearDownModule():
    scratch.cleanup()


def index_file():
    return os.path.join(scratch.name, "S-1-5-21-1-2-3-1001", "$IABC123.txt")


def controls_file():
    return os.path.join(scratch.name, "S-1-5-21-1-2-3-1001", "$ICONTROLS.txt")


def volume():
    return os.path.join(scratch.name, "chain.img")


# The walker's volume: its cells hold every separator of WALKER_SEPARATORS in
# the columns chain.img's do, at a fraction of chain.img's path resolution.
def walker_volume():
    return os.path.join(scratch.name, "acceptance.img")


# (name, command before the separator option, command after it, lines before the header)
def forms():
    return [f for f in every_form() if not CHOSEN or f[0] in CHOSEN]


def every_form():
    return [
        ("vok table", [VOK, "-file", index_file()], [], 1),
        ("vok csv", [VOK, "-file", index_file(), "-csv"], [], 1),
        ("vok csvl2t", [VOK, "-file", index_file(), "-csvl2t"], [], 1),
        ("vok csv controls", [VOK, "-file", controls_file(), "-csv"], [], 1),
        ("vok csvl2t controls", [VOK, "-file", controls_file(), "-csvl2t"], [], 1),
        ("walker csv", [WALKER, "-image", walker_volume(), "-csv"], ["-quiet"], 0),
        ("walker csvl2t", [WALKER, "-image", walker_volume(), "-csvl2t"], ["-quiet"], 0),
        ("walker csvl2t paired", [WALKER, "-image", walker_volume(), "-csvl2t", "-pair_datetime"], ["-quiet"], 0),
        ("lister csv", [LISTER, volume(), "0", "\\", "3", "csv"], [], 0),
        ("lister csv paired", [LISTER, volume(), "0", "\\", "3", "csv"], ["-pair_datetime"], 0),
    ]


class Separators(unittest.TestCase):
    def test_every_row_reads_back_with_the_header_count(self):
        for name, before, after, skip in forms():
            for sep in WALKER_SEPARATORS if before[0] == WALKER else SEPARATORS:
                with self.subTest(form=name, separator=sep):
                    r = run(before + ["-csv_separator", sep] + after)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    text = r.stdout.decode("utf-8")  # strict: no encoded surrogate
                    self.assertIsNone(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", text.replace(sep, "")), text)
                    lines = text.splitlines(keepends=True)[skip:]
                    rows = list(csv.reader(io.StringIO("".join(lines)), delimiter=sep))
                    self.assertGreaterEqual(len(rows), 2, text)
                    widths = {len(row) for row in rows}
                    self.assertEqual(widths, {len(rows[0])}, text)
                    self.assertGreater(len(rows[0]), 3, text)

    def test_the_path_cell_reads_back_whole(self):
        if "vok csv" not in [f[0] for f in forms()]:
            return  # another run's form
        for sep in SEPARATORS:
            with self.subTest(separator=sep):
                r = run([VOK, "-file", index_file(), "-csv", "-csv_separator", sep])
                lines = r.stdout.decode("utf-8").splitlines(keepends=True)[1:]
                rows = list(csv.reader(io.StringIO("".join(lines)), delimiter=sep))
                column = rows[0].index("deleted_file")
                # A separator that "-csv" scrubs (its own comma) is the only change.
                want = "C:\\Users\\x\\a,b;c:d e.f0-x[2].txt"
                if sep in "|,":
                    want = want.replace(sep, ";" if sep == "|" else " ")
                self.assertEqual(rows[1][column], want)

    def test_unusable_separators_are_refused(self):
        for name, before, after, _ in [f for f in forms() if f[0] in ("vok csv", "walker csv", "lister csv")]:
            for sep in REFUSED:
                with self.subTest(form=name, separator=repr(sep)):
                    r = run(before + ["-csv_separator", sep] + after)
                    self.assertNotEqual(r.returncode, 0)
                    self.assertIn(REFUSAL_TEXT.encode(), r.stderr)
                    self.assertNotIn(b"\r", r.stderr)
                    self.assertNotIn(b"\x1b", r.stderr)


if __name__ == "__main__":
    REPO, VOK, WALKER, LISTER = sys.argv[1:5]
    rest = sys.argv[5:]
    while len(rest) >= 2 and rest[0] == "--form":
        CHOSEN.append(rest[1])
        rest = rest[2:]
    unittest.main(argv=[sys.argv[0]] + rest)
