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
MFT_LIST = "tests/data/vok_big_folders/mft_list.img.xz"
C512 = "tests/data/ntfs/c512.img.xz"
S4096 = "tests/data/ntfs/s4096.img.xz"

AT_STANDARD_INFORMATION, AT_ATTRIBUTE_LIST = 0x10, 0x20
AT_FILE_NAME, AT_DATA, AT_INDEX_ROOT, AT_INDEX_ALLOCATION, AT_BITMAP, AT_END = 0x30, 0x80, 0x90, 0xA0, 0xB0, 0xFFFFFFFF
FIXUP_STRIDE = 512
INDEX_BLOCK = 4096
DIRECTORY_FLAG = 0x10000000



def unfix(buf, what):
    """The sector ends put back from the update sequence array, each checked against the sequence number."""
    usa, count = struct.unpack_from("<HH", buf, 4)
    usn = buf[usa:usa + 2]
    for i in range(1, count):
        end = i * FIXUP_STRIDE - 2
        if buf[end:end + 2] != usn:
            raise DamageError("%s fails fix-up at sector %d" % (what, i - 1))
        buf[end:end + 2] = buf[usa + 2 * i:usa + 2 * i + 2]
    return buf


def refix(buf):
    """A copy with its sector ends saved again under the next sequence number, as a write by the system does."""
    buf = bytearray(buf)
    usa, count = struct.unpack_from("<HH", buf, 4)
    usn = struct.unpack_from("<H", buf, usa)[0] % 0xFFFF + 1
    struct.pack_into("<H", buf, usa, usn)
    for i in range(1, count):
        end = i * FIXUP_STRIDE - 2
        buf[usa + 2 * i:usa + 2 * i + 2] = buf[end:end + 2]
        struct.pack_into("<H", buf, end, usn)
    return buf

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


def run_list_span(rec, attr, what):
    """Where the run list of a non-resident attribute begins and where the attribute ends."""
    if attr is None or rec[attr + 8] == 0:
        raise DamageError("%s's $DATA is not non-resident" % what)
    return attr + struct.unpack_from("<H", rec, attr + 0x20)[0], attr + struct.unpack_from("<I", rec, attr + 4)[0]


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
        self.runs += self.later_mft_runs(rec0)

    def later_mft_runs(self, rec0):
        """The runs of the $DATA extents a $MFT grown in pieces keeps in the
        records its attribute list names, in VCN order."""
        attr = self.find_attribute(rec0, AT_ATTRIBUTE_LIST)
        if attr is None:
            return []
        if rec0[attr + 8]:
            value = nonresident_value(self, rec0, attr)[0]
        else:
            at, size = self.resident_value(rec0, attr)
            value = bytes(rec0[at:at + size])
        extents, pos = [], 0
        while pos + 0x1A <= len(value):
            length = struct.unpack_from("<H", value, pos + 4)[0]
            if length < 0x1A:
                break
            kind, vcn, holder = struct.unpack_from("<IxxxxQQ", value, pos)
            if kind == AT_DATA and vcn > 0 and holder & ((1 << 48) - 1):
                extents.append((vcn, holder & ((1 << 48) - 1)))
            pos += length
        out = []
        for _, holder in sorted(extents):
            try:
                rec = self.read(holder)
            except DamageError:
                break  # a damaged copy's extents past it stay unmapped, as before
            data = self.find_attribute(rec, AT_DATA)
            if data is not None and rec[data + 8]:
                out += decode_runs(rec, *run_list_span(rec, data, "the $MFT"))
        return out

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
        return unfix(rec, "record %d" % number)

    def write(self, number, rec):
        """Saves the sector ends again under the next sequence number, as a write by the system does."""
        rec = refix(rec)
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

    def index_block_offsets(self, directory):
        """Byte offsets of the 4096-byte blocks of a directory's $INDEX_ALLOCATION, in stream order."""
        rec = self.read(directory)
        attr = next((pos for k, pos in self.attributes(rec) if k == AT_INDEX_ALLOCATION), None)
        if attr is None or not rec[attr + 8]:
            raise DamageError("record %d has no non-resident $INDEX_ALLOCATION" % directory)
        run_ofs = struct.unpack_from("<H", rec, attr + 0x20)[0]
        length = struct.unpack_from("<I", rec, attr + 4)[0]
        offsets = []
        for count, lcn in decode_runs(rec, attr + run_ofs, attr + length):
            if lcn is None:
                raise DamageError("record %d: sparse index allocation" % directory)
            offsets += range(lcn * self.cluster, (lcn + count) * self.cluster, INDEX_BLOCK)
        return offsets

    def read_block(self, at):
        """An INDX block with its sector ends restored; raises on a broken fix-up."""
        block = bytearray(self.image[at:at + INDEX_BLOCK])
        if block[:4] != b"INDX":
            raise DamageError("no INDX block at %d" % at)
        return unfix(block, "INDX block at %d" % at)

    def write_block(self, at, block):
        """Saves the sector ends again, as write() does for a record."""
        block = refix(block)
        self.image[at:at + INDEX_BLOCK] = block

    def index_entry(self, directory, name):
        rec = self.read(directory)
        for pos in self.index_entries(rec):
            n = rec[pos + 16 + 0x40]
            if rec[pos + 16 + 0x42:pos + 16 + 0x42 + 2 * n].decode("utf-16-le") == name:
                return rec, pos
        raise DamageError("no entry %s in the index root of record %d" % (name, directory))


