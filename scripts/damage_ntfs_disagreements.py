#!/usr/bin/env python3
"""Writes copies of the committed acceptance volume in which two structures
disagree: parent references that cannot be followed, a $MFT whose run list
and sizes were cut together, in-use flags against the $MFT's bitmap, records
copied into other slots, a folder's sequence number bumped with its index
entry, attribute lists naming records that do not hold the attribute, and
attribute type codes with one byte changed.

Usage: damage_ntfs_disagreements.py OUTDIR [NAME...]

As scripts/damage_ntfs_image.py (whose helpers and manifest this uses):
records are patched through their update sequence and saved again, so the
damage is in what they say, never in their framing; OUTDIR/damage.json says
per copy what it holds.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import damage_ntfs_image as ntfs  # noqa: E402

AT_BITMAP = 0xB0
IN_USE = 1


def mft_bitmap_at(v, number):
    """Image byte offset of the byte of the $MFT's $BITMAP that holds record `number`'s bit."""
    rec = v.read(0)
    attr = v.find_attribute(rec, AT_BITMAP)
    if attr is None or rec[attr + 8] == 0:
        raise ntfs.DamageError("the $MFT's $BITMAP is not non-resident")
    start, end = ntfs.run_list_span(rec, attr, "$MFT's $BITMAP")
    byte, vcn = number // 8, 0
    for count, lcn in ntfs.decode_runs(rec, start, end):
        if byte < (vcn + count) * v.cluster:
            if lcn is None:
                raise ntfs.DamageError("the $MFT's $BITMAP is sparse there")
            return lcn * v.cluster + byte - vcn * v.cluster
        vcn += count
    raise ntfs.DamageError("record %d lies past the $MFT's $BITMAP" % number)


def set_bitmap_bit(v, number, value):
    at = mft_bitmap_at(v, number)
    mask = 1 << (number % 8)
    v.image[at] = (v.image[at] | mask) if value else (v.image[at] & ~mask)
    return {"record": number, "field": "$MFT bitmap bit", "now": int(value)}


def set_in_use(v, number, value):
    rec = v.read(number)
    flags = struct.unpack_from("<H", rec, 0x16)[0]
    struct.pack_into("<H", rec, 0x16, flags | IN_USE if value else flags & ~IN_USE)
    v.write(number, rec)
    return {"record": number, "field": "in-use flag", "now": int(value)}


def set_parent_reference(v, number, reference):
    """Points every $FILE_NAME of a record at a reference that need not be a record."""
    rec = v.read(number)
    for at, _, _, _ in list(v.file_names(rec)):
        struct.pack_into("<Q", rec, at, reference)
    v.write(number, rec)
    return {"record": number, "field": "$FILE_NAME parent", "now": "0x%x" % reference}


def parent_is_a_file(v):
    docs, app = v.lookup("\\docs"), v.lookup("\\Program Files\\app.exe")
    return ("\\docs's parent is \\Program Files\\app.exe, a file; the root's index still lists docs"), [
        v.set_parent(docs, app)], {"docs": docs, "parent": app}


PAST_THE_MFT = 0x100000


def parent_past_the_mft(v):
    docs = v.lookup("\\docs")
    reference = PAST_THE_MFT | 1 << 48
    return ("\\docs's parent is record %d, past the $MFT's %d records; the root's index still lists docs" %
            (PAST_THE_MFT, v.records)), [set_parent_reference(v, docs, reference)], {
        "docs": docs, "parent": PAST_THE_MFT}


def mft_halved(v):
    """The $MFT's one run and its three sizes halved together, consistent with each other."""
    if len(v.runs) != 1:
        raise ntfs.DamageError("$MFT is not one run")
    (count, lcn), = v.runs
    half = count // 2
    ntfs.set_mft_runs(v, [(half, lcn)])
    rec = v.read(0)
    attr = v.find_attribute(rec, ntfs.AT_DATA)
    old = struct.unpack_from("<QQQ", rec, attr + 0x28)
    size = half * v.cluster
    records = size // v.record_size
    struct.pack_into("<QQQ", rec, attr + 0x28, size, size, size)
    v.write(0, rec)
    return ("record 0's $DATA run holds %d clusters (it held %d) and its sizes say %d bytes (were %d, %d, %d): "
            "the $MFT ends after record %d, while its bitmap and the folders' indexes still name the records "
            "after it" % ((half, count, size) + old + (records - 1,))), [
        {"record": 0, "field": "$DATA run list and sizes", "now": "%d clusters, %d bytes" % (half, size)}], {
        "records": records, "old_records": v.records}


