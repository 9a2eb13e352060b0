#!/usr/bin/env python3
"""vok's rows on the volumes whose folders and $MFT outgrew their records
(tests/data/vok_big_folders, made by scripts/make_vok_big_folder_images.sh):
on "-image", "-offset" (the volume inside an MBR disk), "-rawscan" and
"-mftfile" every row is the one the volume holds, status 0 and nothing said.

The expected rows come from what the maker wrote (scripts/vok_big_folder_layout.py:
each $I's path, size and deletion time, each payload's length, the frozen
clock) and from sleuthkit (the records' numbers, the $MFT's clusters), never
from vok.

usage: vok_big_folders_test.py VOK [unittest arguments]
With VOK_BIG_IMAGE set to the big volume of the image script (--big), that
volume is checked too (a folder of 20,004 entries, hard links, streams).
Exit 77 (CTest's skip) when sleuthkit is missing outside CI.
"""
import datetime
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
import vok_big_folder_layout as layout  # noqa: E402

TOOLS = ["fls", "istat", "icat", "sfdisk", "qemu-img", "xz"]
TIMEOUT = 300
CLOCK = "2024-05-01 10:00:00.000"  # every stamp ntfs-3g wrote
RECORD = 1024
VOK = None
scratch = None


def run(*args):
    proc = subprocess.run(list(args), capture_output=True, timeout=TIMEOUT)
    if proc.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args[:3]), proc.stderr.decode(errors="replace")))
    return proc.stdout


def unpacked(name):
    path = os.path.join(scratch, name[:-3])
    if not os.path.exists(path):
        with lzma.open(os.path.join(REPO, "tests/data/vok_big_folders", name)) as src, open(path, "wb") as dst:
            shutil.copyfileobj(src, dst)
    return path


