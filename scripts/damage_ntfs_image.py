#!/usr/bin/env python3
"""Writes byte-patched copies of the committed NTFS test volumes at test time.

Usage: damage_ntfs_image.py OUTDIR [NAME...]

Each copy breaks one thing in records of a sane volume (names in the table at
the end); OUTDIR/damage.json says per copy which volume it comes from, what it
holds and which records were patched (and how). Records are read through
their update sequence, patched, and written back with a new sequence number
and the sector ends saved again, so that every patched record still passes
fix-up: the damage is in what the records say, never in their framing.
The committed images are only read.
"""
import hashlib
import json
import lzma
import os
import struct
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ACCEPTANCE = "tests/data/walker/acceptance.img.xz"
PROFILES = "tests/data/lister/profiles.img.xz"

AT_FILE_NAME, AT_DATA, AT_INDEX_ROOT, AT_END = 0x30, 0x80, 0x90, 0xFFFFFFFF
FIXUP_STRIDE = 512
DIRECTORY_FLAG = 0x10000000


class DamageError(Exception):
    pass


def decode_runs(data, pos, end):
    """Cluster runs of a non-resident attribute as (vcn count, lcn or None)."""
    runs, lcn = [], 0
    while pos < end and data[pos] != 0:
        head = data[pos]
        nlen, olen = head & 0x0F, head >> 4
        if pos + 1 + nlen + olen > end or nlen == 0:
            raise DamageError("run list runs past its attribute")
        count = int.from_bytes(data[pos + 1:pos + 1 + nlen], "little")
        if olen:
            lcn += int.from_bytes(data[pos + 1 + nlen:pos + 1 + nlen + olen], "little", signed=True)
            runs.append((count, lcn))
        else:
            runs.append((count, None))
        pos += 1 + nlen + olen
    return runs