def freed_record_marked_in_use(v):
    """A deleted file's record (no index names it, its bitmap bit clear) flagged in use again."""
    gone = v.lookup_deleted("\\deleted\\gone_small.txt")
    return ("\\deleted\\gone_small.txt's record %d (deleted, no index entry, its $MFT bitmap bit clear) is "
            "flagged in use" % gone), [set_in_use(v, gone, True)], {"record": gone}


def live_record_marked_free(v):
    """A live file's record (its folder's index names it, its bitmap bit set) flagged not in use."""
    readme = v.lookup("\\docs\\readme.txt")
    return ("\\docs\\readme.txt's record %d (its bitmap bit set, \\docs's index names it) is flagged not in "
            "use" % readme), [set_in_use(v, readme, False)], {"record": readme}


def folder_freed_with_its_bit(v):
    """\\frag's record flagged not in use and its $MFT bitmap bit cleared with it: the two agree, while the files it
    holds are in use and the root's index names it."""
    frag = v.lookup("\\frag")
    return ("\\frag's record %d is flagged not in use and the $MFT's bitmap calls it free; its files are in use and "
            "the root's index names it" % frag), [set_in_use(v, frag, False), set_bitmap_bit(v, frag, False)], {
        "record": frag}


def live_record_bit_clear(v):
    readme = v.lookup("\\docs\\readme.txt")
    return ("the $MFT's bitmap calls \\docs\\readme.txt's record %d free; the record is in use" % readme), [
        set_bitmap_bit(v, readme, False)], {"record": readme}


def freed_record_bit_set(v):
    gone = v.lookup_deleted("\\deleted\\gone_small.txt")
    return ("the $MFT's bitmap calls \\deleted\\gone_small.txt's record %d in use; the record is not" % gone), [
        set_bitmap_bit(v, gone, True)], {"record": gone}


def copy_record(v, source, slot):
    at, to = v.offset(source), v.offset(slot)
    v.image[to:to + v.record_size] = v.image[at:at + v.record_size]
    return {"record": slot, "field": "whole record", "now": "a copy of record %d" % source}


def record_copied_to_free_slot(v):
    """\\docs\\readme.txt's record copied, as stored, into a slot never used; the bitmap marks the slot in use."""
    readme = v.lookup("\\docs\\readme.txt")
    slot = next(n for n in range(24, v.records) if v.never_used(n))
    return ("\\docs\\readme.txt's record %d is copied whole into slot %d, which never held a file; its "
            "record-number field still says %d and the $MFT's bitmap marks the slot in use" % (readme, slot, readme)), [
        copy_record(v, readme, slot), set_bitmap_bit(v, slot, True)], {"record": readme, "slot": slot}


def record_copied_over_a_file(v):
    readme, other = v.lookup("\\docs\\readme.txt"), v.lookup("\\docs\\empty.txt")
    return ("\\docs\\readme.txt's record %d is copied whole over \\docs\\empty.txt's record %d; its record-number "
            "field still says %d" % (readme, other, readme)), [copy_record(v, readme, other)], {
        "record": readme, "slot": other}


def record_copied_renumbered(v):
    """As record_copied_to_free_slot, the copy's record-number field made its slot's: only the name it holds twice
    tells the copy."""
    readme = v.lookup("\\docs\\readme.txt")
    slot = next(n for n in range(24, v.records) if v.never_used(n))
    patches = [copy_record(v, readme, slot), set_bitmap_bit(v, slot, True)]
    rec = v.read(slot)
    struct.pack_into("<I", rec, 0x2C, slot)
    v.write(slot, rec)
    patches.append({"record": slot, "field": "record number", "now": slot})
    return ("\\docs\\readme.txt's record %d is copied whole into slot %d, which never held a file; its "
            "record-number field says %d and the $MFT's bitmap marks the slot in use" % (readme, slot, slot)), \
        patches, {"record": readme, "slot": slot}


