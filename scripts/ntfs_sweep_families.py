"""The damage families of the NTFS sweep (scripts/ntfs_field_sweep.py) that one
field at a time cannot make: generated from what each volume holds, never
picked by hand.

- flip: 1 to 8 bytes of a record, of an INDX block in use or of a
  non-resident attribute list flipped (each XOR a random byte), drawn with
  the seed; records and blocks are saved again through their update
  sequence, so that the damage is in what they say. The label holds the
  flipped bytes, so that a label alone makes its copy again.
- pair: two structures changed so that they agree with each other: the
  $MFT's run list and its sizes cut; a stream's or a folder's index
  allocation's run list and sizes halved; a record's sequence number and
  every index entry naming it (for a folder, with or without its children's
  parent references); a folder's parent made its own descendant or itself.
- parent: a $FILE_NAME parent made a file, a record past the $MFT's end, or a
  record never used.
- forgery: a record copied into a never-used slot or over another file
  (its record-number field naming the slot it came from, or the new one; in
  a never-used slot also with its $MFT bitmap bit set); an attribute-list
  entry naming the base record itself or an extension record that does not
  hold the attribute; an index entry duplicated in its node, or copied into
  another folder's index.
- bitmap: the $MFT bitmap against the records, both ways; the in-use flag
  against the bitmap, both ways; both together.
- sector: sectors overwritten as an acquisition leaves those it could not
  read (zeroed, or filled with a pattern): the first sector of every slot of
  the $MFT's data, in use or free, and of every index block in use, and
  whole index blocks.
- cut: the image cut short, at every region: inside the boot region, the
  $MFT's data, its bitmap, attribute lists, index blocks and files' data,
  just past everything the drivers read, the volume's last sector and the
  image's last. A cut that takes anything a driver reads is a problem
  (status 1); one past everything it reads is a note with status 0 and the
  intact rows.

Each copy says what the drivers may rightly change without a word (its
allowances) and which drivers must say the disagreement it makes even when
they show the intact rows (scripts/sweep_rule.py says why).
"""
import collections
import random
import re
import struct

import damage_ntfs_image as ntfs
import sweep_cuts as cuts_lib

AT_SI, AT_LIST, AT_FN, AT_DATA = 0x10, 0x20, 0x30, 0x80
AT_ROOT, AT_ALLOC, AT_BITMAP, AT_REPARSE = 0x90, 0xA0, 0xB0, 0xC0
LOW48 = (1 << 48) - 1
FIRST_USER = 16  # records below are the volume's own files
FIRST_SLOT = 24  # records 16 to 23 are kept back by the system
BOTH = ("lister", "walker")
# Attributes whose values nothing else on the volume checks: object id, security descriptor, volume name,
# reparse point, logged utility stream.
OPAQUE = (0x40, 0x50, 0x60, AT_REPARSE, 0x100)
# Streams whose size the volume fixes: $MFT's (its bitmap and the indexes name its records), $Bitmap's (a bit
# per cluster), $UpCase's (a unit per UTF-16 unit), $BadClus:$Bad's (the volume's size).
FIXED_SIZE = {(0, ""), (6, ""), (10, ""), (8, "$Bad")}
FLIPS_PER_RECORD = 4
FLIPS_PER_BLOCK = 4
SEQUENCE_FILES = 40  # files whose sequence number changes with their index entries, per volume


class Copy:
    """One damaged copy: its label, family and kind (the label without its numbers), what makes it from an
    intact Volume, what the drivers may change without a word (tokens (driver or "*", what, record[,
    stream])) and the drivers that must say it."""
    __slots__ = ("label", "family", "kind", "apply", "allows", "say", "cut")

    def __init__(self, label, family, kind, apply, allows=(), say=(), cut=None):
        self.label, self.family, self.kind, self.apply = label, family, kind, apply
        self.allows, self.say = tuple(allows), tuple(say)
        # A cut copy: (the byte it ends at, ((driver, what it must do), ...)),
        # its apply changing nothing (see cuts).
        self.cut = cut


def u16(buf, at):
    return struct.unpack_from("<H", buf, at)[0]


def u32(buf, at):
    return struct.unpack_from("<I", buf, at)[0]


def u64(buf, at):
    return struct.unpack_from("<Q", buf, at)[0]


class Record:
    __slots__ = ("number", "flags", "seq", "base", "kinds", "names")

    def __init__(self, number, rec, v):
        self.number = number
        self.flags, self.seq = u16(rec, 0x16), u16(rec, 0x10)
        self.base = u64(rec, 0x20) & LOW48
        self.kinds = [k for k, _ in v.attributes(rec)]
        # (parent reference, name, namespace) of each resident $FILE_NAME
        self.names = []
        for k, at in v.attributes(rec):
            if k == AT_FN and not rec[at + 8]:
                value, size = v.resident_value(rec, at)
                if size >= 0x42:
                    n = rec[value + 0x40]
                    name = bytes(rec[value + 0x42:value + 0x42 + 2 * n]).decode("utf-16-le", "replace")
                    self.names.append((u64(rec, value), name, rec[value + 0x41]))

    @property
    def live(self):
        return bool(self.flags & 1)

    @property
    def folder(self):
        return bool(self.flags & 2)