class Volume:
    def __init__(self, image):
        self.image = image
        boot = image[:512]
        if boot[3:11] != b"NTFS    ":
            raise DamageError("no NTFS boot sector")
        sector = struct.unpack_from("<H", boot, 0x0B)[0]
        self.cluster = sector * boot[0x0D]
        per_record = struct.unpack_from("<b", boot, 0x40)[0]
        self.record_size = per_record * self.cluster if per_record > 0 else 1 << -per_record
        mft_lcn = struct.unpack_from("<Q", boot, 0x30)[0]
        self.runs = [(1 << 62, mft_lcn)]  # enough to read record 0 itself
        rec0 = self.read(0)
        attr = self.find_attribute(rec0, AT_DATA)
        if attr is None or rec0[attr + 8] == 0:
            raise DamageError("record 0 has no non-resident $DATA")
        run_ofs = struct.unpack_from("<H", rec0, attr + 0x20)[0]
        length = struct.unpack_from("<I", rec0, attr + 4)[0]
        self.runs = decode_runs(rec0, attr + run_ofs, attr + length)
        self.records = struct.unpack_from("<Q", rec0, attr + 0x30)[0] // self.record_size

    def offset(self, number):
        """Byte offset of a record; a record must lie in one run."""
        byte = number * self.record_size
        vcn = 0
        for count, lcn in self.runs:
            span = count * self.cluster
            if byte < vcn + span:
                if lcn is None or byte + self.record_size > vcn + span:
                    raise DamageError("record %d is not in one allocated run" % number)
                return lcn * self.cluster + (byte - vcn)
            vcn += span
        raise DamageError("record %d lies past the $MFT" % number)

    def read(self, number):
        """The record with its sector ends restored; raises on a broken fix-up."""
        at = self.offset(number)
        rec = bytearray(self.image[at:at + self.record_size])
        if rec[:4] != b"FILE":
            raise DamageError("record %d has no FILE signature" % number)
        usa, count = struct.unpack_from("<HH", rec, 4)
        if count - 1 != self.record_size // FIXUP_STRIDE or usa + 2 * count > self.record_size:
            raise DamageError("record %d: bad update sequence array" % number)
        usn = rec[usa:usa + 2]
        for i in range(1, count):
            end = i * FIXUP_STRIDE - 2
            if rec[end:end + 2] != usn:
                raise DamageError("record %d fails fix-up at sector %d" % (number, i - 1))
            rec[end:end + 2] = rec[usa + 2 * i:usa + 2 * i + 2]
        return rec

    def write(self, number, rec):
        """Saves the sector ends again under the next sequence number, as a write by the system does."""
        rec = bytearray(rec)
        usa, count = struct.unpack_from("<HH", rec, 4)
        usn = struct.unpack_from("<H", rec, usa)[0] % 0xFFFF + 1
        struct.pack_into("<H", rec, usa, usn)
        for i in range(1, count):
            end = i * FIXUP_STRIDE - 2
            rec[usa + 2 * i:usa + 2 * i + 2] = rec[end:end + 2]
            struct.pack_into("<H", rec, end, usn)
        at = self.offset(number)
        self.image[at:at + self.record_size] = rec

    def in_use(self, number):
        try:
            rec = self.read(number)
        except DamageError:
            return False
        return bool(struct.unpack_from("<H", rec, 0x16)[0] & 1)

    def never_used(self, number):
        """Free and holding no attribute (a deleted file's record keeps its names)."""
        try:
            rec = self.read(number)
        except DamageError:
            return True
        return not struct.unpack_from("<H", rec, 0x16)[0] & 1 and next(self.attributes(rec), None) is None

    def sequence(self, number):
        return struct.unpack_from("<H", self.read(number), 0x10)[0]

    def reference(self, number):
        return number | self.sequence(number) << 48

    @staticmethod
    def attributes(rec):
        """(type, offset) of each attribute wholly inside the record."""
        pos = struct.unpack_from("<H", rec, 0x14)[0]
        while pos + 8 <= len(rec):
            kind, length = struct.unpack_from("<II", rec, pos)
            if kind == AT_END or length < 16 or pos + length > len(rec):
                return
            yield kind, pos
            pos += length

    def find_attribute(self, rec, kind):
        return next((pos for k, pos in self.attributes(rec) if k == kind), None)

    @staticmethod
    def resident_value(rec, attr):
        size, ofs = struct.unpack_from("<IH", rec, attr + 0x10)
        return attr + ofs, size

    def file_names(self, rec):
        """(value offset, parent record, name, namespace) of each resident $FILE_NAME."""
        for kind, attr in self.attributes(rec):
            if kind != AT_FILE_NAME or rec[attr + 8]:
                continue
            at, _ = self.resident_value(rec, attr)
            parent = struct.unpack_from("<Q", rec, at)[0] & 0xFFFFFFFFFFFF
            n, space = rec[at + 0x40], rec[at + 0x41]
            yield at, parent, rec[at + 0x42:at + 0x42 + 2 * n].decode("utf-16-le", "replace"), space

    def lookup(self, path):
        """The record of a '\\'-separated path from the root, by the $FILE_NAMEs of the records."""
        if not hasattr(self, "_children"):
            self._children = {}
            for number in range(self.records):
                if not self.in_use(number):
                    continue
                rec = self.read(number)
                base = struct.unpack_from("<Q", rec, 0x20)[0] & 0xFFFFFFFFFFFF
                for _, parent, name, space in self.file_names(rec):
                    if space != 2:
                        self._children[(parent, name.lower())] = base or number
        number = 5
        for part in path.strip("\\").split("\\"):
            key = (number, part.lower())
            if key not in self._children:
                raise DamageError("no %s on the volume" % path)
            number = self._children[key]
        return number

    def set_parent(self, number, parent):
        """Points every $FILE_NAME of a record at another parent (record and its sequence)."""
        rec = self.read(number)
        ref = self.reference(parent)
        changed = 0
        for at, _, _, _ in list(self.file_names(rec)):
            struct.pack_into("<Q", rec, at, ref)
            changed += 1
        if not changed:
            raise DamageError("record %d has no $FILE_NAME" % number)
        self.write(number, rec)
        return {"record": number, "field": "$FILE_NAME parent", "now": "%d (sequence %d)" % (parent, ref >> 48)}

    def index_entries(self, rec):
        """Offsets of the entries of a directory's $INDEX_ROOT (the last, empty one left out)."""
        attr = self.find_attribute(rec, AT_INDEX_ROOT)
        if attr is None:
            raise DamageError("no $INDEX_ROOT")
        at, size = self.resident_value(rec, attr)
        node = at + 16
        first, total = struct.unpack_from("<II", rec, node)
        pos, end = node + first, min(node + total, at + size)
        while pos + 16 <= end:
            length, key, flags = struct.unpack_from("<HHI", rec, pos + 8)
            if flags & 2 or length < 16:
                return
            yield pos
            pos += length

    def index_entry(self, directory, name):
        rec = self.read(directory)
        for pos in self.index_entries(rec):
            n = rec[pos + 16 + 0x40]
            if rec[pos + 16 + 0x42:pos + 16 + 0x42 + 2 * n].decode("utf-16-le") == name:
                return rec, pos
        raise DamageError("no entry %s in the index root of record %d" % (name, directory))