def folder_sequence_bumped(v):
    """\\docs's sequence number raised by one, and the root's index entry for it with it: its children's
    parent references name the folder with the old number."""
    docs = v.lookup("\\docs")
    rec = v.read(docs)
    old = struct.unpack_from("<H", rec, 0x10)[0]
    struct.pack_into("<H", rec, 0x10, old + 1)
    v.write(docs, rec)
    block_at = v.index_block_offsets(5)[0]
    block = v.read_block(block_at)
    node = 0x18
    pos, end = node + struct.unpack_from("<I", block, node)[0], node + struct.unpack_from("<I", block, node + 4)[0]
    while pos < end:
        length, _, flags = struct.unpack_from("<HHI", block, pos + 8)
        if flags & 2:
            raise ntfs.DamageError("no entry for \\docs in the root's index block")
        if struct.unpack_from("<Q", block, pos)[0] & 0xFFFFFFFFFFFF == docs:
            struct.pack_into("<Q", block, pos, docs | (old + 1) << 48)
            break
        pos += length
    v.write_block(block_at, block)
    return ("\\docs's record %d has sequence number %d (was %d) and the root's index entry names it so; the "
            "parent references of its files still give %d" % (docs, old + 1, old, old)), [
        {"record": docs, "field": "sequence number", "now": old + 1},
        {"block_at": block_at, "field": "$I30 entry docs", "now": "sequence %d" % (old + 1)}], {
        "docs": docs, "sequence": old + 1}


def type_code_byte(kind, name):
    """One byte of the type code of \\docs\\readme.txt's attribute `kind` changed: 0x10 reads 0x110."""
    def damage(v):
        readme = v.lookup("\\docs\\readme.txt")
        rec = v.read(readme)
        attr = v.find_attribute(rec, kind)
        if attr is None:
            raise ntfs.DamageError("record %d has no attribute 0x%x" % (readme, kind))
        rec[attr + 1] = 0x01
        v.write(readme, rec)
        new = kind | 0x100
        return ("the type code of \\docs\\readme.txt's %s (record %d) reads 0x%x: one byte changed" %
                (name, readme, new)), [{"record": readme, "field": "%s type" % name, "now": new}], {
            "record": readme, "type": new}
    return damage


def list_entry_names_base(v):
    """An $ATTRIBUTE_LIST entry of \\many_links's record 99 for a $FILE_NAME held in an extension record names
    the base record itself."""
    base = v.lookup("\\many_links\\name_000.txt")
    rec = v.read(base)
    attr = v.find_attribute(rec, ntfs.AT_ATTRIBUTE_LIST)
    if attr is None or rec[attr + 8] == 0:
        raise ntfs.DamageError("record %d has no non-resident attribute list" % base)
    start, end = ntfs.run_list_span(rec, attr, "the attribute list")
    size = struct.unpack_from("<Q", rec, attr + 0x30)[0]
    at = None
    for count, lcn in ntfs.decode_runs(rec, start, end):
        at = lcn * v.cluster
        break
    data = v.image[at:at + size]
    pos, extension = 0, None
    while pos + 26 <= size:
        kind, length = struct.unpack_from("<IH", data, pos)
        holder = struct.unpack_from("<Q", data, pos + 0x10)[0] & 0xFFFFFFFFFFFF
        if kind == ntfs.AT_FILE_NAME and holder != base:
            extension = holder
            break
        pos += length
    if extension is None:
        raise ntfs.DamageError("no $FILE_NAME entry of record %d names another record" % base)
    # Every entry naming that extension now names the base record.
    names, pos = 0, 0
    while pos + 26 <= size:
        length = struct.unpack_from("<H", data, pos + 4)[0]
        if length == 0:
            break
        if struct.unpack_from("<Q", data, pos + 0x10)[0] & 0xFFFFFFFFFFFF == extension:
            struct.pack_into("<Q", v.image, at + pos + 0x10, base | v.sequence(base) << 48)
            names += 1
        pos += length
    return ("the %d entries of record %d's attribute list naming extension record %d name record %d itself, "
            "which does not hold those attributes" % (names, base, extension, base)), [
        {"record": base, "field": "attribute list entries' record", "now": base}], {
        "base": base, "extension": extension, "entries": names}


def index_entry_repeated(v):
    """The first entry of the root folder's first index block written twice, one after the other; the node's
    length grows by it."""
    at = v.index_block_offsets(5)[0]
    block = v.read_block(at)
    node = 0x18
    first, total, allocated = struct.unpack_from("<III", block, node)
    pos = node + first
    length = struct.unpack_from("<H", block, pos + 8)[0]
    name_units = block[pos + 16 + 0x40]
    name = block[pos + 16 + 0x42:pos + 16 + 0x42 + 2 * name_units].decode("utf-16-le")
    if total + length > allocated:
        raise ntfs.DamageError("no room in the block for a second entry")
    end = node + total
    block[pos + length:end + length] = block[pos:end]
    struct.pack_into("<I", block, node + 4, total + length)
    v.write_block(at, block)
    return ("the root folder's first index block holds its first entry (%s) twice" % name), [
        {"block_at": at, "field": "$I30 entry %s" % name, "now": "written twice"}], {"name": name}