class Survey:
    """What the damage families need to know of an intact volume: its records, its folders' index entries,
    its $MFT bitmap."""

    def __init__(self, v):
        self.v = v
        self.info = {}
        for n in range(v.records):
            try:
                self.info[n] = Record(n, v.read(n), v)
            except ntfs.DamageError:
                continue
        self.bitmap = ntfs.mft_bitmap(v)
        info = self.info
        # Names of each base record, wherever they lie: (parent reference, name, namespace, holding record).
        self.names = collections.defaultdict(list)
        for r in info.values():
            for ref, name, space in r.names:
                self.names[r.base or r.number].append((ref, name, space, r.number))
        self.live = sorted(n for n, r in info.items() if r.live and not r.base and r.kinds)
        self.users = [n for n in self.live if n >= FIRST_USER and self.names[n]]
        self.freed = sorted(n for n, r in info.items() if not r.live and not r.base and n >= FIRST_USER
                            and self.names[n])
        self.never_used = [n for n in range(FIRST_SLOT, v.records)
                           if (n not in info or not info[n].live and not info[n].kinds) and self.slot_reads(n)]
        self.folders = [n for n in self.live if info[n].folder and AT_ROOT in info[n].kinds]
        self.files = [n for n in self.users if not info[n].folder]
        # Children by their parent references, sequence numbers agreeing: live ones, and all (deleted too).
        self.children = collections.defaultdict(set)
        self.all_children = collections.defaultdict(set)
        for n, names in self.names.items():
            for ref, _, _, _ in names:
                parent = ref & LOW48
                if parent != n and parent in info and info[parent].seq == ref >> 48:
                    self.all_children[parent].add(n)
                    if n in info and info[n].live:
                        self.children[parent].add(n)
        # Records any name gives as its parent, whatever sequence number it gives.
        self.named_as_parent = {ref & LOW48 for names in self.names.values() for ref, _, _, _ in names}
        # Index entries: node, entry offset, length, flags and the record each names.
        self.nodes = {}
        self.named_by = collections.defaultdict(list)
        for f in self.folders:
            self.nodes[f] = []
            for node in ntfs.index_nodes(v, f):
                try:
                    buf, at, room = node.read(v)
                except ntfs.DamageError:
                    continue
                entries = ntfs.node_entries(buf, at, room)
                self.nodes[f].append((node, entries))
                for pos, length, flags in entries:
                    if not flags & 2:
                        self.named_by[u64(buf, pos) & LOW48].append((node, pos))

    def slot_reads(self, n):
        try:
            self.v.offset(n)
        except ntfs.DamageError:
            return False
        return True

    def reference(self, n):
        return n | self.info[n].seq << 48

    def in_bitmap(self, n):
        return n // 8 < len(self.bitmap) and bool(self.bitmap[n // 8] >> n % 8 & 1)

    def parents_agree(self, n):
        """Every name of the record names a live folder of the sequence number its reference gives."""
        for ref, _, _, _ in self.names[n]:
            p = self.info.get(ref & LOW48)
            if p is None or not p.live or not p.folder or p.seq != ref >> 48:
                return False
        return bool(self.names[n])

    def seq_tokens(self, n):
        """A record's sequence number, changed alone, contradicts the index entries naming it, which the lister
        reads and the walker does not, and its live children's parent references, which both read; its
        deleted children's references then name a folder reused, as a deleted file's often do."""
        return [] if self.children[n] else [("walker", "seq", n), ("walker", "orphans", n)]


def size_tokens(owner, kind, name, new, limit):
    """What a size of `new` bytes given to an attribute whose size may reach `limit` (its allocation, or its
    room in the record) may rightly change: the stream's size unless the volume fixes it; for the walker, which
    reads no index, the size it shows of an opaque value, of an index's allocation or bitmap."""
    if new > limit:
        return []
    if kind == AT_DATA:
        return [] if (owner, name) in FIXED_SIZE else [("*", "size", owner, name)]
    if kind in OPAQUE or kind in (AT_ALLOC, AT_BITMAP) and name == "$I30":
        return [("walker", "size", owner, ("type", kind))]
    return []


spread = cuts_lib.spread


# --- flips -------------------------------------------------------------------

def flip_text(flips):
    return " ".join("0x%x^0x%02x" % f for f in flips)


def draw_flips(rng, lo, hi, skip):
    pool = [p for p in range(lo, hi) if not skip[0] <= p < skip[1]]
    if not pool:
        return []
    return sorted((p, rng.randint(1, 255)) for p in rng.sample(pool, min(len(pool), rng.randint(1, 8))))


def usa_span(buf):
    at, count = u16(buf, 4), u16(buf, 6)
    return at, at + 2 * count