def rename_char(rec, at, old, new):
    """Replaces a name in a $FILE_NAME value (at its start) by another of the same length."""
    n = rec[at + 0x40]
    if rec[at + 0x42:at + 0x42 + 2 * n].decode("utf-16-le") != old or len(new) != len(old):
        raise DamageError("name %s not where expected" % old)
    rec[at + 0x42:at + 0x42 + 2 * n] = new.encode("utf-16-le")


# Each damage patches a Volume and returns (what the copy holds, patched records).
def directory_cycle(v):
    outer, inner = v.lookup("\\cycle\\outer"), v.lookup("\\cycle\\outer\\inner")
    back = v.lookup("\\cycle\\outer\\inner\\back.txt")
    patches = [v.set_parent(outer, inner)]
    rec, pos = v.index_entry(inner, "back.txt")
    struct.pack_into("<Q", rec, pos, v.reference(outer))
    flags = struct.unpack_from("<I", rec, pos + 16 + 0x38)[0]
    struct.pack_into("<I", rec, pos + 16 + 0x38, flags | DIRECTORY_FLAG)
    v.write(inner, rec)
    patches.append({"record": inner, "field": "$I30 entry back.txt",
                     "now": "points at record %d (was %d), directory flag set" % (outer, back)})
    return ("\\cycle\\outer's parent is \\cycle\\outer\\inner, and inner's index entry back.txt "
            "points at outer: each directory holds the other"), patches, {"outer": outer, "inner": inner,
                                                                       "back.txt": back}


def parentless_directory(v):
    lost = v.lookup("\\orphan\\lost_dir")
    free = next(n for n in range(24, v.records) if v.never_used(n))
    return ("\\orphan\\lost_dir's parent is record %d, which never held a file; the \\orphan index "
            "still lists it" % free), [v.set_parent(lost, free)], {"directory": lost, "parent": free}


def slash_in_name(v):
    folder, file = v.lookup("\\slash"), v.lookup("\\slash\\a_b.txt")
    rec = v.read(file)
    at = next(at for at, _, name, _ in v.file_names(rec) if name == "a_b.txt")
    rename_char(rec, at, "a_b.txt", "a/b.txt")
    v.write(file, rec)
    rec, pos = v.index_entry(folder, "a_b.txt")
    rename_char(rec, pos + 16, "a_b.txt", "a/b.txt")
    v.write(folder, rec)
    return ("\\slash\\a_b.txt is named \"a/b.txt\" in its $FILE_NAME and in \\slash's index"), [
        {"record": file, "field": "$FILE_NAME name", "now": "a/b.txt"},
        {"record": folder, "field": "$I30 entry name", "now": "a/b.txt"}], {"file": file, "folder": folder}


FORGED_MFT_SIZE = 1 << 40


def forged_mft_size(v):
    rec = v.read(0)
    attr = v.find_attribute(rec, AT_DATA)
    old = struct.unpack_from("<QQQ", rec, attr + 0x28)
    struct.pack_into("<QQQ", rec, attr + 0x28, FORGED_MFT_SIZE, FORGED_MFT_SIZE, FORGED_MFT_SIZE)
    v.write(0, rec)
    return ("record 0's $DATA says 1 TiB allocated, of data and initialized (was %d, %d, %d); its runs, "
            "$MFTMirr and the volume are unchanged" % old), [
        {"record": 0, "field": "$DATA allocated, data and initialized sizes", "now": FORGED_MFT_SIZE}], {
        "old_sizes": list(old), "forged_size": FORGED_MFT_SIZE}


