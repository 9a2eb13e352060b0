#!/usr/bin/env python3
"""Runs every output form of the walker and of the lister on volumes whose
names are hostile (scripts/make_hostile_name_volumes.py makes them here, from
the committed tests/data/walker/hostile_names.img.xz, without FUSE; as few
volumes as hold every case, so that a run meets many hostile names), and
every form and road of vok on index files made here whose paths and names
hold every control byte and lone UTF-16 surrogates.

usage: hostile_names_test.py WALKER_DRIVER LISTER_DRIVER [VOK] [--share K/N] [unittest arguments]

"--share K/N" runs the K-th of every N forms of the walker and of the lister
(K from 1; every form without it): CTest runs the forms in N tests.

For every volume and every form: the status; no raw control byte in what is
written (standard output and standard error, a pipe: no status line);
the CSV forms read back by Python's csv module with the header's column
count on every row; the delimited forms keep their field count; each case's
name is there, its control bytes as visible tokens, in the run on the volume
that holds the case; the image hashes the same
before and after; and for the copy forms a watched folder around the copy
folder is unchanged.

A row of FORMS may plant links in the copy folder before its run ("plant":
[(path below the copy folder, target below the watched folder)]).
"""
import csv
import hashlib
import struct
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import make_hostile_name_volumes as hostile  # noqa: E402

WALKER = LISTER = VOK = None
TIMEOUT = 300  # seconds for one run under the sanitizers
scratch = None
share = (1, 1)  # "--share K/N"

# The ASCII names that show a control byte. A standard error that is no
# terminal gets no status line either: no control text at all.
TOKENS = ["[NUL]", "[SOH]", "[STX]", "[ETX]", "[EOT]", "[ENQ]", "[ACK]", "[BEL]", "[BS]", "[TAB]", "[LF]", "[VT]",
          "[FF]", "[CR]", "[SO]", "[SI]", "[DLE]", "[DC1]", "[DC2]", "[DC3]", "[DC4]", "[NAK]", "[SYN]", "[ETB]",
          "[CAN]", "[EM]", "[SUB]", "[ESC]", "[FS]", "[GS]", "[RS]", "[US]"]
CONTROL = re.compile(rb"[\x00-\x09\x0b-\x1f\x7f]")


C1_TOKENS = ["[PAD]", "[HOP]", "[BPH]", "[NBH]", "[IND]", "[NEL]", "[SSA]", "[ESA]", "[HTS]", "[HTJ]", "[VTS]",
             "[PLD]", "[PLU]", "[RI]", "[SS2]", "[SS3]", "[DCS]", "[PU1]", "[PU2]", "[STS]", "[CCH]", "[MW]", "[SPA]",
             "[EPA]", "[SOS]", "[SGC]", "[SCI]", "[CSI]", "[ST]", "[OSC]", "[PM]", "[APC]"]
C1 = re.compile("[\x80-\x9f]")


def shown_char(c):
    n = ord(c)
    if n < 32:
        return TOKENS[n]
    if n == 0x7F:
        return "[DEL]"
    if 0x80 <= n <= 0x9F:
        return C1_TOKENS[n - 0x80]
    if 0xD800 <= n <= 0xDFFF:
        return "[U+%04X]" % n
    return c


def shown(text):
    """A text as the line forms show it (no CR LF pair in the cases)."""
    return "".join(shown_char(c) for c in text)


def xml_shown(text):
    """A text as the lister's XML form shows it: entities, and %xx for '%' and every byte outside 32..126."""
    out = []
    for b in text.encode("utf-8", "surrogatepass"):
        c = chr(b)
        if b < 32 or b > 126 or c == "%":
            out.append("%%%02x" % b)
        else:
            out.append({"<": "&lt;", ">": "&gt;", "&": "&amp;"}.get(c, c))
    return "".join(out)


# Case: (folder, name) of one record whose name the case makes hostile,
# as the volume holds them; the forms must show both.
CASES = {
    "dot": ("\\dot\\.\\", "in_dot.txt"),
    "dotdot": ("\\dotdot\\..\\..\\..\\", "escape.txt"),
    "dotdot_x": ("\\dotdot_x\\", "../x"),
    "slash": ("\\slash\\", "a/b.txt"),
    "backslash": ("\\backslash\\", "a\\b.txt"),
    "nul": ("\\nul\\", "a\0b.txt"),
    "con": ("\\con\\", "CON"),
    "fullwidth_dots": ("\\fullwidth\\\uff0e\uff0e\\", "in_fw.txt"),
    "leading_quote": ("\\quote\\", '"quote,d.txt'),
    "escape_bell": ("\\escape\\", hostile.ESCAPES),
    "cjk_255_bytes": ("\\cjk\\", hostile.CJK),
    "controls": ("\\cjk\\", hostile.CONTROLS),
    "long_path": ("\\long\\" + ("p" * 250 + "\\") * 20, "deep.txt"),
}

