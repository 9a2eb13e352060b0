#!/usr/bin/env python3
"""Damages NTFS volumes in generated ways and holds the lister and the walker
to the rule of scripts/sweep_rule.py on each damaged copy.

usage: ntfs_field_sweep.py [--sample N] [--seed S] [-j JOBS] [--list]
                           [--family F,...] [--match REGEX] [--part K/N]
                           [--json OUT] LISTER_DRIVER WALKER_DRIVER IMAGE...
       ntfs_field_sweep.py [options] --bin BUILD_DIR IMAGE...
       ntfs_field_sweep.py [--seed S] --copy LABEL OUT [- -] IMAGE

An image is an .xz of a raw volume, a .qcow2 (converted with qemu-img into
a scratch folder) or a raw volume, read where it lies and never written:
each worker damages a sparse copy of it in a scratch folder.

The families (--family picks some; all by default):
- field: for every record that holds attributes (in use or deleted), and
  for each header field of the record, of each of its attributes, of their
  run lists, of the entries of an attribute list, and of the entries and
  blocks of its $I30 index, a copy gets one boundary value: 0, 1, the
  field's largest, one past the end of what the field frames or counts, and
  a value pointing at the field itself (its own offset, or its own record);
  a value the field already holds makes no copy. A record the $MFT's bitmap
  calls in use is also zeroed whole (one it calls free is overwritten by
  the sector family: every slot carries a header, so that is said too). Records
  go back with their update sequence saved again
  (scripts/damage_ntfs_image.py), so the damage is in what they say, never
  in their framing, except where the framing fields themselves are the
  field.
- flip, pair, parent, forgery, bitmap, sector, cut: random flips of 1 to 8
  bytes, two structures changed together, parent references that cannot be
  followed, forgeries, the $MFT bitmap against the records, sectors
  overwritten as an acquisition leaves those it could not read, and the
  image cut short at every region (scripts/ntfs_sweep_families.py says
  each; a cut is held to cut_verdict below).

--sample N runs N copies of each family drawn with the seed, spread over
the family's kinds of copy (the same N and seed give the same copies); --match REGEX keeps the copies whose label it
finds; --part K/N keeps every N-th copy from the K-th (1 <= K <= N), so
that N runs of the same images cover the sweep once; --list prints the
copies without running them; --copy LABEL OUT writes the one copy of that
label to OUT (a flip's label makes its copy whatever the seed). --bin names
a build folder holding lister_driver and walker_driver (a Release build:
the whole sweep is tens of thousands of copies). Prints one line per broken
copy, then per image and for all images the copies, the runs and the broken
rules counted by family, driver and kind and by the kind of copy, with one
label of each; --json writes those tallies, with a few labels and verdicts
of each broken rule, to a file. Exits 1 when any copy breaks the rule.
"""
import argparse
import collections
import json
import lzma
import mmap
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import damage_ntfs_image as ntfs  # noqa: E402
import ntfs_sweep_families as families  # noqa: E402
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
            ntfs.write_pieces(v, self.key, at, data)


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
    """The place and bytes of an attribute's value: in the record when resident, else its clusters (None when a
    run is sparse)."""
    if not rec[attr + 8]:
        at, size = v.resident_value(rec, attr)
        return Place("record", number), rec, at, size
    value, pieces = ntfs.nonresident_value(v, rec, attr)
    if any(start is None for start, _ in pieces):
        return None
    return Place("raw", pieces), value, 0, len(value)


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
    out, bitmap = [], ntfs.mft_bitmap(v)
    for number in range(v.records):
        out += record_copies(v, number, clusters, bitmap)
    return out


FIELD_LABEL = re.compile(r"record (\d+) (?:attribute (\d+) \(0x([0-9a-f]+)\) )?([a-z -]+) = 0x([0-9a-f]+)$")