def extension_lost_name(v):
    """Extension record 100 of \\many_links's record 99 keeps its first $FILE_NAME under another attribute id: the
    list's entry for it names an attribute the record no longer holds."""
    base = v.lookup("\\many_links\\name_000.txt")
    extension = base + 1
    rec = v.read(extension)
    if struct.unpack_from("<Q", rec, 0x20)[0] & 0xFFFFFFFFFFFF != base:
        raise ntfs.DamageError("record %d is no extension of record %d" % (extension, base))
    attr = v.find_attribute(rec, ntfs.AT_FILE_NAME)
    if attr is None:
        raise ntfs.DamageError("record %d holds no $FILE_NAME" % extension)
    old = struct.unpack_from("<H", rec, attr + 0x0E)[0]
    struct.pack_into("<H", rec, attr + 0x0E, 0x7FFF)
    v.write(extension, rec)
    name = next(v.file_names(rec))[2]
    return ("the first $FILE_NAME (%s) of record %d, an extension of %d, has attribute id 0x7fff (was %d): the "
            "attribute list's entry names an id the record does not hold" % (name, extension, base, old)), [
        {"record": extension, "field": "$FILE_NAME attribute id", "now": 0x7FFF}], {
        "base": base, "extension": extension, "name": name}


BITMAP_CLAIM = 1 << 37


def bitmap_claims_more(v):
    """$Bitmap's run list gains a sparse run of 2^25 clusters after its real one, and its three sizes say 2^37 bytes
    (2^40 bits): the real run still holds the bits of every cluster of the volume."""
    rec = v.read(6)
    attributes = []
    runs = None
    for kind, at in v.attributes(rec):
        body = ntfs.attribute_bytes(rec, at)
        if kind == ntfs.AT_DATA and rec[at + 8] and rec[at + 9] == 0:
            run_ofs = struct.unpack_from("<H", body, 0x20)[0]
            runs = ntfs.decode_runs(body, run_ofs, len(body))
            if len(runs) != 1 or runs[0][1] is None:
                raise ntfs.DamageError("$Bitmap is not one run")
            entries = ntfs.run_entry(runs[0][0], runs[0][1]) + ntfs.run_entry(1 << 25, None)
            body = bytearray(ntfs.pad8(body[:run_ofs] + entries + b"\0"))
            struct.pack_into("<I", body, 4, len(body))
            struct.pack_into("<QQQQ", body, 0x18, (runs[0][0] + (1 << 25)) - 1, 0, 0, 0)
            struct.pack_into("<H", body, 0x20, run_ofs)
            struct.pack_into("<QQQ", body, 0x28, BITMAP_CLAIM, BITMAP_CLAIM, BITMAP_CLAIM)
        attributes.append(bytes(body))
    if runs is None:
        raise ntfs.DamageError("$Bitmap has no non-resident $DATA")
    # A record for the free-cluster scan to find, planted before $Bitmap changes.
    planted = v.lookup("\\docs\\readme.txt")
    cluster = ntfs.free_clusters(v, 100, 1)
    patches = [ntfs.plant_record(v, planted, cluster)]
    v.write(6, ntfs.with_attributes(rec, attributes))
    patches.append({"record": 6, "field": "$DATA run list and sizes", "now": BITMAP_CLAIM})
    return ("$Bitmap's run list holds its %d clusters and a sparse run of %d clusters, and its sizes say %d bytes: "
            "%d bits, while the volume has %d clusters; record %d is copied into free cluster %d" %
            (runs[0][0], 1 << 25, BITMAP_CLAIM, 8 * BITMAP_CLAIM, ntfs.volume_bytes(v) // v.cluster, planted,
             cluster)), patches, {"claimed": BITMAP_CLAIM, "planted": planted, "cluster": cluster}


def root_sequence_stale(v):
    """\\docs's names give the root folder a sequence number one past the root's own."""
    docs = v.lookup("\\docs")
    stale = v.sequence(5) + 1
    return ("\\docs's record %d names the root folder with sequence number %d; the root's is %d" %
            (docs, stale, stale - 1)), [set_parent_reference(v, docs, 5 | stale << 48)], {
        "docs": docs, "sequence": stale}


def file_flagged_folder(v):
    """\\docs\\readme.txt's record flagged a folder: it holds no folder index."""
    readme = v.lookup("\\docs\\readme.txt")
    rec = v.read(readme)
    flags = struct.unpack_from("<H", rec, 0x16)[0]
    struct.pack_into("<H", rec, 0x16, flags | 2)
    v.write(readme, rec)
    return ("\\docs\\readme.txt's record %d is flagged a folder; it holds no $I30 index" % readme), [
        {"record": readme, "field": "flags", "now": "0x%x" % (flags | 2)}], {"record": readme}


