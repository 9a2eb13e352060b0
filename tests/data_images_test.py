#!/usr/bin/env python3
"""Checks with sleuthkit that the committed acceptance volumes hold what their
manifests say, and that each copy of scripts/damage_ntfs_image.py carries its
intended damage and nothing else. The walker and lister tests rely on both.

Exit 0 on success, 1 on a failed check, 77 (CTest's skip) when sleuthkit is
missing outside CI.
"""
import hashlib
import json
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import damage_ntfs_image as damage  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import reader_cache  # noqa: E402

TOOLS = ["fls", "istat", "icat", "ifind", "mmls", "sfdisk", "qemu-img", "xz"]
TIMEOUT = 60  # seconds for one sleuthkit run; a cycle must not hang the suite
scratch = None


def run(*args, check=True):
    proc = subprocess.run(list(args), capture_output=True, timeout=TIMEOUT)
    if check and proc.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args[:3]), proc.stderr.decode(errors="replace")))
    return proc


def unpacked(rel):
    """The committed image decompressed into the scratch folder (once)."""
    path = os.path.join(scratch, os.path.basename(rel)[:-3])
    if not os.path.exists(path):
        with lzma.open(os.path.join(REPO, rel)) as src, open(path, "wb") as dst:
            shutil.copyfileobj(src, dst)
    return path


def fls_paths(image):
    """fls -r -p: {path: (type, record, attribute id or None, allocated)} of each path's first
    line; fls shows control characters as '^'."""
    out = {}
    for line in run("fls", "-r", "-p", image).stdout.decode("utf-8").splitlines():
        m = re.match(r"^(\S)/(\S) (\* )?(\d+)(?:-(\d+)-(\d+))?:\t(.*)$", line)
        if m:
            out.setdefault(m.group(7), (m.group(2), int(m.group(4)), m.group(6), m.group(3) is None))
    return out


def fls_name(path):
    return re.sub(r"[\x00-\x1f]", "^", path.lstrip("\\").replace("\\", "/"))


def istat(image, record):
    return run("istat", image, str(record)).stdout.decode("utf-8", "replace")


def md5s_of(image, addresses):
    """md5_of each address, icat's runs read at once (tests/support/reader_cache.py)."""
    digests = []
    for a, answer in zip(addresses, reader_cache.outputs([["icat", image, a] for a in addresses], image)):
        if answer.status != 0:
            raise AssertionError("icat %s failed: %s" % (a, answer.err.decode(errors="replace")))
        digests.append(hashlib.md5(answer.out).hexdigest())
    return digests


def parents(text):
    return [int(p) for p in re.findall(r"Parent MFT Entry: (\d+)", text)]


class AcceptanceImage(unittest.TestCase):
    """The acceptance volume, its manifest and fls's paths of it."""
    @classmethod
    def setUpClass(cls):
        cls.image = unpacked("tests/data/walker/acceptance.img.xz")
        with open(os.path.join(REPO, "tests/data/walker/acceptance.json"), encoding="utf-8") as f:
            cls.cases = json.load(f)["cases"]
        cls.fls = fls_paths(cls.image)


class AcceptanceStreams(AcceptanceImage):
    """Every stream's content against icat's: a quarter of the streams per
    test, each a test of its own in CTest."""
    def check_quarter(self, quarter):
        streams = [(c, stream, want) for c in self.cases for stream, want in c.get("streams", {}).items()]
        chosen = streams[quarter::4]
        names = [fls_name(c["paths"][0]) + (":" + stream if stream else "") for c, stream, _ in chosen]
        addresses = ["%d-128-%s" % (self.fls[n][1], self.fls[n][2]) for n in names if n in self.fls]
        digests = dict(zip(addresses, md5s_of(self.image, addresses)))
        for (c, stream, want), name in zip(chosen, names):
            with self.subTest(path=c["paths"][0], stream=stream):
                self.assertIn(name, self.fls)
                self.assertEqual(digests["%d-128-%s" % (self.fls[name][1], self.fls[name][2])], want["md5"])

    def test_first_quarter(self):
        self.check_quarter(0)

    def test_second_quarter(self):
        self.check_quarter(1)

    def test_third_quarter(self):
        self.check_quarter(2)

    def test_fourth_quarter(self):
        self.check_quarter(3)