def field_allows(s, label):
    """What a boundary value may rightly change in the rows (scripts/sweep_rule.py): a link count, record
    flags other than in use and folder, a sequence number for the walker where no live record names the
    record as parent, an attribute's name within its room, a size within the attribute's allocation or room
    (scripts/ntfs_sweep_families.py, size_tokens)."""
    m = FIELD_LABEL.fullmatch(label)
    if not m:
        return ()
    number, name, value = int(m.group(1)), m.group(4), int(m.group(5), 16)
    rec = s.v.read(number)
    owner = (struct.unpack_from("<Q", rec, 0x20)[0] & ((1 << 48) - 1)) or number
    if m.group(2) is None:
        if name == "sequence":
            return s.seq_tokens(number)
        if name == "link count":
            return [("*", "links", number)]
        if name == "flags" and not (value ^ struct.unpack_from("<H", rec, 0x16)[0]) & 3:
            return [("*", "flags", number)]
        return ()
    kind = int(m.group(3), 16)
    attr = [at for _, at in ntfs.Volume.attributes(rec)][int(m.group(2))]
    stream = ntfs.attribute_name(rec, attr)
    length, resident = struct.unpack_from("<I", rec, attr + 4)[0], not rec[attr + 8]
    name_at = struct.unpack_from("<H", rec, attr + 0x0A)[0]
    room = struct.unpack_from("<H", rec, attr + (0x14 if resident else 0x20))[0]
    renamed = ("walker", "attrnames", owner) if kind != ntfs.AT_DATA else ("*", "streams", owner)
    if name == "name length" and stream and (value or kind != ntfs.AT_DATA) and name_at + 2 * value <= room:
        return [renamed]  # a name of no units: the walker shows the attribute unnamed
    if name == "name offset" and stream and kind != ntfs.AT_DATA and value == 0:
        return [renamed]
    if name == "value length" and resident:
        return families.size_tokens(owner, kind, stream, value,
                                    length - struct.unpack_from("<H", rec, attr + 0x14)[0])
    if name == "data size" and not resident:
        return families.size_tokens(owner, kind, stream, value, struct.unpack_from("<Q", rec, attr + 0x28)[0])
    return ()


def field_copies(s):
    """The one-field-at-a-time boundary values of every record, as copies."""
    def apply_of(place, at, width, value):
        return lambda v: place.patch(v, at, width, value)
    return [families.Copy(label, "field", field_kind(label), apply_of(place, at, width, value), field_allows(s, label))
            for label, place, at, width, value in all_copies(s.v)]


def cut_verdict(status, rows, err, whole, peak, expect):
    """The rule on an image cut short (expect, from the cut family: "must" when the cut takes what the driver
    reads, "note" when it takes only what the driver does not read, "may" between, "none" when the image holds
    the whole volume): a cut that takes anything read is a problem (status 1); one past everything read is a
    note with status 0, and then the rows are the intact volume's."""
    said = err.decode("utf-8", "replace").splitlines()
    notes = bool(said) and all(line.startswith("note:") for line in said)
    # What the first line says, without the copy's path and figures, names the kind of break.
    first = said[0].split(":")[0] if said else "nothing said"
    if expect == "must" and status == 0:
        return "status 0 on an image cut inside what the driver reads: %s" % first
    if expect == "note" and status == 1:
        return "status 1 on an image cut past everything the driver reads: %s | %s" % (first, said[0][:300])
    if expect in ("note", "may") and status == 0:
        if not notes:
            return "status 0 on an image shorter than its volume: %s" % (
                "no note" if not said else "a line other than a note: " + first)
        return verdict(status, rows, b"", whole, peak)
    return verdict(status, rows, err, whole, peak)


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
    why = why.split(" | ")[0]
    return "%s: %s" % (side, re.sub(r"\d+", "N", why) if why.startswith(("took", "not made", "crashed")) else why)


EXAMPLES = 3  # labels kept per kind of copy and broken rule


