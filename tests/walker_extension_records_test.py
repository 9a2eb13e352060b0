#!/usr/bin/env python3
"""The walker on files spread over extension records, on volumes made at
test time by scripts/make_walker_extension_images.sh (4 KiB and 64 KiB
clusters): a file of 121 names whose $ATTRIBUTE_LIST lies in clusters, a
200-unit name whose short (8.3) name lies in an extension record, a folder
whose 40 named streams lie in extension records.

On "-image", on the volume's $MFT extracted with icat ("-mftfile") and on
"-image -regen_mft", in every report form: status 0 and nothing said (the
volumes are sound); each file's rows name the records and paths fls gives,
its digest equals icat's bytes'. The rebuilt $MFT holds every record the
live one holds: "-regen_mft" writes the same bytes as the plain scan, on the
made volumes and on the Windows-formatted fixtures (../shared/fixtures,
skipped with a message when absent).

usage: walker_extension_records_test.py WALKER_DRIVER [unittest arguments]
"""
import hashlib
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
import reader_cache  # noqa: E402

# What of the machine the test needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "for its NTFS volumes"}

TIMEOUT = 600
WALKER = None
scratch = None
made = False
VOLUMES = ("ext4k", "ext64k")
FORMS = (["-csvperpath"], ["-csv"], [], ["-bodyfile"], ["-filepath_only"], ["-hashfile", "md5"])
# The note of "-csv" and the default table on a list outside its record read
# from an extracted $MFT: the list's own bytes are not there.
LIST_NOTE = re.compile(r"(; )?attrib list non-resident \[not avail for parsing w/o image\]")
SHORT_NAME = "SSSSSS~1.TXT"
LONG_NAME = "S" * 196 + ".txt"