class Overlay:
    """An image read from a base buffer (a read-only memory map) with the bytes written into it kept aside, so
    that one damaged copy is made, put into a file and undone by those bytes alone. Writes keep the length."""

    def __init__(self, base):
        self.base = base
        self.written = []  # (byte offset, bytes) in the order written

    def __len__(self):
        return len(self.base)

    def __getitem__(self, key):
        if isinstance(key, int):
            return self[key:key + 1][0]
        start, stop, _ = key.indices(len(self.base))
        out = bytearray(self.base[start:stop])
        for at, data in self.written:
            lo, hi = max(at, start), min(at + len(data), stop)
            if lo < hi:
                out[lo - start:hi - start] = data[lo - at:hi - at]
        return out

    def __setitem__(self, key, value):
        if isinstance(key, int):
            key, value = slice(key, key + 1), bytes([value])
        start, stop, _ = key.indices(len(self.base))
        value = bytes(value)
        if len(value) != stop - start:
            raise DamageError("a write of %d bytes over %d" % (len(value), stop - start))
        self.written.append((start, value))


def nonresident_value(v, rec, attr):
    """The bytes of a non-resident attribute's value up to its data size, and the (byte offset, length) pieces
    of the volume that hold them in stream order; None for a sparse run, which holds no bytes."""
    run_ofs = struct.unpack_from("<H", rec, attr + 0x20)[0]
    length = struct.unpack_from("<I", rec, attr + 4)[0]
    size = struct.unpack_from("<Q", rec, attr + 0x30)[0]
    out, pieces = bytearray(), []
    for count, lcn in decode_runs(rec, attr + run_ofs, attr + length):
        if lcn is None:
            out += b"\0" * (count * v.cluster)
            pieces.append((None, count * v.cluster))
        else:
            out += v.image[lcn * v.cluster:(lcn + count) * v.cluster]
            pieces.append((lcn * v.cluster, count * v.cluster))
    return bytes(out[:size]), pieces


def write_pieces(v, pieces, at, data):
    """Writes data at byte `at` of a stream whose clusters are the given pieces."""
    for i, byte in enumerate(data):
        pos = at + i
        for start, length in pieces:
            if pos < length:
                if start is None:
                    raise DamageError("a write into a sparse run")
                v.image[start + pos] = byte
                break
            pos -= length
        else:
            raise DamageError("a write past the stream's clusters")


def mft_bitmap(v):
    """The $MFT's $BITMAP: one bit per record in use."""
    rec = v.read(0)
    attr = v.find_attribute(rec, AT_BITMAP)
    if attr is None:
        return b""
    if not rec[attr + 8]:
        at, size = v.resident_value(rec, attr)
        return bytes(rec[at:at + size])
    return nonresident_value(v, rec, attr)[0]