def record_tokens(s, number, old, new, changed):
    """What flipping the `changed` bytes of a record (intact `old`, damaged `new`) may rightly change in the rows.
    Only fields that nothing else on the volume repeats or checks: times, file attributes, link count, flags
    other than in use and folder, a stream's name or size within its clusters, a name within its value, a
    reparse point. A sequence number only for the walker, and only of a record no live record names as parent."""
    owner = (u64(old, 0x20) & LOW48) or number
    tokens = set()

    def hit(lo, hi):
        return any(lo <= p < hi for p in changed)
    if hit(0x10, 0x12):
        tokens.update(s.seq_tokens(number))
    if hit(0x12, 0x14):
        tokens.add(("*", "links", number))
    if hit(0x16, 0x18) and not (old[0x16] ^ new[0x16]) & 3:
        tokens.add(("*", "flags", number))
    for kind, at in ntfs.Volume.attributes(old):
        length = u32(old, at + 4)
        name_length, name_at = old[at + 9], u16(old, at + 0x0A)
        name = ntfs.attribute_name(old, at)
        room = u16(old, at + (0x20 if old[at + 8] else 0x14))
        renamed = hit(at + name_at, at + name_at + 2 * name_length) or \
            hit(at + 9, at + 10) and name_length and name_at + 2 * new[at + 9] <= room and \
            (new[at + 9] or kind != AT_DATA)
        if renamed:
            tokens.add(("*", "streams", owner) if kind == AT_DATA else ("walker", "attrnames", owner))
        if old[at + 8]:
            if hit(at + 0x30, at + 0x38) and u64(new, at + 0x28) == u64(old, at + 0x28):
                tokens.update(size_tokens(owner, kind, name, u64(new, at + 0x30), u64(old, at + 0x28)))
            continue
        size, value_at = u32(old, at + 0x10), u16(old, at + 0x14)
        value = at + value_at
        if hit(at + 0x10, at + 0x14):
            tokens.update(size_tokens(owner, kind, name, u32(new, at + 0x10), length - value_at))
        if kind == AT_SI:
            if hit(value, value + 0x20):
                tokens.add(("*", "times", owner))
            if hit(value + 0x20, value + 0x24):
                tokens.add(("*", "attrs", owner))
        elif kind == AT_FN and size >= 0x42:
            # A deleted record's parent sequence number: one its folder does not hold reads as a folder
            # deleted and its record reused, as a deleted file's often does (the walker).
            if hit(value + 6, value + 8) and not hit(value, value + 6) and not (old[0x16] | new[0x16]) & 1:
                tokens.update([("walker", "stale", owner), ("walker", "orphans", owner)])
            if hit(value + 0x08, value + 0x28):
                tokens.add(("*", "times", owner))
            if hit(value + 0x38, value + 0x3C) and not (u32(old, value + 0x38) ^ u32(new, value + 0x38)) & \
                    ntfs.DIRECTORY_FLAG:
                tokens.add(("*", "attrs", owner))
            if hit(value + 0x40, value + 0x41) and 1 <= new[value + 0x40] <= (size - 0x42) // 2:
                tokens.add(("*", "names", owner))
            if hit(value + 0x41, value + 0x42) and new[value + 0x41] <= 3:
                tokens.add(("*", "names", owner))
            if hit(value + 0x42, value + 0x42 + 2 * old[value + 0x40]):
                tokens.add(("*", "names", owner))
        elif kind == AT_REPARSE and hit(value, value + size):
            tokens.add(("*", "link", owner))
    return sorted(tokens, key=repr)


def record_flip_copy(s, number, flips):
    def apply(v):
        rec = v.read(number)
        for p, m in flips:
            rec[p] ^= m
        v.write(number, rec)
    old = s.v.read(number)
    new = bytearray(old)
    for p, m in flips:
        new[p] ^= m
    allows = record_tokens(s, number, old, new, [p for p, _ in flips])
    return Copy("record %d flips %s" % (number, flip_text(flips)), "flip", "flips in a record", apply, allows)


def block_flip_copy(s, folder, block, flips):
    def apply(v):
        at = v.index_block_offsets(folder)[block]
        buf = v.read_block(at)
        for p, m in flips:
            buf[p] ^= m
        v.write_block(at, buf)
    # Index entries repeat their record's number, sequence and name, which the lister checks; nothing in
    # them may change a row without a word.
    return Copy("record %d index block %d flips %s" % (folder, block, flip_text(flips)), "flip",
                "flips in an INDX block", apply)


def list_flip_copy(s, number, flips):
    def apply(v):
        rec = v.read(number)
        attr = v.find_attribute(rec, AT_LIST)
        value, pieces = ntfs.nonresident_value(v, rec, attr)
        for p, m in flips:
            ntfs.write_pieces(v, pieces, p, bytes([value[p] ^ m]))
    return Copy("record %d attribute list flips %s" % (number, flip_text(flips)), "flip",
                "flips in a non-resident attribute list", apply)


FLIP_LABEL = re.compile(r"record (\d+)( index block (\d+)| attribute list)? flips ((?:0x[0-9a-f]+\^0x[0-9a-f]+ ?)+)$")


def copy_of_flip_label(s, label):
    """The copy a flip label names, whatever seed drew it; None for another label."""
    m = FLIP_LABEL.fullmatch(label)
    if not m:
        return None
    flips = [tuple(int(x, 16) for x in f.split("^")) for f in m.group(4).split()]
    number = int(m.group(1))
    if m.group(3):
        return block_flip_copy(s, number, int(m.group(3)), flips)
    if m.group(2):
        return list_flip_copy(s, number, flips)
    return record_flip_copy(s, number, flips)


def flips(s, seed):
    v, out = s.v, []
    for number, r in sorted(s.info.items()):
        if not r.kinds:
            continue
        rec = v.read(number)
        used = min(u32(rec, 0x18), len(rec))
        for k in range(FLIPS_PER_RECORD):
            rng = random.Random("%d record %d flip %d" % (seed, number, k))
            drawn = draw_flips(rng, 0x08, used, usa_span(rec))
            if drawn:
                out.append(record_flip_copy(s, number, drawn))
        if AT_LIST in r.kinds:
            attr = v.find_attribute(rec, AT_LIST)
            if rec[attr + 8]:
                try:
                    value, pieces = ntfs.nonresident_value(v, rec, attr)
                except ntfs.DamageError:
                    value = b""
                for k in range(FLIPS_PER_RECORD):
                    rng = random.Random("%d record %d list flip %d" % (seed, number, k))
                    drawn = draw_flips(rng, 0, len(value), (0, 0))
                    if drawn:
                        out.append(list_flip_copy(s, number, drawn))
    for folder in s.folders:
        for node, _ in s.nodes[folder]:
            if node.block is None:
                continue
            buf = v.read_block(node.block_at)
            used = min(0x18 + u32(buf, 0x18 + 4), ntfs.INDEX_BLOCK)
            for k in range(FLIPS_PER_BLOCK):
                rng = random.Random("%d record %d block %d flip %d" % (seed, folder, node.block, k))
                drawn = draw_flips(rng, 0x08, used, usa_span(buf))
                if drawn:
                    out.append(block_flip_copy(s, folder, node.block, drawn))
    return out


