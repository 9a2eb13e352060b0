#!/usr/bin/env python3
"""vok on volumes and disks that scripts/make_vok_zone_mirror_images.py
makes at test time: a payload whose Zone.Identifier is stored non-resident
(a download's long signed URL) beside one whose stream is resident, on 4 KiB
and on 128 KiB clusters (where the $MFTMirr's cluster copies the first 128
records), and two disks whose split into volumes starts a stretch 512 bytes
before a volume (a wiped disk start, whose first volume's backup boot sector
comes first; an MBR entry one sector before its volume).

Every row is decoded by hand: the $I fields from the script's constants,
the zone from the stream's text, the record numbers and the payload's times
from sleuthkit's fls and istat on the same volume (the 128 KiB volume, which
sleuthkit does not read, against the rows of vok's own "-image", checked so
on the 4 KiB one), the raw scan's offsets from the boot sector's fields. A
sound volume says nothing and ends with status 0.

usage: vok_zone_mirror_disks_test.py VOK [unittest arguments]
"""
import csv
import datetime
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
sys.path.insert(0, os.path.join(REPO, "scripts"))
import make_vok_zone_mirror_images as made  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import skip_policy  # noqa: E402

# What of the machine the test needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "for the NTFS volumes ntfs-3g writes"}

TIMEOUT = 300
VOK = None
scratch = None
MADE = False

RECORD = 1024
SECTOR = 512