class AcceptanceVolume(AcceptanceImage):

    def test_every_name_is_where_the_manifest_says(self):
        for c in self.cases:
            for p in c["paths"]:
                with self.subTest(path=p):
                    self.assertIn(fls_name(p), self.fls)
                    kind, record, _, allocated = self.fls[fls_name(p)]
                    self.assertEqual(record, c["record"])
                    self.assertEqual(allocated, not c["deleted"])
                    self.assertEqual(kind, "d" if c["case"] in ("directory", "dos_name") and "streams" not in c else "r")

    def test_deleted_records_are_free(self):
        deleted = [c for c in self.cases if c["deleted"]]
        self.assertEqual(len(deleted), 5)
        for c in deleted:
            with self.subTest(path=c["paths"][0]):
                self.assertIn("Not Allocated", istat(self.image, c["record"]))

    def kind(self, name):
        return [c for c in self.cases if c["case"] == name]

    def data_line(self, record):
        return next(l for l in istat(self.image, record).splitlines() if l.startswith("Type: $DATA (128-"))

    def clusters(self, record):
        text = istat(self.image, record)
        runs = text[text.index("Type: $DATA (128-"):].split("\n", 1)[1]
        return [int(n) for n in re.findall(r"\d+", runs.split("Type:")[0])]

    def test_fragmented_files_lie_in_several_runs(self):
        for c in self.kind("fragmented"):
            got = [n for n in self.clusters(c["record"]) if n]
            gaps = sum(1 for a, b in zip(got, got[1:]) if b != a + 1)
            self.assertGreaterEqual(gaps, 5, c["paths"][0])

    def test_sparse_and_compressed_flags(self):
        (sparse,) = self.kind("sparse")
        self.assertIn("Sparse", self.data_line(sparse["record"]))
        for c in self.kind("compressed"):
            self.assertIn("Compressed", self.data_line(c["record"]))

    def test_zone_identifier_says_internet(self):
        (c,) = self.kind("zone_identifier")
        _, record, attr_id, _ = self.fls[fls_name(c["paths"][0]) + ":Zone.Identifier"]
        self.assertIn(b"ZoneId=3", run("icat", self.image, "%d-128-%s" % (record, attr_id)).stdout)

    def test_link_counts(self):
        for c in self.kind("hard_link") + self.kind("150_links"):
            self.assertIn("Links: %d\n" % len(c["paths"]), istat(self.image, c["record"]))
        self.assertEqual(len(self.kind("150_links")[0]["paths"]), 150)

    def test_dos_names(self):
        for c in self.kind("dos_name"):
            self.assertIn("Name: %s\n" % c["dos_name"], istat(self.image, c["record"]))

    def test_object_ids(self):
        for c in self.kind("object_id"):
            self.assertIn("Object Id: %s" % uuid.UUID(bytes_le=bytes.fromhex(c["object_id"])),
                          istat(self.image, c["record"]))

    def test_symbolic_link_target(self):
        (c,) = self.kind("symbolic_link")
        data = run("icat", self.image, "%d-192" % c["record"]).stdout
        self.assertEqual(data[:4], bytes.fromhex("0c0000a0"))
        self.assertIn(c["target"].encode("utf-16-le"), data)

    def test_set_back_times(self):
        cases = self.kind("set_times")
        self.assertEqual(sorted(c["si_times"] < 0 for c in cases), [False, True])
        for c in cases:
            with self.subTest(path=c["paths"][0]):
                # istat cannot print times before 1970: the raw $STANDARD_INFORMATION is read
                si = run("icat", self.image, "%d-16" % c["record"]).stdout
                created, modified, changed, accessed = struct.unpack_from("<4Q", si)
                filetime = (c["si_times"] + 11644473600) * 10**7
                self.assertEqual((created, modified, accessed), (filetime,) * 3)
                self.assertNotEqual(changed, filetime)
        (back,) = [c for c in cases if c["si_times"] > 0]
        text = istat(self.image, back["record"])
        for section in ["$STANDARD_INFORMATION Attribute Values", "$FILE_NAME Attribute Values"]:
            self.assertIn("File Modified:\t2001-02-03 04:05:06.000000000 (UTC)", text[text.index(section):])

    def test_empty_file(self):
        (c,) = self.kind("empty")
        self.assertEqual(c["streams"][""]["size"], 0)
        self.assertRegex(self.data_line(c["record"]), r"Resident\s+size: 0$")

    def test_crafted_names(self):
        names = [c["paths"][0].rsplit("\\", 1)[1] for c in self.kind("name")]
        for needle in ["\n", "\r", "&", "<", "|", ",", "é"]:
            self.assertTrue(any(needle in n for n in names), repr(needle))
        self.assertTrue(any(len(n) == 104 and all(0x4E00 <= ord(ch) < 0xA000 for ch in n[:100]) for n in names))
        self.assertEqual(len(self.kind("hundreds")), 200)