# Forms: name, arguments, how the output reads ("csv": csv module with ",";
# "fields:D": split on D, every line as many fields as the header; "lines"),
# how names stand ("joined": folder and name in one text; "split": apart;
# "xml": apart and escaped; None: no names), the status, copy folder use.
WALKER_FORMS = [
    {"form": "table", "args": [], "reads": "lines", "names": "split"},
    {"form": "csv", "args": ["-csv"], "reads": "csv", "names": "split"},
    {"form": "per_path", "args": ["-csvperpath"], "reads": "lines", "names": "split"},
    {"form": "per_path_csv", "args": ["-csvperpath", "-csv"], "reads": "csv", "names": "split"},
    {"form": "path_only", "args": ["-filepath_only"], "reads": "lines", "names": "joined"},
    {"form": "l2t", "args": ["-csvl2t"], "reads": "csv", "names": "joined"},
    {"form": "bodyfile", "args": ["-bodyfile"], "reads": "fields:|", "names": "joined"},
    {"form": "hash_list", "args": ["-hashfile", "md5"], "reads": "fields:|", "names": "split"},
    {"form": "digests", "args": ["-csv", "-md5", "-sha1", "-sha256"], "reads": "csv", "names": "split"},
    {"form": "copies", "args": ["-action_copy_files", "{copy}"], "reads": "lines", "names": "split", "copy": True},
    {"form": "copies_csv_md5", "args": ["-csv", "-md5", "-action_copy_files", "{copy}"], "reads": "csv",
     "names": "split", "copy": True},
    {"form": "free_clusters", "args": ["--unalloc"], "reads": "lines", "names": None},
    # Links planted where the copies go (the state folders and the old fixed
    # temporary name) lead outside the copy folder: every copy fails, is said,
    # and nothing outside changes.
    {"form": "copies_links_planted", "args": ["-action_copy_files", "{copy}"], "reads": "lines", "names": "split",
     "copy": True, "status": 1, "plant": [("valid", "."), ("deleted-mft", "a"), ("__temp__.bin", "keep.txt")]},
]
LISTER_FORMS = [
    {"form": "xml", "args": ["xml"], "reads": "lines", "names": "xml"},
    {"form": "csv", "args": ["csv"], "reads": "csv", "names": "joined"},
    {"form": "csv_fn_times", "args": ["csv", "-show_fn_times", "-show_object_id"], "reads": "csv", "names": "joined"},
    {"form": "paths", "args": ["paths"], "reads": "lines", "names": "joined"},
    {"form": "compact", "args": ["compact"], "reads": "lines", "names": "joined"},
]


def md5_file(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def tree(root, skip):
    """{relative path: what it is} of everything below root but skip."""
    out = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != skip]
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                out[rel] = "link " + os.readlink(path)
            elif os.path.isdir(path):
                out[rel] = "dir"
            else:
                out[rel] = md5_file(path)
    return out


