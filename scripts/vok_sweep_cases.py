"""The cases of vok's damage sweep over NTFS volumes: every record on vok's
road (the recycle roots, their SID folders, every $I file, INFO2 and payload
with the files below payload folders, in use and freed), damaged in each
family below, each case named by a label that makes it again.

A label is VOLUME/FAMILY/RECORD/DETAIL. RECORD is the record's number and
role (root, sid, i, info2, pay, sub), with "f" after it when the case is made
on the record freed first (its in-use flag and $MFT bitmap bit cleared, its
sequence number stepped, its index entries taken out of its folder's index,
as a deletion leaves it; a payload folder with every record below it).

  field    one field at a time at its boundary values: the record header, the
           header of every attribute (resident and non-resident, the run list
           included), the $FILE_NAME fields that place and name the record,
           the $I header; DETAIL "a<k>.<field>=<value>" (attribute k of the
           record, from 0) or "<field>=<value>"
  flip     1 to 8 bytes of the record's bytes in use flipped at random (the
           update sequence saved again, so the record still frames whole);
           DETAIL the draw's number, the draw seeded by the label
  pair     two field cases of the record together; DETAIL the draw's number
  cut      the $I value's length cut by DETAIL bytes, its attribute as it was
  cutw     the same cut with the attribute and the record laid out again
           around it, so nothing but the $I's own fields tells the cut
  size     the INFO2's data size (and its initialized size) set to DETAIL
  init     the INFO2's initialized size alone set to DETAIL
  runs     a run list forged with a run of 2^32 clusters or more (DETAIL
           "long": the first run grown by 2^32 clusters, the sizes grown to
           match; "sparse": a sparse run of 2^32 clusters put first)
  entry    one field of one INFO2 record, in the INFO2's clusters; DETAIL
           "<record>.<field>=<value>"
  freed    the record freed, nothing else (DETAIL "-")
  lostw    a lost write: the record freed as a deletion (or a restore out of
           the bin) leaves it, then its bytes put back as they were before,
           as when the $MFT block holding it was not written (DETAIL "-");
           its bitmap bit and its folder's index still say it is gone
  sector   the record's bytes lost as a copy over bad sectors leaves them
           (dd conv=noerror,sync): DETAIL "zero<k>" its k-th 512-byte sector
           zeroed, "fill" the whole record filled with a pattern
  trunc    the image cut short (as an acquisition that stopped early
           leaves it), bare and inside both disks; the extracted $MFT cut
           where the cut falls inside it: RECORD is the region cut into
           (boot, mft, mftslack, bitmap, index, data, pay, past, end,
           last), DETAIL the volume byte the image ends at

Each case gives its patches (byte offset on the volume, new bytes) and its
effects: what the damage may rightly change in vok's rows (see the rule in
tests/vok_damage_sweep_test.py), each (kind, record, ...):
  struct   nothing in the rows may change silently
  ivalue   the cells a $I record gives: deletion time, size, version, path
  sitimes  the four times of the payload's $STANDARD_INFORMATION
  zone     the payload's Zone.Identifier text
  psize    the payload's size
  name     the name of the record (a folder's name in paths and SIDs; a file
           that is no longer named as an index file or payload drops out)
  moved    the folder the record names as its own (on roads without the
           folder indexes, the record is where it says it is)
  info2cut the INFO2 holds DETAIL bytes: records past them are not its own
  entry    one INFO2 record's cells (time, size, or anything: path, number)
  entry-takes  that record now names another record's payload, whose rows
           may change or go
  mustsay  only a said end is right (with "clusters": on the roads that
           read the record's data through its run list)
  cut      the image is cut: the kinds of what vok reads that the cut
           takes (see Sweep.make_trunc)
"""
import collections
import random
import re
import struct

import sweep_cuts as cuts_lib
from sweep_cuts import spread

SECTOR = 512
ROOT = 5
AT_SI, AT_LIST, AT_FN, AT_DATA, AT_IROOT, AT_IALLOC, AT_BITMAP = 0x10, 0x20, 0x30, 0x80, 0x90, 0xA0, 0xB0
END = 0xFFFFFFFF
INFO2_HEADER, INFO2_RECORD = 20, 800
# A record's last 4 bytes lie past its slot (slot k begins at 16 + 800 k).
INFO2_PAST_SLOT = 4
FLIPS, PAIRS = 48, 24
FREED_FLIPS, FREED_PAIRS = 24, 12

ROLES = ("root", "sid", "i", "info2", "pay", "sub")
FAMILIES = ("field", "flip", "pair", "cut", "cutw", "size", "init", "runs", "entry", "freed", "sector", "lostw",
            "trunc")


def u(data, at, width):
    return int.from_bytes(data[at:at + width], "little")


def largest(width):
    return (1 << (8 * width)) - 1


def apply_fixups(raw):
    """The record's bytes with the update sequence applied; None when it frames badly."""
    r = bytearray(raw)
    if r[:4] != b"FILE" and r[:4] != b"INDX":
        return None
    usa, count = u(r, 4, 2), u(r, 6, 2)
    if count < 2 or usa + 2 * count > len(r) or (count - 1) * SECTOR != len(r):
        return None
    for i in range(1, count):
        if r[i * SECTOR - 2:i * SECTOR] != r[usa:usa + 2]:
            return None
        r[i * SECTOR - 2:i * SECTOR] = r[usa + 2 * i:usa + 2 * i + 2]
    return r


def protect(logical, usa, count):
    """Stored bytes of a record: each sector's last two bytes saved in the
    update sequence array at usa (count entries), the sequence number put there."""
    r = bytearray(logical)
    for i in range(1, count):
        r[usa + 2 * i:usa + 2 * i + 2] = r[i * SECTOR - 2:i * SECTOR]
        r[i * SECTOR - 2:i * SECTOR] = r[usa:usa + 2]
    return bytes(r)


class Overlay:
    """A volume's bytes with patches over them, kept in order."""

    def __init__(self, base):
        self.base = base
        self.patches = []

    def read(self, at, n):
        out = bytearray(self.base[at:at + n])
        for p_at, data in self.patches:
            lo, hi = max(at, p_at), min(at + n, p_at + len(data))
            if lo < hi:
                out[lo - at:hi - at] = data[lo - p_at:hi - p_at]
        return out

    def write(self, at, data):
        self.patches.append((at, bytes(data)))


def decode_runs(r, at, end):
    """The runs of a run list at r[at:end]: where each lies in r and what it says."""
    runs, lcn = [], 0
    while at < end and r[at] != 0:
        lw, ow = r[at] & 0x0F, r[at] >> 4
        if at + 1 + lw + ow > end:
            break
        length = u(r, at + 1, lw)
        delta = int.from_bytes(r[at + 1 + lw:at + 1 + lw + ow], "little", signed=True) if ow else None
        if delta is not None:
            lcn += delta
        runs.append({"at": at, "lw": lw, "ow": ow, "length": length, "lcn": lcn if ow else None})
        at += 1 + lw + ow
    return runs