def short_name_moved(sequence_only):
    """The short (8.3) name of \\docs\\LongFileName.document names another folder than its long name: the root, or
    (sequence_only) \\docs with a sequence number one past the folder's."""
    def damage(v):
        docs = v.lookup("\\docs")
        number = v.lookup("\\docs\\LongFileName.document")
        rec = v.read(number)
        short = [at for at, _, _, space in v.file_names(rec) if space == 2]
        if len(short) != 1:
            raise ntfs.DamageError("record %d holds no single short name" % number)
        reference = (docs | (v.sequence(docs) + 1) << 48) if sequence_only else v.reference(5)
        struct.pack_into("<Q", rec, short[0], reference)
        v.write(number, rec)
        what = ("\\docs with sequence number %d" % (reference >> 48)) if sequence_only else "the root folder"
        return ("the short name of \\docs\\LongFileName.document (record %d) names %s" % (number, what)), [
            {"record": number, "field": "short $FILE_NAME parent", "now": "0x%x" % reference}], {"record": number}
    return damage


def lookup_deleted(self, path):
    """The record of a deleted file by the $FILE_NAME its freed record keeps."""
    parent = self.lookup(path.rsplit("\\", 1)[0] or "\\")
    want = path.rsplit("\\", 1)[1].lower()
    for number in range(24, self.records):
        try:
            rec = self.read(number)
        except ntfs.DamageError:
            continue
        if struct.unpack_from("<H", rec, 0x16)[0] & IN_USE:
            continue
        if any(p == parent and name.lower() == want and space != 2 for _, p, name, space in self.file_names(rec)):
            return number
    raise ntfs.DamageError("no deleted %s on the volume" % path)


ntfs.Volume.lookup_deleted = lookup_deleted

A = ntfs.ACCEPTANCE
COPIES = [
    ("acceptance_parent_file.img", A, "parent_is_a_file", parent_is_a_file),
    ("acceptance_parent_past_mft.img", A, "parent_past_the_mft", parent_past_the_mft),
    ("acceptance_mft_halved.img", A, "mft_halved", mft_halved),
    ("acceptance_freed_in_use.img", A, "freed_record_marked_in_use", freed_record_marked_in_use),
    ("acceptance_live_freed.img", A, "live_record_marked_free", live_record_marked_free),
    ("acceptance_live_bit_clear.img", A, "live_record_bit_clear", live_record_bit_clear),
    ("acceptance_folder_freed.img", A, "folder_freed_with_its_bit", folder_freed_with_its_bit),
    ("acceptance_freed_bit_set.img", A, "freed_record_bit_set", freed_record_bit_set),
    ("acceptance_copy_free_slot.img", A, "record_copied_to_free_slot", record_copied_to_free_slot),
    ("acceptance_copy_over_file.img", A, "record_copied_over_a_file", record_copied_over_a_file),
    ("acceptance_copy_renumbered.img", A, "record_copied_renumbered", record_copied_renumbered),
    ("acceptance_folder_sequence.img", A, "folder_sequence_bumped", folder_sequence_bumped),
    ("acceptance_si_type.img", A, "type_code_byte", type_code_byte(ntfs.AT_STANDARD_INFORMATION,
                                                                   "$STANDARD_INFORMATION")),
    ("acceptance_fn_type.img", A, "type_code_byte", type_code_byte(ntfs.AT_FILE_NAME, "$FILE_NAME")),
    ("acceptance_list_names_base.img", A, "list_entry_names_base", list_entry_names_base),
    ("acceptance_extension_lost_name.img", A, "extension_lost_name", extension_lost_name),
    ("acceptance_bitmap_claims_more.img", A, "bitmap_claims_more", bitmap_claims_more),
    ("acceptance_index_entry_repeated.img", A, "index_entry_repeated", index_entry_repeated),
    ("acceptance_root_sequence.img", A, "root_sequence_stale", root_sequence_stale),
    ("acceptance_file_flagged_folder.img", A, "file_flagged_folder", file_flagged_folder),
    ("acceptance_short_name_moved.img", A, "short_name_moved", short_name_moved(False)),
    ("acceptance_short_name_stale.img", A, "short_name_moved", short_name_moved(True)),
]

if __name__ == "__main__":
    ntfs.COPIES = COPIES
    sys.exit(ntfs.main(sys.argv))