def set_mft_bitmap_bit(v, number, on):
    """The $MFT's $BITMAP bit of one record set or cleared."""
    rec = v.read(0)
    attr = v.find_attribute(rec, AT_BITMAP)
    if attr is None:
        raise DamageError("$MFT has no $BITMAP")
    if not rec[attr + 8]:
        at, size = v.resident_value(rec, attr)
        if number // 8 >= size:
            raise DamageError("record %d lies past the $MFT's bitmap" % number)
        rec[at + number // 8] = rec[at + number // 8] | 1 << number % 8 if on else \
            rec[at + number // 8] & ~(1 << number % 8)
        v.write(0, rec)
        return
    value, pieces = nonresident_value(v, rec, attr)
    if number // 8 >= len(value):
        raise DamageError("record %d lies past the $MFT's bitmap" % number)
    byte = value[number // 8]
    write_pieces(v, pieces, number // 8, bytes([byte | 1 << number % 8 if on else byte & ~(1 << number % 8)]))


def node_entries(buf, node, room):
    """(offset, length, flags) of each entry of an index node at `node` whose entries may take `room` bytes
    from it, the closing entry (flag 2) last; an entry that would run past the node ends the walk."""
    first, total = struct.unpack_from("<II", buf, node)
    pos, end, out = node + first, node + min(total, room), []
    while pos + 16 <= end:
        length, _, flags = struct.unpack_from("<HHI", buf, pos + 8)
        if length < 16 or pos + length > end:
            break
        out.append((pos, length, flags))
        if flags & 2:
            break
        pos += length
    return out


class IndexNode:
    """One node of a folder's $I30 index: in the folder's record (the root) or in an INDX block, read and
    saved through its update sequence."""

    def __init__(self, folder, block_at=None, block=None):
        self.folder, self.block_at, self.block = folder, block_at, block

    def read(self, v):
        """(buffer, node offset, room) of the node."""
        if self.block_at is not None:
            return v.read_block(self.block_at), 0x18, INDEX_BLOCK - 0x18
        rec = v.read(self.folder)
        attr = v.find_attribute(rec, AT_INDEX_ROOT)
        if attr is None or rec[attr + 8]:
            raise DamageError("record %d has no resident $INDEX_ROOT" % self.folder)
        at, size = v.resident_value(rec, attr)
        return rec, at + 16, size - 16

    def write(self, v, buf):
        if self.block_at is not None:
            v.write_block(self.block_at, buf)
        else:
            v.write(self.folder, buf)

    def label(self):
        return "record %d index %s" % (self.folder, "root" if self.block is None else "block %d" % self.block)


def index_nodes(v, folder):
    """The nodes of a folder's $I30 index: its root, then its INDX blocks that read, in stream order."""
    nodes = [IndexNode(folder)]
    try:
        offsets = v.index_block_offsets(folder)
    except DamageError:
        offsets = []
    # Blocks the index's resident $BITMAP calls free hold no entries of the index.
    rec, in_use = v.read(folder), None
    for k, a in v.attributes(rec):
        if k == AT_BITMAP and not rec[a + 8] and attribute_name(rec, a) == "$I30":
            at, size = v.resident_value(rec, a)
            in_use = bytes(rec[at:at + size])
    for b, at in enumerate(offsets):
        if in_use is not None and not (b // 8 < len(in_use) and in_use[b // 8] >> b % 8 & 1):
            continue
        try:
            v.read_block(at)
        except DamageError:
            continue
        nodes.append(IndexNode(folder, at, b))
    return nodes


def rename_char(rec, at, old, new):
    """Replaces a name in a $FILE_NAME value (at its start) by another of the same length."""
    n = rec[at + 0x40]
    if rec[at + 0x42:at + 0x42 + 2 * n].decode("utf-16-le") != old or len(new) != len(old):
        raise DamageError("name %s not where expected" % old)
    # A lone surrogate is written as its unit, as Windows lets a name hold one.
    rec[at + 0x42:at + 0x42 + 2 * n] = new.encode("utf-16-le", "surrogatepass")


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
LONG_MFT_RUN = (1 << 32) - 1
LONG_RUN_SECTORS = 1 << 40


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


def short_mft_size(v):
    """Record 0's $DATA data and initialized sizes cut to 200 records: the records past them are still in use or
    hold deleted files."""
    rec = v.read(0)
    attr = v.find_attribute(rec, AT_DATA)
    old = struct.unpack_from("<QQ", rec, attr + 0x30)
    short = 200 * v.record_size
    struct.pack_into("<QQ", rec, attr + 0x30, short, short)
    v.write(0, rec)
    return ("record 0's $DATA says %d bytes of data and initialized (was %d, %d); its allocated size, runs, "
            "bitmap and the volume are unchanged" % ((short,) + old)), [
        {"record": 0, "field": "$DATA data and initialized sizes", "now": short}], {"old_sizes": list(old)}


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
    boot = bytes(v.image[:0x30])
    return struct.unpack_from("<Q", boot, 0x28)[0] * struct.unpack_from("<H", boot, 0x0B)[0]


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


def run_entry(count, delta):
    """One mapping-pairs entry: count clusters at a signed LCN delta, or sparse when delta is None."""
    count_bytes = count.to_bytes(max(1, (count.bit_length() + 8) // 8), "little")
    if delta is None:
        return bytes([len(count_bytes)]) + count_bytes
    width = max(1, (delta.bit_length() + 8) // 8) if delta >= 0 else max(1, ((-delta - 1).bit_length() + 8) // 8)
    return bytes([width << 4 | len(count_bytes)]) + count_bytes + delta.to_bytes(width, "little", signed=True)


def set_runs(v, number, kind, name, runs):
    """Record `number` saved with the run list of its non-resident attribute of that type and name made of
    the given (count, lcn or None for sparse) runs, the attribute grown or shrunk to hold them; sizes and VCN
    fields unchanged."""
    rec = v.read(number)
    attributes, found = [], False
    for k, at in v.attributes(rec):
        body = attribute_bytes(rec, at)
        if k == kind and rec[at + 8] and attribute_name(rec, at) == name and not found:
            found = True
            run_ofs = struct.unpack_from("<H", body, 0x20)[0]
            entries, lcn = b"", 0
            for count, at_lcn in runs:
                entries += run_entry(count, None if at_lcn is None else at_lcn - lcn)
                lcn = lcn if at_lcn is None else at_lcn
            body = bytearray(pad8(body[:run_ofs] + entries + b"\0"))
            struct.pack_into("<I", body, 4, len(body))
        attributes.append(bytes(body))
    if not found:
        raise DamageError("record %d has no non-resident attribute 0x%x %r" % (number, kind, name))
    v.write(number, with_attributes(rec, attributes))


def set_mft_runs(v, runs):
    """Record 0 saved with its $DATA run list made of the given (count, lcn or None for sparse) runs, the
    attribute grown or shrunk to hold them; sizes and VCN fields unchanged."""
    set_runs(v, 0, AT_DATA, "", runs)


def mft_run_list(name, runs, what):
    """A copy whose record 0 gives $MFT the run list runs(v) in place of its one run of (count, lcn)."""
    def damage(v):
        if len(v.runs) != 1:
            raise DamageError("$MFT is not one run")
        (count, lcn), = v.runs
        placed = runs(count, lcn, volume_bytes(v) // v.cluster)
        set_mft_runs(v, placed)
        text = ", ".join("%d clusters %s" % (c, "sparse" if l is None else "at %d" % l) for c, l in placed)
        return ("record 0's $DATA run list (one run of %d clusters at %d) now holds: %s; %s; sizes unchanged" %
                (count, lcn, text, what)), [{"record": 0, "field": "$DATA run list", "now": text}], {
            "records": v.records, "mft_lcn": lcn, "mft_clusters": count, "runs": [[c, l] for c, l in placed]}
    damage.__name__ = name
    return damage


FORGED_RUN = 1 << 23
LONG_SPARSE_RUN = 1 << 29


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


def mft_run_past_the_source(clusters):
    """Record 0's run stretched to `clusters` clusters from where $MFT lies, on a volume said to be 2^40 sectors."""
    def damage(v):
        if len(v.runs) != 1:
            raise DamageError("$MFT is not one run")
        (count, lcn), = v.runs
        place_mft_run(v, v.read(0), clusters, lcn)
        old_sectors = struct.unpack_from("<Q", v.image, 0x28)[0]
        struct.pack_into("<Q", v.image, 0x28, LONG_RUN_SECTORS)
        return ("record 0's $DATA run holds %d clusters from cluster %d (it held %d) and the boot sector says the "
                "volume has %d sectors (it said %d); $MFT's sizes are unchanged" %
                (clusters, lcn, count, LONG_RUN_SECTORS, old_sectors)), [
            {"record": 0, "field": "$DATA run list", "now": "%d clusters at %d" % (clusters, lcn)},
            {"offset": 0x28, "field": "boot sector total sectors", "now": LONG_RUN_SECTORS}], {
            "records": v.records, "mft_lcn": lcn, "run_clusters": clusters, "total_sectors": LONG_RUN_SECTORS}
    return damage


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
            {"record": number, "field": field, "now": value, "framing": field.startswith("update-sequence")}], {
            "file": number}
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


def pad8(data):
    return bytes(data) + b"\0" * (-len(data) % 8)


def with_attributes(rec, attributes):
    """The record with its attribute area replaced by the given attribute bytes, then the end marker."""
    first = struct.unpack_from("<H", rec, 0x14)[0]
    body = b"".join(attributes) + struct.pack("<I", AT_END) + b"\0" * 4
    if first + len(body) > len(rec):
        raise DamageError("the attributes do not fit in the record")
    rec[first:] = body + b"\0" * (len(rec) - first - len(body))
    struct.pack_into("<I", rec, 0x18, first + len(body) - 4)
    return rec


def attribute_bytes(rec, attr):
    return bytes(rec[attr:attr + struct.unpack_from("<I", rec, attr + 4)[0]])


def attribute_name(rec, attr):
    """An attribute's name ("" for none), unpaired surrogates kept."""
    length, at = rec[attr + 9], struct.unpack_from("<H", rec, attr + 0x0A)[0]
    return bytes(rec[attr + at:attr + at + 2 * length]).decode("utf-16-le", "surrogatepass")


def data_of(v, number):
    """The bytes of a record's non-resident unnamed $DATA, up to its data size."""
    rec = v.read(number)
    attr = v.find_attribute(rec, AT_DATA)
    if attr is None or rec[attr + 8] == 0:
        raise DamageError("record %d has no non-resident $DATA" % number)
    return nonresident_value(v, rec, attr)[0]


def free_clusters(v, first, count):
    """The first cluster at or after `first` that begins `count` free clusters in a row."""
    bits = data_of(v, 6)
    total = volume_bytes(v) // v.cluster
    run = 0
    for c in range(first, total):
        run = run + 1 if not bits[c // 8] >> (c % 8) & 1 else 0
        if run == count:
            return c - count + 1
    raise DamageError("no %d free clusters in a row" % count)


def plant_record(v, number, cluster):
    """The record's bytes as $MFT holds them (sector ends saved) copied into free clusters."""
    at = v.offset(number)
    v.image[cluster * v.cluster:cluster * v.cluster + v.record_size] = v.image[at:at + v.record_size]
    return {"record": number, "field": "copy in free cluster", "now": cluster}


BITMAP_CUT = 64


def bitmap_cut(v):
    rec = v.read(6)
    attr = v.find_attribute(rec, AT_DATA)
    if attr is None or rec[attr + 8] == 0:
        raise DamageError("$Bitmap's $DATA is not non-resident")
    clusters = volume_bytes(v) // v.cluster
    planted = next(n for n in range(64, v.records) if v.in_use(n) and not struct.unpack_from("<H", v.read(n), 0x16)[0] & 2
                   and next(v.file_names(v.read(n)), None) is not None)
    cluster = free_clusters(v, BITMAP_CUT * 8 + 16, v.record_size // v.cluster or 1)
    patches = [plant_record(v, planted, cluster)]
    struct.pack_into("<QQ", rec, attr + 0x30, BITMAP_CUT, BITMAP_CUT)
    v.write(6, rec)
    patches.append({"record": 6, "field": "$DATA data and initialized sizes", "now": BITMAP_CUT})
    return ("$Bitmap's data and initialized sizes say %d bytes (%d clusters of the volume's %d); record %d "
            "is copied into free cluster %d, past them" % (BITMAP_CUT, BITMAP_CUT * 8, clusters, planted, cluster)), \
        patches, {"clusters": clusters, "planted": planted, "cluster": cluster}


def bitmap_runs(v, placed):
    """$Bitmap's $DATA run list made one run of its clusters, at `placed` (None: sparse)."""
    rec = v.read(6)
    attr = v.find_attribute(rec, AT_DATA)
    start, end = run_list_span(rec, attr, "$Bitmap")
    count = sum(n for n, _ in decode_runs(rec, start, end))
    count_bytes = count.to_bytes((count.bit_length() + 8) // 8, "little")
    # Cluster 0 is given as an offset of one byte 0, as a system writes no run.
    lcn_bytes = b"" if placed is None else placed.to_bytes((placed.bit_length() + 8) // 8, "little")
    run = bytes([len(lcn_bytes) << 4 | len(count_bytes)]) + count_bytes + lcn_bytes + b"\0"
    rec[start:end] = run + b"\0" * (end - start - len(run))
    v.write(6, rec)
    where = "sparse" if placed is None else "at cluster %d" % placed
    return ("$Bitmap's %d clusters are one run %s: the boot sector's and the $MFT's clusters read as free" %
            (count, where)), [{"record": 6, "field": "$DATA run list", "now": where}], {"clusters": count}


def record_in_small_clusters(v):
    if v.cluster >= v.record_size:
        raise DamageError("the clusters hold whole records")
    planted = v.lookup("\\docs\\a.txt")
    cluster = free_clusters(v, 64, v.record_size // v.cluster)
    return ("record %d (\\docs\\a.txt) is copied into free clusters %d and on: one record spans %d of them" %
            (planted, cluster, v.record_size // v.cluster)), [plant_record(v, planted, cluster)], {
        "planted": planted, "cluster": cluster}


def name_in_extension_record(v):
    """\\docs\\a.txt's $FILE_NAME moves into an extension record that its new $ATTRIBUTE_LIST names;
    \\many\\file_7.txt is deleted (in-use flag cleared, its index entry kept)."""
    base = v.lookup("\\docs\\a.txt")
    gone = v.lookup("\\many\\file_7.txt")
    ext = next(n for n in range(24, v.records) if v.never_used(n) and v.offset(n) >= 0)
    rec = v.read(base)
    attrs = list(v.attributes(rec))
    kinds = [k for k, _ in attrs]
    if kinds[0] != AT_STANDARD_INFORMATION or kinds.count(AT_FILE_NAME) != 1 or AT_ATTRIBUTE_LIST in kinds:
        raise DamageError("record %d is not one $FILE_NAME after $STANDARD_INFORMATION, without a list" % base)
    base_ref = v.reference(base)
    ext_ref = ext | 1 << 48
    next_id = struct.unpack_from("<H", rec, 0x28)[0]

    def list_entry(kind, at, holder):
        return pad8(struct.pack("<IHBBQQH", kind, 0x20, 0, 0x1A, 0, holder,
                                struct.unpack_from("<H", rec, at + 0x0E)[0]))

    entries = b"".join(list_entry(k, at, ext_ref if k == AT_FILE_NAME else base_ref) for k, at in attrs)
    header = struct.pack("<IIBBHHHIHBB", AT_ATTRIBUTE_LIST, 0, 0, 0, 0x18, 0, next_id, len(entries), 0x18, 0, 0)
    listed = bytearray(pad8(header + entries))
    struct.pack_into("<I", listed, 4, len(listed))
    name = next(attribute_bytes(rec, at) for k, at in attrs if k == AT_FILE_NAME)

    extension = bytearray(rec)
    struct.pack_into("<H", extension, 0x10, 1)           # sequence
    struct.pack_into("<H", extension, 0x16, 1)           # in use, no directory
    struct.pack_into("<Q", extension, 0x20, base_ref)    # base record
    struct.pack_into("<I", extension, 0x2C, ext)         # record number
    v.write(ext, with_attributes(extension, [name]))

    struct.pack_into("<H", rec, 0x28, next_id + 1)
    kept = [attribute_bytes(rec, at) for k, at in attrs if k != AT_FILE_NAME]
    v.write(base, with_attributes(rec, kept[:1] + [bytes(listed)] + kept[1:]))

    dead = v.read(gone)
    struct.pack_into("<H", dead, 0x16, struct.unpack_from("<H", dead, 0x16)[0] & ~1)
    v.write(gone, dead)
    return ("\\docs\\a.txt's $FILE_NAME lies in extension record %d, named by an $ATTRIBUTE_LIST in "
            "its base record %d; \\many\\file_7.txt (record %d) is deleted" % (ext, base, gone)), [
        {"record": base, "field": "$FILE_NAME", "now": "in record %d, listed" % ext},
        {"record": ext, "field": "extension record", "now": "holds the $FILE_NAME of %d" % base},
        {"record": gone, "field": "in-use flag", "now": "clear"}], {
        "base": base, "extension": ext, "deleted": gone, "docs": v.lookup("\\docs"),
        "many": v.lookup("\\many")}


def unreadable_child_record(v):
    file = v.lookup("\\docs\\readme.txt")
    rec = v.read(file)
    v.write(file, rec)  # saved as every patched record is, then its framing broken
    at = v.offset(file)
    old = struct.unpack_from("<H", v.image, at + 4)[0]
    struct.pack_into("<H", v.image, at + 4, 0xFFF0)
    return ("\\docs\\readme.txt's record gives its update-sequence offset as 0xfff0 (was 0x%x): the record "
            "no longer reads; \\docs's index still names it" % old), [
        {"record": file, "field": "update-sequence offset", "now": 0xFFF0, "framing": True}], {
        "file": file, "folder": v.lookup("\\docs")}


def first_index_entry_length_zero(v):
    (at,) = v.index_block_offsets(5)
    block = v.read_block(at)
    node = 0x18
    first = node + struct.unpack_from("<I", block, node)[0]
    entry = struct.unpack_from("<Q", block, first)[0] & 0xFFFFFFFFFFFF
    old = struct.unpack_from("<H", block, first + 8)[0]
    struct.pack_into("<H", block, first + 8, 0)
    v.write_block(at, block)
    return ("the first entry of the root's index block (naming record %d) gives its length as 0 (was %d); "
            "the entries after it are unchanged" % (entry, old)), [
        {"block_at": at, "field": "first $I30 entry length", "now": 0}], {"directory": 5, "block_at": at,
                                                                           "entry": entry}


def index_block_signature(v):
    folder = v.lookup("\\hundreds")
    at = v.index_block_offsets(folder)[1]
    v.read_block(at)  # a whole INDX block before
    v.image[at:at + 4] = b"XXXX"
    return ("the second index block of \\hundreds (in use) has the signature XXXX in place of INDX; its "
            "entries are unchanged"), [{"block_at": at, "field": "INDX signature", "now": "XXXX"}], {
        "directory": folder, "block_at": at}


COPIES = [
    ("acceptance_cycle.img", ACCEPTANCE, "directory_cycle", directory_cycle),
    ("acceptance_parentless.img", ACCEPTANCE, "parentless_directory", parentless_directory),
    ("acceptance_slash.img", ACCEPTANCE, "slash_in_name", slash_in_name),
    ("acceptance_mft_size.img", ACCEPTANCE, "forged_mft_size", forged_mft_size),
    ("acceptance_parent_cycles.img", ACCEPTANCE, "parent_cycles", acceptance_parent_cycles),
    ("profiles_parent_cycles.img", PROFILES, "parent_cycles", profile_parent_cycles),
    ("acceptance_mft_runs.img", ACCEPTANCE, "mft_runs_past_the_volume", mft_runs_past_the_volume),
    ("acceptance_cut.img", ACCEPTANCE, "cut_after_mft", cut_after_mft),
    ("acceptance_bitmap_cut.img", ACCEPTANCE, "bitmap_cut", bitmap_cut),
    ("c512_planted.img", C512, "record_in_small_clusters", record_in_small_clusters),
    ("acceptance_bitmap_sparse.img", ACCEPTANCE, "bitmap_runs", lambda v: bitmap_runs(v, None)),
    ("acceptance_bitmap_at_0.img", ACCEPTANCE, "bitmap_runs", lambda v: bitmap_runs(v, 0)),
    ("s4096_extension_name.img", S4096, "name_in_extension_record", name_in_extension_record),
    ("acceptance_child_unreadable.img", ACCEPTANCE, "unreadable_child_record", unreadable_child_record),
    ("acceptance_index_entry.img", ACCEPTANCE, "first_index_entry_length_zero", first_index_entry_length_zero),
    ("acceptance_index_block.img", ACCEPTANCE, "index_block_signature", index_block_signature),
    ("acceptance_mft_runs_inside.img", ACCEPTANCE, "mft_runs_to_other_clusters", mft_runs_to_other_clusters),
    ("acceptance_mft_long_run.img", ACCEPTANCE, "mft_run_past_the_source", mft_run_past_the_source(LONG_MFT_RUN)),
    ("acceptance_mft_run_2_32.img", ACCEPTANCE, "mft_run_past_the_source", mft_run_past_the_source(1 << 32)),
    ("acceptance_mft_run_cut.img", ACCEPTANCE, "mft_run_cut",
     mft_run_list("mft_run_cut", lambda count, lcn, total: [(count // 3, lcn)],
                  "the run covers a third of the records its sizes give")),
    ("acceptance_mft_zero_run.img", ACCEPTANCE, "mft_zero_run",
     mft_run_list("mft_zero_run", lambda count, lcn, total: [(0, lcn)], "the one run is of no clusters")),
    ("acceptance_mft_zero_first_run.img", ACCEPTANCE, "mft_zero_first_run",
     mft_run_list("mft_zero_first_run", lambda count, lcn, total: [(0, lcn), (count - 40, lcn + 40)],
                  "the first of two runs (40 clusters at its cluster, then the rest) is of no clusters")),
    ("acceptance_mft_forged_run.img", ACCEPTANCE, "mft_forged_run",
     mft_run_list("mft_forged_run", lambda count, lcn, total: [(FORGED_RUN, total + 0x10000), (count, lcn)],
                  "a long run past the volume's end comes first")),
    ("acceptance_mft_sparse_zero.img", ACCEPTANCE, "mft_sparse_zero",
     mft_run_list("mft_sparse_zero", lambda count, lcn, total: [(count, lcn), (LONG_SPARSE_RUN, None), (0, lcn)],
                  "a long sparse run and a run of no clusters follow the real one")),
    ("acceptance_mft_size_short.img", ACCEPTANCE, "short_mft_size", short_mft_size),
    ("acceptance_mft_long_tail.img", ACCEPTANCE, "mft_long_tail",
     mft_run_list("mft_long_tail", lambda count, lcn, total: [(count, lcn), (FORGED_RUN, total + 0x10000)],
                  "a long run past the volume's end follows the real one")),
    ("acceptance_usa_offset.img", ACCEPTANCE, "damaged_record_header",
     damaged_header("update-sequence offset", 4, 0xFFF0)),
    ("acceptance_usa_count.img", ACCEPTANCE, "damaged_record_header", damaged_header("update-sequence count", 6, 0x20)),
    ("acceptance_first_attribute.img", ACCEPTANCE, "damaged_record_header",
     damaged_header("first-attribute offset", 0x14, 0x1F0)),
    ("mft_list_extent_missing.img", MFT_LIST, "mft_data_extent_missing", lambda v: mft_data_extent(v, 1)),
    ("mft_list_extent_overlap.img", MFT_LIST, "mft_data_extent_overlap", lambda v: mft_data_extent(v, -1)),
]


def mft_data_extent(v, shift):
    """The $MFT's $DATA extent past VCN 0, held in an extension record its attribute list names: with shift 1
    the list's entry for it names a VCN one past where the extent starts (the extent it names is missing);
    with -1 the entry and the extent both start a cluster early, inside the first extent's range."""
    rec0 = v.read(0)
    at = v.find_attribute(rec0, AT_ATTRIBUTE_LIST)
    if at is None or rec0[at + 8] == 0:
        raise DamageError("record 0 has no non-resident $ATTRIBUTE_LIST")
    entries, pieces = nonresident_value(v, rec0, at)
    pos = 0
    while pos + 26 <= len(entries):
        kind, length = struct.unpack_from("<IH", entries, pos)
        vcn, holder = struct.unpack_from("<QQ", entries, pos + 8)
        if length == 0:
            break
        if kind == AT_DATA and vcn != 0:
            break
        pos += length
    else:
        raise DamageError("the $MFT's list names no $DATA extent past VCN 0")
    ext = holder & 0xFFFFFFFFFFFF
    patched = [{"offset": pieces[0][0] + pos + 8, "field": "list entry start VCN", "now": vcn + shift}]
    write_pieces(v, pieces, pos + 8, struct.pack("<Q", vcn + shift))
    if shift < 0:
        rec = v.read(ext)
        data = v.find_attribute(rec, AT_DATA)
        if data is None or struct.unpack_from("<Q", rec, data + 0x10)[0] != vcn:
            raise DamageError("record %d does not hold the extent at VCN %d" % (ext, vcn))
        struct.pack_into("<Q", rec, data + 0x10, vcn + shift)
        v.write(ext, rec)
        patched.append({"record": ext, "field": "$DATA start VCN", "now": vcn + shift})
    what = ("the list entry of the $MFT's $DATA extent in record %d names VCN %d, the extent starts at %d"
            % (ext, vcn + shift, vcn) if shift > 0 else
            "the $MFT's $DATA extent in record %d and its list entry start at VCN %d, inside the first extent"
            % (ext, vcn + shift))
    return what, patched, {"extension": ext, "vcn": vcn}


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
