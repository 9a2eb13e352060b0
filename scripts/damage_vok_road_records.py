#!/usr/bin/env python3
"""Damaged copies of the made volume of the volume tests for the records on
vok's road that damage_vok_inputs.py leaves alone: deleted index files, a
$DATA that no longer says it is one, a value that names its start inside its
header, a deleted $I's name, $FILE_NAME or signature, a deleted INFO2's run
list read otherwise, a payload folder's size, a SID folder's name and
parent, a payload's parent and an index file's name that their folder's
index contradicts, a file below a payload folder moved or its name emptied,
a payload's name emptied, an INFO2 whose first record is damaged, an INFO2
whose only record has a deletion time in 1699, times at the year bounds.

    damage_vok_road_records.py VOLUME_IMG OUT [CASE...]
        OUT/<case>.img and OUT/<case>.mft (the $MFT as the copy holds it),
        only the cases named when any are.

The volume is tests/data/vok_volume/volume.img.xz, unpacked. A deleted $I
here is a copy of the record of $IBBFODN (S-1-5-21-1111-1001) put in the
unused $MFT slot 27 as Windows leaves a record it frees: not in use, its
sequence number stepped, and in no folder's index; it is named $IFRE1DN so
that its row stands apart. The script only reads its input and writes below
OUT.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from damage_vok_inputs import Volume, write_copy  # noqa: E402

ROOT = 5
FREED_SLOT = 27
FT_1699 = 30926016000000000       # 1699-01-01 00:00:00 UTC
FT_1900 = 94354848000000000       # 1900-01-01 00:00:00 UTC
FT_3000_2300 = 441796860000000000  # 3000-12-31 23:00:00 UTC
FT_3001_0030 = 441796914000000000  # 3001-01-01 00:30:00 UTC
FREED_NAME = "$IFRE1DN"


def sid_folder_file(v, name):
    folder = v.find("S-1-5-21-1111-1001", v.find("$Recycle.Bin", ROOT))
    return folder, v.find(name, folder)


def attribute(v, n, kind, resident=None):
    r = v.record(n)
    for k, off, _ in Volume.attributes(r):
        if k == kind and (resident is None or (r[off + 8] == 0) == resident):
            return off
    raise SystemExit("no attribute 0x%x in record %d" % (kind, n))


def write_in_file_name(v, n, at, data):
    """Writes data at byte `at` of the value of record n's first $FILE_NAME."""
    r = v.record(n)
    fn = attribute(v, n, 0x30)
    v.write_in_record(n, fn + struct.unpack_from("<H", r, fn + 0x14)[0] + at, data)


def freed_copy(v):
    """The deleted copy of $IBBFODN in slot 27; its record number."""
    _, i_file = sid_folder_file(v, "$IBBFODN")
    v.copy_record(i_file, FREED_SLOT)
    r = v.record(FREED_SLOT)
    v.write_in_record(FREED_SLOT, 16, struct.pack("<H", struct.unpack_from("<H", r, 16)[0] + 1))
    v.write_in_record(FREED_SLOT, 22, struct.pack("<H", struct.unpack_from("<H", r, 22)[0] & ~1))
    fn = attribute(v, FREED_SLOT, 0x30)
    value = fn + struct.unpack_from("<H", r, fn + 0x14)[0]
    if r[value + 0x40] != len(FREED_NAME):
        raise SystemExit("the copy's name is not %d units" % len(FREED_NAME))
    v.write_in_record(FREED_SLOT, value + 0x42, FREED_NAME.encode("utf-16-le"))
    return FREED_SLOT


def free_in_bitmap(v, n):
    """Record n's bit in the $MFT's bitmap cleared, as a deletion leaves it."""
    at = v.first_cluster(0, 0xB0) * v.cluster + n // 8
    v.data[at] &= ~(1 << (n % 8)) & 0xFF