class Tally:
    """Copies, runs and broken rules of a sweep, by family and kind of copy, with a few labels of each broken
    rule to make the copy again."""

    def __init__(self):
        self.kinds = collections.OrderedDict()  # (family, kind) -> [copies, broken, Counter(rule), {rule: [labels]}]
        self.slowest = (0.0, "")
        self.peak = (0, "")

    def add(self, copy, broke, slowest=(0.0, ""), peak=(0, "")):
        entry = self.kinds.setdefault((copy.family, copy.kind), [0, 0, collections.Counter(), {}])
        entry[0] += 1
        if broke:
            entry[1] += 1
            for b in broke:
                rule = rule_kind(b)
                entry[2][rule] += 1
                labels = entry[3].setdefault(rule, [])
                if len(labels) < EXAMPLES:
                    labels.append((copy.label, b))
        self.slowest = max(self.slowest, slowest)
        self.peak = max(self.peak, peak)

    def merge(self, other):
        for key, (copies, broken, rules, labels) in other.kinds.items():
            entry = self.kinds.setdefault(key, [0, 0, collections.Counter(), {}])
            entry[0] += copies
            entry[1] += broken
            entry[2].update(rules)
            for rule, some in labels.items():
                entry[3].setdefault(rule, []).extend(some[:EXAMPLES - len(entry[3].get(rule, []))])
        self.slowest = max(self.slowest, other.slowest)
        self.peak = max(self.peak, other.peak)

    def by_family(self):
        out = collections.OrderedDict()
        for (family, _), (copies, broken, rules, _) in self.kinds.items():
            entry = out.setdefault(family, [0, 0, collections.Counter()])
            entry[0] += copies
            entry[1] += broken
            entry[2].update(rules)
        return out

    def report(self, name):
        copies = sum(e[0] for e in self.kinds.values())
        broken = sum(e[1] for e in self.kinds.values())
        print("%s: %d copies, %d runs, %d copies break the rule (slowest run %.2f s, largest %d MiB)" % (
            name, copies, 2 * copies, broken, self.slowest[0], self.peak[0] >> 20))
        for family, (n, b, rules) in self.by_family().items():
            print("  %s: %d copies, %d break the rule" % (family, n, b))
            for rule, count in rules.most_common():
                print("  %6d  %s" % (count, rule))
                for (f, kind), (_, _, krules, labels) in self.kinds.items():
                    if f == family and krules[rule]:
                        print("  %6s    %d  %s  e.g. %s" % ("", krules[rule], kind, labels[rule][0][0]))
        sys.stdout.flush()

    def as_json(self):
        return [{"family": f, "kind": k, "copies": c, "broken": b, "rules": dict(r),
                 "examples": {rule: [list(x) for x in xs] for rule, xs in ex.items()}}
                for (f, k), (c, b, r, ex) in self.kinds.items()]


def raw_image(source, scratch):
    """A raw image of the volume on disk: an .xz image unpacked and a .qcow2 converted into the scratch
    folder, any other path read where it lies."""
    base = os.path.basename(source)
    if source.endswith(".xz"):
        out = os.path.join(scratch, "intact_" + base[:-3])
        with lzma.open(source) as src, open(out, "wb") as dst:
            shutil.copyfileobj(src, dst, 1 << 20)
        return out
    if source.endswith(".qcow2"):
        out = os.path.join(scratch, "intact_" + base[:-6] + ".raw")
        subprocess.run(["qemu-img", "convert", "-O", "raw", source, out], check=True)
        return out
    return source


def sparse_copy(raw, out):
    subprocess.run(["cp", "--sparse=always", raw, out], check=True)


class ScratchCopy:
    """One worker's copy file: the intact image, damaged by one copy's bytes at a time and put back after its
    runs."""

    def __init__(self, raw, base, path):
        self.base, self.path = base, path
        sparse_copy(raw, path)
        self.fd = os.open(path, os.O_RDWR)
        self.written = []

    def damage(self, copy):
        if copy.cut is not None:
            os.ftruncate(self.fd, copy.cut[0])
            self.written = [(copy.cut[0], None)]
            return
        overlay = ntfs.Overlay(self.base)
        try:
            copy.apply(ntfs.Volume(overlay))
        finally:
            for at, data in overlay.written:
                os.pwrite(self.fd, data, at)
            self.written = [(at, len(data)) for at, data in overlay.written]

    def undo(self):
        for at, n in self.written:
            if n is None:
                # A cut: the tail written back where the intact image holds anything but zeros.
                os.ftruncate(self.fd, len(self.base))
                for chunk in range(at, len(self.base), 1 << 20):
                    data = self.base[chunk:min(len(self.base), chunk + (1 << 20))]
                    if data.count(0) != len(data):
                        os.pwrite(self.fd, data, chunk)
            else:
                os.pwrite(self.fd, self.base[at:at + n], at)
        self.written = []

    def stamp(self):
        """What any write to the file, or a reset of its times, changes."""
        st = os.stat(self.path)
        return st.st_size, st.st_mtime_ns, st.st_ctime_ns


