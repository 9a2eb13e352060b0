#!/usr/bin/env python3
"""Damaged copies of vok's inputs, one field each, for the failure table test.

    damage_vok_inputs.py folder OUT
        OUT/<case>/drive/$Recycle.Bin/...: a small recycle folder made here
        (two $I version 2 files, one $I version 1 file, one INFO2 with two
        records), damaged in one field per case ("intact" is not damaged).

    damage_vok_inputs.py sweep VOLUME_IMG OUT [EVERY]
        OUT/<case>.img and OUT/<case>.mft: copies of the made volume damaged
        in one field of one record each (recycle root, SID folder, $I, INFO2,
        $R: header fields and the $STANDARD_INFORMATION, $FILE_NAME and $DATA
        headers), every EVERY-th case only when given; prints the cases.

    damage_vok_inputs.py short-names PATH...
        gives each file or folder on an ntfs-3g mount the short name Windows
        would give it (scripts/make_vok_windows_recycle.sh).

    damage_vok_inputs.py dos-first IMAGE
        puts each record's DOS alias $FILE_NAME before its long name's, as
        Windows writes them (in place: IMAGE is a copy made for the sweep).

    damage_vok_inputs.py volume VOLUME_IMG OUT [CASE...]
        OUT/<case>.img: copies of the made NTFS volume of the volume tests
        (tests/data/vok_volume/volume.img.xz, unpacked), damaged in one field
        per case, and OUT/<case>.mft: its $MFT as the volume holds it; only
        the cases named, when any are.

Every case is listed below with the field it changes. The script only reads
its inputs and writes below OUT.
"""
import os
import struct
import sys

FT_2019 = 132011876967890000  # 2019-05-01 12:34:56.789 UTC
FT_9999 = 2650467743990000000  # 9999-12-31 23:59:59 UTC


def utf16(text):
    return text.encode("utf-16-le")


def i_v2(path, size=1234, ft=FT_2019, units=None):
    units = len(path) + 1 if units is None else units
    return struct.pack("<QQQI", 2, size, ft, units) + utf16(path) + b"\0\0"


def i_v1(path, size=4321, ft=FT_2019):
    field = utf16(path).ljust(520, b"\0")
    return struct.pack("<QQQ", 1, size, ft) + field


def info2_record(path, number, drive=2, size=100, ft=FT_2019):
    ansi = path.encode("ascii").ljust(260, b"\0")
    return ansi + struct.pack("<IIQI", number, drive, ft, size) + utf16(path).ljust(520, b"\0")


def info2(paths, record_size=800):
    head = struct.pack("<IIIII", 5, 0, 0, record_size, 0)
    return head + b"".join(info2_record(p, i + 1) for i, p in enumerate(paths))


SID = "S-1-5-21-1-1001"
OLD_SID = "S-1-5-21-1-1002"
FOLDER_FILES = {
    SID + "/$IAAAAAA.txt": i_v2("C:\\Users\\a\\a.txt"),
    SID + "/$IBBBBBB.doc": i_v2("C:\\Users\\a\\b.doc"),
    SID + "/$ICCCCCC.exe": i_v1("C:\\Temp\\c.exe"),
    OLD_SID + "/INFO2": info2(["C:\\old\\d.txt", "C:\\old\\e.txt"]),
}


# Unused $MFT slots of the made volume that take copies of a record.
INFO2_COPY_SLOTS = (27, 28)


def put(data, at, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, at, value)
    return bytes(data)