class Attr:
    """One attribute of a record's logical bytes."""

    def __init__(self, r, off, index):
        self.index, self.off = index, off
        self.type, self.length = u(r, off, 4), u(r, off + 4, 4)
        self.nonres = r[off + 8]
        self.name_len, self.name_off = r[off + 9], u(r, off + 10, 2)
        self.name = bytes(r[off + self.name_off:off + self.name_off + 2 * self.name_len]).decode("utf-16-le", "replace")
        if self.nonres:
            self.svcn, self.lvcn = u(r, off + 16, 8), u(r, off + 24, 8)
            self.roff = u(r, off + 32, 2)
            self.alloc, self.size, self.init = u(r, off + 40, 8), u(r, off + 48, 8), u(r, off + 56, 8)
            self.runs = decode_runs(r, off + self.roff, off + self.length)
            self.head = 64
        else:
            self.vlen, self.voff = u(r, off + 16, 4), u(r, off + 20, 2)
            self.head = 24

    def value(self, r):
        return bytes(r[self.off + self.voff:self.off + self.voff + self.vlen])


def attributes(r):
    """The attributes of a record's logical bytes, up to its end marker or
    the first that does not lie whole inside its bytes in use."""
    used = min(u(r, 24, 4), len(r))
    at, out = u(r, 20, 2), []
    while at + 8 <= used:
        kind, length = u(r, at, 4), u(r, at + 4, 4)
        if kind == END or length < 24 or at + length > used:
            break
        out.append(Attr(r, at, len(out)))
        at += length
    return out