def write_copy(raw, base, copy, out):
    sparse_copy(raw, out)
    if copy.cut is not None:
        os.truncate(out, copy.cut[0])
        return
    overlay = ntfs.Overlay(base)
    copy.apply(ntfs.Volume(overlay))
    with open(out, "r+b") as f:
        for at, data in overlay.written:
            f.seek(at)
            f.write(data)


def copies_of(survey, wanted, seed):
    out = []
    if "field" in wanted:
        out += field_copies(survey)
    for name, make in families.FAMILIES.items():
        if name in wanted:
            out += make(survey, seed)
    return out


def sample(copies, n, seed):
    """n copies of each family drawn with the seed, spread over the family's kinds (one of each kind, in a
    drawn order, then a second of each...); the copies keep their order."""
    by_family = collections.OrderedDict()
    for i, c in enumerate(copies):
        by_family.setdefault(c.family, collections.OrderedDict()).setdefault(c.kind, []).append(i)
    rng = random.Random(seed)
    keep = set()
    for kinds in by_family.values():
        queues = [rng.sample(indexes, len(indexes)) for indexes in kinds.values()]
        rng.shuffle(queues)
        picked = []
        while len(picked) < n and any(queues):
            picked += [q.pop() for q in queues if q][:n - len(picked)]
        keep.update(picked)
    return [c for i, c in enumerate(copies) if i in keep]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sample", type=int, default=0,
                        help="N copies of each family, drawn with the seed over the family's kinds")
    parser.add_argument("--seed", type=int, default=64)
    parser.add_argument("-j", type=int, default=1)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--family", default=",".join(FAMILY_NAMES),
                        help="the families to make, among %s" % ", ".join(FAMILY_NAMES))
    parser.add_argument("--match", default="", help="only the copies whose label holds this regular expression")
    parser.add_argument("--copy", nargs=2, metavar=("LABEL", "OUT"), action="append",
                        help="write the one copy of that label (again for more copies of one image)")
    parser.add_argument("--part", default="1/1", help="K/N: every N-th copy from the K-th")
    parser.add_argument("--bin", help="the build folder holding lister_driver and walker_driver")
    parser.add_argument("--json", help="write the tallies by image, family and kind to this file")
    parser.add_argument("paths", nargs="+", metavar="[LISTER WALKER] IMAGE")
    args = parser.parse_args(argv[1:])
    if args.bin:
        drivers = {side: os.path.join(args.bin, side + "_driver") for side in ROWS_OF}
        images = args.paths
    elif len(args.paths) >= 3 and all(p == "-" or os.path.isfile(p) and os.access(p, os.X_OK)
                                      for p in args.paths[:2]):
        # "-" stands for a driver that --copy and --list do not run.
        drivers = {"lister": args.paths[0], "walker": args.paths[1]}
        images = args.paths[2:]
    elif args.list or args.copy:
        drivers, images = {}, args.paths
    else:
        parser.error("the drivers or --bin, then the images")
    part = re.fullmatch(r"(\d+)/(\d+)", args.part)
    if not part or not 1 <= int(part.group(1)) <= int(part.group(2)):
        parser.error("--part takes K/N with 1 <= K <= N")
    wanted = set(args.family.split(","))
    if not wanted <= set(FAMILY_NAMES):
        parser.error("--family takes some of %s" % ", ".join(FAMILY_NAMES))
    part_at, parts = int(part.group(1)) - 1, int(part.group(2))
    for side, driver in drivers.items():
        if not args.list and not args.copy and not os.access(driver, os.X_OK):
            parser.error("no %s driver at %s" % (side, driver))
    total, results = Tally(), {}
    with tempfile.TemporaryDirectory() as scratch:
        for source in images:
            raw = raw_image(source, scratch)
            with open(raw, "rb") as f:
                base = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            survey = families.Survey(ntfs.Volume(ntfs.Overlay(base)))
            copies = copies_of(survey, wanted, args.seed)
            if args.copy:
                by_label = {}
                for c in copies:
                    by_label.setdefault(c.label, c)
                for label, out in args.copy:
                    copy = by_label.get(label) or families.copy_of_flip_label(survey, label)
                    if copy is None:
                        print("no copy %s" % label, file=sys.stderr)
                        return 2
                    write_copy(raw, base, copy, out)
                return 0
            if args.match:
                copies = [c for c in copies if re.search(args.match, c.label)]
            made = len(copies)
            if args.sample:
                copies = sample(copies, args.sample, args.seed)
            copies = copies[part_at::parts]
            if args.list:
                for c in copies:
                    print(c.label)
                continue
            whole = {}
            for side, rows_of in ROWS_OF.items():
                status, rows, err, _ = rows_of(drivers[side], raw)
                if status != 0 or err or not len(rows):
                    print("intact %s, %s: status %s, %d rows, %s" % (source, side, status, len(rows), err[:300]))
                    return 1
                whole[side] = rows

            workers = threading.local()
            made_scratch = []

            def check(copy):
                scratch_copy = getattr(workers, "copy", None)
                if scratch_copy is None:
                    path = os.path.join(scratch, "copy_%d_%d.img" % (len(made_scratch), threading.get_ident()))
                    scratch_copy = workers.copy = ScratchCopy(raw, base, path)
                    made_scratch.append(scratch_copy)
                try:
                    scratch_copy.damage(copy)
                except (ntfs.DamageError, struct.error, IndexError, KeyError, TypeError) as e:
                    # A copy its generator cannot make is the generator's fault, counted apart from the rule.
                    scratch_copy.undo()
                    return copy, ["not made: %s: %s" % (type(e).__name__, e)], (0.0, ""), (0, "")
                stamp, broke = scratch_copy.stamp(), []
                slowest, peak = (0.0, ""), (0, "")
                for side, rows_of in ROWS_OF.items():
                    started = time.monotonic()
                    status, rows, err, used = rows_of(drivers[side], scratch_copy.path, whole[side])
                    slowest = max(slowest, (time.monotonic() - started, "%s %s" % (side, copy.label)))
                    peak = max(peak, (used, "%s %s" % (side, copy.label)))
                    if copy.cut is not None:
                        why = cut_verdict(status, rows, err, whole[side], used, dict(copy.cut[1])[side])
                    else:
                        why = verdict(status, rows, err, whole[side], used, copy.allows, side in copy.say)
                    if why:
                        broke.append("%s: %s" % (side, why))
                if scratch_copy.stamp() != stamp:
                    broke.append("the copy changed")
                scratch_copy.undo()
                return copy, broke, slowest, peak

            tally = Tally()
            with ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
                for copy, broke, slowest, peak in pool.map(check, copies):
                    tally.add(copy, broke, slowest, peak)
                    if broke:
                        print("FAIL %s: %s" % (copy.label, "; ".join(broke)), flush=True)
            for scratch_copy in made_scratch:
                os.close(scratch_copy.fd)
                os.unlink(scratch_copy.path)
            tally.report("%s (%d copies made, part %s)" % (os.path.basename(source), made, args.part))
            results[source] = {"made": made, "slowest": list(tally.slowest), "peak": list(tally.peak),
                               "kinds": tally.as_json()}
            total.merge(tally)
            if raw != source:
                os.unlink(raw)
    if len(images) > 1 and not args.list:
        total.report("all %d images" % len(images))
    if args.json and not args.list:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(results, f, indent=1)
    broken = sum(e[1] for e in total.kinds.values())
    return 1 if broken else 0


FAMILY_NAMES = ["field"] + list(families.FAMILIES)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