# --- pairs -------------------------------------------------------------------

def find_attribute_named(v, rec, kind, name):
    return next((at for k, at in v.attributes(rec) if k == kind and ntfs.attribute_name(rec, at) == name), None)


def cut_runs(runs, keep):
    """The first `keep` clusters of a run list."""
    out = []
    for count, lcn in runs:
        if keep <= 0:
            break
        out.append((min(count, keep), lcn))
        keep -= count
    return out


def whole_extent(rec, attr):
    """The runs of a non-resident attribute that holds its whole stream in one record, else None."""
    first, last = u64(rec, attr + 0x10), u64(rec, attr + 0x18)
    runs = ntfs.decode_runs(rec, attr + u16(rec, attr + 0x20), attr + u32(rec, attr + 4))
    total = sum(c for c, _ in runs)
    return runs if first == 0 and last + 1 == total else None


def cut_stream(v, number, kind, name, keep):
    """A non-resident attribute's run list cut to its first `keep` clusters, its sizes and last VCN with it."""
    rec = v.read(number)
    runs = whole_extent(rec, find_attribute_named(v, rec, kind, name))
    ntfs.set_runs(v, number, kind, name, cut_runs(runs, keep))
    rec = v.read(number)
    attr = find_attribute_named(v, rec, kind, name)
    allocated = keep * v.cluster
    data = min(u64(rec, attr + 0x30), allocated)
    struct.pack_into("<Q", rec, attr + 0x18, keep - 1)
    struct.pack_into("<QQQ", rec, attr + 0x28, allocated, data, min(u64(rec, attr + 0x38), data))
    v.write(number, rec)