class ProfileVolumes(unittest.TestCase):
    def check(self, name):
        image = unpacked("tests/data/lister/%s.img.xz" % name)
        seen = fls_paths(image)
        listed = {}
        with open(os.path.join(REPO, "tests/data/lister/%s.find.txt" % name), encoding="utf-8") as f:
            for line in f:
                depth, kind, record, path = line.rstrip("\n").split(" ", 3)
                listed[path[2:]] = (kind, int(record))
                self.assertEqual(int(depth), path.count("/"))
        allocated = {p: v for p, v in seen.items()
                     if v[3] and not p.startswith("$") and ":" not in p}
        self.assertEqual(sorted(allocated), sorted(listed))
        for path, (kind, record) in listed.items():
            self.assertEqual((allocated[path][0], allocated[path][1]), ("d" if kind == "d" else "r", record), path)
        with open(os.path.join(REPO, "tests/data/lister/profiles.json"), encoding="utf-8") as f:
            manifest = json.load(f)[name + ".img"]
        for link in manifest["hard_links"]:
            for p in link["paths"]:
                self.assertEqual(allocated[fls_name(p)][1], link["record"])
        for gone in manifest["deleted"]:
            self.assertIn("Not Allocated", istat(image, gone["record"]))
            self.assertEqual(seen[fls_name(gone["path"])][1:4:2], (gone["record"], False))
        return image, listed

    def test_profiles(self):
        image, listed = self.check("profiles")
        users = sorted(p for p in listed if p.count("/") == 1 and p.startswith("Users/"))
        self.assertEqual(users, ["Users/Admin", "Users/Guest", "Users/Public", "Users/Test User"])
        hives = sorted(p for p in listed if p.endswith("/NTUSER.DAT"))
        self.assertEqual(hives, ["Users/Admin/NTUSER.DAT", "Users/Test User/NTUSER.DAT"])
        for u in users:
            self.assertEqual(listed[u + "/AppData/Local/Temp"][0], "d")
        exts = {len(p.rsplit(".", 1)[1]) for p in listed if p.startswith("Users/Test User/Documents/file.")}
        self.assertTrue({1, 2, 3, 4, 5, 6} <= exts)
        self.assertEqual(run("ifind", "-n", "Users/Test User/NTUSER.DAT", image).stdout.decode().strip(),
                         str(listed["Users/Test User/NTUSER.DAT"][1]))

    def test_documents_and_settings(self):
        image, listed = self.check("docs_settings")
        self.assertEqual(listed["Documents and Settings/*"][0], "d")
        self.assertIn("Documents and Settings/*/NTUSER.DAT", listed)