def cases(image):
    out = {}

    v = Volume(image)
    freed_copy(v)
    out["freed-i"] = bytes(v.data)

    # Its $DATA value said to lie past the attribute: its data and row lost.
    v = Volume(image)
    n = freed_copy(v)
    v.write_in_record(n, attribute(v, n, 0x80, True) + 20, struct.pack("<H", 0x3F8))
    out["freed-i-data-value-offset-past"] = bytes(v.data)

    # Its resident $DATA value emptied, the attribute laid out around it.
    v = Volume(image)
    n = freed_copy(v)
    data = attribute(v, n, 0x80, True)
    r = v.record(n)
    used = struct.unpack_from("<I", r, 24)[0]
    length = struct.unpack_from("<I", r, data + 4)[0]
    value_at = struct.unpack_from("<H", r, data + 0x14)[0]
    tail = bytes(r[data + length:used])
    v.write_in_record(n, data + 4, struct.pack("<I", value_at))
    v.write_in_record(n, data + 16, struct.pack("<I", 0))
    v.write_in_record(n, data + value_at, tail + bytes(length - value_at))
    v.write_in_record(n, 24, struct.pack("<I", used - (length - value_at)))
    out["freed-i-data-empty"] = bytes(v.data)
    # No FILE signature: the walk cannot take the record at all.
    v = Volume(image)
    n = freed_copy(v)
    v.write_in_record(n, 0, b"BAAD")
    out["freed-i-magic"] = bytes(v.data)

    # Its name given a slash, which no name may hold.
    v = Volume(image)
    n = freed_copy(v)
    write_in_file_name(v, n, 0x42 + 2, "/".encode("utf-16-le"))
    out["freed-i-name-slash"] = bytes(v.data)
    # Its $FILE_NAME's length and namespace both damaged: the name is read
    # only where its value stands, after the attribute's type.
    v = Volume(image)
    n = freed_copy(v)
    fn = attribute(v, n, 0x30)
    write_in_file_name(v, n, 0x41, b"\xdc")
    v.write_in_record(n, fn + 7, b"\x72")
    out["freed-i-file-name-length-namespace"] = bytes(v.data)
    # It names a base record and its first attribute stands inside its
    # header: an extension record by its header, which is the damage.
    v = Volume(image)
    n = freed_copy(v)
    v.write_in_record(n, 32, struct.pack("<Q", 1))
    v.write_in_record(n, 20, struct.pack("<H", 1))
    out["freed-i-base-reference-first-attribute"] = bytes(v.data)
    # No FILE signature, and the type of its $FILE_NAME damaged too: the
    # slot still holds its own number and the record size.
    v = Volume(image)
    n = freed_copy(v)
    v.write_in_record(n, attribute(v, n, 0x30) + 2, b"\x02")
    v.write_in_record(n, 0, b"FVLE")
    out["freed-i-magic-file-name-type"] = bytes(v.data)

    # The INFO2 of RECYCLER\S-1-5-21-2222-500 freed (its bitmap bit too), its $DATA header
    # damaged so that its run list reads otherwise: a name over the run
    # list, the run list's offset at the attribute's end, its first run
    # made sparse.
    for case, at, data in (("freed-info2-data-name-length-1", 9, b"\x01"),
                           ("freed-info2-data-runs-offset-end", 32, b"\x48"),
                           ("freed-info2-data-first-run-sparse", 0x40, b"\x01")):
        v = Volume(image)
        info2 = v.find("INFO2", v.find("S-1-5-21-2222-500", v.find("RECYCLER", ROOT)))
        r = v.record(info2)
        v.write_in_record(info2, 16, struct.pack("<H", struct.unpack_from("<H", r, 16)[0] + 1))
        v.write_in_record(info2, 22, struct.pack("<H", struct.unpack_from("<H", r, 22)[0] & ~1))
        free_in_bitmap(v, info2)
        v.write_in_record(info2, attribute(v, info2, 0x80, False) + at, data)
        out[case] = bytes(v.data)

    # The payload folder $RMG2SSB (S-1-5-21-1111-1002) holds no $DATA: its
    # row's size is its $FILE_NAME's, here past the room that value gives.
    v = Volume(image)
    payload = v.find("$RMG2SSB", v.find("S-1-5-21-1111-1002", v.find("$Recycle.Bin", ROOT)))
    write_in_file_name(v, payload, 0x30, struct.pack("<Q", 0xB9000000))
    out["r-folder-name-size"] = bytes(v.data)

    # The $DATA of $IBBFODN (in use) given the type of an attribute a file
    # may hold: no unnamed $DATA is left, and the file is not empty.
    v = Volume(image)
    _, i_file = sid_folder_file(v, "$IBBFODN")
    v.write_in_record(i_file, attribute(v, i_file, 0x80), struct.pack("<I", 0x70))
    out["i-data-type-70"] = bytes(v.data)

    # The $FILE_NAME of $IBBFODN says its value starts inside its header.
    v = Volume(image)
    _, i_file = sid_folder_file(v, "$IBBFODN")
    v.write_in_record(i_file, attribute(v, i_file, 0x30) + 20, struct.pack("<H", 1))
    out["i-file-name-value-offset-1"] = bytes(v.data)

    # The payload $R7R52EG.txt names a base record: an extension record
    # would hold no $STANDARD_INFORMATION, so its base reference is damaged.
    v = Volume(image)
    _, payload = sid_folder_file(v, "$R7R52EG.txt")
    v.write_in_record(payload, 32, struct.pack("<Q", (1 << 48) | 9))
    out["r-base-reference"] = bytes(v.data)

    # The one $FILE_NAME of the SID folder S-1-5-21-1111-1001 made a short
    # (DOS) name: a short name stands beside its long name, so the record is
    # damaged; its name and place are still read.
    v = Volume(image)
    folder, _ = sid_folder_file(v, "$IBBFODN")
    write_in_file_name(v, folder, 0x41, b"\x02")
    out["sid-short-name-only"] = bytes(v.data)

    # The SID folder S-1-5-21-1111-1001 placed in record 0 ($MFT, a file)
    # and in the root folder, where no SID folder stands.
    for case, parent in (("sid-parent-0", 0), ("sid-parent-root", ROOT)):
        v = Volume(image)
        folder, _ = sid_folder_file(v, "$IBBFODN")
        v.set_parent(folder, parent)
        out[case] = bytes(v.data)

    # The payload $R7R52EG.txt placed in $Recycle.Bin by its record while
    # its SID folder's index still names it; the name of $IBBFODN changed
    # in its record ("$IBBFODX") while its folder's index keeps the old one.
    v = Volume(image)
    _, payload = sid_folder_file(v, "$R7R52EG.txt")
    v.set_parent(payload, v.find("$Recycle.Bin", ROOT))
    out["r-parent-recycle-root"] = bytes(v.data)
    v = Volume(image)
    _, i_file = sid_folder_file(v, "$IBBFODN")
    write_in_file_name(v, i_file, 0x42 + 2 * 7, "X".encode("utf-16-le"))
    out["i-renamed"] = bytes(v.data)

    # inner.txt, a file below the payload folder $RMG2SSB
    # (S-1-5-21-1111-1002), placed in the root folder by its record while
    # its folder's index still names it; its name emptied.
    v = Volume(image)
    payload = v.find("$RMG2SSB", v.find("S-1-5-21-1111-1002", v.find("$Recycle.Bin", ROOT)))
    inner = v.find("inner.txt", payload)
    v.set_parent(inner, ROOT)
    out["sub-parent-root"] = bytes(v.data)
    v = Volume(image)
    write_in_file_name(v, inner, 0x40, b"\x00")
    out["sub-name-empty"] = bytes(v.data)
    # The payload $R7R52EG.txt with its name emptied.
    v = Volume(image)
    _, payload = sid_folder_file(v, "$R7R52EG.txt")
    write_in_file_name(v, payload, 0x40, b"\x00")
    out["r-name-empty"] = bytes(v.data)
    # The first record of the INFO2 of RECYCLER\S-1-5-21-2222-500 (in its
    # first cluster) with a deletion time of 0.
    v = Volume(image)
    info2 = v.find("INFO2", v.find("S-1-5-21-2222-500", v.find("RECYCLER", ROOT)))
    at = v.first_cluster(info2) * v.cluster + 20 + 268
    v.data[at:at + 8] = bytes(8)
    out["info2-first-record-time-0"] = bytes(v.data)
    # The same INFO2 (16 records, 12,820 bytes in its clusters) holding one
    # record: its first, with a deletion time in 1699; the slots after it
    # zeroed, as an emptied bin leaves them.
    v = Volume(image)
    info2 = v.find("INFO2", v.find("S-1-5-21-2222-500", v.find("RECYCLER", ROOT)))
    start = v.first_cluster(info2) * v.cluster
    v.data[start + 20 + 268:start + 20 + 276] = struct.pack("<Q", FT_1699)
    v.data[start + 20 + 800:start + 12820] = bytes(12820 - 820)
    out["info2-only-record-time-1699"] = bytes(v.data)
    # Times at the year bounds: $R7R52EG.txt's $STANDARD_INFORMATION times
    # (created, modified, MFT changed, accessed) in 1699, the first hours of
    # 3001, the last hour of 3000 and the first second of 1900, and the
    # deletion time of $IBBFODN (its value resident) in the first hours of
    # 3001. Zones west of UTC put 3001 back into 3000, zones east of it put
    # the last hour of 3000 into 3001.
    v = Volume(image)
    _, payload = sid_folder_file(v, "$R7R52EG.txt")
    si = v.resident_content(v.record(payload), 0x10)
    v.write_in_record(payload, si, struct.pack("<QQQQ", FT_1699, FT_3001_0030, FT_3000_2300, FT_1900))
    _, index = sid_folder_file(v, "$IBBFODN")
    value = v.resident_content(v.record(index), 0x80)
    v.write_in_record(index, value + 16, struct.pack("<Q", FT_3001_0030))
    out["times-at-the-year-bounds"] = bytes(v.data)
    return out


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        image = f.read()
    made = cases(image)
    only = argv[3:]
    unknown = set(only) - set(made)
    if unknown:
        raise SystemExit("no case %s" % ", ".join(sorted(unknown)))
    os.makedirs(argv[2], exist_ok=True)
    for case, data in made.items():
        if not only or case in only:
            write_copy(argv[2], case, data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