def vok(args):
    proc = subprocess.run([VOK] + args, capture_output=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def tsk(args):
    proc = subprocess.run(args, capture_output=True, timeout=TIMEOUT)
    return proc.stdout


def csv_rows(text):
    rows = list(csv.reader(io.StringIO(text.split("\n", 1)[1])))
    assert rows[0][0].strip() == "deleted date [UTC]", rows[0]
    return [[f.strip() for f in r] for r in rows[1:] if r]


def filetime_text(ft):
    t = datetime.datetime(1601, 1, 1) + datetime.timedelta(microseconds=ft // 10)
    return t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (t.microsecond // 1000)


# Each $I with what its payload holds, in report order (by $I name): the
# $I's record, its size as the report writes it, deletion time, path, the
# payload's name and the zone as "extra_info" gives it.
ZONE_URL = made.LONG_URL
ITEMS = [
    ("$IZL0001.exe", "0x1388", made.T1, "C:\\Users\\z\\Downloads\\setup.exe", "$RZL0001.exe",
     '{zone_info={"HostUrl":"%s";"ReferrerUrl":"https://example.com/";"ZoneId":"3 [internet]"};}' % ZONE_URL),
    ("$IZS0002.txt", "0x06", made.T2, "C:\\Users\\z\\Downloads\\notes.txt", "$RZS0002.txt",
     '{zone_info={"ZoneId":"2 [trusted]"};}'),
]


def boot_fields(image, at):
    """(cluster bytes, $MFT LCN) of the boot sector at byte `at`."""
    with open(image, "rb") as f:
        f.seek(at)
        b = f.read(SECTOR)
    spc = b[13] if b[13] <= 0x80 else 1 << (256 - b[13])
    return struct.unpack_from("<H", b, 11)[0] * spc, struct.unpack_from("<Q", b, 48)[0]


def fls_numbers(image, sector):
    """Name -> record number of the files below the SID folder, and that
    folder's number, as fls lists them."""
    out = tsk(["fls", "-r", "-o", str(sector), image]).decode("utf-8", "replace")
    numbers = {}
    for line in out.splitlines():
        m = re.match(r"^[+ ]*[-dr/]+ \*? ?(\d+)-\d+-\d+:\t(.*)$", line)
        if m:
            numbers[m.group(2)] = int(m.group(1))
    return numbers


def istat_times(image, sector, record):
    """The payload's $STANDARD_INFORMATION times as the report orders them
    (modify, access, MFT change, create), to the millisecond."""
    out = tsk(["istat", "-o", str(sector), image, str(record)]).decode("utf-8", "replace")
    si = out.split("$STANDARD_INFORMATION Attribute Values:")[1].split("$FILE_NAME")[0]
    got = {}
    for label in ("Created", "File Modified", "MFT Modified", "Accessed"):
        m = re.search(label + r":\t(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})", si)
        got[label] = m.group(1)
    return [got["File Modified"], got["Accessed"], got["MFT Modified"], got["Created"]]


class Volume:
    """One NTFS volume of an image: where it begins, where its $MFT lies,
    and what sleuthkit reads of it (`tsk_image` None where it cannot)."""

    def __init__(self, image, at, boot_at=None, tsk_image=None):
        self.at = at
        self.cluster, self.mft_lcn = boot_fields(image, at if boot_at is None else boot_at)
        self.tsk_image = tsk_image
        self.numbers = fls_numbers(tsk_image, at // SECTOR) if tsk_image else None

    def record_of(self, name):
        return self.numbers[name] if self.numbers else None


class Rows(unittest.TestCase):
    def setUp(self):
        if not MADE:
            why = "mkntfs, ntfs-3g, faketime or sfdisk missing: no volume made"
            skip_policy.cannot_run(self, why, ("fuse",), VOK_NEEDS)

    def path(self, name):
        return os.path.join(scratch, name)

    def run_sound(self, args):
        status, out, err = vok(["-csv", "-quiet"] + args)
        self.assertEqual((status, err), (0, ""), out)
        return csv_rows(out)

    def check_rows(self, rows, volumes, raw, times_from=None):
        """`volumes` in disk order: each $I gives one row per volume, rows
        of one $I in the order of the disk. `raw`: offsets are byte offsets
        on the source, else places in the $MFT. `times_from`: rows whose
        payload times stand for sleuthkit's where it cannot read a volume."""
        expected = [(item, v) for item in ITEMS for v in volumes]
        self.assertEqual(len(rows), len(expected), rows)
        for n, (row, ((i_name, size, ft, path, r_name, zone), v)) in enumerate(zip(rows, expected)):
            with self.subTest(row=n, payload=r_name, volume=v.at):
                self.assertEqual(row[0], filetime_text(ft))
                self.assertEqual(row[5:9], [size, "Win10", path, made.SID])
                self.assertEqual(row[10], zone)
                payload = v.record_of(r_name)
                folder = v.record_of(made.SID)
                if payload is None:
                    self.assertEqual(row[1:5], times_from[n][1:5])
                    payload = int(re.search(r'"inode":"0x([0-9a-f]+)"', times_from[n][9]).group(1), 16)
                    folder = int(re.search(r'"parent_inode":"0x([0-9a-f]+)"', times_from[n][9]).group(1), 16)
                else:
                    self.assertEqual(row[1:5], istat_times(v.tsk_image, v.at // SECTOR, payload))
                source = ('{[root]\\$Recycle.Bin\\%s\\%s=["inode":"0x%02x";"parent_inode":"0x%02x"];"src":"%s";'
                          '"offset":"0x' % (made.SID, r_name, payload, folder, i_name))
                self.assertTrue(row[9].startswith(source), row[9])
                offset = int(row[9][len(source):].rstrip('"}'), 16)
                want = payload * RECORD
                if raw:
                    want += v.at + v.mft_lcn * v.cluster
                self.assertEqual(offset, want)


class ZoneIdentifier(Rows):
    def test_stream_is_non_resident(self):
        image = self.path("zone.img")
        v = Volume(image, 0, tsk_image=image)
        record = v.record_of("$RZL0001.exe:Zone.Identifier")
        stat = tsk(["istat", image, str(record)]).decode()
        self.assertRegex(stat, r"\$DATA \(128-\d+\)\s+Name: Zone.Identifier\s+Non-Resident")
        attribute = re.search(r"\$DATA \(128-(\d+)\)\s+Name: Zone.Identifier", stat).group(1)
        self.assertEqual(tsk(["icat", image, "%d-128-%s" % (record, attribute)]), made.ZONE_LONG)

    def test_every_volume_road(self):
        image = self.path("zone.img")
        volumes = [Volume(image, 0, tsk_image=image)]
        for name, args, raw in [("-image", ["-image", image], False),
                                ("-partition -mftscan", ["-partition", image, "-mftscan"], False),
                                ("-rawscan", ["-rawscan", "-image", image], True)]:
            with self.subTest(road=name):
                self.check_rows(self.run_sound(args), volumes, raw)

    def test_extracted_mft_names_it_in_a_note(self):
        # An extracted $MFT holds no clusters: by design, a note, status 0.
        image = self.path("zone.img")
        mft = self.path("zone_mft.bin")
        with open(mft, "wb") as f:
            f.write(tsk(["icat", image, "0"]))
        status, out, err = vok(["-csv", "-quiet", "-mftfile", mft])
        self.assertEqual(status, 0)
        self.assertEqual(err, "note: [root]\\$Recycle.Bin\\%s\\$RZL0001.exe: its Zone.Identifier lies in clusters, "
                              "which an extracted $MFT does not hold\n" % made.SID)
        self.assertEqual([r[10] for r in csv_rows(out)], ["", ITEMS[1][5]])

    def test_cut_before_its_clusters_is_said(self):
        # The long stream's one cluster lies past the end of a cut copy: its
        # row comes without a zone, and the run says why.
        image = self.path("zone.img")
        v = Volume(image, 0, tsk_image=image)
        record = v.record_of("$RZL0001.exe")
        stat = tsk(["istat", image, str(record)]).decode()
        cluster = int(stat.split("Name: Zone.Identifier")[1].split("\n")[1].split()[0])
        cut = self.path("zone_cut.img")
        with open(image, "rb") as f, open(cut, "wb") as out:
            out.write(f.read(cluster * v.cluster))
        for args in (["-image", cut], ["-rawscan", "-image", cut]):
            with self.subTest(road=args[0]):
                status, out, err = vok(["-csv", "-quiet"] + args)
                self.assertEqual(status, 1)
                self.assertIn("prob reading Zone.Identifier: [root]\\$Recycle.Bin\\%s\\$RZL0001.exe (record %d): "
                              "its clusters lie past the source's end\n" % (made.SID, record), err)
                rows = csv_rows(out)
                self.assertEqual([r[10] for r in rows], ["", ITEMS[1][5]])


class MirrorCopies(Rows):
    def test_rawscan_gives_the_rows_of_image(self):
        image = self.path("mirror.img")
        v = Volume(image, 0)
        self.assertEqual(v.cluster, 131072)
        by_image = self.run_sound(["-image", image])
        # The $MFT's rows, checked by hand but for the times sleuthkit
        # cannot give here; then the raw scan's must be the same rows.
        self.check_rows(by_image, [v], False, times_from=by_image)
        raw = self.run_sound(["-rawscan", "-image", image])
        self.check_rows(raw, [v], True, times_from=by_image)
        self.assertNotIn("[root]/", "".join(r[9] for r in raw))
        # The mirror is found by its own record in the $MFT: a boot sector
        # that places it on the $MFT, or nowhere, changes nothing.
        for lcn in (v.mft_lcn, 2 ** 64 - 16):
            with self.subTest(mirror_lcn=lcn):
                damaged = self.path("mirror_lcn.img")
                shutil.copyfile(image, damaged)
                with open(damaged, "r+b") as f:
                    f.seek(56)
                    f.write(struct.pack("<Q", lcn))
                status, out, err = vok(["-csv", "-quiet", "-rawscan", "-image", damaged])
                self.assertEqual(status, 0, err)
                self.check_rows(csv_rows(out), [v], True, times_from=by_image)


class DiskSplits(Rows):
    def test_wiped_disk_start(self):
        disk = self.path("wiped.img")
        first, second = 2048 * SECTOR, (2048 + made.VOLUME_SECTORS) * SECTOR
        backup = second - SECTOR
        with open(disk, "rb") as f:
            self.assertEqual(f.read(first + SECTOR).count(0), first + SECTOR)
        # Sleuthkit reads the first volume from a copy whose boot sector is
        # its backup put back (the disk itself is left as it is).
        repaired = self.path("wiped_tsk.img")
        shutil.copyfile(disk, repaired)
        with open(repaired, "r+b") as f:
            f.seek(backup)
            boot = f.read(SECTOR)
            f.seek(first)
            f.write(boot)
        volumes = [Volume(disk, first, backup, repaired), Volume(disk, second, tsk_image=disk)]
        self.check_rows(self.run_sound(["-rawscan", "-image", disk]), volumes, True)

    def test_entry_one_sector_before_its_volume(self):
        disk = self.path("shifted.img")
        table = tsk(["sfdisk", "-d", disk]).decode()
        self.assertRegex(table, r"start=\s*2047, size=\s*%d" % (made.VOLUME_SECTORS + 1))
        volumes = [Volume(disk, 2048 * SECTOR, tsk_image=disk)]
        self.check_rows(self.run_sound(["-rawscan", "-image", disk]), volumes, True)
        # Given the volume's offset, the same rows.
        self.check_rows(self.run_sound(["-rawscan", "-image", disk, "-offset", str(2048 * SECTOR)]), volumes, True)


def setUpModule():
    global scratch, MADE
    scratch = tempfile.mkdtemp(prefix="vok_zone_mirror")
    tools = all(shutil.which(t) for t in ("mkntfs", "ntfs-3g", "faketime", "sfdisk")) and made.faketime_lib()
    if tools and not skip_policy.absent_facility("fuse", VOK_NEEDS):
        made.make_all(scratch)
        MADE = True


def tearDownModule():
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.stderr.write("usage: vok_zone_mirror_disks_test.py VOK [unittest arguments]\n")
        sys.exit(2)
    VOK = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