def run(args):
    proc = subprocess.run(args, capture_output=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout, proc.stderr


class HostileNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.volumes = os.path.join(scratch, "volumes")
        proc = subprocess.run([sys.executable, os.path.join(REPO, "scripts", "make_hostile_name_volumes.py"),
                               cls.volumes] + ["+".join(cases) for cases in hostile.together()],
                              capture_output=True, timeout=TIMEOUT)
        if proc.returncode != 0:
            raise AssertionError("make_hostile_name_volumes.py: " + proc.stderr.decode(errors="replace"))
        with open(os.path.join(cls.volumes, "hostile.json"), encoding="utf-8") as f:
            cls.copies = json.load(f)["copies"]
        held = [case for copy in cls.copies for case in copy["cases"]]
        if sorted(held) != sorted(CASES):
            raise AssertionError("the volumes hold the cases %r, not each of %r once" % (held, list(CASES)))

    def check_text(self, where, data):
        """Only line ends and visible text: nothing a terminal would act on."""
        bad = CONTROL.search(data)
        if bad:
            self.fail("%s: raw control byte %r at %d: %r" % (where, bad.group(), bad.start(),
                                                              data[max(0, bad.start() - 40):bad.start() + 20]))

    def check_reads(self, where, reads, text):
        if reads == "csv":
            rows = list(csv.reader(io.StringIO(text, newline="")))
            self.assertTrue(rows, where + ": no header")
            width = len(rows[0])
            for i, row in enumerate(rows):
                self.assertEqual(len(row), width, "%s: row %d has %d cells, the header %d: %r" % (
                    where, i, len(row), width, row[:20]))
            return ["\n".join(row) for row in rows]
        if reads.startswith("fields:"):
            lines = text.splitlines()
            delimiter = reads[len("fields:"):]
            width = len(lines[0].split(delimiter)) if lines else 0
            for i, line in enumerate(lines):
                self.assertEqual(len(line.split(delimiter)), width, "%s: line %d: %r" % (where, i, line[:300]))
            return lines
        return text.splitlines()

    def check_names(self, where, names, case, rows):
        folder, name = CASES[case]
        text = "\n".join(rows)
        if names == "xml":
            wanted = [xml_shown(folder), xml_shown(name)]
        elif names == "joined":
            wanted = [shown(folder + name)]
        else:
            wanted = [shown(folder.lstrip("\\")), shown(name)]
        for w in wanted:
            # The CSV forms may scrub their delimiter to a blank.
            self.assertTrue(w in text or w.replace(",", " ") in text, "%s: %r not shown" % (where, w[:120]))

    def run_form(self, tool, number, form):
        copy = self.copies[number]
        image = os.path.join(self.volumes, copy["copy"])
        where = "%s %s on volume %d" % (tool, form["form"], number)
        watched = os.path.join(scratch, "watched", tool, str(number), form["form"])
        copy_dir = os.path.join(watched, "a", "b", "copy")
        os.makedirs(copy_dir)
        with open(os.path.join(watched, "keep.txt"), "w") as f:
            f.write("not to be written\n")
        with open(os.path.join(watched, "a", "keep.txt"), "w") as f:
            f.write("not to be written either\n")
        for rel, target in form.get("plant", []):
            os.makedirs(os.path.dirname(os.path.join(copy_dir, rel)), exist_ok=True)
            os.symlink(os.path.join(watched, target), os.path.join(copy_dir, rel))
        before, image_md5 = tree(watched, copy_dir), md5_file(image)
        self.assertEqual(image_md5, copy["md5"], where + ": the volume is not the one made")
        args = [a.replace("{copy}", copy_dir) for a in form["args"]]
        if tool == "walker":
            lead = ["--unalloc"] if "--unalloc" in args else []
            rc, out, err = run([WALKER] + lead + ["-image", image] + [a for a in args if a != "--unalloc"])
        else:
            rc, out, err = run([LISTER, image, "0", "\\", "64"] + args)
        self.assertEqual(rc, form.get("status", 0), "%s: status %d: %s" % (where, rc, err.decode(errors="replace")[-800:]))
        self.check_text(where + " (standard output)", out)
        self.check_text(where + " (standard error)", err)
        text = out.decode("utf-8")  # strict: an encoded surrogate fails here
        self.assertIsNone(C1.search(text), where + ": a raw C1 control")
        rows = self.check_reads(where, form["reads"], text)
        if form["names"]:
            for case in copy["cases"]:
                self.check_names("%s (%s)" % (where, case), form["names"], case, rows)
        self.assertEqual(md5_file(image), image_md5, where + ": the image changed")
        self.assertEqual(tree(watched, copy_dir), before, where + ": a file outside the copy folder changed")
        if form.get("copy"):
            self.assertTrue(os.listdir(copy_dir), where + ": nothing copied")
        shutil.rmtree(watched)

    def chosen(self, forms):
        picked = forms[share[0] - 1::share[1]]
        self.assertTrue(picked, "no form in share %d/%d of %d" % (share + (len(forms),)))
        return picked

    def test_walker_forms(self):
        forms = self.chosen(WALKER_FORMS)
        for number, copy in enumerate(self.copies):
            for form in forms:
                with self.subTest(cases=copy["cases"], form=form["form"]):
                    self.run_form("walker", number, form)

    def test_lister_forms(self):
        forms = self.chosen(LISTER_FORMS)
        for number, copy in enumerate(self.copies):
            for form in forms:
                with self.subTest(cases=copy["cases"], form=form["form"]):
                    self.run_form("lister", number, form)


# vok: $I and INFO2 paths with every control byte and lone surrogates, and a
# host name with a line feed, an escape sequence, a C1 control, a byte of no
# UTF-8 sequence and an encoded surrogate.
CONTROL_PATH = ("C:\\" + "".join(chr(c) for c in range(1, 32)) + "\x7f" + "".join(chr(c) for c in range(0x80, 0xA0)) +
                "\ud800q\udfff\udc00\"x.txt")
ANSI_PATH = bytes(range(1, 32)) + b"\x7f\xe9\x9b.txt"
HOST_NAME = b"$IHOST\n\x1b[2J\x07\xe9\xed\xa0\x80\xc2\x9b\r.txt"
HOST_SHOWN = "$IHOST[LF][ESC][2J[BEL][0xe9][U+D800][CSI][CR].txt"
FT_2019 = 132011876967890000
VOK_FORMS = [[], ["-csv"], ["-csv", "-no_whitespace"], ["-csvl2t"]]


def i_v2(path):
    units = path.encode("utf-16-le", "surrogatepass") + b"\0\0"
    return struct.pack("<QQQI", 2, 1234, FT_2019, len(units) // 2) + units


def info2_record(number, wide, ansi):
    return (ansi.ljust(260, b"\0") + struct.pack("<IIQI", number, 2, FT_2019, 100) +
            wide.encode("utf-16-le", "surrogatepass").ljust(520, b"\0"))


class VokForms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not VOK:
            raise unittest.SkipTest("no vok given")
        cls.bin = os.path.join(scratch, "vok", "$Recycle.Bin")
        sid = os.path.join(cls.bin, "S-1-5-21-1-2-3-1001")
        old = os.path.join(cls.bin, "S-1-5-21-1-2-3-1002")
        os.makedirs(sid)
        os.makedirs(old)
        cls.files = [os.path.join(sid, "$ICTRL01.txt"), os.fsdecode(os.path.join(os.fsencode(sid), HOST_NAME)),
                     os.path.join(old, "INFO2")]
        contents = [i_v2(CONTROL_PATH), i_v2("C:\\host.txt"),
                    struct.pack("<IIIII", 5, 0, 0, 800, 0) + info2_record(1, CONTROL_PATH, b"C:\\x") +
                    info2_record(2, "", ANSI_PATH)]
        for path, data in zip(cls.files, contents):
            with open(path, "wb") as f:
                f.write(data)
        cls.shown = [shown(CONTROL_PATH), HOST_SHOWN, "[SOH][STX][ETX]", "[US][DEL][0xe9][0x9b].txt"]

    def check_run(self, where, args, form, input=b"", rows=0):
        proc = subprocess.run([VOK] + args + form, input=input, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(proc.returncode, 0, "%s: %r" % (where, proc.stderr[-800:]))
        text = proc.stdout.decode("utf-8")  # strict: an encoded surrogate fails here
        err = proc.stderr
        err.decode("utf-8")
        for name, data in (("standard output", proc.stdout), ("standard error", err)):
            self.check_text_bytes(where + " (" + name + ")", data)
        self.assertIsNone(C1.search(text), where + ": a raw C1 control")
        lines = text.split("\n")
        self.assertEqual(lines[-1], "", where + ": no line end at the end")
        if form and form[0].startswith("-csv"):
            table = list(csv.reader(io.StringIO("\n".join(lines[1:]), newline="")))
            self.assertEqual(len(table), rows + 1, where + ": " + text)
            for i, row in enumerate(table):
                self.assertEqual(len(row), len(table[0]), "%s: row %d: %r" % (where, i, row))
        else:
            self.assertEqual(len(lines), rows + 3, where + ": " + text)
        return text

    def check_text_bytes(self, where, data):
        bad = CONTROL.search(data)
        if bad:
            self.fail("%s: raw control byte %r at %d" % (where, bad.group(), bad.start()))

    def test_every_road_and_form(self):
        nul_list = b"".join(os.fsencode(f) + b"\0" for f in self.files)
        roads = [("-enumdir", ["-enumdir", self.bin, "-num_subdirs", "3"], b""), ("-pipe", ["-pipe"], nul_list)]
        for road, args, given in roads:
            for form in VOK_FORMS:
                with self.subTest(road=road, form=form):
                    where = "vok %s %s" % (road, " ".join(form))
                    text = self.check_run(where, args + ["-quiet"], form, given, rows=4)
                    for w in self.shown:
                        self.assertIn(w, text, where)

    def test_every_file_and_its_banner(self):
        banners = [shown(self.files[0]), os.fsdecode(os.path.dirname(os.fsencode(self.files[1]))) + "/" + HOST_SHOWN,
                   self.files[2]]
        for path, banner_path, rows in zip(self.files, banners, [1, 1, 2]):
            for form in VOK_FORMS:
                with self.subTest(path=banner_path, form=form):
                    where = "vok -file %s %s" % (banner_path, " ".join(form))
                    text = self.check_run(where, ["-file", path], form, rows=rows)
                    self.assertEqual(text.split("\n")[0], " ".join(["vok ver: 0.37", VOK, "-file", banner_path] + form))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        sys.exit(2)
    WALKER, LISTER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    given = 3
    if len(sys.argv) > 3 and os.path.isfile(sys.argv[3]):
        VOK = os.path.abspath(sys.argv[3])
        given = 4
    del sys.argv[1:given]
    if len(sys.argv) > 2 and sys.argv[1] == "--share":
        share = tuple(int(n) for n in sys.argv[2].split("/"))
        del sys.argv[1:3]
    scratch = tempfile.mkdtemp(prefix="hostile_names_")
    try:
        unittest.main()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