def run(args):
    proc = subprocess.run(args, capture_output=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout, proc.stderr


def skip(test, why, facility=None):
    skip_policy.cannot_run(test, why, (facility,) if facility else (), VOK_NEEDS)


def fls_files(image):
    """Every allocated file of the made folders (no stream) -> record, its
    path as the walker writes it ("\\" between names)."""
    out = {}
    text = subprocess.run(["fls", "-r", "-p", "-u", image], capture_output=True, check=True).stdout
    for line in text.decode("utf-8").splitlines():
        # (fls may type a name an extension record holds "-/r".)
        m = re.match(r"^\S/r (\d+)-\S+:\t((links|short|streams)/[^:]*)$", line)
        if m:
            out["\\" + m.group(2).replace("/", "\\")] = int(m.group(1))
    return out


def per_path_rows(text):
    """(record, path) of each "-csvperpath" row in the made folders; a name
    an extension record holds shows that record, and its base record as the
    "refinode" of its "sym link" cell: the base is taken."""
    rows = set()
    for line in text.decode("utf-8").splitlines()[1:]:
        cells = [c.strip() for c in line.split(" | ")]
        if len(cells) < 26 or not re.match(r"^\[root\]\\(links|short|streams)\\$", cells[24]):
            continue
        base = re.search(r"refinode: \[0x([0-9a-f]+)\]", cells[25])
        record = int(base.group(1), 16) if base else int(cells[0], 16)
        rows.add((record, cells[24][len("[root]"):] + cells[23]))
    return rows


class Volumes(unittest.TestCase):
    def setUp(self):
        if not made:
            skip(self, "mkntfs, ntfs-3g or faketime missing: no volume made", "fuse")
        if not shutil.which("fls") or not shutil.which("icat"):
            skip(self, "sleuthkit missing")

    def sources(self, name):
        image = os.path.join(scratch, name + ".img")
        mft = reader_cache.mft_file(image, os.path.join(scratch, name + ".mft"))
        return {"image": ["-image", image], "mftfile": ["-mftfile", mft],
                "regen": ["-image", image, "-regen_mft"]}

    def walk(self, source, form):
        code, out, err = run([WALKER] + source + form)
        self.assertEqual((code, err.decode("utf-8", "replace")), (0, ""), (source, form))
        return out

    def test_every_form_clean_and_alike(self):
        for name in VOLUMES:
            sources = self.sources(name)
            for form in FORMS:
                with self.subTest(volume=name, form=form):
                    plain = self.walk(sources["image"], form)
                    # The rebuilt $MFT holds every record the live one holds.
                    self.assertEqual(self.walk(sources["regen"], form), plain)
                    # An extracted $MFT holds no data clusters to digest; the
                    # table pads the note's column.
                    if form in (["-hashfile", "md5"], []):
                        continue
                    listed = self.walk(sources["mftfile"], form).decode("utf-8")
                    self.assertEqual(LIST_NOTE.sub("", listed), plain.decode("utf-8"))

    def test_rows_name_what_fls_gives(self):
        for name in VOLUMES:
            image = os.path.join(scratch, name + ".img")
            files = fls_files(image)
            self.assertEqual(sum(1 for p in files if p.startswith("\\links\\")), 121)
            expected = {(record, path) for path, record in files.items()}
            for road, source in self.sources(name).items():
                with self.subTest(volume=name, road=road):
                    self.assertEqual(per_path_rows(self.walk(source, ["-csvperpath"])), expected)
                    # Path-only lines: every name, the short one too.
                    lines = set(self.walk(source, ["-filepath_only"]).decode("utf-8").splitlines())
                    wanted = set(files) | {"\\short\\" + SHORT_NAME}
                    self.assertEqual({p for p in lines if re.match(r"^\\(links|short|streams)\\", p)}, wanted)

    def test_short_name_in_extension_record(self):
        for name in VOLUMES:
            image = os.path.join(scratch, name + ".img")
            base = fls_files(image)["\\short\\" + LONG_NAME]
            istat = subprocess.run(["istat", image, str(base)], capture_output=True, check=True).stdout.decode()
            self.assertIn("Name: " + SHORT_NAME, istat)
            for road, source in self.sources(name).items():
                with self.subTest(volume=name, road=road):
                    rows = [r for r in self.walk(source, ["-csv"]).decode("utf-8").splitlines()
                            if ("," + SHORT_NAME + ",") in r]
                    # Its three rows (one per time) carry the base record's
                    # number as the holder's base.
                    self.assertEqual(len(rows), 3, rows)
                    for r in rows:
                        self.assertIn("file (FN 8.3)", r)
                        self.assertIn("refinode [0x%x]" % base, r)
                        self.assertIn(",[root]\\short\\,", r)

    def test_digests_equal_icat(self):
        for name in VOLUMES:
            image = os.path.join(scratch, name + ".img")
            files = fls_files(image)
            out = self.walk(self.sources(name)["image"], ["-hashfile", "md5"]).decode("utf-8")
            digests = {}
            for line in out.splitlines()[1:]:
                cells = line.split("|")
                digests[int(cells[1], 16)] = cells[0]
            for path in ("\\links\\name_000.txt", "\\short\\" + LONG_NAME, "\\short\\plain.txt"):
                record = files[path]
                data = subprocess.run(["icat", image, str(record)], capture_output=True, check=True).stdout
                self.assertEqual(digests.get(record), hashlib.md5(data).hexdigest(), path)


class WindowsFixtures(unittest.TestCase):
    def test_regen_equals_plain_scan(self):
        images = os.path.join(skip_policy.fixtures_root(), "images")
        if not os.path.isdir(images):
            if skip_policy.skip_fails(skip_policy.FIXTURES):
                self.fail("%s\n  fixtures missing: %s" % (skip_policy.REFUSED_SKIP_HEADING, images))
            self.skipTest("fixtures folder absent: " + images)
        if not shutil.which("qemu-img"):
            skip(self, "qemu-img missing")
        for name in ("windows_volume", "vsstest"):
            raw = os.path.join(scratch, name + ".raw")
            subprocess.run(["qemu-img", "convert", "-O", "raw", os.path.join(images, name + ".qcow2"), raw],
                           check=True)
            for form in (["-csvperpath"], ["-csv"]):
                with self.subTest(image=name, form=form):
                    code, plain, err = run([WALKER, "-image", raw] + form)
                    self.assertEqual((code, err), (0, b""))
                    code, rebuilt, err = run([WALKER, "-image", raw, "-regen_mft"] + form)
                    self.assertEqual((code, err), (0, b""))
                    self.assertEqual(rebuilt, plain)
            os.remove(raw)


def main():
    global WALKER, scratch, made
    if len(sys.argv) < 2:
        sys.stderr.write("usage: walker_extension_records_test.py WALKER_DRIVER [unittest arguments]\n")
        return 2
    WALKER = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="walker_extension_records")
    try:
        fuse = not skip_policy.absent_facility("fuse", VOK_NEEDS)
        if fuse and shutil.which("mkntfs") and shutil.which("ntfs-3g") and shutil.which("faketime"):
            script = os.path.join(REPO, "scripts", "make_walker_extension_images.sh")
            made = subprocess.run(["bash", script, scratch], capture_output=True).returncode == 0
        result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