def filetime_text(ft):
    t = datetime.datetime(1601, 1, 1) + datetime.timedelta(microseconds=ft // 10)
    return t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (t.microsecond // 1000)


def number_text(v):
    """A number as the report writes it: "0x" and zero-filled lower-case hex."""
    if v < 0xFF:
        return "0x%02x" % v
    if v < 0xFFFF:
        return "0x%04x" % v
    if v <= 0xFFFFFE:
        return "0x%06x" % v
    return "0x%08x" % v


def folder_entries(image, record):
    """fls of one folder: {name: record number} of its allocated entries."""
    out = {}
    for line in run("fls", image, str(record)).decode("utf-8").splitlines():
        m = re.match(r"^\S/\S (\* )?(\d+)-\S+:\t(.*)$", line)
        if m and not m.group(1):
            out[m.group(3)] = int(m.group(2))
    return out


def ifind(image, path):
    return int(run("ifind", "-n", path, image).decode().strip())


def mft_clusters(image):
    """The clusters of the $MFT's $DATA in VCN order, as istat lists them."""
    text = run("istat", image, "0").decode()
    m = re.search(r"Type: \$DATA \(128-\d+\).*?\n((?:[\d ]+\n)+)", text)
    return [int(c) for c in m.group(1).split()]


def written(count, prefix="B", special=False):
    """The pairs the maker wrote, each with its payload's length."""
    out = [e + (len(layout.payload_bytes(i)),) for i, e in enumerate(layout.entries(count, prefix))]
    if special:
        out += [e + (len(layout.payload_bytes(0)),) for e in layout.special_entries()]
    return out


def expected_rows(image, sid, entries, road_offset):
    """The report's fields of each pair whose $I the SID folder holds, in the
    report's order (the folder and the $I's name, byte-wise)."""
    folder = ifind(image, "$Recycle.Bin/" + sid)
    held = folder_entries(image, folder)
    rows = []
    for iname, rname, path, size, deleted, payload_length in entries:
        if iname not in held:
            continue
        payload = held[rname]
        source = ('{[root]\\$Recycle.Bin\\%s\\%s=["inode":"%s";"parent_inode":"%s"];"src":"%s";'
                  '"record_size":"%s";"offset":"%s"}'
                  % (sid, rname, number_text(payload), number_text(folder), iname, number_text(size),
                     number_text(road_offset(payload))))
        rows.append((iname, [filetime_text(deleted), CLOCK, CLOCK, CLOCK, CLOCK,
                             number_text(payload_length), "Win10", path, sid, source, ""]))
    rows.sort(key=lambda r: r[0].encode())
    return [fields for _, fields in rows]


def table_rows(out):
    lines = out.decode("utf-8").splitlines()[2:]
    return [[f.strip() for f in line.split(" | ")] for line in lines]


class BigFolders(unittest.TestCase):
    """Each volume on each road."""

    def roads(self, image, sid, entries):
        cluster = 4096
        clusters = mft_clusters(image)

        def on_image(record):
            at = record * RECORD
            return clusters[at // cluster] * cluster + at % cluster

        mft = os.path.join(scratch, os.path.basename(image) + ".mft")
        with open(mft, "wb") as f:
            f.write(run("icat", image, "0"))
        disk_dir = os.path.join(scratch, os.path.basename(image) + ".disk")
        run("bash", os.path.join(REPO, "scripts/wrap_volume_in_mbr.sh"), image, disk_dir)
        in_stream = lambda record: record * RECORD  # noqa: E731
        return [
            ("-image", [VOK, "-image", image], in_stream, ""),
            ("-offset", [VOK, "-image", os.path.join(disk_dir, "disk.img"), "-offset", "1048576"], in_stream, ""),
            ("-rawscan", [VOK, "-image", image, "-rawscan"], on_image, "analyzing each cluster sequentially\n"),
            ("-mftfile", [VOK, "-mftfile", mft], in_stream, ""),
        ]

    def check(self, name, sid, entries, least):
        image = name if os.path.isabs(name) else unpacked(name)
        for road, args, offset, said in self.roads(image, sid, entries):
            with self.subTest(road=road):
                want = expected_rows(image, sid, entries, offset)
                self.assertGreaterEqual(len(want), least)
                proc = subprocess.run(args, capture_output=True, timeout=TIMEOUT)
                self.assertEqual(proc.stderr.decode("utf-8", "replace"), said)
                self.assertEqual(proc.returncode, 0)
                got = table_rows(proc.stdout)
                self.assertEqual(len(got), len(want))
                for g, w in zip(got, want):
                    self.assertEqual(g, w)

    def test_folders_spread_over_records(self):
        self.check("folders.img.xz", "S-1-5-21-3333-1001", written(3000), 3000)

    def test_volume_whose_writer_was_killed(self):
        # The pairs written before the kill, as the folder's index holds them.
        self.check("killed.img.xz", "S-1-5-21-3333-1001", written(3000), 1000)

    def test_mft_with_an_attribute_list(self):
        self.check("mft_list.img.xz", "S-1-5-21-3333-1002", written(20, "M"), 20)

    def test_hard_link_named_in_the_recycle_folder_by_an_extension_record(self):
        # Its name in the SID folder lies in an extension record, and its
        # other folder (Links) has the smaller number.
        self.check("links.img.xz", "S-1-5-21-3333-1004", written(0, "L", True)[:1], 1)

    # The big volume is made by the script, never committed: a test only
    # where VOK_BIG_IMAGE names it (scripts/make_vok_big_folder_images.sh --big).
    if os.environ.get("VOK_BIG_IMAGE"):
        def test_big_volume(self):
            # A folder of 20,004 entries, a payload of 400 hard links, one of
            # 300 named streams.
            self.check(os.path.abspath(os.environ["VOK_BIG_IMAGE"]), "S-1-5-21-3333-1003",
                       written(10000, "C", True), 10002)


class UnjoinedName(unittest.TestCase):
    """The SID folder's name kept in an extension record that is gone (its
    slot zeroed, as in a cut image): the roads that join by base reference
    say which folder's name is unknown, and no other bytes stand in for it."""

    def test_said_and_never_guessed(self):
        image = unpacked("folders.img.xz")
        cut = os.path.join(scratch, "cut.img")
        shutil.copyfile(image, cut)
        sid = ifind(image, "$Recycle.Bin/S-1-5-21-3333-1001")
        holder = [int(r) for r in re.findall(r"^Type: 48-\d+\s+MFT Entry: (\d+)", run("istat", image, str(sid)).decode(),
                                              re.M)]
        self.assertEqual(len(holder), 1)
        self.assertNotEqual(holder[0], sid)
        clusters = mft_clusters(image)
        at = holder[0] * RECORD
        with open(cut, "r+b") as f:
            f.seek(clusters[at // 4096] * 4096 + at % 4096)
            f.write(bytes(RECORD))
        mft = os.path.join(scratch, "cut.mft")
        with open(mft, "wb") as f:
            f.write(run("icat", cut, "0"))
        said = "prob reading folder record %d (no name read): its name lies in another record, which was not found\n" % sid
        # The zeroed slot is said by number too, in the road's words for its source.
        slot = "slot %d of the $MFT's data holds no record header: what it held is missing\n" % holder[0]
        for road, args, lead, tail in (
                ("-rawscan", [VOK, "-image", cut, "-rawscan"], "analyzing each cluster sequentially\n",
                 "prob reading volume: %s: %s" % (cut, slot)),
                ("-mftfile", [VOK, "-mftfile", mft], "", "prob reading $MFT file: %s: %s" % (mft, slot))):
            with self.subTest(road=road):
                proc = subprocess.run(args, capture_output=True, timeout=TIMEOUT)
                self.assertEqual(proc.stderr.decode("utf-8", "replace"), lead + said + tail)
                self.assertEqual(proc.returncode, 1)
                rows = table_rows(proc.stdout)
                # Every record is read; none has a folder to take a SID from,
                # and each says why.
                self.assertEqual(len(rows), 3000)
                self.assertEqual({r[8] for r in rows}, {"<unk sid - folder record %d is damaged>" % sid})


def main():
    global VOK, scratch
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    VOK = os.path.abspath(sys.argv.pop(1))
    missing = [t for t in TOOLS + ["ifind"] if shutil.which(t) is None]
    if missing:
        print("tools missing (%s)" % ", ".join(missing), file=sys.stderr)
        return 1 if os.environ.get("CI") == "true" else 77
    with tempfile.TemporaryDirectory() as scratch:
        result = unittest.main(argv=sys.argv, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