class ChainVolume(unittest.TestCase):
    def test_two_thousand_levels(self):
        image = unpacked("tests/data/lister/chain.img.xz")
        deep = "chain/" + "/".join(["d"] * 2000)
        found = run("ifind", "-n", deep + "/bottom.txt", image).stdout.decode().strip()
        self.assertRegex(found, r"^\d+$")
        self.assertIn("Name: bottom.txt", istat(image, found))
        self.assertNotEqual(run("ifind", "-n", deep + "/d", image, check=False).stdout.decode().strip().isdigit(), True)
        self.assertRegex(run("ifind", "-n", "top.txt", image).stdout.decode().strip(), r"^\d+$")


class DiskForms(unittest.TestCase):
    def test_volume_at_one_mib_of_an_mbr_disk_and_in_vmdk(self):
        out = os.path.join(scratch, "wrapped")
        run("bash", os.path.join(REPO, "scripts/wrap_volume_in_mbr.sh"),
            os.path.join(REPO, "tests/data/walker/acceptance.img.xz"), out)
        disk = os.path.join(out, "disk.img")
        table = run("mmls", disk).stdout.decode()
        self.assertRegex(table, r"000:000\s+0000002048\s+0000018431\s+0000016384\s+NTFS")
        volume = unpacked("tests/data/walker/acceptance.img.xz")
        with open(disk, "rb") as d, open(volume, "rb") as v:
            d.seek(1 << 20)
            self.assertEqual(d.read(os.path.getsize(volume)), v.read())
        self.assertEqual(run("fls", "-r", "-p", "-o", "2048", disk).stdout, run("fls", "-r", "-p", volume).stdout)
        for vmdk in ["disk.vmdk", "delta.vmdk"]:
            raw = os.path.join(out, vmdk + ".raw")
            run("qemu-img", "convert", "-O", "raw", os.path.join(out, vmdk), raw)
            with open(raw, "rb") as a, open(disk, "rb") as b:
                self.assertEqual(hashlib.md5(a.read()).digest(), hashlib.md5(b.read()).digest(), vmdk)