def acceptance_parent_cycles(v):
    x, z = v.lookup("\\pcycle\\x"), v.lookup("\\pcycle\\x\\y\\z")
    me = v.lookup("\\pcycle\\self")
    u, w = v.lookup("\\pcycle\\u"), v.lookup("\\pcycle\\v")
    patches = [v.set_parent(x, z), v.set_parent(me, me), v.set_parent(u, w), v.set_parent(w, u)]
    return ("parent references only (indexes unchanged): \\pcycle\\x's parent is x\\y\\z (f.txt's chain "
            "z, y, x, z meets z twice), \\pcycle\\self is its own parent, \\pcycle\\u and \\pcycle\\v "
            "are each other's"), patches, {"x": x, "z": z, "self": me, "u": u, "v": w,
                                           "f.txt": v.lookup("\\pcycle\\x\\y\\z\\f.txt")}


def profile_parent_cycles(v):
    app = v.lookup("\\Users\\Admin\\AppData")
    temp = v.lookup("\\Users\\Admin\\AppData\\Local\\Temp")
    local = v.lookup("\\Users\\Guest\\AppData\\Local")
    patches = [v.set_parent(app, temp), v.set_parent(local, local)]
    return ("parent references only (indexes unchanged): \\Users\\Admin\\AppData's parent is its "
            "Local\\Temp (Temp, Local, AppData, Temp...), \\Users\\Guest\\AppData\\Local is its own "
            "parent"), patches, {"admin_appdata": app, "admin_temp": temp, "guest_local": local}


def volume_bytes(v):
    """The volume's size as its boot sector gives it: total sectors x bytes per sector."""
    return struct.unpack_from("<Q", v.image, 0x28)[0] * struct.unpack_from("<H", v.image, 0x0B)[0]


