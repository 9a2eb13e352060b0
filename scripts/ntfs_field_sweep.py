#!/usr/bin/env python3
"""Damages one field at a time in every record of NTFS test volumes and holds
the lister and the walker to the rule of scripts/sweep_rule.py on each copy.

usage: ntfs_field_sweep.py [--sample N] [--seed S] [-j JOBS] [--list]
                           [--part K/N] LISTER_DRIVER WALKER_DRIVER IMAGE.xz...
       ntfs_field_sweep.py [options] --bin BUILD_DIR IMAGE.xz...

For every record that holds attributes (in use or deleted), and for each
header field of the record, of each of its attributes, of their run lists,
of the entries of an attribute list, and of the entries and blocks of its
$I30 index, a copy gets one boundary value: 0, 1, the field's largest, one
past the end of what the field frames or counts, and a value pointing at the
field itself (its own offset, or its own record); a value the field already
holds makes no copy. A record the $MFT's bitmap calls in use is also zeroed
whole (one it calls free, zeroed, is a slot never used: nothing tells them
apart, so that copy is not made). Records go back with their
update sequence saved again (scripts/damage_ntfs_image.py), so the damage is
in what they say, never in their framing, except where the framing fields
themselves are the field.

--sample N runs N copies drawn with the seed (the same N and seed give the
same copies); --match REGEX keeps the copies whose label it finds; --part K/N
keeps every N-th copy from the K-th (1 <= K <= N), so that N runs of the same
images cover the sweep once; --list prints the copies without running them;
--copy LABEL OUT writes the one copy of that label to OUT. --bin names a
build folder holding lister_driver and walker_driver (a Release build: the
whole sweep is tens of thousands of copies). Prints one line per broken
copy, then per image and for all images the copies, the runs and the broken
rules counted by driver and kind and by the field damaged; exits 1 when any
copy breaks the rule.
"""
import argparse
import collections
import lzma
import os
import random
import re
import struct
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import damage_ntfs_image as ntfs  # noqa: E402
from sweep_rule import ROWS_OF, verdict  # noqa: E402

# The entries of a long list or index node that are damaged: the first few
# and the last; the rest are of the same make.
FIRST_ENTRIES = 3

OFFSET, REFERENCE, NUMBER, SIZE = "offset", "reference", "number", "size"
AT_BITMAP = 0xB0


def largest(width):
    return (1 << (8 * width)) - 1


def boundary_values(kind, width, field_at, past, own):
    """0, 1, the largest, one past the end, pointing at itself."""
    values = {0, 1, largest(width)}
    if kind == OFFSET:
        values |= {past, field_at}
    elif kind == REFERENCE:
        values |= {past, own}
    elif kind == SIZE:
        values |= {past, 1 << 62}
    return sorted(x for x in values if 0 <= x <= largest(width))


class Place:
    """Where a structure lies: in a record (patched through its update sequence), in an INDX block (likewise)
    or in plain clusters."""

    def __init__(self, kind, key):
        # ("record", number), ("block", byte offset), ("framing", record number)
        # or ("raw", [(byte offset, length)...]).
        self.kind, self.key = kind, key

    def patch(self, v, at, width, value):
        data = value.to_bytes(width, "little")
        if self.kind == "record":
            rec = v.read(self.key)
            rec[at:at + width] = data
            v.write(self.key, rec)
        elif self.kind == "block":
            block = v.read_block(self.key)
            block[at:at + width] = data
            v.write_block(self.key, block)
        elif self.kind == "framing":
            where = v.offset(self.key) + at
            v.image[where:where + width] = data
        else:
            # Clusters in stream order: (byte offset on the volume, length) each.
            for i, byte in enumerate(data):
                pos = at + i
                for start, length in self.key:
                    if pos < length:
                        v.image[start + pos] = byte
                        break
                    pos -= length


def field(copies, label, place, at, width, kind, past=0, own=0, current=None):
    for value in boundary_values(kind, width, at, past, own):
        if value != current:
            copies.append(("%s = 0x%x" % (label, value), place, at, width, value))


def current_of(buf, at, width):
    return int.from_bytes(buf[at:at + width], "little")