def mft_cuts(s):
    """The $MFT's run list and sizes cut together to a half, a quarter and three quarters of its clusters
    (whole records, each cut once)."""
    v = s.v
    total = sum(c for c, _ in v.runs)
    unit = max(1, v.record_size // v.cluster)
    keeps = sorted({total * num // den // unit * unit for num, den in ((1, 2), (1, 4), (3, 4))} - {0, total})
    never = set(s.never_used)

    def unseen(keep):
        """Every record the cut drops was never used: no bitmap bit, index or record tells the cut $MFT
        from one the system made that size, and its size is the one thing that changed."""
        return all(n in never for n in range(keep * v.cluster // v.record_size, v.records))
    return [Copy("pair: $MFT runs and sizes cut to %d of %d clusters" % (keep, total), "pair",
                 "$MFT run list and sizes cut together", lambda w, keep=keep: cut_stream(w, 0, AT_DATA, "", keep),
                 [("*", "size", 0, "")] if unseen(keep) else (), () if unseen(keep) else BOTH)
            for keep in keeps if 0 < keep < total]


def stream_cuts(s):
    v, out = s.v, []
    for n in s.users:
        rec = v.read(n)
        for k, at in v.attributes(rec):
            if not rec[at + 8] or k not in (AT_DATA, AT_ALLOC) or u16(rec, at + 0x0C) & 0xFF:
                continue
            name = ntfs.attribute_name(rec, at)
            if k == AT_ALLOC and name != "$I30":
                continue
            try:
                runs = whole_extent(rec, at)
            except ntfs.DamageError:
                continue
            total = sum(c for c, _ in runs or [])
            unit = max(1, ntfs.INDEX_BLOCK // v.cluster) if k == AT_ALLOC else 1
            keep = total // 2 // unit * unit
            if not runs or keep < unit:
                continue

            def apply(w, n=n, k=k, name=name, keep=keep):
                cut_stream(w, n, k, name, keep)
            if k == AT_DATA:
                # A shorter stream, consistent with its clusters: nothing on the volume says otherwise.
                out.append(Copy("pair: record %d $DATA%s runs and sizes halved" % (n, ":" + name if name else ""),
                                "pair", "a stream's run list and sizes halved together", apply,
                                [("*", "size", n, name)]))
            else:
                # The index's nodes still point at the blocks cut off; the walker, which reads no index, shows
                # the allocation's new size.
                out.append(Copy("pair: record %d $I30 allocation runs and sizes halved" % n, "pair",
                                "a folder's index allocation run list and sizes halved together", apply,
                                [("walker", "size", n, ("type", AT_ALLOC))], say=("lister",)))
    return out


def patch_entries(v, refs, change):
    """Applies change(buf, pos) to each (node, pos) listed, each node read and saved once."""
    by_node = collections.OrderedDict()
    for node, pos in refs:
        by_node.setdefault((node.folder, node.block_at), (node, []))[1].append(pos)
    for node, positions in by_node.values():
        buf, _, _ = node.read(v)
        for pos in positions:
            change(buf, pos)
        node.write(v, buf)


def set_names_parent(v, s, n, parent_ref, only_parent=None):
    """Every $FILE_NAME of base record n (in whichever record holds it) made to name parent_ref; with
    only_parent, those naming that record only."""
    for holder in sorted({h for _, _, _, h in s.names[n]}):
        rec = v.read(holder)
        for k, at in v.attributes(rec):
            if k == AT_FN and not rec[at + 8]:
                value, _ = v.resident_value(rec, at)
                if only_parent is None or u64(rec, value) & LOW48 == only_parent:
                    struct.pack_into("<Q", rec, value, parent_ref)
        v.write(holder, rec)


def sequence_pairs(s):
    out = []
    picked = [n for n in s.users if s.info[n].folder] + spread(
        [n for n in s.files if s.named_by[n]], SEQUENCE_FILES)
    for n in picked:
        # Extension records and attribute-list entries name their base with its sequence number too.
        if not s.named_by[n] or AT_LIST in s.info[n].kinds:
            continue
        old = s.info[n].seq
        new = old % 0xFFFF + 1
        children = sorted(s.all_children[n])

        def apply(v, n=n, new=new, children=(), keys=False):
            rec = v.read(n)
            struct.pack_into("<H", rec, 0x10, new)
            v.write(n, rec)
            patch_entries(v, s.named_by[n], lambda buf, pos: struct.pack_into("<H", buf, pos + 6, new))
            ref = n | new << 48
            for c in children:
                set_names_parent(v, s, c, ref, only_parent=n)
            if keys:
                # The keys of the folder's own entries repeat their parent reference.
                refs = [(node, pos) for node, entries in s.nodes.get(n, []) for pos, _, flags in entries
                        if not flags & 2]
                patch_entries(v, refs, lambda buf, pos: struct.pack_into("<Q", buf, pos + 16, ref))
        label = "pair: record %d sequence %d -> %d with the index entries naming it" % (n, old, new)
        if not s.children[n]:
            # Deleted children keep naming the old sequence number: a folder reused, to the walker.
            out.append(Copy(label, "pair", "a record's sequence number and its index entries", apply,
                            [("*", "seq", n)] + ([("walker", "orphans", n)] if s.all_children[n] else [])))
            continue
        # Its children's parent references are now stale: both drivers follow them.
        out.append(Copy(label, "pair", "a folder's sequence number and its index entries (children stale)",
                        apply, [("*", "seq", n), ("walker", "orphans", n)], say=BOTH))
        out.append(Copy(label + " and its children's parent references", "pair",
                        "a folder's sequence number, its index entries and its children's references",
                        lambda v, apply=apply, children=children: apply(v, children=children, keys=True),
                        [("*", "seq", n)]))
    return out


def descendant_folder(s, n):
    """The deepest folder reached from folder n through first child folders, or None."""
    seen, at = {n}, n
    while True:
        sub = sorted(c for c in s.children[at] if s.info[c].folder and c not in seen)
        if not sub:
            return None if at == n else at
        at = sub[0]
        seen.add(at)


def parent_copies(s):
    out = []
    v = s.v
    past = v.records + 7
    for i, n in enumerate(s.users):
        targets = []
        if s.info[n].folder:
            d = descendant_folder(s, n)
            if d is not None:
                targets.append(("pair", "a folder's parent made its descendant (a cycle)", d,
                                "its descendant record %d" % d))
            targets.append(("pair", "a folder's parent made itself (a cycle)", n, "itself"))
        others = [f for f in s.files if f != n]
        if others:
            w = others[i % len(others)]
            targets.append(("parent", "a parent made a file", w, "file record %d" % w))
        targets.append(("parent", "a parent past the $MFT's end", past, "record %d past the $MFT" % past))
        if s.never_used:
            u = s.never_used[i % len(s.never_used)]
            targets.append(("parent", "a parent made a never-used record", u, "never-used record %d" % u))
        for family, kind, target, what in targets:
            ref = s.reference(target) if target in s.info else target | 1 << 48

            def apply(w, n=n, ref=ref):
                set_names_parent(w, s, n, ref)
            out.append(Copy("%s: record %d parent -> %s" % (family, n, what), family, kind, apply, say=BOTH))
    return out


def pairs(s):
    return mft_cuts(s) + stream_cuts(s) + sequence_pairs(s)


# --- forgeries ---------------------------------------------------------------

def copy_record(v, source, slot, number=None):
    """Record `source` copied whole into slot `slot`; with `number`, its record-number field made that."""
    if number is None:
        at, to = v.offset(source), v.offset(slot)
        v.image[to:to + v.record_size] = v.image[at:at + v.record_size]
        return
    rec = v.read(source)
    struct.pack_into("<I", rec, 0x2C, number)
    v.write(slot, rec)


def record_forgeries(s):
    out = []
    for i, n in enumerate(s.users):
        if s.never_used:
            slot = s.never_used[i % len(s.never_used)]
            out.append(Copy("forgery: record %d copied into never-used slot %d, its number field naming %d" %
                            (n, slot, n), "forgery", "a record copied into a never-used slot (number field kept)",
                            lambda v, n=n, slot=slot: copy_record(v, n, slot), say=("walker",)))
            out.append(Copy("forgery: record %d copied into never-used slot %d, its number field made %d" %
                            (n, slot, slot), "forgery",
                            "a record copied into a never-used slot (number field made the slot's)",
                            lambda v, n=n, slot=slot: copy_record(v, n, slot, slot), say=("walker",)))

            def marked(v, n=n, slot=slot):
                copy_record(v, n, slot, slot)
                ntfs.set_mft_bitmap_bit(v, slot, True)
            out.append(Copy("forgery: record %d copied into never-used slot %d, its number field and bitmap bit "
                            "set" % (n, slot), "forgery",
                            "a record copied into a never-used slot (number field and bitmap bit set)", marked,
                            say=("walker",)))
        victims = [f for f in s.files if f != n]
        if victims:
            victim = victims[i % len(victims)]
            out.append(Copy("forgery: record %d copied over file record %d, its number field naming %d" %
                            (n, victim, n), "forgery", "a record copied over another file (number field kept)",
                            lambda v, n=n, victim=victim: copy_record(v, n, victim), say=BOTH))
            out.append(Copy("forgery: record %d copied over file record %d, its number field made %d" %
                            (n, victim, victim), "forgery",
                            "a record copied over another file (number field made the slot's)",
                            lambda v, n=n, victim=victim: copy_record(v, n, victim, victim), say=BOTH))
    return out


def list_entries(v, rec, attr):
    """(offset, type, attribute id, record reference) of each entry of an attribute list, and how to read and
    write the value: (value bytes, writer(at, data))."""
    if rec[attr + 8]:
        value, pieces = ntfs.nonresident_value(v, rec, attr)
        writer = ("pieces", pieces)
    else:
        at, size = v.resident_value(rec, attr)
        value = bytes(rec[at:at + size])
        writer = ("record", at)
    out, pos = [], 0
    while pos + 0x1A <= len(value):
        length = u16(value, pos + 4)
        if length < 0x1A:
            break
        out.append((pos, u32(value, pos), u16(value, pos + 0x18), u64(value, pos + 0x10)))
        pos += length
    return out, writer


def set_list_reference(v, number, entry_at, ref):
    rec = v.read(number)
    attr = v.find_attribute(rec, AT_LIST)
    _, (how, where) = list_entries(v, rec, attr)
    data = struct.pack("<Q", ref)
    if how == "pieces":
        ntfs.write_pieces(v, where, entry_at + 0x10, data)
    else:
        rec[where + entry_at + 0x10:where + entry_at + 0x18] = data
        v.write(number, rec)


def holds(s, holder, kind, ident):
    try:
        rec = s.v.read(holder)
    except ntfs.DamageError:
        return False
    return any(k == kind and u16(rec, at + 0x0E) == ident for k, at in s.v.attributes(rec))


def list_forgeries(s):
    out = []
    v = s.v
    for n in s.live:
        if AT_LIST not in s.info[n].kinds:
            continue
        rec = v.read(n)
        try:
            entries, _ = list_entries(v, rec, v.find_attribute(rec, AT_LIST))
        except ntfs.DamageError:
            continue
        extensions = sorted({ref & LOW48 for _, _, _, ref in entries} - {n})
        picked = {e for e in entries[:3] + entries[-1:]}
        for kind in (AT_FN, AT_DATA):
            picked |= set([e for e in entries if e[1] == kind and e[3] & LOW48 != n][:1])
        for at, kind, ident, ref in sorted(picked):
            holder = ref & LOW48
            wrong = []
            if holder != n:
                wrong.append(("the base record itself", "an attribute-list entry naming the base record itself",
                              s.reference(n)))
            other = next((x for x in extensions if x != holder and not holds(s, x, kind, ident)), None)
            if other is not None:
                wrong.append(("extension record %d, which does not hold it" % other,
                              "an attribute-list entry naming an extension that does not hold the attribute",
                              s.reference(other)))
            for what, kind_text, new in wrong:
                out.append(Copy("forgery: record %d attribute-list entry at 0x%x (type 0x%x in record %d) names %s" %
                                (n, at, kind, holder, what), "forgery", kind_text,
                                lambda v, n=n, at=at, new=new: set_list_reference(v, n, at, new), say=BOTH))
    return out


def insert_entry(v, node, at, entry):
    """An index node with `entry` inserted at offset `at` of its buffer, its lengths grown to hold it."""
    buf, start, room = node.read(v)
    total, allocated = u32(buf, start + 4), u32(buf, start + 8)
    if node.block_at is not None:
        if total + len(entry) > allocated:
            raise ntfs.DamageError("no room in %s" % node.label())
        end = start + total
        buf[at:end + len(entry)] = bytes(entry) + bytes(buf[at:end])
        struct.pack_into("<I", buf, start + 4, total + len(entry))
        node.write(v, buf)
        return
    # The root grows its attribute and record.
    rec = buf
    attributes = []
    for k, a in v.attributes(rec):
        body = bytearray(ntfs.attribute_bytes(rec, a))
        if k == AT_ROOT and a < at < a + len(body):
            value_at = u16(body, 0x14)
            body[at - a:at - a] = entry
            struct.pack_into("<I", body, 0x10, u32(body, 0x10) + len(entry))
            node_at = value_at + 16
            struct.pack_into("<II", body, node_at + 4, total + len(entry), allocated + len(entry))
            body = bytearray(ntfs.pad8(body))
            struct.pack_into("<I", body, 4, len(body))
        attributes.append(bytes(body))
    v.write(node.folder, ntfs.with_attributes(rec, attributes))


def entry_name(buf, pos):
    n = buf[pos + 16 + 0x40]
    return bytes(buf[pos + 16 + 0x42:pos + 16 + 0x42 + 2 * n]).decode("utf-16-le", "replace")


def has_room(v, node, length):
    """Whether an entry of `length` bytes fits into the node as it lies."""
    buf, start, _ = node.read(v)
    if node.block_at is not None:
        return u32(buf, start + 4) + length <= u32(buf, start + 8)
    return u32(buf, 0x18) + length <= min(u32(buf, 0x1C), len(buf))


def grown(node):
    """An entry inserted into the root grows it: the walker, which reads no index, shows the root's size."""
    return [("walker", "size", node.folder, ("type", AT_ROOT))] if node.block_at is None else []


def duplicate_entries(s):
    out = []
    v = s.v
    files = [(n, s.named_by[n][0]) for n in s.files if s.named_by[n]]
    for fi, folder in enumerate(s.folders):
        nodes = s.nodes[folder]
        for node, entries in nodes[:3] + nodes[3:][-1:]:
            real = [e for e in entries if not e[2] & 2]
            for pos, length, flags in sorted(set(real[:1] + real[-1:])):
                if not has_room(v, node, length):
                    continue

                def apply(w, node=node, pos=pos, length=length):
                    buf, _, _ = node.read(w)
                    insert_entry(w, node, pos + length, bytes(buf[pos:pos + length]))
                out.append(Copy("forgery: %s entry at 0x%x duplicated" % (node.label(), pos), "forgery",
                                "an index entry duplicated in its node", apply, grown(node), say=("lister",)))
        # A file's entry copied into this folder's first leaf node with room, in its place by name.
        foreign = [(n, ref) for n, ref in files if all(p & LOW48 != folder for p, _, _, _ in s.names[n])]
        if not foreign:
            continue
        n, (source, source_pos) = foreign[fi % len(foreign)]
        sbuf, _, _ = source.read(v)
        length, flags = u16(sbuf, source_pos + 8), u32(sbuf, source_pos + 12)
        entry = bytearray(sbuf[source_pos:source_pos + length])
        if flags & 1:  # a leaf entry points at no child node
            entry = entry[:-8]
            struct.pack_into("<H", entry, 8, len(entry))
            struct.pack_into("<I", entry, 12, flags & ~1)
        struct.pack_into("<Q", entry, 16, s.reference(folder))
        name = entry_name(entry, 0).upper()
        for node, entries in nodes:
            buf, start, _ = node.read(v)
            if u32(buf, start + 0x0C) & 1 or not has_room(v, node, len(entry)):
                continue
            at = next((pos for pos, _, fl in entries if fl & 2 or entry_name(buf, pos).upper() > name), None)
            if at is None:
                continue
            out.append(Copy("forgery: the index entry of record %d copied into %s" % (n, node.label()), "forgery",
                            "an index entry copied into another folder's index",
                            lambda w, node=node, at=at, entry=bytes(entry): insert_entry(w, node, at, entry),
                            grown(node), say=("lister",)))
            break
    return out


def forgeries(s):
    return record_forgeries(s) + list_forgeries(s) + duplicate_entries(s)


# --- bitmap ------------------------------------------------------------------

def set_in_use(v, n, on):
    rec = v.read(n)
    struct.pack_into("<H", rec, 0x16, u16(rec, 0x16) | 1 if on else u16(rec, 0x16) & ~1)
    v.write(n, rec)


def set_marks(v, n, on, flag, bit):
    """The record's in-use flag, its $MFT bitmap bit, or both, set or cleared."""
    if flag:
        set_in_use(v, n, on)
    if bit:
        ntfs.set_mft_bitmap_bit(v, n, on)


def bitmaps(s):
    out = []

    def add(n, what, kind, on, flag, bit, allows=(), say=()):
        out.append(Copy("bitmap: record %d %s" % (n, what), "bitmap", kind,
                        lambda v: set_marks(v, n, on, flag, bit), allows, say))
    for n in s.users:
        if not s.named_by[n] or not s.in_bitmap(n):
            continue
        add(n, "(live, named by an index) marked free in the $MFT bitmap",
            "the $MFT bitmap says free for a live record an index names", False, False, True, say=("walker",))
        add(n, "(live, named by an index) flagged free",
            "the in-use flag cleared on a live record the bitmap and an index name", False, True, False, say=BOTH)
        # Freed in both: the walker, which reads no index, may show it deleted unless live records name it.
        walker = [("walker", "state", n)] if not s.children[n] else []
        add(n, "(live, named by an index) flagged free and marked free",
            "the in-use flag and the bitmap bit cleared together on a record an index names", False, True, True,
            walker, ("lister",) if walker else BOTH)
    for n in s.freed:
        if s.in_bitmap(n):
            continue
        add(n, "(deleted) marked in use in the $MFT bitmap",
            "the $MFT bitmap says in use for a deleted record no index names", True, False, True, say=("walker",))
        add(n, "(deleted) flagged in use", "the in-use flag set on a deleted record the bitmap calls free",
            True, True, False, say=("walker",))
        # In use in both: a live file no index names, which the walker cannot tell from one its folder's
        # index lists, when its parents agree. A folder's deleted children would name it with a stale
        # sequence number, which the copy would have made.
        if n in s.named_as_parent:
            continue
        agree = s.parents_agree(n)
        add(n, "(deleted) flagged in use and marked in use",
            "the in-use flag and the bitmap bit set together on a deleted record", True, True, True,
            [("walker", "state", n)] if agree else [], () if agree else ("walker",))
    for n in s.never_used[:3]:
        if not s.in_bitmap(n):
            add(n, "(never used) marked in use in the $MFT bitmap",
                "the $MFT bitmap says in use for a never-used record", True, False, True, say=("walker",))
    return out


# --- sector ------------------------------------------------------------------

SECTOR = 512
FILLS = (("zeroed", b"\0"), ("filled", bytes.fromhex("deadbeef")))


def fill_sectors(v, at, count, pattern):
    data = (pattern * (SECTOR // len(pattern) + 1))[:SECTOR]
    for k in range(count):
        v.image[at + k * SECTOR:at + (k + 1) * SECTOR] = data


def sectors(s):
    """Sectors overwritten as an acquisition leaves those it could not read: the first sector of every slot of
    the $MFT's data (in use or free: each carries a header, so both drivers must say the slot), and of each
    index block in use, and every sector of a block filled (the lister reads the blocks; the walker's rows do
    not come from them)."""
    out = []
    v = s.v
    for n in range(v.records):
        if not s.slot_reads(n):
            continue
        at = v.offset(n)
        for fill, pattern in FILLS:
            out.append(Copy("sector: record %d first sector %s" % (n, fill), "sector",
                            "a record's first sector %s" % fill,
                            lambda v, at=at, pattern=pattern: fill_sectors(v, at, 1, pattern), say=BOTH))
    for f, nodes in s.nodes.items():
        for block, (node, _) in enumerate(n for n in nodes if n[0].block_at is not None):
            at = node.block_at
            out.append(Copy("sector: record %d index block %d first sector zeroed" % (f, block), "sector",
                            "an index block's first sector zeroed",
                            lambda v, at=at: fill_sectors(v, at, 1, b"\0"), say=("lister",)))
            out.append(Copy("sector: record %d index block %d filled" % (f, block), "sector",
                            "an index block filled",
                            lambda v, at=at: fill_sectors(v, at, ntfs.INDEX_BLOCK // SECTOR, FILLS[1][1]),
                            say=("lister",)))
    return out


# --- cut ---------------------------------------------------------------------

def stream_pieces(pieces, size):
    """(byte, length) pieces of a stream's first `size` bytes, of (byte or None, length) runs."""
    out = []
    for at, length in pieces:
        if size <= 0:
            break
        if at is not None:
            out.append((at, min(length, size)))
        size -= length
    return out


def cut_reads(s):
    """What the drivers read of the volume, by kind, as (byte, length): "boot" the boot sector, "mft" every
    slot of the $MFT's data, "bitmap" the $MFT's bitmap, "lists" the attribute lists held in clusters,
    "index" every folder's index blocks in use."""
    v = s.v
    mft, vcn = [], 0
    for count, lcn in v.runs:
        if lcn is not None:
            mft.append((lcn * v.cluster, count * v.cluster))
        else:
            mft.append((None, count * v.cluster))
        vcn += count
    out = {"boot": [(0, SECTOR)], "mft": stream_pieces(mft, v.records * v.record_size), "bitmap": [],
           "lists": [], "index": []}
    rec0 = v.read(0)
    for kind, at in v.attributes(rec0):
        if kind == AT_BITMAP and rec0[at + 8]:
            out["bitmap"] = stream_pieces(ntfs.nonresident_value(v, rec0, at)[1], u64(rec0, at + 0x30))
    for n in s.live:
        if AT_LIST not in s.info[n].kinds:
            continue
        rec = v.read(n)
        at = v.find_attribute(rec, AT_LIST)
        if rec[at + 8]:
            out["lists"] += stream_pieces(ntfs.nonresident_value(v, rec, at)[1], u64(rec, at + 0x30))
    for nodes in s.nodes.values():
        out["index"] += [(node.block_at, ntfs.INDEX_BLOCK) for node, _ in nodes if node.block_at is not None]
    return out


# What each driver reads: a cut that takes any of the first is a problem (status 1); one that takes none of
# the second is a note with status 0 and every row; between them either. The walker reads no index.
CUT_MUST = {"walker": ("boot", "mft", "lists"), "lister": ("boot", "mft", "lists", "index")}
CUT_MAY = {"walker": ("boot", "mft", "lists", "bitmap"), "lister": ("boot", "mft", "lists", "index", "bitmap")}


def cuts(s):
    """The image cut short as an acquisition that stopped early leaves it: inside the boot region, at and
    inside extents of the $MFT's data, inside its bitmap, attribute lists and index blocks, inside files'
    data, just past everything the drivers read, in the volume's last sector and the image's last. Each copy
    says, for each driver, "must" (the cut takes what it reads: a problem), "note" (it takes only bytes of the
    volume it does not read: a note, status 0, every row), "may" (between: either) or "none" (the image still
    holds the whole volume)."""
    v, reads = s.v, cut_reads(s)
    points = cuts_lib.CutPoints(len(v.image))
    add = points.add
    points.boot_and_mft("the boot region", "$MFT", reads["mft"])
    for n in spread([n for n in s.users if s.slot_reads(n)], 12):
        add("$MFT", v.offset(n) + SECTOR)
    for region, what in (("bitmap", "the $MFT's bitmap"), ("lists", "an attribute list"), ("index", "an index block")):
        for at, n in spread(reads[region], 8):
            add(what, at + min(SECTOR, n - 1))
    files = []
    for n in s.files:
        rec = s.v.read(n)
        at = v.find_attribute(rec, AT_DATA)
        if at is not None and rec[at + 8]:
            pieces = stream_pieces(ntfs.nonresident_value(v, rec, at)[1], u64(rec, at + 0x30))
            if pieces:
                files.append(pieces)
    for pieces in spread(files, 6):
        add("a file's data", pieces[0][0] + min(SECTOR, pieces[0][1] - 1))
        add("a file's data", pieces[-1][0] + pieces[-1][1] - 1)
    points.past("past everything read", reads, v.cluster)
    whole = ntfs.volume_bytes(v)
    add("the volume's last sector", whole - SECTOR)
    add("the image's last sector", len(v.image) - SECTOR)
    out = []
    for region, at in points.points:
        taken = cuts_lib.taken(reads, at)
        expect = tuple((side, "must" if taken & set(CUT_MUST[side]) else "may" if taken & set(CUT_MAY[side]) else
                        "note" if at < whole else "none") for side in BOTH)
        kind = "the image cut " + (region if region.startswith(("past", "the volume", "the image")) else
                                   "inside " + region)
        out.append(Copy("cut: the image ends at byte %d (%s)" % (at, region), "cut", kind, lambda v: None,
                        cut=(at, expect)))
    return out


FAMILIES = collections.OrderedDict([
    ("flip", lambda s, seed: flips(s, seed)),
    ("pair", lambda s, seed: pairs(s)),
    ("parent", lambda s, seed: parent_copies(s)),
    ("forgery", lambda s, seed: forgeries(s)),
    ("bitmap", lambda s, seed: bitmaps(s)),
    ("sector", lambda s, seed: sectors(s)),
    ("cut", lambda s, seed: cuts(s)),
])