def place_mft_run(v, rec, count, lcn):
    """Record 0 saved with its $DATA run list made of one run of count clusters at lcn."""
    attr = v.find_attribute(rec, AT_DATA)
    run_ofs = struct.unpack_from("<H", rec, attr + 0x20)[0]
    length = struct.unpack_from("<I", rec, attr + 4)[0]
    count_bytes = count.to_bytes((count.bit_length() + 8) // 8, "little")
    lcn_bytes = lcn.to_bytes((lcn.bit_length() + 8) // 8, "little")
    run = bytes([len(lcn_bytes) << 4 | len(count_bytes)]) + count_bytes + lcn_bytes + b"\0"
    if run_ofs + len(run) > length:
        raise DamageError("no room for the new run list in record 0")
    rec[attr + run_ofs:attr + run_ofs + len(run)] = run
    v.write(0, rec)


def mft_runs_past_the_volume(v):
    if len(v.runs) != 1:
        raise DamageError("$MFT is not one run")
    (count, lcn), = v.runs
    far = volume_bytes(v) // v.cluster + 0x10000
    place_mft_run(v, v.read(0), count, far)
    return ("record 0's $DATA run places $MFT at cluster %d, past the volume's end (it lies at %d); the "
            "boot sector still points at record 0, sizes unchanged" % (far, lcn)), [
        {"record": 0, "field": "$DATA run list", "now": "%d clusters at %d" % (count, far)}], {
        "records": v.records, "mft_lcn": lcn, "placed_at": far}


def mft_runs_to_other_clusters(v):
    """Record 0's run moved to as many clusters inside the volume that hold no FILE record."""
    if len(v.runs) != 1:
        raise DamageError("$MFT is not one run")
    (count, lcn), = v.runs
    # The last clusters of the volume but one, away from $MFT and its mirror.
    target = volume_bytes(v) // v.cluster - count - 1
    if target < lcn + count:
        raise DamageError("no room for the run past $MFT")
    start, end = target * v.cluster, (target + count) * v.cluster
    if any(v.image[at:at + 4] in (b"FILE", b"BAAD") for at in range(start, end, v.record_size)):
        raise DamageError("the clusters at %d hold records" % target)
    place_mft_run(v, v.read(0), count, target)
    return ("record 0's $DATA run places $MFT at cluster %d inside the volume, where no record lies (it lies at "
            "%d); the boot sector still points at record 0, sizes unchanged" % (target, lcn)), [
        {"record": 0, "field": "$DATA run list", "now": "%d clusters at %d" % (count, target)}], {
        "records": v.records, "mft_lcn": lcn, "placed_at": target}


DAMAGED_HEADER_FILE = "\\docs\\readme.txt"


def damaged_header(field, offset, value):
    """A FILE record whose header field no longer frames the record: patched as stored, sequence untouched."""
    def damage(v):
        number = v.lookup(DAMAGED_HEADER_FILE)
        at = v.offset(number)
        old = struct.unpack_from("<H", v.image, at + offset)[0]
        struct.pack_into("<H", v.image, at + offset, value)
        return ("%s's record %d has its %s at 0x%x (was 0x%x)" % (DAMAGED_HEADER_FILE, number, field, value, old)), [
            {"record": number, "field": field, "now": value}], {"file": number}
    return damage


CUT_AT = 1 << 20


def cut_after_mft(v):
    if len(v.runs) != 1:
        raise DamageError("$MFT is not one run")
    (count, lcn), = v.runs
    mft_end = (lcn + count) * v.cluster
    if mft_end > CUT_AT:
        raise DamageError("$MFT runs past the cut")
    whole = volume_bytes(v)
    del v.image[CUT_AT:]
    return ("the image ends after %d bytes of the volume's %d; $MFT lies whole before the cut" %
            (CUT_AT, whole)), [{"record": None, "field": "image length", "now": CUT_AT}], {
        "image_bytes": CUT_AT, "volume_bytes": whole, "records": v.records}


COPIES = [
    ("acceptance_cycle.img", ACCEPTANCE, "directory_cycle", directory_cycle),
    ("acceptance_parentless.img", ACCEPTANCE, "parentless_directory", parentless_directory),
    ("acceptance_slash.img", ACCEPTANCE, "slash_in_name", slash_in_name),
    ("acceptance_mft_size.img", ACCEPTANCE, "forged_mft_size", forged_mft_size),
    ("acceptance_parent_cycles.img", ACCEPTANCE, "parent_cycles", acceptance_parent_cycles),
    ("profiles_parent_cycles.img", PROFILES, "parent_cycles", profile_parent_cycles),
    ("acceptance_mft_runs.img", ACCEPTANCE, "mft_runs_past_the_volume", mft_runs_past_the_volume),
    ("acceptance_cut.img", ACCEPTANCE, "cut_after_mft", cut_after_mft),
    ("acceptance_mft_runs_inside.img", ACCEPTANCE, "mft_runs_to_other_clusters", mft_runs_to_other_clusters),
    ("acceptance_usa_offset.img", ACCEPTANCE, "damaged_record_header",
     damaged_header("update-sequence offset", 4, 0xFFF0)),
    ("acceptance_usa_count.img", ACCEPTANCE, "damaged_record_header", damaged_header("update-sequence count", 6, 0x20)),
    ("acceptance_first_attribute.img", ACCEPTANCE, "damaged_record_header",
     damaged_header("first-attribute offset", 0x14, 0x1F0)),
]


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    out, only = argv[1], set(argv[2:])
    unknown = only - {name for name, _, _, _ in COPIES}
    if unknown:
        print("unknown copy: %s" % ", ".join(sorted(unknown)), file=sys.stderr)
        return 2
    os.makedirs(out, exist_ok=True)
    sources, manifest = {}, []
    for name, source, kind, damage in COPIES:
        if only and name not in only:
            continue
        if source not in sources:
            with lzma.open(os.path.join(REPO, source)) as f:
                sources[source] = f.read()
        image = bytearray(sources[source])
        try:
            what, patches, records = damage(Volume(image))
        except DamageError as e:
            print("%s: %s" % (name, e), file=sys.stderr)
            return 1
        with open(os.path.join(out, name), "wb") as f:
            f.write(image)
        manifest.append({"copy": name, "from": source, "damage": kind, "holds": what,
                         "records": records, "patched": patches,
                         "source_md5": hashlib.md5(sources[source]).hexdigest(),
                         "md5": hashlib.md5(image).hexdigest()})
    with open(os.path.join(out, "damage.json"), "w", encoding="utf-8") as f:
        json.dump({"copies": manifest}, f, indent=1, ensure_ascii=False)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