def fields_of(copies, label, place, buf, base, table, own, context):
    """table: (name, offset, width, kind, past) with past a number or a function of context."""
    for name, at, width, kind, past in table:
        if base + at + width > len(buf):
            continue
        past = past(context) if callable(past) else past
        field(copies, "%s %s" % (label, name), place, base + at, width, kind, past, own,
              current_of(buf, base + at, width))


RECORD_HEADER = [
    ("update-sequence offset", 0x04, 2, OFFSET, lambda c: c["size"]),
    ("update-sequence count", 0x06, 2, OFFSET, lambda c: c["size"] // 2 + 1),
    ("sequence", 0x10, 2, NUMBER, 0),
    ("link count", 0x12, 2, NUMBER, 0),
    ("first-attribute offset", 0x14, 2, OFFSET, lambda c: c["size"]),
    ("flags", 0x16, 2, NUMBER, 0),
    ("used size", 0x18, 4, OFFSET, lambda c: c["size"] + 1),
    ("allocated size", 0x1C, 4, OFFSET, lambda c: c["size"] + 1),
    ("base record", 0x20, 8, REFERENCE, lambda c: c["records"]),
    ("next attribute id", 0x28, 2, NUMBER, 0),
    ("record number", 0x2C, 4, REFERENCE, lambda c: c["records"]),
]

ATTRIBUTE_HEADER = [
    ("type", 0x00, 4, NUMBER, 0),
    ("length", 0x04, 4, OFFSET, lambda c: c["room"] + 8),
    ("non-resident flag", 0x08, 1, NUMBER, 0),
    ("name length", 0x09, 1, OFFSET, lambda c: (c["length"] - c["name_at"]) // 2 + 1),
    ("name offset", 0x0A, 2, OFFSET, lambda c: c["length"]),
    ("flags", 0x0C, 2, NUMBER, 0),
]

RESIDENT = [
    ("value length", 0x10, 4, OFFSET, lambda c: c["length"] - c["value_at"] + 1),
    ("value offset", 0x14, 2, OFFSET, lambda c: c["length"]),
]

NON_RESIDENT = [
    ("first vcn", 0x10, 8, SIZE, lambda c: c["clusters"]),
    ("last vcn", 0x18, 8, SIZE, lambda c: c["clusters"]),
    ("run-list offset", 0x20, 2, OFFSET, lambda c: c["length"]),
    ("compression unit", 0x22, 2, NUMBER, 0),
    ("allocated size", 0x28, 8, SIZE, lambda c: c["allocated"] + 1),
    ("data size", 0x30, 8, SIZE, lambda c: c["allocated"] + 1),
    ("initialized size", 0x38, 8, SIZE, lambda c: c["allocated"] + 1),
]

LIST_ENTRY = [
    ("type", 0x00, 4, NUMBER, 0),
    ("length", 0x04, 2, OFFSET, lambda c: c["room"] + 1),
    ("name length", 0x06, 1, OFFSET, lambda c: c["entry_length"] // 2),
    ("name offset", 0x07, 1, OFFSET, lambda c: c["entry_length"]),
    ("first vcn", 0x08, 8, SIZE, lambda c: 1 << 40),
    ("record", 0x10, 8, REFERENCE, lambda c: c["records"]),
    ("attribute id", 0x18, 2, NUMBER, 0),
]

INDEX_ROOT = [
    ("indexed type", 0x00, 4, NUMBER, 0),
    ("block size", 0x08, 4, OFFSET, lambda c: c["value_length"]),
    ("clusters per block", 0x0C, 1, NUMBER, 0),
]

NODE_HEADER = [
    ("first-entry offset", 0x00, 4, OFFSET, lambda c: c["node_room"]),
    ("index length", 0x04, 4, OFFSET, lambda c: c["node_room"] + 1),
    ("allocated length", 0x08, 4, OFFSET, lambda c: c["node_room"] + 1),
    ("node flags", 0x0C, 1, NUMBER, 0),
]

INDEX_ENTRY = [
    ("file reference", 0x00, 8, REFERENCE, lambda c: c["records"]),
    ("length", 0x08, 2, OFFSET, lambda c: c["node_room"] + 1),
    ("key length", 0x0A, 2, OFFSET, lambda c: c["node_room"] + 1),
    ("entry flags", 0x0C, 4, NUMBER, 0),
    ("parent reference", 0x10, 8, REFERENCE, lambda c: c["records"]),
]

INDX_BLOCK = [
    ("block vcn", 0x10, 8, SIZE, lambda c: c["blocks"]),
]


def run_list_copies(copies, label, place, buf, at, end, volume_clusters):
    """Each run's header, count and offset: cut there, the largest, zero, negative."""
    pos, number, runs = at, 0, []
    while pos < end and buf[pos] != 0:
        head = buf[pos]
        nlen, olen = head & 0x0F, head >> 4
        if pos + 1 + nlen + olen > end:
            break
        runs.append((number, pos, nlen, olen))
        pos += 1 + nlen + olen
        number += 1
    picked = runs[:FIRST_ENTRIES] + runs[FIRST_ENTRIES:][-1:]
    for number, pos, nlen, olen in picked:
        name = "%s run %d" % (label, number)
        for value in (0, 0x01, 0xFF, 0x10 | nlen, (olen + 1) << 4 | nlen):
            if value != buf[pos] and value <= 0xFF:
                copies.append(("%s header = 0x%x" % (name, value), place, pos, 1, value))
        field(copies, name + " length", place, pos + 1, nlen, NUMBER, current=current_of(buf, pos + 1, nlen))
        if olen:
            cur = current_of(buf, pos + 1 + nlen, olen)
            for value in {0, largest(olen), largest(olen) >> 1}:
                if value != cur:
                    copies.append(("%s offset = 0x%x" % (name, value), place, pos + 1 + nlen, olen, value))
    # A run list with its end marker dropped runs into what follows.
    if pos < end:
        copies.append(("%s end marker = 0xff" % label, place, pos, 1, 0xFF))
    return runs


def index_node_copies(copies, label, place, buf, node, node_room, records, own):
    context = {"node_room": node_room, "records": records}
    fields_of(copies, label + " node", place, buf, node, NODE_HEADER, own, context)
    first, total = struct.unpack_from("<II", buf, node)
    pos, end, entries = node + first, node + min(total, node_room), []
    while pos + 16 <= end:
        length, _, flags = struct.unpack_from("<HHI", buf, pos + 8)
        entries.append(pos)
        if flags & 2 or length < 16:
            break
        pos += length
    for n, pos in enumerate(entries):
        if n >= FIRST_ENTRIES and n != len(entries) - 1:
            continue
        fields_of(copies, "%s entry %d" % (label, n), place, buf, pos, INDEX_ENTRY, own, context)


def attribute_value_place(v, rec, number, attr):
    """The place and bytes of an attribute's value: in the record when resident, else its clusters."""
    if not rec[attr + 8]:
        at, size = v.resident_value(rec, attr)
        return Place("record", number), rec, at, size
    run_ofs = struct.unpack_from("<H", rec, attr + 0x20)[0]
    length = struct.unpack_from("<I", rec, attr + 4)[0]
    size = struct.unpack_from("<Q", rec, attr + 0x30)[0]
    runs = ntfs.decode_runs(rec, attr + run_ofs, attr + length)
    if any(lcn is None for _, lcn in runs):
        return None
    pieces = [(lcn * v.cluster, count * v.cluster) for count, lcn in runs]
    value = b"".join(v.image[start:start + n] for start, n in pieces)
    return Place("raw", pieces), value, 0, min(size, len(value))


def mft_bitmap(v):
    """The $MFT's $BITMAP: one bit per record in use."""
    rec = v.read(0)
    attr = v.find_attribute(rec, AT_BITMAP)
    if attr is None:
        return b""
    if not rec[attr + 8]:
        at, size = v.resident_value(rec, attr)
        return bytes(rec[at:at + size])
    run_ofs = struct.unpack_from("<H", rec, attr + 0x20)[0]
    length = struct.unpack_from("<I", rec, attr + 4)[0]
    size = struct.unpack_from("<Q", rec, attr + 0x30)[0]
    out = bytearray()
    for count, lcn in ntfs.decode_runs(rec, attr + run_ofs, attr + length):
        out += b"\0" * (count * v.cluster) if lcn is None else v.image[lcn * v.cluster:(lcn + count) * v.cluster]
    return bytes(out[:size])


def record_copies(v, number, clusters, bitmap=b""):
    """Every copy of one record: (label, place, offset, width, value)."""
    copies = []
    try:
        rec = v.read(number)
    except ntfs.DamageError:
        return copies
    attrs = list(v.attributes(rec))
    if not attrs:
        return copies
    size, records = len(rec), v.records
    own = v.reference(number)
    here, framing = Place("record", number), Place("framing", number)
    context = {"size": size, "records": records}
    label = "record %d" % number
    for name, at, width, kind, past in RECORD_HEADER:
        place = framing if at < 0x08 else here
        own_value = own if kind == REFERENCE else 0
        field(copies, "%s %s" % (label, name), place, at, width, kind, past(context) if callable(past) else past,
              own_value, current_of(rec, at, width))
    if number // 8 < len(bitmap) and bitmap[number // 8] >> (number % 8) & 1:
        copies.append(("%s zeroed" % label, framing, 0, size, 0))
    for n, (kind, attr) in enumerate(attrs):
        length = struct.unpack_from("<I", rec, attr + 4)[0]
        alabel = "%s attribute %d (0x%x)" % (label, n, kind)
        a = {"room": size - attr, "length": length, "name_at": struct.unpack_from("<H", rec, attr + 0x0A)[0]}
        fields_of(copies, alabel, here, rec, attr, ATTRIBUTE_HEADER, own, a)
        if not rec[attr + 8]:
            a["value_at"] = struct.unpack_from("<H", rec, attr + 0x14)[0]
            fields_of(copies, alabel, here, rec, attr, RESIDENT, own, a)
        else:
            a["allocated"] = struct.unpack_from("<Q", rec, attr + 0x28)[0]
            a["clusters"] = clusters
            fields_of(copies, alabel, here, rec, attr, NON_RESIDENT, own, a)
            run_ofs = struct.unpack_from("<H", rec, attr + 0x20)[0]
            run_list_copies(copies, alabel, here, rec, attr + run_ofs, attr + length, clusters)
        if kind == ntfs.AT_ATTRIBUTE_LIST:
            found = attribute_value_place(v, rec, number, attr)
            if found:
                place, buf, at, vsize = found
                pos, entries = at, []
                while pos + 0x1A <= at + vsize:
                    elen = struct.unpack_from("<H", buf, pos + 4)[0]
                    if elen < 0x1A:
                        break
                    entries.append((pos, elen))
                    pos += elen
                for e, (pos, elen) in enumerate(entries):
                    if e >= FIRST_ENTRIES and e != len(entries) - 1:
                        continue
                    fields_of(copies, "%s list entry %d" % (alabel, e), place, buf, pos, LIST_ENTRY, own,
                              {"room": at + vsize - pos, "entry_length": elen, "records": records})
        if kind == ntfs.AT_INDEX_ROOT and not rec[attr + 8]:
            at, vsize = v.resident_value(rec, attr)
            fields_of(copies, alabel + " root", here, rec, at, INDEX_ROOT, own, {"value_length": vsize})
            index_node_copies(copies, alabel + " root", here, rec, at + 16, vsize - 16, records, own)
    if any(k == ntfs.AT_INDEX_ALLOCATION for k, _ in attrs):
        try:
            blocks = v.index_block_offsets(number)
        except ntfs.DamageError:
            blocks = []
        for b, at in enumerate(blocks[:2] + blocks[2:][-1:]):
            try:
                block = v.read_block(at)
            except ntfs.DamageError:
                continue
            place = Place("block", at)
            blabel = "%s index block %d" % (label, b)
            fields_of(copies, blabel, place, block, 0, INDX_BLOCK, own, {"blocks": len(blocks)})
            index_node_copies(copies, blabel, place, block, 0x18, ntfs.INDEX_BLOCK - 0x18, records, own)
            copies.append(("%s signature = 0x0" % blabel, Place("raw", [(at, ntfs.INDEX_BLOCK)]), 0, 4, 0))
    return copies


def all_copies(v):
    clusters = ntfs.volume_bytes(v) // v.cluster
    out, bitmap = [], mft_bitmap(v)
    for number in range(v.records):
        out += record_copies(v, number, clusters, bitmap)
    return out


def field_kind(label):
    """A copy's label without its record, entry and run numbers or value: the field damaged, by attribute type."""
    label = re.sub(r" = 0x[0-9a-f]+$", "", label)
    label = re.sub(r"^record \d+", "record", label)
    label = re.sub(r"attribute \d+ ", "attribute ", label)
    return re.sub(r"(entry|run|block) \d+", r"\1", label)


def rule_kind(broke):
    """One broken rule said as its driver and kind, without the rows or figures of the copy."""
    side, _, why = broke.partition(": ")
    if not why:
        return broke
    if why.startswith("status 0, nothing said"):
        lost = re.search(r"(\d+) lost .*?(\d+) more", why)
        return "%s: status 0, nothing said, %s" % (side, "rows lost" if lost and lost.group(1) != "0" and
                                                   lost.group(2) == "0" else "rows more" if lost and
                                                   lost.group(1) == "0" else "rows lost and more")
    return "%s: %s" % (side, re.sub(r"\d+", "N", why) if why.startswith("took") else why)


class Tally:
    """Copies, runs and broken rules of a sweep, by rule kind and by field damaged."""

    def __init__(self):
        self.copies = self.runs = self.broken = 0
        self.rules = collections.Counter()
        self.fields = collections.Counter()

    def add(self, label, broke):
        self.copies += 1
        self.runs += 2
        if broke:
            self.broken += 1
            for b in broke:
                self.rules[rule_kind(b)] += 1
                self.fields[(rule_kind(b), field_kind(label))] += 1

    def merge(self, other):
        self.copies += other.copies
        self.runs += other.runs
        self.broken += other.broken
        self.rules.update(other.rules)
        self.fields.update(other.fields)

    def report(self, name):
        print("%s: %d copies, %d runs, %d copies break the rule" % (name, self.copies, self.runs, self.broken))
        for rule, n in self.rules.most_common():
            print("  %6d  %s" % (n, rule))
            for (r, f), m in self.fields.most_common():
                if r == rule:
                    print("  %6s    %d  %s" % ("", m, f))
        sys.stdout.flush()


class TrackedImage(bytearray):
    """An image that notes the byte ranges written into it, so that a copy is
    made and undone in place by those bytes alone."""

    def __init__(self, data):
        super().__init__(data)
        self.written = []

    def __setitem__(self, key, value):
        if isinstance(key, slice):
            start, stop, _ = key.indices(len(self))
            self.written.append((start, max(start, stop)))
        else:
            self.written.append((key, key + 1))
        super().__setitem__(key, value)


class ScratchCopy:
    """One worker's copy file: the intact image, damaged by one copy's bytes
    at a time and put back after its runs."""

    def __init__(self, image, path):
        self.image, self.path = image, path
        self.buf = TrackedImage(image)
        with open(path, "wb") as f:
            f.write(image)
        self.fd = os.open(path, os.O_RDWR)

    def damage(self, copy):
        label, place, at, width, value = copy
        self.buf.written = []
        try:
            place.patch(ntfs.Volume(self.buf), at, width, value)
        finally:
            for start, stop in self.buf.written:
                os.pwrite(self.fd, bytes(self.buf[start:stop]), start)

    def undo(self):
        for start, stop in self.buf.written:
            bytearray.__setitem__(self.buf, slice(start, stop), self.image[start:stop])
            os.pwrite(self.fd, self.image[start:stop], start)
        self.buf.written = []

    def stamp(self):
        """What any write to the file, or a reset of its times, changes."""
        st = os.stat(self.path)
        return st.st_size, st.st_mtime_ns, st.st_ctime_ns


def make_copy(image, copy):
    label, place, at, width, value = copy
    v = ntfs.Volume(bytearray(image))
    place.patch(v, at, width, value)
    return bytes(v.image)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sample", type=int, default=0)
    parser.add_argument("--seed", type=int, default=64)
    parser.add_argument("-j", type=int, default=1)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--match", default="", help="only the copies whose label holds this regular expression")
    parser.add_argument("--copy", nargs=2, metavar=("LABEL", "OUT"), action="append",
                        help="write the one copy of that label (again for more copies of one image)")
    parser.add_argument("--part", default="1/1", help="K/N: every N-th copy from the K-th")
    parser.add_argument("--bin", help="the build folder holding lister_driver and walker_driver")
    parser.add_argument("paths", nargs="+", metavar="[LISTER WALKER] IMAGE")
    args = parser.parse_args(argv[1:])
    if args.bin:
        drivers = {side: os.path.join(args.bin, side + "_driver") for side in ROWS_OF}
        images = args.paths
    elif len(args.paths) >= 3:
        drivers = {"lister": args.paths[0], "walker": args.paths[1]}
        images = args.paths[2:]
    else:
        parser.error("the drivers or --bin, then the images")
    part = re.fullmatch(r"(\d+)/(\d+)", args.part)
    if not part or not 1 <= int(part.group(1)) <= int(part.group(2)):
        parser.error("--part takes K/N with 1 <= K <= N")
    part_at, parts = int(part.group(1)) - 1, int(part.group(2))
    for side, driver in drivers.items():
        if not args.list and not args.copy and not os.access(driver, os.X_OK):
            parser.error("no %s driver at %s" % (side, driver))
    total = Tally()
    with tempfile.TemporaryDirectory() as scratch:
        for source in images:
            with lzma.open(source) as f:
                image = f.read()
            copies = all_copies(ntfs.Volume(bytearray(image)))
            if args.copy:
                by_label = {}
                for c in copies:
                    by_label.setdefault(c[0], c)
                for label, out in args.copy:
                    if label not in by_label:
                        print("no copy %s" % label, file=sys.stderr)
                        return 2
                    with open(out, "wb") as f:
                        f.write(make_copy(image, by_label[label]))
                return 0
            if args.match:
                copies = [c for c in copies if re.search(args.match, c[0])]
            made = len(copies)
            if args.sample and args.sample < made:
                copies = random.Random(args.seed).sample(copies, args.sample)
            copies = copies[part_at::parts]
            if args.list:
                for c in copies:
                    print(c[0])
                continue
            intact = os.path.join(scratch, "intact.img")
            with open(intact, "wb") as f:
                f.write(image)
            whole = {}
            for side, rows_of in ROWS_OF.items():
                status, rows, err, _ = rows_of(drivers[side], intact)
                if status != 0 or err or not rows:
                    print("intact %s, %s: status %s, %d rows, %s" % (source, side, status, len(rows), err[:300]))
                    return 1
                whole[side] = rows

            workers = threading.local()
            made_scratch = []

            def check(numbered):
                n, copy = numbered
                scratch_copy = getattr(workers, "copy", None)
                if scratch_copy is None:
                    path = os.path.join(scratch, "copy_%d_%d.img" % (len(made_scratch), threading.get_ident()))
                    scratch_copy = workers.copy = ScratchCopy(image, path)
                    made_scratch.append(scratch_copy)
                try:
                    scratch_copy.damage(copy)
                except ntfs.DamageError as e:
                    scratch_copy.undo()
                    return copy[0], ["not made: %s" % e]
                stamp, broke = scratch_copy.stamp(), []
                for side, rows_of in ROWS_OF.items():
                    status, rows, err, peak = rows_of(drivers[side], scratch_copy.path)
                    why = verdict(status, rows, err, whole[side], peak)
                    if why:
                        broke.append("%s: %s" % (side, why))
                if scratch_copy.stamp() != stamp:
                    broke.append("the copy changed")
                scratch_copy.undo()
                return copy[0], broke

            tally = Tally()
            with ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
                for label, broke in pool.map(check, enumerate(copies)):
                    tally.add(label, broke)
                    if broke:
                        print("FAIL %s: %s" % (label, "; ".join(broke)), flush=True)
            for scratch_copy in made_scratch:
                os.close(scratch_copy.fd)
                os.unlink(scratch_copy.path)
            tally.report("%s (%d copies made, part %s)" % (os.path.basename(source), made, args.part))
            total.merge(tally)
    if len(images) > 1 and not args.list:
        total.report("all %d images" % len(images))
    return 1 if total.broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