# case: (file, new bytes of that file from its old bytes)
FOLDER_CASES = {
    "intact": (None, None),
    "i2-path-length-0": (SID + "/$IAAAAAA.txt", lambda b: put(b, 24, "<I", 0)),
    "i2-path-length-7fffffff": (SID + "/$IAAAAAA.txt", lambda b: put(b, 24, "<I", 0x7FFFFFFF)),
    "i2-path-length-8001": (SID + "/$IAAAAAA.txt", lambda b: put(b, 24, "<I", 0x8001)),
    "i2-version-3": (SID + "/$IAAAAAA.txt", lambda b: put(b, 0, "<Q", 3)),
    "i2-time-1": (SID + "/$IAAAAAA.txt", lambda b: put(b, 16, "<Q", 1)),
    "i2-time-9999": (SID + "/$IAAAAAA.txt", lambda b: put(b, 16, "<Q", FT_9999)),
    "i2-empty": (SID + "/$IAAAAAA.txt", lambda b: b""),
    "i1-short": (SID + "/$ICCCCCC.exe", lambda b: b[:543]),
    # Record 1 (of 2): its drive number (record byte 264), its deletion time (268).
    "info2-drive-0": (OLD_SID + "/INFO2", lambda b: put(b, 20 + 264, "<I", 0)),
    "info2-time-0": (OLD_SID + "/INFO2", lambda b: put(b, 20 + 268, "<Q", 0)),
    "info2-record-size-0": (OLD_SID + "/INFO2", lambda b: put(b, 12, "<I", 0)),
    "info2-record-size-ffffffff": (OLD_SID + "/INFO2", lambda b: put(b, 12, "<I", 0xFFFFFFFF)),
    "info2-record-size-280": (OLD_SID + "/INFO2", lambda b: put(b, 12, "<I", 280)),
    # The file ends inside its 20-byte header, inside its first record (500
    # of its 800 bytes), and inside its second record (300 bytes: the whole
    # ANSI path, 10 units of the UTF-16 one).
    "info2-cut-in-header": (OLD_SID + "/INFO2", lambda b: b[:19]),
    "info2-cut-in-first-record": (OLD_SID + "/INFO2", lambda b: b[:20 + 500]),
    "info2-cut-in-record": (OLD_SID + "/INFO2", lambda b: b[:20 + 800 + 300]),
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_folders(out):
    for case, (damaged, change) in FOLDER_CASES.items():
        for name, data in FOLDER_FILES.items():
            if name == damaged:
                data = change(data)
            write(os.path.join(out, case, "drive", "$Recycle.Bin", name), data)


class Volume:
    """The few NTFS facts the damage needs: boot sector, $MFT records with
    their update sequences applied, attributes and $FILE_NAME names."""

    def __init__(self, data):
        self.data = bytearray(data)
        bps = struct.unpack_from("<H", data, 11)[0]
        self.cluster = bps * data[13]
        clusters_per_record = struct.unpack_from("<b", data, 0x40)[0]
        self.record_size = (self.cluster * clusters_per_record if clusters_per_record > 0
                            else 1 << -clusters_per_record)
        self.mft = struct.unpack_from("<Q", data, 0x30)[0] * self.cluster

    def record_at(self, n):
        return self.mft + n * self.record_size

    def record(self, n):
        at = self.record_at(n)
        r = bytearray(self.data[at:at + self.record_size])
        if r[:4] != b"FILE":
            return None
        usa, count = struct.unpack_from("<HH", r, 4)
        for i in range(1, count):
            r[i * 512 - 2:i * 512] = r[usa + 2 * i:usa + 2 * i + 2]
        return r

    @staticmethod
    def attributes(r):
        off = struct.unpack_from("<H", r, 0x14)[0]
        while off + 8 <= len(r):
            kind, length = struct.unpack_from("<II", r, off)
            if kind == 0xFFFFFFFF or length == 0:
                return
            yield kind, off, length
            off += length

    def resident_content(self, r, kind):
        for k, off, _ in self.attributes(r):
            if k == kind and r[off + 8] == 0:
                return off + struct.unpack_from("<H", r, off + 0x14)[0]
        raise SystemExit("no resident attribute 0x%x" % kind)

    def find(self, name, parent):
        for n in range(0, 4096):
            if self.record_at(n + 1) > len(self.data):
                break
            r = self.record(n)
            if r is None:
                continue
            for kind, off, _ in self.attributes(r):
                if kind != 0x30:
                    continue
                a = off + struct.unpack_from("<H", r, off + 0x14)[0]
                length = r[a + 0x40]
                if (struct.unpack_from("<Q", r, a)[0] & 0xFFFFFFFFFFFF == parent
                        and r[a + 0x42:a + 0x42 + 2 * length].decode("utf-16-le") == name):
                    return n
        raise SystemExit("no record named " + name)

    def write_in_record(self, n, offset, data):
        # Bytes at the end of a sector stand in the update sequence array.
        for i in range(len(data)):
            if (offset + i) % 512 in (510, 511):
                raise SystemExit("field crosses a sector end")
        at = self.record_at(n) + offset
        self.data[at:at + len(data)] = data

    def set_parent(self, n, parent):
        """Every $FILE_NAME of record n names record `parent` (its sequence
        number kept) as the folder that holds it."""
        r = self.record(n)
        changed = 0
        for kind, off, _ in self.attributes(r):
            if kind == 0x30:
                a = off + struct.unpack_from("<H", r, off + 0x14)[0]
                reference = struct.unpack_from("<Q", r, a)[0]
                sequence = self.record(parent)[0x10:0x12]
                self.write_in_record(n, a, struct.pack("<Q", parent | (struct.unpack("<H", sequence)[0] << 48)))
                changed += 1
                del reference
        if not changed:
            raise SystemExit("no $FILE_NAME in record %d" % n)

    def first_cluster(self, n, attribute_type=0x80):
        """The first cluster of record n's non-resident attribute of that type ($DATA)."""
        r = self.record(n)
        for kind, off, _ in self.attributes(r):
            if kind == attribute_type and r[off + 8] == 1:
                run = off + struct.unpack_from("<H", r, off + 0x20)[0]
                header = r[run]
                length_bytes, offset_bytes = header & 0x0F, header >> 4
                at = run + 1 + length_bytes
                return int.from_bytes(r[at:at + offset_bytes], "little", signed=True)
        raise SystemExit("no clusters")

    def data_attribute(self, n, resident=False):
        """Offset in record n of its non-resident (or resident) $DATA attribute."""
        r = self.record(n)
        form = 0 if resident else 1
        for kind, off, _ in self.attributes(r):
            if kind == 0x80 and r[off + 8] == form:
                return off
        raise SystemExit("no %s $DATA in record %d" % ("resident" if resident else "non-resident", n))

    def copy_record(self, n, slot):
        """Record n as it is stored (update sequence and all) into the $MFT
        slot `slot`, which must hold no record in use, numbered `slot`."""
        old = self.record(slot)
        if old is not None and struct.unpack_from("<H", old, 22)[0] & 1:
            raise SystemExit("record %d is in use" % slot)
        at, to = self.record_at(n), self.record_at(slot)
        self.data[to:to + self.record_size] = self.data[at:at + self.record_size]
        self.write_in_record(slot, 44, struct.pack("<I", slot))

    def mft_bytes(self):
        r = self.record(0)
        for kind, off, _ in self.attributes(r):
            if kind == 0x80 and r[off + 8] == 1:
                size = struct.unpack_from("<Q", r, off + 0x30)[0]
                return bytes(self.data[self.mft:self.mft + size])
        raise SystemExit("no $MFT data")


def replace_all(data, old, new):
    count = data.count(old)
    if count == 0:
        raise SystemExit("not found: %r" % old)
    return data.replace(old, new), count


def volume_cases(image):
    root = 5
    cases = {"intact": bytes(image)}

    v = Volume(image)
    v.data[3:11] = b"NTFX    "
    cases["boot-oem-id"] = bytes(v.data)

    v = Volume(image)
    v.write_in_record(0, 0, b"BAAD")
    cases["mft-record0-magic"] = bytes(v.data)

    # The root folder's index holds no entry: the recycle folders are found
    # only by the walk of the records.
    v = Volume(image)
    r = v.record(root)
    at = v.resident_content(r, 0x90)
    header = at + 0x10
    first = header + struct.unpack_from("<I", r, header)[0]
    v.write_in_record(root, first + 12, struct.pack("<H", 2))  # flags: last entry
    cases["root-index-empty"] = bytes(v.data)

    # Neither "$Recycle.Bin" nor "RECYCLER" is named anywhere (records and
    # index keys): the volume holds no recycle folder.
    data, _ = replace_all(bytes(image), utf16("$Recycle.Bin"), utf16("$Recycle.Bix"))
    data, _ = replace_all(data, utf16("RECYCLER"), utf16("RECYCLEX"))
    cases["no-recycle-folder"] = data

    # The version of one $I file in use.
    v = Volume(image)
    folder = v.find("S-1-5-21-1111-1001", v.find("$Recycle.Bin", root))
    n = v.find("$IBBFODN", folder)
    v.write_in_record(n, v.resident_content(v.record(n), 0x80), struct.pack("<Q", 3))
    cases["i-version-3"] = bytes(v.data)

    # The $DATA attribute header of one $I file in use ($IBBFODN), one field
    # each: its length (0, 8, past the record), where its value lies and how
    # long it is (past the attribute), and its name's place (past the record).
    for case, field, fmt, value in (("i-data-length-0", 4, "<I", 0), ("i-data-length-8", 4, "<I", 8),
                                    ("i-data-length-fffffff0", 4, "<I", 0xFFFFFFF0),
                                    ("i-data-value-offset-past", 20, "<H", 0x3F8),
                                    ("i-data-value-length-past", 16, "<I", 0x10000),
                                    ("i-data-name-past", 9, "<BH", (4, 0x3F0))):
        v = Volume(image)
        folder = v.find("S-1-5-21-1111-1001", v.find("$Recycle.Bin", root))
        n = v.find("$IBBFODN", folder)
        attr = v.data_attribute(n, resident=True)
        packed = struct.pack(fmt, *value) if isinstance(value, tuple) else struct.pack(fmt, value)
        v.write_in_record(n, attr + field, packed)
        cases[case] = bytes(v.data)

    # Records on the road to the index files, one field each: the magic of
    # "$Recycle.Bin", of the SID folder S-1-5-21-1111-1001 and of its $IBBFODN,
    # the SID folder's in-use flag, and the length of $IBBFODN's
    # $STANDARD_INFORMATION and $FILE_NAME attribute headers.
    v = Volume(image)
    recycle = v.find("$Recycle.Bin", root)
    folder = v.find("S-1-5-21-1111-1001", recycle)
    i_file = v.find("$IBBFODN", folder)
    for case, n in (("recycle-magic", recycle), ("sid-magic", folder), ("i-magic", i_file)):
        v = Volume(image)
        v.write_in_record(n, 0, b"BAAD")
        cases[case] = bytes(v.data)
    v = Volume(image)
    flags = struct.unpack_from("<H", v.record(folder), 22)[0]
    v.write_in_record(folder, 22, struct.pack("<H", flags & ~1))
    cases["sid-in-use-0"] = bytes(v.data)
    for case, kind in (("i-si-length-0", 0x10), ("i-file-name-length-0", 0x30)):
        v = Volume(image)
        r = v.record(i_file)
        attr = next(off for k, off, _ in v.attributes(r) if k == kind)
        v.write_in_record(i_file, attr + 4, struct.pack("<I", 0))
        cases[case] = bytes(v.data)

    # Header flags and attribute headers of the records on the road, one
    # field each: every flag of $IBBFODN and of the INFO2 of
    # RECYCLER\S-1-5-21-2222-500, none of the SID folder; the $DATA form and
    # type of $IBBFODN, the end marker in place of that INFO2's $DATA; the
    # $DATA length and value length and the $STANDARD_INFORMATION form of the
    # payload $R7R52EG.txt.
    v = Volume(image)
    info2_file = v.find("INFO2", v.find("S-1-5-21-2222-500", v.find("RECYCLER", root)))
    payload = v.find("$R7R52EG.txt", folder)
    for case, n, kind, at, fmt, value in (("i-flags-ffff", i_file, None, 22, "<H", 0xFFFF),
                                          ("info2-flags-ffff", info2_file, None, 22, "<H", 0xFFFF),
                                          ("sid-flags-0", folder, None, 22, "<H", 0),
                                          ("i-data-form-1", i_file, 0x80, 8, "<B", 1),
                                          ("i-data-type-0", i_file, 0x80, 0, "<I", 0),
                                          ("info2-data-type-ffffffff", info2_file, 0x80, 0, "<I", 0xFFFFFFFF),
                                          ("r-data-length-0", payload, 0x80, 4, "<I", 0),
                                          ("r-data-value-length-0", payload, 0x80, 16, "<I", 0),
                                          ("r-si-form-1", payload, 0x10, 8, "<B", 1)):
        v = Volume(image)
        if kind is not None:
            at += next(off for k, off, _ in v.attributes(v.record(n)) if k == kind)
        v.write_in_record(n, at, struct.pack(fmt, value))
        cases[case] = bytes(v.data)

    # A SID folder that names itself as its parent, and a SID folder and
    # "$Recycle.Bin" that name each other: paths through a loop.
    v = Volume(image)
    recycle = v.find("$Recycle.Bin", root)
    folder = v.find("S-1-5-21-1111-1001", recycle)
    v.set_parent(folder, folder)
    cases["sid-own-parent"] = bytes(v.data)
    v = Volume(image)
    v.set_parent(recycle, folder)
    cases["recycle-sid-loop"] = bytes(v.data)
    # The same loop on a volume whose only recycle folder is "$Recycle.Bin"
    # ("RECYCLER" renamed in its record and in the root's index): no recycle
    # folder lies in the root folder any more.
    data, _ = replace_all(bytes(v.data), utf16("RECYCLER"), utf16("RECYCLEX"))
    cases["recycle-sid-loop-only"] = data

    # The image ends in the middle of the volume its boot sector describes:
    # after the INFO2 of RECYCLER\S-1-5-21-2222-500 (its first cluster), in
    # the middle of that INFO2's clusters, and 100 bytes into its last one.
    n = v.find("INFO2", v.find("S-1-5-21-2222-500", v.find("RECYCLER", root)))
    info2_at = v.first_cluster(n) * v.cluster
    cases["truncated-half"] = bytes(image[:len(image) // 2])
    cases["truncated-in-info2"] = bytes(image[:info2_at + v.cluster])
    cases["truncated-in-info2-tail"] = bytes(image[:info2_at + 3 * v.cluster + 100])
    # ... and inside the $MFT itself, 30 records short of its end.
    mft_records = len(v.mft_bytes()) // v.record_size
    cases["truncated-in-mft"] = bytes(image[:v.mft + (mft_records - 30) * v.record_size])

    # Records lost as a copy over bad sectors leaves them (dd conv=noerror,
    # sync): the first sector of a $I's record zeroed, a payload's whole
    # record filled with a pattern, the first sector of a SID folder's
    # record zeroed.
    w = Volume(image)
    sid = w.find("S-1-5-21-1111-1001", w.find("$Recycle.Bin", root))
    i_file = w.find("$IDNLPD4.exe", sid)
    payload = w.find("$RKEGS1G", sid)
    w.data[w.record_at(i_file):w.record_at(i_file) + 512] = bytes(512)
    w.data[w.record_at(payload):w.record_at(payload) + w.record_size] = b"\xde\xad\xbe\xef" * (w.record_size // 4)
    cases["records-unreadable"] = bytes(w.data)
    w = Volume(image)
    w.data[w.record_at(sid):w.record_at(sid) + 512] = bytes(512)
    cases["sid-folder-unreadable"] = bytes(w.data)

    # $MFT's one run claims 2^20 clusters (4 GiB of records) from its own
    # first cluster on, on a 12 MiB volume: room made for the records before
    # the walk would come from that claim.
    v = Volume(image)
    attr = v.data_attribute(0)
    r = v.record(0)
    runs = attr + struct.unpack_from("<H", r, attr + 0x20)[0]
    lcn = v.mft // v.cluster
    v.write_in_record(0, runs, bytes([0x14]) + struct.pack("<IB", 1 << 20, lcn) + b"\0")
    cases["mft-run-4gib"] = bytes(v.data)

    # The INFO2 of RECYCLER\S-1-5-21-2222-500 claims 2000 clusters from its
    # first one on (8,192,000 bytes, under the 16 MiB an INFO2 may have), and
    # two copies of its record in unused $MFT slots name the same clusters:
    # three buffers of 8 MB would hold twice the 12 MiB volume.
    v = Volume(image)
    n = v.find("INFO2", v.find("S-1-5-21-2222-500", v.find("RECYCLER", root)))
    attr = v.data_attribute(n)
    runs = attr + struct.unpack_from("<H", v.record(n), attr + 0x20)[0]
    v.write_in_record(n, runs, bytes([0x22]) + struct.pack("<HH", 2000, v.first_cluster(n)) + b"\0")
    for slot in INFO2_COPY_SLOTS:
        v.copy_record(n, slot)
    cases["info2-copies"] = bytes(v.data)

    # The boot sector claims 2^32 - 1 clusters (34,359,738,360 sectors) and
    # $Bitmap's sizes and run claim the 512 MiB of bits they would need.
    v = Volume(image)
    v.data[0x28:0x30] = struct.pack("<Q", 0xFFFFFFFF * (v.cluster // 512))
    attr = v.data_attribute(6)
    runs = attr + struct.unpack_from("<H", v.record(6), attr + 0x20)[0]
    bitmap_bytes = 1 << 29
    v.write_in_record(6, attr + 0x28, struct.pack("<QQQ", bitmap_bytes, bitmap_bytes, bitmap_bytes))
    v.write_in_record(6, runs, bytes([0x23]) + (bitmap_bytes // v.cluster).to_bytes(3, "little") +
                      struct.pack("<H", v.first_cluster(6)) + b"\0")
    cases["boot-sectors-forged"] = bytes(v.data)
    return cases


def make_volumes(image_path, out, only=()):
    with open(image_path, "rb") as f:
        image = f.read()
    cases = volume_cases(image)
    unknown = set(only) - set(cases)
    if unknown:
        raise SystemExit("no volume case %s" % ", ".join(sorted(unknown)))
    os.makedirs(out, exist_ok=True)
    for case, data in cases.items():
        if not only or case in only:
            write_copy(out, case, data)


def write_copy(out, case, data):
    """OUT/<case>.img and OUT/<case>.mft, the $MFT as the copy holds it."""
    write(os.path.join(out, case + ".img"), data)
    try:
        mft = Volume(data).mft_bytes()
    except (SystemExit, struct.error, TypeError):
        mft = b""
    write(os.path.join(out, case + ".mft"), mft)


# The sweep: every field below of every record below, one value each.
SWEEP_HEADER_FIELDS = (  # (name, offset, format, values)
    ("magic", 0, "<I", (0,)),
    ("usa-offset", 4, "<H", (0, 0xFFFF)),
    ("usa-count", 6, "<H", (0, 0xFFFF)),
    ("sequence", 16, "<H", (0,)),
    ("first-attribute", 20, "<H", (0, 8, 0xFFFF)),
    ("flags", 22, "<H", (0, 0xFFFF)),
    ("bytes-in-use", 24, "<I", (0, 0xFFFFFFFF)),
    ("base-reference", 32, "<Q", (1,)),
    ("record-number", 44, "<I", (0, 0xFFFFFFFF)),
)
SWEEP_ATTRIBUTE_FIELDS = (
    ("type", 0, "<I", (0, 0xFFFFFFFF)),
    ("length", 4, "<I", (0, 8, 0xFFFFFFF0)),
    ("form", 8, "<B", (1, 0xFF)),
    ("name-length", 9, "<B", (0xFF,)),
    ("name-offset", 10, "<H", (0xFFFF,)),
    ("value-length", 16, "<I", (0, 0xFFFFFFFF)),
    ("value-offset", 20, "<H", (0, 0xFFFF)),
)
SWEEP_ATTRIBUTES = (("si", 0x10), ("fn", 0x30), ("data", 0x80))


def sweep_cases(image):
    """(case name, damaged volume) in a fixed order, over the header fields
    and the first $STANDARD_INFORMATION, $FILE_NAME and $DATA header of the
    recycle root, a SID folder, a $I file, an INFO2 and a $R payload.

    One volume is damaged in place and mended before the next case: each
    volume given holds only until the next is asked for."""
    root = 5
    v = Volume(image)
    recycle = v.find("$Recycle.Bin", root)
    sid = v.find("S-1-5-21-1111-1001", recycle)
    old_sid = v.find("S-1-5-21-2222-500", v.find("RECYCLER", root))
    targets = (("recycle", recycle), ("sid", sid), ("i", v.find("$IBBFODN", sid)),
               ("info2", v.find("INFO2", old_sid)), ("r", v.find("$R7R52EG.txt", sid)))
    yield "intact", v.data
    changes = []

    def damaged(n, offset, data):
        try:
            at = v.record_at(n) + offset
            before = bytes(v.data[at:at + len(data)])
            v.write_in_record(n, offset, data)
        except SystemExit:
            return False
        changes.append((at, before))
        return True

    for target, n in targets:
        for field, at, fmt, values in SWEEP_HEADER_FIELDS:
            for value in values:
                if damaged(n, at, struct.pack(fmt, value)):
                    yield "%s-%s-%x" % (target, field, value), v.data
                    mend(v, changes)
        r = v.record(n)
        for attr_name, kind in SWEEP_ATTRIBUTES:
            attr = next((off for k, off, _ in Volume.attributes(r) if k == kind), None)
            if attr is None:
                continue
            resident = r[attr + 8] == 0
            for field, at, fmt, values in SWEEP_ATTRIBUTE_FIELDS:
                if at >= 16 and not resident:
                    continue
                for value in values:
                    if damaged(n, attr + at, struct.pack(fmt, value)):
                        yield "%s-%s-%s-%x" % (target, attr_name, field, value), v.data
                        mend(v, changes)


def mend(v, changes):
    while changes:
        at, before = changes.pop()
        v.data[at:at + len(before)] = before


def make_sweep(image_path, out, every=1):
    with open(image_path, "rb") as f:
        image = f.read()
    os.makedirs(out, exist_ok=True)
    names = []
    for i, (case, data) in enumerate(sweep_cases(image)):
        if case != "intact" and i % every:
            continue
        write_copy(out, case, data)
        names.append(case)
    return names


SHORT_NAME_CHARACTERS = set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$%'-_@~`!(){}^#&")


def short_name(name, taken):
    """The short name Windows gives `name` beside the short names `taken` in
    its folder: the name itself when it is one in capitals, else its first
    letters, "~N" and its extension's first three."""
    base, _, ext = name.rpartition(".") if "." in name[1:] else (name, "", "")
    if base and len(base) <= 8 and len(ext) <= 3 and set(base + ext) <= SHORT_NAME_CHARACTERS:
        return name
    stem = "".join(c for c in base.upper() if c in SHORT_NAME_CHARACTERS)
    tail = "".join(c for c in ext.upper() if c in SHORT_NAME_CHARACTERS)[:3]
    for n in range(1, 100):
        alias = stem[:8 - 1 - len(str(n))] + "~" + str(n) + ("." + tail if tail else "")
        if alias not in taken:
            return alias
    raise SystemExit("no short name left for " + name)


def short_names(paths):
    """Gives each file or folder (on an ntfs-3g mount) its short name."""
    taken = {}
    for path in paths:
        folder_taken = taken.setdefault(os.path.dirname(path), set())
        alias = short_name(os.path.basename(path), folder_taken)
        folder_taken.add(alias)
        os.setxattr(path, "system.ntfs_dos_name", alias.encode())


def main(argv):
    if len(argv) == 3 and argv[1] == "folder":
        make_folders(argv[2])
    elif len(argv) >= 4 and argv[1] == "volume":
        make_volumes(argv[2], argv[3], argv[4:])
    elif len(argv) in (4, 5) and argv[1] == "sweep":
        for case in make_sweep(argv[2], argv[3], int(argv[4]) if len(argv) == 5 else 1):
            print(case)
    elif len(argv) >= 3 and argv[1] == "short-names":
        short_names(argv[2:])
    elif len(argv) == 3 and argv[1] == "dos-first":
        import vok_sweep_cases
        with open(argv[2], "r+b") as f:
            image = f.read()
            f.seek(0)
            f.write(vok_sweep_cases.dos_first(image))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