class DamagedCopies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(scratch, "damaged")
        run(sys.executable, os.path.join(REPO, "scripts/damage_ntfs_image.py"), cls.out)
        with open(os.path.join(cls.out, "damage.json"), encoding="utf-8") as f:
            cls.copies = {c["copy"]: c for c in json.load(f)["copies"]}

    def copy(self, name):
        return os.path.join(self.out, name), self.copies[name]["records"]

    def test_only_the_named_records_change(self):
        self.assertEqual(len(self.copies), len(damage.COPIES))
        for name, c in self.copies.items():
            with self.subTest(copy=name):
                with open(unpacked(c["from"]), "rb") as f:
                    source = f.read()
                with open(os.path.join(self.out, name), "rb") as f:
                    copy = f.read()
                self.assertEqual(hashlib.md5(source).hexdigest(), c["source_md5"])
                self.assertEqual(hashlib.md5(copy).hexdigest(), c["md5"])
                cut = [p["now"] for p in c["patched"] if p["field"] == "image length"]
                if cut:  # a cut copy is the volume's first bytes, unchanged
                    self.assertEqual(copy, source[:cut[0]])
                    continue
                self.assertEqual(len(copy), len(source))
                volume = damage.Volume(bytearray(source))
                allowed = set()
                for p in c["patched"]:
                    if "block_at" in p:
                        allowed |= set(range(p["block_at"], p["block_at"] + damage.INDEX_BLOCK, 512))
                        continue
                    if "offset" in p:  # a field outside any record (the boot sector's)
                        allowed.add(p["offset"] // 512 * 512)
                        continue
                    # A record copied into free clusters changes those clusters only.
                    at = (p["now"] * volume.cluster if p["field"] == "copy in free cluster"
                          else volume.offset(p["record"]))
                    allowed |= set(range(at, at + volume.record_size, 512))
                changed = {i for i in range(0, len(source), 512) if source[i:i + 512] != copy[i:i + 512]}
                self.assertTrue(changed)
                self.assertLessEqual(changed, allowed)
                # The patched records still pass fix-up, read where the
                # volume's own $MFT runs place them, unless their framing is
                # the damage; patched index blocks do too, unless their
                # signature is.
                patched = damage.Volume(bytearray(copy))
                patched.runs = volume.runs
                for p in c["patched"]:
                    if "offset" in p:
                        continue
                    if "block_at" in p:
                        if p["field"] != "INDX signature":
                            patched.read_block(p["block_at"])
                    elif p.get("framing"):
                        with self.assertRaises(damage.DamageError):
                            patched.read(p["record"])
                    else:
                        patched.read(p["record"])

    def test_directory_cycle(self):
        image, r = self.copy("acceptance_cycle.img")
        self.assertEqual(parents(istat(image, r["outer"])), [r["inner"]])
        listed = fls_paths(image)  # ends within the timeout
        self.assertEqual(listed["cycle/outer/inner/back.txt"][:2], ("d", r["outer"]))

    def test_parentless_directory(self):
        image, r = self.copy("acceptance_parentless.img")
        self.assertEqual(parents(istat(image, r["directory"])), [r["parent"]])
        self.assertIn("Not Allocated", istat(image, r["parent"]))
        self.assertNotIn("Name:", istat(image, r["parent"]))

    def test_slash_in_name(self):
        image, r = self.copy("acceptance_slash.img")
        self.assertIn("Name: a/b.txt\n", istat(image, r["file"]))
        self.assertEqual(fls_paths(image)["slash/a/b.txt"][1], r["file"])

    def test_forged_mft_size(self):
        image, r = self.copy("acceptance_mft_size.img")
        self.assertRegex(istat(image, 0), r"size: %d\b" % r["forged_size"])
        self.assertNotEqual(run("fls", "-r", "-p", image, check=False).returncode, 0)

    def test_mft_runs_past_the_volume(self):
        image, r = self.copy("acceptance_mft_runs.img")
        with open(image, "rb") as f:
            volume = damage.Volume(bytearray(f.read()))
        self.assertEqual([lcn for _, lcn in volume.runs], [r["placed_at"]])
        self.assertGreater(r["placed_at"] * volume.cluster, os.path.getsize(image))
        self.assertNotEqual(run("fls", "-r", "-p", image, check=False).returncode, 0)

    def test_mft_run_past_the_source(self):
        image, r = self.copy("acceptance_mft_long_run.img")
        with open(image, "rb") as f:
            volume = damage.Volume(bytearray(f.read()))
        self.assertEqual(volume.runs, [(r["run_clusters"], r["mft_lcn"])])
        self.assertGreater(r["run_clusters"] * volume.cluster, os.path.getsize(image))
        stats = run("fsstat", image).stdout.decode()
        self.assertIn("Total Sector Range: 0 - %d\n" % (r["total_sectors"] - 1), stats)
        self.assertIn("Total Range in Image: 0 - %d\n" % (os.path.getsize(image) // volume.cluster - 1), stats)

    def test_cut_after_mft(self):
        image, r = self.copy("acceptance_cut.img")
        self.assertEqual(os.path.getsize(image), r["image_bytes"])
        self.assertGreater(r["volume_bytes"], r["image_bytes"])
        with open(image, "rb") as f:
            volume = damage.Volume(bytearray(f.read()))
        (count, lcn), = volume.runs
        self.assertLessEqual((lcn + count) * volume.cluster, r["image_bytes"])
        self.assertEqual(volume.records, r["records"])

    def test_unreadable_child_record(self):
        image, r = self.copy("acceptance_child_unreadable.img")
        self.assertEqual(fls_paths(image)["docs/readme.txt"][1], r["file"])
        self.assertEqual(run("istat", image, str(r["file"]), check=False).stdout, b"")

    def test_index_damage(self):
        # fls still lists every entry of the damaged index nodes.
        with open(unpacked(damage.ACCEPTANCE), "rb") as f:
            intact = fls_paths(f.name)
        for name in ("acceptance_index_entry.img", "acceptance_index_block.img"):
            with self.subTest(copy=name):
                image, r = self.copy(name)
                with open(image, "rb") as f:
                    block = f.read()[r["block_at"]:r["block_at"] + damage.INDEX_BLOCK]
                self.assertEqual(block[:4], b"XXXX" if name.endswith("block.img") else b"INDX")
                self.assertEqual(set(fls_paths(image)), set(intact))

    def test_parent_cycles(self):
        image, r = self.copy("acceptance_parent_cycles.img")
        self.assertEqual(parents(istat(image, r["x"])), [r["z"]])
        self.assertEqual(parents(istat(image, r["self"])), [r["self"]])
        self.assertEqual(parents(istat(image, r["u"])), [r["v"]])
        self.assertEqual(parents(istat(image, r["v"])), [r["u"]])
        image, r = self.copy("profiles_parent_cycles.img")
        self.assertEqual(parents(istat(image, r["admin_appdata"])), [r["admin_temp"]])
        self.assertEqual(parents(istat(image, r["guest_local"])), [r["guest_local"]])


def attribute_list(image, record):
    """istat's attribute list of a record: [(type, id, record, vcn)]."""
    return [tuple(int(v) for v in m) for m in
            re.findall(r"^Type: (\d+)-(\d+)\s+MFT Entry: (\d+)\s+VCN: (\d+)", istat(image, record), re.M)]


class BigFolderVolumes(unittest.TestCase):
    """The volumes of scripts/make_vok_big_folder_images.sh lay their folders
    and their $MFT over several records, as the big-folder tests need."""
    def folder(self, image, path):
        out = run("ifind", "-n", path, image).stdout.decode().strip()
        return int(out)

    def check_split(self, image, record, types):
        entries = attribute_list(image, record)
        self.assertTrue(any(t == 160 and r != record and vcn > 0 for t, _, r, vcn in entries), entries)
        for want in types:
            self.assertTrue(any(t == want and r != record for t, _, r, _ in entries), (want, entries))

    def entry_names(self, image, record):
        return [line.split("\t", 1)[1] for line in run("fls", image, str(record)).stdout.decode().splitlines()]

    def test_folders(self):
        image = unpacked("tests/data/vok_big_folders/folders.img.xz")
        sid = self.folder(image, "$Recycle.Bin/S-1-5-21-3333-1001")
        data = self.folder(image, "Data")
        self.check_split(image, sid, [48])
        self.check_split(image, data, [176])
        self.assertEqual(len(set(self.entry_names(image, sid))), 6000)
        self.assertEqual(len(set(self.entry_names(image, data))), 3000)

    def test_killed(self):
        image = unpacked("tests/data/vok_big_folders/killed.img.xz")
        self.check_split(image, self.folder(image, "Data"), [176])
        self.assertEqual(len(set(self.entry_names(image, self.folder(image, "$Recycle.Bin/S-1-5-21-3333-1001")))),
                         3000)

    def test_mft_attribute_list(self):
        image = unpacked("tests/data/vok_big_folders/mft_list.img.xz")
        self.assertTrue(any(t == 128 and r != 0 and vcn > 0 for t, _, r, vcn in attribute_list(image, 0)))
        sid = self.folder(image, "$Recycle.Bin/S-1-5-21-3333-1002")
        # The pairs' records lie past the $DATA extent of record 0.
        first_vcn = min(vcn for t, _, r, vcn in attribute_list(image, 0) if t == 128 and vcn > 0)
        records = [int(line.split()[1].split("-")[0]) for line in run("fls", image, str(sid)).stdout.decode().splitlines()]
        self.assertEqual(len(records), 40)
        self.assertGreater(min(records), first_vcn * 4)


def main():
    global scratch
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("sleuthkit missing (%s)" % ", ".join(missing), file=sys.stderr)
        return 1 if os.environ.get("CI") == "true" else 77
    with tempfile.TemporaryDirectory() as scratch:
        # Test names after the script's own (classes or Class.method) run
        # those alone.
        result = unittest.main(argv=sys.argv, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