def file_names(r):
    """(attribute, namespace, name, parent record, parent sequence) of each $FILE_NAME."""
    out = []
    for a in attributes(r):
        if a.type == AT_FN and not a.nonres and a.vlen >= 66:
            v = a.value(r)
            if len(v) < 66:
                continue
            raw = bytes(v[66:66 + 2 * v[64]])
            name = raw[:len(raw) // 2 * 2].decode("utf-16-le", "surrogatepass") if len(raw) == 2 * v[64] else ""
            out.append((a, v[65], name, u(v, 0, 6), u(v, 6, 2)))
    return out


def primary_name(r):
    """The record's own name and parent: a long name before a DOS alias."""
    names = file_names(r)
    for f in names:
        if f[1] != 2:
            return f
    return names[0] if names else None


def valid_name(name):
    """A name a record may hold: not empty, no NUL, no path separator."""
    return bool(name) and not set(name) & set("\0/\\")


def recycle_root_name(name):
    return name.lower() in ("$recycle.bin", "recycler")


def well_formed_i(value):
    """A $I value whose own fields agree with its length: version 1 of 544
    bytes (or more), or version 2 whose path units fill it exactly."""
    if len(value) < 24:
        return False
    version = u(value, 0, 8)
    if version == 1:
        return len(value) >= 544
    if version == 2 and len(value) >= 28:
        return 28 + 2 * u(value, 24, 4) == len(value)
    return False


class Ntfs:
    """Geometry and records of an NTFS volume seen through an Overlay."""

    def __init__(self, img):
        self.img = img
        boot = img.read(0, 512)
        spc = boot[13] if boot[13] <= 0x80 else 1 << (256 - boot[13])
        self.cluster = u(boot, 11, 2) * spc
        self.volume_bytes = u(boot, 0x28, 8) * u(boot, 11, 2)
        cpr = struct.unpack_from("<b", boot, 0x40)[0]
        self.record_size = self.cluster * cpr if cpr > 0 else 1 << -cpr
        cpi = struct.unpack_from("<b", boot, 0x44)[0]
        self.block_size = self.cluster * cpi if cpi > 0 else 1 << -cpi
        first = u(boot, 0x30, 8) * self.cluster
        self.mft_runs = [(0, first, self.record_size)]
        r0 = apply_fixups(img.read(first, self.record_size))
        data = next(a for a in attributes(r0) if a.type == AT_DATA and a.nonres and not a.name_len)
        self.mft_runs = self.extents(data)
        self.mft_size = data.size
        self.count = self.mft_size // self.record_size
        # A $MFT grown in pieces keeps its later $DATA extents in the records
        # its attribute list names.
        for a in attributes(r0):
            if a.type != AT_LIST:
                continue
            v = self.read_pieces(self.stream_pieces(self.extents(a), 0, a.size)) if a.nonres else a.value(r0)
            at = 0
            while at + 26 <= len(v) and u(v, at + 4, 2) >= 26:
                record = u(v, at + 16, 6)
                if u(v, at, 4) == AT_DATA and record != 0 and u(v, at + 8, 8) > 0:
                    ext = apply_fixups(self.read_pieces(self.record_pieces(record)))
                    for d in attributes(ext):
                        if d.type == AT_DATA and d.nonres and not d.name_len and d.svcn > 0:
                            self.mft_runs += self.extents(d)
                at += u(v, at + 4, 2)

    def extents(self, a):
        """(stream byte, volume byte, length) of each allocated run of a non-resident attribute."""
        out, vcn = [], a.svcn
        for run in a.runs:
            if run["lcn"] is not None:
                out.append((vcn * self.cluster, run["lcn"] * self.cluster, run["length"] * self.cluster))
            vcn += run["length"]
        return out

    def stream_pieces(self, extents, at, n):
        """(volume byte, length) pieces of stream bytes [at, at + n)."""
        out = []
        for s, v, length in extents:
            lo, hi = max(at, s), min(at + n, s + length)
            if lo < hi:
                out.append((v + lo - s, hi - lo))
        return out

    def record_pieces(self, n):
        return self.stream_pieces(self.mft_runs, n * self.record_size, self.record_size)

    def read_pieces(self, pieces):
        return b"".join(bytes(self.img.read(at, length)) for at, length in pieces)

    def write_pieces(self, pieces, data):
        at = 0
        for where, length in pieces:
            self.img.write(where, data[at:at + length])
            at += length

    def raw(self, n):
        return self.read_pieces(self.record_pieces(n))

    def logical(self, n):
        return apply_fixups(self.raw(n))

    def put(self, n, logical):
        """Record n's logical bytes stored again under its own update sequence."""
        raw = self.raw(n)
        self.write_pieces(self.record_pieces(n), protect(logical, u(raw, 4, 2), u(raw, 6, 2)))

    def stream(self, a):
        """Bytes of a non-resident attribute's data size (sparse runs as zeros)."""
        out, vcn = bytearray(), a.svcn
        for run in a.runs:
            n = run["length"] * self.cluster
            if run["lcn"] is None:
                out += bytes(n)
            else:
                out += self.img.read(run["lcn"] * self.cluster, n)
            vcn += run["length"]
            if len(out) >= a.size:
                break
        return bytes(out[:a.size])

    def mft_bytes(self):
        return self.read_pieces(self.stream_pieces(self.mft_runs, 0, self.mft_size))


class Record:
    def __init__(self, n, role, name, parent, in_use, is_dir):
        self.n, self.role, self.name, self.parent, self.in_use, self.is_dir = n, role, name, parent, in_use, is_dir
        self.children = []
        self.root = self.sid = None
        self.partner = None  # a $I's payload, a payload's $I
        self.top = None  # the top payload of a payload or a record below one
        self.entries = []  # an INFO2's records: (rec#, drive, path, payload record or None)

    def token(self, freed=False):
        return "%d%s%s" % (self.n, self.role, "f" if freed else "")


INFO2_PAYLOAD = re.compile(r"^d[a-z][0-9]+(\..*)?$")


def payload_name(name):
    low = name.lower()
    return (low.startswith("$r") and len(low) >= 8) or bool(INFO2_PAYLOAD.match(low))


def info2_entries(data):
    """(rec#, drive, UTF-16 path) of each whole 800-byte record of INFO2 data."""
    out = []
    for at in range(INFO2_HEADER, len(data) - INFO2_RECORD + 1, INFO2_RECORD):
        rec = data[at:at + INFO2_RECORD]
        wide = bytes(rec[280:800]).decode("utf-16-le", "replace").split("\0")[0]
        out.append((u(rec, 260, 4), u(rec, 264, 4), wide))
    return out


class RoadMap:
    """The records on vok's road of an intact volume and how they hang together."""

    def __init__(self, vol):
        self.vol = vol
        self.records = {}
        named, bases, spread = {}, {}, {}
        self.extensions = collections.defaultdict(list)
        for n in range(vol.count):
            r = vol.logical(n)
            if r is None or r[:4] != b"FILE":
                continue
            if u(r, 32, 8):
                # A folder that outgrew its record keeps its names in the
                # extension records its attribute list names (the $MFT's
                # own name base record 0).
                base = u(r, 32, 6)
                self.extensions[base].append(n)
                p = primary_name(r)
                if p is not None and (base not in spread or spread[base][1] == 2):
                    spread[base] = (p[2], p[1], p[3])
                continue
            bases[n] = r
        for n, r in bases.items():
            p = primary_name(r)
            p = (p[2], p[1], p[3]) if p is not None else spread.get(n)
            if p is None:
                continue
            flags = u(r, 22, 2)
            named[n] = Record(n, None, p[0], p[2], bool(flags & 1), bool(flags & 2))
        for n, rec in named.items():
            if rec.parent in named and rec.parent != n:
                named[rec.parent].children.append(rec)
        for rec in named.values():
            if rec.parent == ROOT and rec.in_use and rec.is_dir and rec.name.lower() in ("$recycle.bin", "recycler"):
                self.take(rec, "root", rec, None)
                for sid in rec.children:
                    if sid.is_dir and sid.in_use:
                        self.take(sid, "sid", rec, sid)
                        self.sid_children(sid)

    def take(self, rec, role, root, sid):
        rec.role, rec.root, rec.sid = role, root, sid
        self.records[rec.n] = rec

    def sid_children(self, sid):
        for rec in sid.children:
            low = rec.name.lower()
            if low.startswith("$i") and not rec.is_dir:
                self.take(rec, "i", sid.root, sid)
            elif low == "info2" and not rec.is_dir:
                self.take(rec, "info2", sid.root, sid)
            elif payload_name(rec.name):
                self.take(rec, "pay", sid.root, sid)
                rec.top = rec
                self.below(rec, rec)
        for rec in sid.children:
            if rec.role == "i":
                want = "$r" + rec.name.lower()[2:]
                found = [p for p in sid.children if p.role == "pay" and p.name.lower() == want]
                found.sort(key=lambda p: not p.in_use)
                if found:
                    rec.partner = found[0]
                    found[0].partner = found[0].partner or rec
            elif rec.role == "info2":
                self.info2(rec, sid)

    def below(self, rec, top):
        for child in rec.children:
            self.take(child, "sub", rec.root, rec.sid)
            child.top = top
            self.below(child, top)

    def info2(self, rec, sid):
        r = self.vol.logical(rec.n)
        data = next((a for a in attributes(r) if a.type == AT_DATA and not a.name_len), None)
        if data is None:
            return
        rec.data_nonres = bool(data.nonres)
        bytes_ = self.vol.stream(data) if data.nonres else data.value(r)
        for number, drive, path in info2_entries(bytes_):
            payload = self.info2_payload(sid, number, drive, path)
            if payload is not None:
                payload.partner = payload.partner or rec
            rec.entries.append((number, drive, path, payload))

    @staticmethod
    def info2_payload(sid, number, drive, path):
        """The payload an INFO2 record names: "D", its drive letter, its number and its path's extension."""
        leaf = path.rsplit("\\", 1)[-1]
        ext = "." + leaf.rsplit(".", 1)[1] if "." in leaf else ""
        stem = "d%s%d" % (chr(ord("a") + drive) if drive < 26 else "", number)
        found = [p for p in sid.children if p.role == "pay" and p.name.lower() in ((stem + ext).lower(), stem)]
        return found[0] if found else None

    def named(self, role, name):
        """The road's records of that role and name (a row names its SID folder by name)."""
        if not hasattr(self, "_by_name"):
            self._by_name = collections.defaultdict(list)
            for r in self.records.values():
                self._by_name[(r.role, r.name)].append(r)
        return self._by_name.get((role, name), ())

    def children_named(self, rec, name):
        """rec's children of that name, as a row's source names its index file."""
        if not hasattr(rec, "by_name"):
            rec.by_name = collections.defaultdict(list)
            for c in rec.children:
                rec.by_name[c.name].append(c)
        return rec.by_name.get(name, ())

    def subtree(self, rec):
        out = [rec]
        for child in rec.children:
            if child.n in self.records:
                out += self.subtree(child)
        return out


# ---------------------------------------------------------------- fields

OFFSET, NUMBER, SIZE, REF = "offset", "number", "size", "ref"


def boundary(kind, width, cur, past=None, own=None, more=()):
    """0, 1, the largest, one past what the field frames, itself, and more;
    never the value the field holds."""
    values = {0, 1, largest(width)} | set(more)
    if past is not None:
        values.add(past)
    if own is not None:
        values.add(own)
    if kind == SIZE:
        values |= {1 << 62, cur + 1, max(cur - 1, 0)}
    return sorted(v for v in values if 0 <= v <= largest(width) and v != cur)


def header_fields(r, rec, size, count):
    """(name, offset, width, values) of the record header."""
    attrs = attributes(r)
    first, used, flags = u(r, 20, 2), u(r, 24, 4), u(r, 22, 2)
    skip = first + attrs[0].length if attrs else first
    return [
        ("magic", 0, 4, boundary(NUMBER, 4, u(r, 0, 4), more=(0x44414142,))),
        ("usa-offset", 4, 2, boundary(OFFSET, 2, u(r, 4, 2), size, 4)),
        ("usa-count", 6, 2, boundary(OFFSET, 2, u(r, 6, 2), size // SECTOR + 2, more=(size // SECTOR,))),
        ("lsn", 8, 8, [0, largest(8)]),
        ("sequence", 16, 2, boundary(NUMBER, 2, u(r, 16, 2), more=(u(r, 16, 2) + 1,))),
        ("link-count", 18, 2, boundary(NUMBER, 2, u(r, 18, 2))),
        ("first-attribute", 20, 2, boundary(OFFSET, 2, first, size, 20, more=(8, 56, skip, used))),
        ("flags", 22, 2, boundary(NUMBER, 2, flags, more=(flags ^ 1, flags ^ 2, 4, 8))),
        ("bytes-in-use", 24, 4, boundary(OFFSET, 4, used, size + 1, more=(size, used - 8, used + 8, 0xFFFFFFFF))),
        ("bytes-allocated", 28, 4, boundary(OFFSET, 4, u(r, 28, 4), size + 1, more=(size // 2,))),
        ("base-reference", 32, 8, boundary(REF, 8, u(r, 32, 8), count, rec.n, more=(ROOT,))),
        ("next-attribute-id", 40, 2, [0, largest(2)]),
        ("record-number", 44, 4, boundary(REF, 4, u(r, 44, 4), count, more=(rec.n + 1,))),
    ]


def attribute_fields(r, a, room):
    """(name, offset in the record, width, values) of one attribute's header and run list."""
    o, length = a.off, a.length
    out = [
        ("type", o, 4, boundary(NUMBER, 4, a.type, more=(AT_SI, AT_LIST, AT_FN, AT_DATA, AT_IROOT, a.type + 0x10))),
        ("length", o + 4, 4, boundary(OFFSET, 4, length, room + 8, more=(8, 0xFFFFFFF0, length - 8, length + 8))),
        ("form", o + 8, 1, boundary(NUMBER, 1, a.nonres, more=(a.nonres ^ 1,))),
        ("name-length", o + 9, 1, boundary(OFFSET, 1, a.name_len, (length - a.name_off) // 2 + 1, more=(4,))),
        ("name-offset", o + 10, 2, boundary(OFFSET, 2, a.name_off, length, 10, more=(a.head,))),
        ("flags", o + 12, 2, boundary(NUMBER, 2, u(r, o + 12, 2), more=(0x4000, 0x8000))),
        ("id", o + 14, 2, [0, largest(2)]),
    ]
    if a.nonres:
        clusters = a.lvcn + 1
        out += [
            ("first-vcn", o + 16, 8, boundary(SIZE, 8, a.svcn, clusters)),
            ("last-vcn", o + 24, 8, boundary(SIZE, 8, a.lvcn, clusters)),
            ("runs-offset", o + 32, 2, boundary(OFFSET, 2, a.roff, length, 32, more=(a.roff + 8, 0x40))),
            ("compression-unit", o + 34, 2, boundary(NUMBER, 2, u(r, o + 34, 2), more=(4,))),
            ("allocated-size", o + 40, 8, boundary(SIZE, 8, a.alloc, a.alloc + 1)),
            ("data-size", o + 48, 8, boundary(SIZE, 8, a.size, a.alloc + 1, more=(a.init,))),
            ("initialized-size", o + 56, 8, boundary(SIZE, 8, a.init, a.alloc + 1, more=(a.size,))),
        ]
        for k, run in enumerate(a.runs):
            at = run["at"]
            out.append(("run%d-header" % k, at, 1, boundary(NUMBER, 1, r[at], more=(0x01, 0x10, 0x88))))
            if run["lw"]:
                out.append(("run%d-length" % k, at + 1, run["lw"],
                            boundary(SIZE, run["lw"], run["length"])))
            if run["ow"]:
                w = run["ow"]
                cur = u(r, at + 1 + run["lw"], w)
                out.append(("run%d-offset" % k, at + 1 + run["lw"], w,
                            boundary(NUMBER, w, cur, more=(cur + 1, 1 << (8 * w - 1), largest(w) ^ 1))))
    else:
        out += [
            ("value-length", o + 16, 4, boundary(OFFSET, 4, a.vlen, length - a.voff + 1,
                                                 more=(a.vlen - 1, a.vlen + 1, length - a.voff))),
            ("value-offset", o + 20, 2, boundary(OFFSET, 2, a.voff, length, 20, more=(a.voff + 8, a.voff - 8))),
            ("indexed", o + 22, 1, [v for v in (0, 1, 0xFF) if v != r[o + 22]]),
        ]
    return out


def value_fields(r, a, rec, count):
    """(name, offset, width, values) of the value fields that place, name or
    make a record an index file: $FILE_NAME's parent and name, the $I header."""
    out = []
    if a.type == AT_FN and not a.nonres and a.vlen >= 66:
        v = a.off + a.voff
        parent, seq, n = u(r, v, 6), u(r, v + 6, 2), r[v + 64]
        out += [
            ("parent", v, 6, boundary(REF, 6, parent, count, rec.n, more=(ROOT, rec.root.n if rec.root else ROOT))),
            ("parent-sequence", v + 6, 2, boundary(NUMBER, 2, seq, more=(seq + 1,))),
            ("name-length", v + 64, 1, boundary(OFFSET, 1, n, (a.vlen - 66) // 2 + 1, more=(n - 1, n + 1))),
            ("namespace", v + 65, 1, [x for x in (0, 1, 2, 3, 4, 0xFF) if x != r[v + 65]]),
        ]
    elif a.type == AT_DATA and not a.nonres and not a.name_len and rec.role == "i" and a.vlen >= 24:
        v = a.off + a.voff
        out += [
            ("i-version", v, 8, [x for x in (0, 1, 2, 3, largest(8)) if x != u(r, v, 8)]),
            ("i-size", v + 8, 8, [0, largest(8), 1 << 62]),
            ("i-time", v + 16, 8, [0, 1, largest(8), 0x7FFFFFFFFFFFFFFF]),
        ]
        if u(r, v, 8) == 2 and a.vlen >= 28:
            units = u(r, v + 24, 4)
            out.append(("i-path-units", v + 24, 4, boundary(OFFSET, 4, units, units + 1,
                                                                more=(units - 1, 0x7FFFFFFF, 0x8001))))
    return out


# ----------------------------------------------------------- byte classes

def byte_classes(r, rec):
    """For each byte of a record's logical bytes in use, what it is to vok's
    rows: a list of (class, attribute) by offset. Classes: "struct" (framing,
    headers, anything the rows do not show), "sitimes", "fn-name", "fn-alias"
    (a DOS alias's name), "fn-namespace", "moved" (the long name's parent
    record; an alias's is "struct"), "ivalue" (a $I value's size, time and
    path), "zone", "usa" (the saved sector ends, which the update sequence
    puts back)."""
    size = len(r)
    used = min(u(r, 24, 4), size)
    out = [("struct", None)] * size
    usa, count = u(r, 4, 2), u(r, 6, 2)
    for i in range(1, count):
        for k in (0, 1):
            if usa + 2 * i + k < size:
                out[usa + 2 * i + k] = ("usa", None)
    primary = primary_name(r)
    for a in attributes(r):
        if a.nonres:
            continue
        v = a.off + a.voff
        if a.type == AT_SI and rec.role in ("pay", "sub"):
            for k in range(v, min(v + 32, v + a.vlen)):
                out[k] = ("sitimes", a)
        elif a.type == AT_FN and a.vlen >= 66:
            namespace = r[v + 65]
            if primary is not None and primary[0].off == a.off:
                # The long name places the record; an alias beside it is a
                # second witness.
                for k in range(v, v + 6):
                    out[k] = ("moved", a)
            out[v + 65] = ("fn-namespace", a)
            kind = "fn-alias" if namespace == 2 else "fn-name"
            for k in [v + 64] + list(range(v + 66, min(v + a.vlen, v + 66 + 2 * r[v + 64]))):
                out[k] = (kind, a)
        elif a.type == AT_DATA and not a.name_len and rec.role == "i" and a.vlen >= 24:
            version = u(r, v, 8)
            end = v + (min(a.vlen, 544) if version == 1 else a.vlen)
            for k in range(v + 8, end):
                if not (version == 2 and v + 24 <= k < v + 28):
                    out[k] = ("ivalue", a)
        elif a.type == AT_DATA and a.name == "Zone.Identifier" and rec.role in ("pay", "sub"):
            for k in range(v, v + a.vlen):
                out[k] = ("zone", a)
    return out[:used] + [("struct", None)] * (size - used)


def record_effects(before, after, rec, touched, road_map):
    """Effects of changed bytes `touched` (offsets) of record rec's logical
    bytes, judged on the record as it is after the damage."""
    classes = byte_classes(before, rec)
    kinds = {classes[k][0] for k in touched if k < len(classes)}
    effects = {("struct", rec.n)}
    if "moved" in kinds:
        # A record not in use is in no folder's index: nothing witnesses
        # its place but the record.
        effects.add(("moved", rec.n) if u(before, 22, 2) & 1 else ("moved", rec.n, "unindexed"))
    if kinds & {"fn-name", "fn-namespace"}:
        p = primary_name(after)
        if p is not None and valid_name(p[2]):
            effects.add(("name", rec.n, p[2]))
    if "sitimes" in kinds:
        effects.add(("sitimes", rec.n))
    if "zone" in kinds:
        effects.add(("zone", rec.n))
    if "ivalue" in kinds:
        data = next((a for a in attributes(after) if a.type == AT_DATA and not a.name_len and not a.nonres), None)
        if data is not None and well_formed_i(data.value(after)):
            effects.add(("ivalue", rec.n))
    effects |= size_effects(before, after, rec)
    effects |= zone_name_effects(before, after, rec)
    return effects


def zone_name_effects(before, after, rec):
    """A payload's Zone.Identifier stream renamed to a name that still lies
    whole in its attribute: a stream of another name, no zone text."""
    if rec.role not in ("pay", "sub"):
        return set()
    old = {a.off: a for a in attributes(before) if a.type == AT_DATA and a.name == "Zone.Identifier"}
    for a in attributes(after):
        b = old.get(a.off)
        if b is None or a.type != AT_DATA or a.name == b.name or not a.name_len:
            continue
        end = a.name_off + 2 * a.name_len
        if a.name_off >= a.head and end <= (a.length if a.nonres else a.voff):
            return {("zone", rec.n)}
    return set()


def resident_whole(a):
    return a.voff >= 24 and a.voff + a.vlen <= a.length and (a.voff + a.vlen + 7) // 8 * 8 == a.length


def size_effects(before, after, rec):
    """A payload's or INFO2's unnamed $DATA whose sizes changed and still agree
    with one another: the size it gives is what the record now says."""
    old = {(a.type, a.name): a for a in attributes(before)}
    out = set()
    for a in attributes(after):
        b = old.get((a.type, a.name))
        if b is None or a.type != AT_DATA or a.nonres != b.nonres or a.off != b.off:
            continue
        if a.nonres:
            same = (a.size, a.init, a.alloc) == (b.size, b.init, b.alloc)
            whole = a.init <= a.size <= a.alloc and a.alloc == b.alloc and a.runs == b.runs
            new_size = min(a.size, a.init)
        else:
            same = a.vlen == b.vlen
            whole = resident_whole(a) and a.voff == b.voff and a.length == b.length
            new_size = a.vlen
        if same or not whole:
            continue
        if a.name == "Zone.Identifier" and rec.role in ("pay", "sub"):
            out.add(("zone", rec.n))
        elif not a.name_len and rec.role in ("pay", "sub"):
            out.add(("psize", rec.n))
        elif not a.name_len and rec.role == "info2":
            out |= info2_cut(rec, new_size, a.nonres)
    return out


def info2_cut(rec, size, in_clusters):
    """An INFO2 that now holds `size` bytes; one too short for its header must
    be said (by the roads that read its clusters, when its data lies in them)."""
    out = {("info2cut", rec.n, size)}
    if size < INFO2_HEADER:
        out.add(("mustsay", rec.n, "clusters") if in_clusters else ("mustsay", rec.n))
    return out


# ----------------------------------------------------------------- cases

class Case:
    """A damaged copy: patches over the volume's bytes, or `cut`, the volume
    byte the image ends at (with `mft_cut`, where the extracted $MFT ends,
    None when the cut leaves it whole)."""

    def __init__(self, label, patches, effects, cut=None, mft_cut=None):
        self.label, self.patches, self.effects = label, patches, sorted(effects, key=repr)
        self.cut, self.mft_cut = cut, mft_cut


class Sweep:
    """Labels and cases of one intact volume."""

    def __init__(self, name, image):
        self.name = name
        self.image = image
        self.vol = Ntfs(Overlay(image))
        self.map = RoadMap(self.vol)
        self._freed = {}

    # ---------------------------------------------------------- listing
    def targets(self):
        """(record, freed) of every case target: each road record as it is;
        each $I, INFO2 and payload record in use also freed."""
        out = []
        for rec in sorted(self.map.records.values(), key=lambda x: x.n):
            out.append((rec, False))
        for rec in sorted(self.map.records.values(), key=lambda x: x.n):
            if rec.in_use and rec.role in ("i", "info2", "pay"):
                out.append((rec, True))
        return out

    def record(self, token):
        m = re.match(r"^(\d+)([a-z0-9]+?)(f?)$", token)
        if not m or int(m.group(1)) not in self.map.records:
            raise KeyError(token)
        rec = self.map.records[int(m.group(1))]
        if rec.role != m.group(2):
            raise KeyError(token)
        return rec, m.group(3) == "f"

    def labels(self, families=FAMILIES):
        out = []
        for rec, freed in self.targets():
            for family in families:
                if family == "trunc":
                    continue
                for detail in self.details(family, rec, freed):
                    out.append("%s/%s/%s/%s" % (self.name, family, rec.token(freed), detail))
        if "trunc" in families:
            out += ["%s/trunc/%s/%d" % (self.name, region, at) for region, at in self.cuts()]
        return out

    def details(self, family, rec, freed):
        if family in ("freed", "lostw"):
            return ["-"] if freed else []
        if family in ("field", "pair", "flip"):
            r = self.freed_logical(rec) if freed and len(self.map.subtree(rec)) == 1 else \
                self.state(rec, freed).logical(rec.n)
            if family == "field":
                return [d for d, _, _, _ in self.fields(r, rec)]
            return [str(k) for k in range((FREED_FLIPS if freed else FLIPS) if family == "flip"
                                          else (FREED_PAIRS if freed else PAIRS))]
        if family in ("cut", "cutw"):
            a = self.i_value(rec)
            return [str(c) for c in range(1, a.vlen + 1)] if a is not None else []
        if family in ("size", "init"):
            return [str(x) for x in self.info2_sizes(rec, family)] if rec.role == "info2" else []
        if family == "runs":
            r = self.vol.logical(rec.n)
            return [] if freed or rec.role not in ("info2", "pay", "sub") or not any(
                a.type == AT_DATA and a.nonres and not a.name_len for a in attributes(r)) else ["long", "sparse"]
        if family == "entry":
            return [d for d, _, _ in self.entry_fields(rec)] if rec.role == "info2" and not freed else []
        if family == "sector":
            return ["zero%d" % k for k in range(self.vol.record_size // SECTOR)] + ["fill"]
        raise KeyError(family)

    def fields(self, r, rec):
        """(detail, offset, width, value) of every field case of record r."""
        out = []
        size = len(r)
        for name, at, width, values in header_fields(r, rec, size, self.vol.count):
            out += [("%s=0x%x" % (name, v), at, width, v) for v in values]
        attrs = attributes(r)
        used = min(u(r, 24, 4), size)
        for a in attrs:
            room = used - a.off
            for name, at, width, values in attribute_fields(r, a, room) + value_fields(r, a, rec, self.vol.count):
                out += [("a%d.%s=0x%x" % (a.index, name, v), at, width, v) for v in values]
        return out

    def i_value(self, rec):
        if rec.role != "i":
            return None
        r = self.vol.logical(rec.n)
        return next((a for a in attributes(r) if a.type == AT_DATA and not a.name_len and not a.nonres), None)

    def info2_data(self, rec, r=None):
        r = r if r is not None else self.vol.logical(rec.n)
        return next((a for a in attributes(r) if a.type == AT_DATA and not a.name_len), None)

    def info2_sizes(self, rec, family):
        a = self.info2_data(rec)
        if a is None:
            return []
        size = a.size if a.nonres else a.vlen
        if family == "init":
            if not a.nonres:
                return []
            return sorted({INFO2_HEADER + INFO2_RECORD * k + d for k in range(size // INFO2_RECORD + 1)
                           for d in (-1, 0, 1)} & set(range(0, size)))
        # Every size through the header and two records, then each record's
        # field boundaries.
        marks = (0, 1, 259, 260, 264, 268, 276, 280, 281, 799)
        sizes = set(range(0, min(size, INFO2_HEADER + 2 * INFO2_RECORD) + 1))
        for k in range(size // INFO2_RECORD + 1):
            sizes |= {INFO2_HEADER + INFO2_RECORD * k + m for m in marks}
        return sorted(s for s in sizes if s < size)

    def entry_fields(self, rec):
        """(detail, offset in the INFO2 data, bytes) of each INFO2 record field case."""
        out = []
        for k, (number, drive, path, payload) in enumerate(rec.entries):
            base = INFO2_HEADER + INFO2_RECORD * k
            for name, at, width, values in (("ansi-path", 0, 1, (0,)), ("wide-path", 280, 2, (0,)),
                                            ("number", 260, 4, (0, 0xFFFFFFFF, number + 1)),
                                            ("drive", 264, 4, (0, 25, 26, 0xFFFFFFFF)),
                                            ("time", 268, 8, (0, 1, largest(8))),
                                            ("size", 276, 4, (0, 0xFFFFFFFF))):
                for v in values:
                    out.append(("%d.%s=0x%x" % (k, name, v), base + at, v.to_bytes(width, "little")))
        return out

    # ---------------------------------------------------------- states
    def state(self, rec, freed):
        """An Ntfs over the intact volume, or over it with rec freed first."""
        if not freed:
            return Ntfs(Overlay(self.image))
        if rec.n not in self._freed:
            vol = Ntfs(Overlay(self.image))
            for x in reversed(self.map.subtree(rec)):
                self.free(vol, x)
            self._freed[rec.n] = list(vol.img.patches)
        vol = Ntfs(Overlay(self.image))
        vol.img.patches = list(self._freed[rec.n])
        return vol

    @staticmethod
    def freeing(r):
        """A record's logical bytes as a deletion leaves them: not in use, its sequence stepped."""
        struct.pack_into("<H", r, 22, u(r, 22, 2) & ~1)
        struct.pack_into("<H", r, 16, (u(r, 16, 2) + 1) & 0xFFFF or 1)
        return r

    def freed_logical(self, rec):
        """The bytes of a record with nothing below it once freed: only its
        own header changes (what free() does to the bitmap and the folder
        leaves them), so that listing its cases needs no freed volume."""
        return self.freeing(self.vol.logical(rec.n))

    def free(self, vol, rec):
        """rec as a deletion leaves it: not in use, its sequence stepped, its
        bit in the $MFT bitmap cleared, its entries out of its folder's index."""
        vol.put(rec.n, self.freeing(vol.logical(rec.n)))
        bitmap = next(a for a in attributes(vol.logical(0)) if a.type == AT_BITMAP)
        byte = rec.n // 8
        if bitmap.nonres:
            pieces = vol.stream_pieces(vol.extents(bitmap), byte, 1)
            old = vol.read_pieces(pieces)
            vol.write_pieces(pieces, bytes([old[0] & ~(1 << (rec.n % 8)) & 0xFF]))
        else:
            r0 = vol.logical(0)
            r0[bitmap.off + bitmap.voff + byte] &= ~(1 << (rec.n % 8)) & 0xFF
            vol.put(0, r0)
        self.unindex(vol, rec)

    def unindex(self, vol, rec):
        """Takes the leaf entries naming rec out of its parent folder's $I30."""
        parent = rec.parent
        r = vol.logical(parent)
        attrs = attributes(r)
        root = next((a for a in attrs if a.type == AT_IROOT and a.name == "$I30"), None)
        if root is None:
            return
        node = root.off + root.voff + 16
        r, _ = drop_entries(r, node, rec.n)
        vol.put(parent, r)
        alloc = next((a for a in attrs if a.type == AT_IALLOC and a.name == "$I30"), None)
        if alloc is None:
            return
        extents = vol.extents(alloc)
        for at in range(0, alloc.size, vol.block_size):
            pieces = vol.stream_pieces(extents, at, vol.block_size)
            raw = vol.read_pieces(pieces)
            block = apply_fixups(raw)
            if block is None:
                continue
            block, changed = drop_entries(block, 24, rec.n)
            if changed:
                vol.write_pieces(pieces, protect(block, u(raw, 4, 2), u(raw, 6, 2)))

    # ---------------------------------------------------------- building
    def build(self, label):
        vol_name, family, token, detail = label.split("/", 3)
        if vol_name != self.name:
            raise KeyError(label)
        if family == "trunc":
            return self.make_trunc(label, token, int(detail))
        rec, freed = self.record(token)
        vol = self.state(rec, freed)
        base = len(vol.img.patches)
        effects = {("freed", x.n) for x in self.map.subtree(rec)} if freed else set()
        effects |= getattr(self, "make_" + family)(vol, rec, freed, detail, label)
        patches = vol.img.patches
        if freed:
            effects |= {("struct", x.n) for x in self.map.subtree(rec)}
        elif base:
            raise AssertionError(label)
        return Case(label, patches, effects)

    def edit(self, vol, rec, change):
        """Applies change(r) to rec's logical bytes and stores them; the effects."""
        before = vol.logical(rec.n)
        after = bytearray(before)
        change(after)
        vol.put(rec.n, after)
        touched = [k for k in range(len(before)) if before[k] != after[k]]
        return record_effects(before, after, rec, touched, self.map)

    def make_freed(self, vol, rec, freed, detail, label):
        return set()

    def make_lostw(self, vol, rec, freed, detail, label):
        """The record's bytes from before it was freed, over the freed
        volume: the roads that read the $MFT's bitmap and the folder indexes
        must say what the two witnesses contradict."""
        vol.write_pieces(vol.record_pieces(rec.n), self.vol.raw(rec.n))
        return {("mustsay", rec.n, "clusters")}

    def make_sector(self, vol, rec, freed, detail, label):
        """Sectors of the record overwritten as stored, its update sequence
        and all: nothing of it reads, in use or free, and only a said end
        is right."""
        size = vol.record_size
        if detail == "fill":
            at, data = 0, b"\xde\xad\xbe\xef" * (size // 4)
        else:
            at, data = int(detail[4:]) * SECTOR, bytes(SECTOR)
        vol.write_pieces(vol.stream_pieces(vol.mft_runs, rec.n * size + at, len(data)), data)
        return {("mustsay", rec.n)} | {("struct", x.n) for x in self.map.subtree(rec)}

    # ---------------------------------------------------------- cuts
    def pieces_of(self, n, kind, name=""):
        """(volume byte, length) of record n's non-resident attribute of that
        type and name up to its data size, its extents wherever its
        attribute list puts them."""
        extents, size = [], None
        for x in [n] + self.map.extensions.get(n, []):
            r = self.vol.logical(x)
            for a in attributes(r) if r is not None else ():
                if a.type == kind and a.nonres and a.name == name:
                    size = a.size if a.svcn == 0 else size
                    extents += self.vol.extents(a)
        return self.vol.stream_pieces(extents, 0, size) if size is not None else []

    def resident_or_stream(self, n, kind, name=""):
        """The value of record n's attribute of that type and name, resident or not ("" when it has none)."""
        for x in [n] + self.map.extensions.get(n, []):
            r = self.vol.logical(x)
            for a in attributes(r) if r is not None else ():
                if a.type == kind and a.name == name and (not a.nonres or a.svcn == 0):
                    return a.value(r) if not a.nonres else self.vol.read_pieces(self.pieces_of(n, kind, name))
        return b""

    def index_blocks(self, n):
        """(volume byte, length) of the index blocks of folder n that its index's bitmap marks in use."""
        pieces, bitmap = self.pieces_of(n, AT_IALLOC, "$I30"), self.resident_or_stream(n, AT_BITMAP, "$I30")
        out, size = [], self.vol.block_size
        for k in range(sum(length for _, length in pieces) // size):
            if k // 8 < len(bitmap) and bitmap[k // 8] >> (k % 8) & 1:
                out += slice_pieces(pieces, k * size, size)
        return out

    def read_ranges(self):
        """What vok's roads read of the volume, by kind, as (volume byte,
        length): "boot" its boot sector, "mft" every slot of the $MFT's
        data, "bitmap" the $MFT's bitmap, "index" the index blocks of the
        root folder, the recycle roots and their SID folders, "data" the
        $I and INFO2 data held in clusters."""
        if hasattr(self, "_reads"):
            return self._reads
        vol = self.vol
        folders = [ROOT] + [r.n for r in self.map.records.values() if r.role in ("root", "sid")]
        self._reads = {
            "boot": [(0, SECTOR)],
            "mft": vol.stream_pieces(vol.mft_runs, 0, vol.mft_size),
            "bitmap": self.pieces_of(0, AT_BITMAP),
            "index": [p for f in folders for p in self.index_blocks(f)],
            "data": [p for r in self.map.records.values() if r.role in ("i", "info2")
                     for p in self.pieces_of(r.n, AT_DATA)],
        }
        return self._reads

    def cuts(self):
        """(region, volume byte) of each cut: inside the boot region, at
        and inside each $MFT extent, inside road records, the $MFT's
        bitmap, the recycle folders' index blocks, INFO2 and $I data and
        payloads, just past everything vok reads, the volume's last
        sector and the image's last."""
        vol, reads = self.vol, self.read_ranges()
        points = cuts_lib.CutPoints(len(self.image))
        add = points.add
        points.boot_and_mft("boot", "mft", reads["mft"])
        records = sorted(self.map.records.values(), key=lambda r: r.n)
        for r in spread(records, 12):
            add("mft", vol.record_pieces(r.n)[0][0] + SECTOR)
        last = max(vol.mft_runs, key=lambda x: x[0])
        if last[0] + last[2] > vol.mft_size:
            add("mftslack", last[1] + last[2] - 1)
        for region in ("bitmap", "index", "data"):
            for at, n in spread(reads[region], 8):
                add(region, at + min(SECTOR, n - 1))
        payloads = [self.pieces_of(r.n, AT_DATA) for r in records if r.role == "pay"]
        for pieces in spread([p for p in payloads if p], 6):
            add("pay", pieces[0][0] + min(SECTOR, pieces[0][1] - 1))
            add("pay", pieces[-1][0] + pieces[-1][1] - 1)
        points.past("past", reads, vol.cluster)
        add("end", vol.volume_bytes - SECTOR)
        add("end", vol.volume_bytes - 1)
        add("last", len(self.image) - SECTOR)
        return points.points

    def make_trunc(self, label, region, cut):
        """The image cut to `cut` bytes; the extracted $MFT cut where the
        cut falls inside it. Effects: ("cut", kinds) with the kinds of
        read_ranges the cut takes ("volume" when it takes bytes of the
        volume as its boot sector sizes it), and the road records whose
        slot or data the cut takes, all of them where it takes the boot
        sector, the $MFT's first records or the root folder's index."""
        vol, reads, rs = self.vol, self.read_ranges(), self.vol.record_size
        past = lambda pieces: any(at + n > cut for at, n in pieces)  # noqa: E731
        kinds = cuts_lib.taken(reads, cut)
        if cut < vol.volume_bytes:
            kinds.add("volume")
        mft_cut, stream = None, 0
        for at, n in reads["mft"]:
            if at <= cut < at + n:
                mft_cut = stream + cut - at
            stream += n
        touched = set()
        for r in self.map.records.values():
            slot = vol.record_pieces(r.n)
            own = self.index_blocks(r.n) if r.role in ("root", "sid") else \
                self.pieces_of(r.n, AT_DATA) if r.role in ("i", "info2") else []
            if past(slot) or past(own) or (mft_cut is not None and (r.n + 1) * rs > mft_cut):
                touched.add(r.n)
        if "boot" in kinds or any(past(vol.record_pieces(n)) for n in range(min(vol.count, 12))) or \
                past(self.index_blocks(ROOT)):
            touched = set(self.map.records)
        effects = {("cut", tuple(sorted(kinds)))} | {("struct", n) for n in touched}
        return Case(label, [], effects, cut, mft_cut)

    def make_field(self, vol, rec, freed, detail, label):
        r = vol.logical(rec.n)
        at, width, value = next((a, w, v) for d, a, w, v in self.fields(r, rec) if d == detail)
        return self.edit(vol, rec, lambda x: x.__setitem__(slice(at, at + width), value.to_bytes(width, "little")))

    def make_pair(self, vol, rec, freed, detail, label):
        r = vol.logical(rec.n)
        fields = self.fields(r, rec)
        rng = random.Random(label)
        first = rng.choice(fields)
        second = rng.choice([f for f in fields if f[1] + f[2] <= first[1] or f[1] >= first[1] + first[2]])

        def change(x):
            for _, at, width, value in (first, second):
                x[at:at + width] = value.to_bytes(width, "little")
        return self.edit(vol, rec, change)

    def make_flip(self, vol, rec, freed, detail, label):
        r = vol.logical(rec.n)
        classes = byte_classes(r, rec)
        used = min(u(r, 24, 4), len(r))
        places = [k for k in range(used) if classes[k][0] != "usa"]
        rng = random.Random(label)
        chosen = rng.sample(places, rng.randint(1, 8))
        masks = [rng.randint(1, 255) for _ in chosen]

        def change(x):
            for k, m in zip(chosen, masks):
                x[k] ^= m
        return self.edit(vol, rec, change)

    def make_cut(self, vol, rec, freed, detail, label, whole=False):
        cut = int(detail)
        r = vol.logical(rec.n)
        a = next(x for x in attributes(r) if x.type == AT_DATA and not x.name_len and not x.nonres)

        def change(x):
            struct.pack_into("<I", x, a.off + 16, a.vlen - cut)
            if whole:
                relay(x, a, (a.voff + a.vlen - cut + 7) // 8 * 8)
        self.edit(vol, rec, change)
        return {("struct", rec.n)}

    def make_cutw(self, vol, rec, freed, detail, label):
        return self.make_cut(vol, rec, freed, detail, label, whole=True)

    def make_size(self, vol, rec, freed, detail, label, init_only=False):
        size = int(detail)
        r = vol.logical(rec.n)
        a = self.info2_data(rec, r)

        def change(x):
            if a.nonres:
                if not init_only:
                    struct.pack_into("<Q", x, a.off + 48, size)
                struct.pack_into("<Q", x, a.off + 56, min(a.init, size))
            else:
                struct.pack_into("<I", x, a.off + 16, size)
        self.edit(vol, rec, change)
        effects = {("struct", rec.n)}
        if a.nonres or resident_whole(self.info2_data(rec, vol.logical(rec.n))):
            effects |= info2_cut(rec, min(size, a.init) if init_only else size, a.nonres)
        elif size < INFO2_HEADER:
            effects.add(("mustsay", rec.n))
        return effects

    def make_init(self, vol, rec, freed, detail, label):
        return self.make_size(vol, rec, freed, detail, label, init_only=True)

    def make_runs(self, vol, rec, freed, detail, label):
        r = vol.logical(rec.n)
        a = next(x for x in attributes(r) if x.type == AT_DATA and x.nonres and not x.name_len)
        runs = bytes(r[a.off + a.roff:a.off + a.length])
        first = a.runs[0]
        rest = runs[1 + first["lw"] + first["ow"]:]
        rest = rest[:next_zero(rest)] + b"\0"
        big = 1 << 32
        if detail == "long":
            length = (first["length"] + big).to_bytes(5, "little")
            offset = runs[1 + first["lw"]:1 + first["lw"] + first["ow"]]
            new = bytes([(first["ow"] << 4) | 5]) + length + offset + rest
        else:
            new = bytes([0x05]) + big.to_bytes(5, "little") + runs[:next_zero(runs)] + b"\0"
        grow = big

        def change(x):
            attr = bytearray(x[a.off:a.off + a.roff]) + new
            attr += bytes(-len(attr) % 8)
            struct.pack_into("<I", attr, 4, len(attr))
            struct.pack_into("<Q", attr, 24, a.lvcn + grow)
            struct.pack_into("<Q", attr, 40, a.alloc + grow * vol.cluster)
            replace_attribute(x, a, bytes(attr))
        self.edit(vol, rec, change)
        effects = {("struct", rec.n)}
        if detail == "sparse" and rec.role == "info2":
            effects.add(("mustsay", rec.n, "clusters"))
        return effects

    def make_entry(self, vol, rec, freed, detail, label):
        at, data = next((a, d) for name, a, d in self.entry_fields(rec) if name == detail)
        a = self.info2_data(rec)
        if a.nonres:
            vol.write_pieces(vol.stream_pieces(vol.extents(a), at, len(data)), data)
        else:
            r = vol.logical(rec.n)
            r[a.off + a.voff + at:a.off + a.voff + at + len(data)] = data
            vol.put(rec.n, r)
        k = int(detail.split(".")[0])
        field = detail.split(".")[1].split("=")[0]
        kind = {"time": "time", "size": "size"}.get(field, "any")
        effects = {("entry", rec.n, k, kind)}
        # A record that now names another payload takes it from the record
        # that named it.
        data = vol.stream(a) if a.nonres else self.info2_data(rec, vol.logical(rec.n)).value(vol.logical(rec.n))
        number, drive, path = info2_entries(data)[k]
        taken = RoadMap.info2_payload(rec.sid, number, drive, path)
        if taken is not None and taken is not rec.entries[k][3]:
            effects.add(("entry-takes", rec.n, k, taken.n))
        return effects


def slice_pieces(pieces, at, n):
    """(volume byte, length) of bytes [at, at + n) of a stream held in `pieces`, in stream order."""
    out, stream = [], 0
    for where, length in pieces:
        lo, hi = max(at, stream), min(at + n, stream + length)
        if lo < hi:
            out.append((where + lo - stream, hi - lo))
        stream += length
    return out


def next_zero(data):
    """Length of the run list in data up to its terminator."""
    at = 0
    while at < len(data) and data[at] != 0:
        at += 1 + (data[at] & 0x0F) + (data[at] >> 4)
    return min(at, len(data))


def replace_attribute(r, a, new):
    """Attribute a of record r replaced by `new`, the attributes after it moved
    and the bytes in use set to match."""
    used = u(r, 24, 4)
    tail = bytes(r[a.off + a.length:used])
    body = bytes(r[:a.off]) + new + tail
    if len(body) > len(r):
        raise ValueError("no room in the record")
    r[:len(body)] = body
    r[len(body):used] = bytes(max(0, used - len(body)))
    struct.pack_into("<I", r, 24, len(body))


def relay(r, a, length):
    """Resident attribute a cut (or grown) to `length` bytes, the record laid out again."""
    new = bytearray(r[a.off:a.off + min(a.length, length)]) + bytes(max(0, length - a.length))
    struct.pack_into("<I", new, 4, length)
    replace_attribute(r, a, bytes(new))


def drop_entries(block, node, number):
    """The index node at `node` (its header) without its leaf entries that name record `number`."""
    b = bytearray(block)
    first, used = u(b, node, 4), u(b, node + 4, 4)
    at, end, changed = node + first, node + used, False
    while at + 16 <= end:
        length, flags = u(b, at + 8, 2), u(b, at + 12, 4)
        if length < 16 or flags & 2:
            break
        if u(b, at, 6) == number and not flags & 1:
            b[at:end - length] = b[at + length:end]
            end -= length
            changed = True
            continue
        at += length
    struct.pack_into("<I", b, node + 4, end - node)
    return b, changed


def dos_first(image):
    """Image bytes whose records each hold a DOS alias $FILE_NAME before the
    long name's, as Windows writes them (ntfs-3g writes the long one first)."""
    img = Overlay(image)
    vol = Ntfs(img)
    for n in range(vol.count):
        r = vol.logical(n)
        if r is None or r[:4] != b"FILE":
            continue
        names = [a for a in attributes(r) if a.type == AT_FN and not a.nonres]
        if len(names) != 2 or r[names[0].off + names[0].voff + 65] == 2:
            continue
        first, second = names
        if second.off != first.off + first.length or r[second.off + second.voff + 65] != 2:
            continue
        a = bytes(r[first.off:first.off + first.length])
        b = bytes(r[second.off:second.off + second.length])
        r[first.off:first.off + len(a) + len(b)] = b + a
        vol.put(n, r)
    out = bytearray(image)
    for at, data in img.patches:
        out[at:at + len(data)] = data
    return out
