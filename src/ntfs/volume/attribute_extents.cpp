/*
 * Gathers the extents of one attribute into a joined_attribute and counts what is lost on the way.
 * read() makes the base record current through begin_record(), which loads its attribute list and
 * the set of records it names. Matching entries go through holder_of() to their record, take()
 * copies a resident value or queues a piece, and join() sorts the pieces and lays their runs end
 * to end. each_extension() walks the same list but hands out whole records. The list, record bytes
 * and pieces are members that the next call reuses, so calls on one reader must not overlap.
 */
#include "ntfs/volume/attribute_extents.h"

#include <algorithm>
#include <cstring>

#include "disk/file_reference.h"
#include "ntfs/format/cursors.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"

namespace {

// Largest attribute list read from outside its record.
constexpr uint64_t k_list_cap = 256 * 1024;

// The sizes must match first: equals() is asked about b's length alone, and a longer name that
// merely starts with b would pass.
bool same_name(byte_view a, byte_view b) { return a.size() == b.size() && a.equals(0, b.data(), b.size()); }

// The attribute's name when it lies inside it; an unnamed one (length or
// offset 0) has the empty name.
bool attribute_name(const attribute_view& a, byte_view& name)
{
    if (a.name_length() == 0 || a.name_offset() == 0) {
        name = byte_view();
        return true;
    }
    return a.name(name);
}

// The size test comes before attribute_name() because the name's length and offset lie in the
// 16-byte common header. An attribute whose name does not lie inside it matches nothing.
bool is_attribute(const attribute_view& a, uint32_t type, byte_view wanted)
{
    byte_view name;
    return a.type() == type && a.bytes().size() >= 0x10 && attribute_name(a, name) && same_name(name, wanted);
}

}  // namespace

void joined_attribute::clear()
{
    found = listed = non_resident = false;
    id = flags = compression_unit = 0;
    value.clear();
    runs.clear();
    allocated_size = data_size = initialized_size = compressed_size = 0;
    extents.clear();
    damage = attribute_extent_damage();
}

// Three kinds of damage give text. out_of_order, not_held, foreign and list_unread give none, so
// the result can be empty while damage.any() is true.
std::string extent_damage_text(const std::string& stream, uint64_t record, const attribute_extent_damage& damage)
{
    std::string parts;
    auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : "; ") + part; };
    if (damage.no_first_extent) add("no extent starts at its first cluster, so its sizes are unknown");
    if (damage.gaps)
        add(std::to_string(damage.gap_clusters) +
            (damage.gap_clusters == 1 ? " of its clusters lies" : " of its clusters lie") +
            " in no extent its attribute list leads to");
    if (damage.overlapping)
        add(damage.overlapping == 1 ? "1 extent overlaps the one before it and is left out"
                                    : std::to_string(damage.overlapping) +
                                          " extents overlap the one before them and are left out");
    if (parts.empty()) return parts;
    return "stream " + stream + " of record " + std::to_string(record) + ": " + parts +
           (damage.data_whole() ? ": the rest is read" : ": its data is not read");
}

// Sparse runs count like placed ones. Runs at VCN 0 (4 clusters), 4 (2) and 8 (1) give 2: next
// goes to 4, then 6, and 8 does not follow. A first run past VCN 0 gives 0.
size_t joined_attribute::runs_without_gap() const
{
    uint64_t next = 0;
    size_t n = 0;
    while (n < runs.size() && runs[n].vcn == next) next += runs[n++].count;
    return n;
}

bool append_attribute_runs(const attribute_view& attribute, std::vector<LCN_RUN_EX>& runs, uint64_t& end_vcn)
{
    const byte_view b = attribute.bytes();
    // Set before the checks, so that a refused attribute ends where it starts: take() ignores the
    // result, and join() then counts the whole range as a gap.
    end_vcn = attribute.start_vcn();
    if (!attribute.non_resident() || b.size() < attribute_view::non_resident_header ||
        attribute.runs_offset() > b.size() || b.size() > UINT32_MAX)
        return false;
    // The cursor takes a 32-bit length, hence the UINT32_MAX test before this cast.
    mapping_pairs_cursor pairs(b.data(), uint32_t(b.size()), attribute.runs_offset(), attribute.start_vcn());
    mapping_run run;
    bool first = true;
    while (pairs.next(run)) {
        // An offset field stored as 0 is sparse, but on the first entry an
        // offset field present with the value 0 places the run at LCN 0.
        const bool placed = run.entry.stored_offset() != 0 || (first && run.entry.offset_bytes != 0);
        // Cleared before the zero-length test, so an entry of no clusters still uses up the first
        // place.
        first = false;
        if (run.entry.length == 0) continue;
        // A sparse run carries LCN 0 as well, so its flag, not its LCN, tells it from a run placed
        // at cluster 0.
        if (placed) runs.emplace_back(run.lcn, run.vcn, run.entry.length, false);
        else runs.emplace_back(0, run.vcn, run.entry.length, true);
        // From start VCN 16, entries of 8 and 4 clusters end at 28, whether placed or sparse.
        end_vcn = run.vcn + run.entry.length;
    }
    return !pairs.cut();
}

bool load_attribute_list_bytes(CNtfs& volume, const attribute_view& list, std::vector<uint8_t>& bytes, size_t& size,
                               std::vector<LCN_RUN_EX>& runs)
{
    // A failing call thus reports no bytes, whatever `bytes` still holds from an earlier list.
    size = 0;
    if (!list.non_resident()) {
        byte_view value;
        if (!list.value(value) || value.empty()) return false;
        if (bytes.size() < value.size()) bytes.resize(value.size());
        std::memcpy(bytes.data(), value.data(), value.size());
        size = value.size();
        return true;
    }
    if (volume.m_cluster_size <= 0 || !volume.get_disk() || !volume.get_disk()->opened) return false;
    // A list is written whole and is never sparse: its data size ends its
    // entries, and a valid size short of it leaves zeros in their place.
    const uint64_t data_size = list.data_size();
    // The cap also bounds the resize below, whose size comes from the disk, and lets the size fit
    // the 32-bit count given to read_runs().
    if (data_size == 0 || data_size > k_list_cap || list.initialized_size() < data_size) return false;
    runs.clear();
    uint64_t end_vcn = 0;
    // The read starts at offset 0 of the list's data, so its runs must start at VCN 0.
    if (!append_attribute_runs(list, runs, end_vcn) || runs.empty() || list.start_vcn() != 0) return false;
    if (std::any_of(runs.begin(), runs.end(), [](const LCN_RUN_EX& r) { return r.sparse != 0; })) return false;
    // With 4096-byte clusters, a list of 5000 bytes needs two: a single cluster gives 4096 and is
    // refused before anything is read.
    if (lcn_runs_total_bytes(runs, uint32_t(volume.m_cluster_size), false) < data_size) return false;
    if (bytes.size() < data_size) bytes.resize(size_t(data_size));
    uint32_t got = uint32_t(data_size);
    uint64_t flags = 0;
    // Success alone is not enough: a short count, an unread part or zeros put in for data would
    // pass for list entries.
    if (!read_runs(volume, runs, 0, bytes.data(), &got, &flags) || got < data_size ||
        (flags & (read_runs_unread | read_runs_zero_filled)))
        return false;
    size = size_t(data_size);
    return true;
}

bool attribute_reader::read_other(CNtfs& volume, uint64_t number, byte_view& bytes)
{
    const auto at = std::lower_bound(m_named.begin(), m_named.end(), number,
                                     [](const named_record& r, uint64_t n) { return r.number < n; });
    // Every record the list names is among them.
    if (at == m_named.end() || at->number != number) return false;
    if (!at->tried) {
        // Set before the read, so a record that fails is not read again: its length stays 0 and
        // later calls return false below.
        at->tried = true;
        const uint32_t size = volume.m_mft_record_size ? volume.m_mft_record_size : 1024;
        const size_t from = m_named_bytes.size();
        // Growing may move the buffer. Records are therefore kept as offsets, and a view handed
        // out earlier must not be used after another record is read.
        m_named_bytes.resize(from + size);
        uint8_t* b = m_named_bytes.data() + from;
        uint32_t length = size;
        ++m_reads.records;
        // The callee gets the address of the pointer, so b is compared afterwards: bytes put
        // elsewhere would not be at `from`. 0x30 bytes are needed for the record header.
        if (!volume.read_file_record(number, &b, nullptr, &length, false) || length < 0x30 || length > size ||
            b != m_named_bytes.data() + from || !record_header_view(byte_view(b, length)).is_file()) {
            // Gives the room back, so the next record read starts at the same offset.
            m_named_bytes.resize(from);
            return false;
        }
        at->at = from;
        at->length = length;
    }
    if (at->length == 0) return false;
    bytes = byte_view(m_named_bytes.data() + at->at, at->length);
    return true;
}

void attribute_reader::take(const attribute_view& a, uint64_t holder, joined_attribute& out)
{
    if (!a.non_resident()) {
        byte_view value;
        // One resident value: a second extent of a resident attribute
        // cannot be.
        if (out.found && !out.non_resident) {
            ++out.damage.overlapping;
            return;
        }
        if (!a.value(value)) return;
        out.value.assign(value.data(), value.data() + value.size());
        out.found = true;
        out.id = a.id();
        out.flags = a.flags();
        // A resident value has no VCNs; it is listed as an extent from 0 to 0.
        out.extents.push_back({holder, 0, 0});
        return;
    }
    if (a.bytes().size() < attribute_view::non_resident_header) return;
    piece p;
    p.record = holder;
    p.first_vcn = a.start_vcn();
    p.last_vcn = a.last_vcn();
    p.allocated = a.allocated_size();
    p.data = a.data_size();
    p.initialized = a.initialized_size();
    p.compressed = a.holds_compressed_size() ? a.compressed_size() : 0;
    p.id = a.id();
    p.flags = a.flags();
    p.compression_unit = a.compression_unit();
    // The piece keeps indexes, not pointers, as m_piece_runs may move while later pieces are
    // added.
    p.runs_from = m_piece_runs.size();
    // The result is not needed: runs before a cut are kept, and runs_end_vcn tells join() where
    // they stop.
    append_attribute_runs(a, m_piece_runs, p.runs_end_vcn);
    p.runs_to = m_piece_runs.size();
    m_pieces.push_back(p);
}

void attribute_reader::join(const CNtfs& volume, joined_attribute& out)
{
    if (m_pieces.empty()) return;
    if (out.found && !out.non_resident) {
        // A resident value beside non-resident extents: two forms of one
        // attribute, the extents not joined to it.
        out.damage.overlapping += uint32_t(m_pieces.size());
        return;
    }
    // Stable, so of two extents with the same start VCN the one taken first is joined and the
    // other counts as overlapping.
    std::stable_sort(m_pieces.begin(), m_pieces.end(),
                     [](const piece& x, const piece& y) { return x.first_vcn < y.first_vcn; });
    const piece& first = m_pieces.front();
    out.found = true;
    out.non_resident = true;
    out.id = first.id;
    out.flags = first.flags;
    // NTFS keeps the sizes in the extent at VCN 0; those of a later extent must not stand in for
    // them.
    if (first.first_vcn == 0) {
        out.allocated_size = first.allocated;
        out.data_size = first.data;
        out.initialized_size = first.initialized;
        out.compressed_size = first.compressed;
        out.compression_unit = first.compression_unit;
    } else {
        out.damage.no_first_extent = true;
    }
    // The VCN the next extent should start at. Extents 0-7, 8-15 and 20-23 move it to 8, 16 and
    // 24, with a gap of 4 clusters before the third.
    uint64_t next = 0;
    for (const piece& p : m_pieces) {
        if (p.first_vcn < next) {
            ++out.damage.overlapping;
            // next stays put, so what only the left-out extent covered becomes a gap: of 0-7, 4-11
            // and 12-15 the second is dropped and 4 clusters (8 to 11) are counted.
            continue;
        }
        if (p.first_vcn > next) {
            ++out.damage.gaps;
            out.damage.gap_clusters += p.first_vcn - next;
        }
        out.runs.insert(out.runs.end(), m_piece_runs.begin() + std::ptrdiff_t(p.runs_from),
                        m_piece_runs.begin() + std::ptrdiff_t(p.runs_to));
        out.extents.push_back({p.record, p.first_vcn, p.last_vcn});
        // An extent whose runs end short of its last VCN leaves the rest
        // of its range to no run.
        const uint64_t end = p.last_vcn + 1 > p.first_vcn ? p.last_vcn + 1 : p.first_vcn;
        // For VCNs 0 to 9 with runs ending at 7, end is 10 and 3 clusters are counted. next moves
        // to 10, so they are not counted again.
        if (p.runs_end_vcn < end) {
            ++out.damage.gaps;
            out.damage.gap_clusters += end - p.runs_end_vcn;
        }
        next = end;
    }
    // Extents that end short of the allocated size lost the rest.
    const uint64_t c = volume.m_cluster_size > 0 ? uint64_t(volume.m_cluster_size) : 0;
    // Without an extent at VCN 0 the allocated size is unknown. With 4096-byte clusters, 98304
    // bytes are 24 clusters; extents ending at 16 leave a gap of 8.
    if (c && first.first_vcn == 0) {
        const uint64_t clusters = out.allocated_size / c;
        if (next < clusters) {
            ++out.damage.gaps;
            out.damage.gap_clusters += clusters - next;
        }
    }
}

bool attribute_reader::holder_of(CNtfs& volume, byte_view base_bytes, uint64_t base,
                                 const attribute_list_entry_view& e, byte_view& holder)
{
    const uint64_t in = reference_record(e.record_reference());
    holder = base_bytes;
    // The base record is at hand: nothing is read, and the entry's sequence number is not
    // compared.
    if (in == base) return true;
    if (!read_other(volume, in, holder)) return false;
    const record_header_view h(holder);
    const record_header_view base_header(base_bytes);
    const uint16_t entry_sequence = reference_sequence(e.record_reference());
    // A record reused by another file still reads well, so it must point back to this base by
    // number and sequence. An entry sequence of 0 matches any. On false, holder may already view
    // the foreign record and must not be used.
    return reference_record(h.base_reference()) == base &&
           reference_sequence(h.base_reference()) == base_header.sequence() &&
           (entry_sequence == 0 || entry_sequence == h.sequence()) && h.numbered_as(in);
}

bool attribute_reader::begin_record(CNtfs& volume, uint64_t record_number, byte_view base_bytes,
                                    const attribute_stop_rule& rule, bool& listed)
{
    auto cursor = attribute_cursor::of_record(base_bytes, rule);
    attribute_view list;
    listed = false;
    while (!listed && cursor.next(list)) listed = list.type() == ntfs_attr::attribute_list;
    if (!listed) {
        // Empties list(), while the cached list of an earlier record stays for when that record is
        // asked about again.
        m_list_size = 0;
        return false;
    }
    // The same record of the same volume: its list and records as read.
    if (m_volume == &volume && m_instance == volume.instance() && m_record_number == record_number &&
        m_record.size() == base_bytes.size() && base_bytes.equals(0, m_record.data(), m_record.size())) {
        m_list_size = m_list_read ? m_list.size() : 0;
        return m_list_read;
    }
    m_volume = &volume;
    m_instance = volume.instance();
    m_record_number = record_number;
    m_record.assign(base_bytes.data(), base_bytes.data() + base_bytes.size());
    m_named.clear();
    m_named_bytes.clear();
    size_t size = 0;
    ++m_reads.lists;
    m_list_read = load_attribute_list_bytes(volume, list, m_list, size, m_list_runs);
    // Loading grows the buffer without shrinking it; cut to length, its size is the list's own,
    // which the cached path above relies on.
    m_list.resize(m_list_read ? size : 0);
    m_list_size = m_list.size();
    if (!m_list_read) return false;
    // The records it names, each to be read at most once.
    attribute_list_cursor entries(byte_view(m_list.data(), m_list_size), list_rules::whole_entries);
    attribute_list_entry_view e;
    while (entries.next(e)) {
        named_record r;
        r.number = reference_record(e.record_reference());
        m_named.push_back(r);
    }
    // Several entries may name one record: 70, 45, 70 becomes 45, 70. The order is what the binary
    // searches in read_other() and each_extension() need.
    std::sort(m_named.begin(), m_named.end(),
              [](const named_record& x, const named_record& y) { return x.number < y.number; });
    m_named.erase(std::unique(m_named.begin(), m_named.end(),
                              [](const named_record& x, const named_record& y) { return x.number == y.number; }),
                  m_named.end());
    return true;
}

bool attribute_reader::read(CNtfs& volume, uint64_t record_number, const uint8_t* record, uint32_t record_size,
                            uint32_t type, byte_view name, joined_attribute& out)
{
    out.clear();
    m_pieces.clear();
    m_piece_runs.clear();
    m_list_size = 0;
    if (!record || record_size < 0x30) return false;
    const byte_view base_bytes(record, record_size);
    const uint64_t base = reference_record(record_number);
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = record_size;

    bool from_list = false;
    const bool list_read = begin_record(volume, record_number, base_bytes, rule, out.listed);
    if (out.listed && !list_read) {
        out.damage.list_unread = true;
    } else if (list_read) {
        attribute_list_cursor entries(byte_view(m_list.data(), m_list_size), list_rules::whole_entries);
        attribute_list_entry_view e;
        byte_view entry_name;
        uint64_t previous_vcn = 0;
        while (entries.next(e)) {
            if (e.type() != type || !e.name(entry_name) || !same_name(entry_name, name)) continue;
            // Order is only noted here; join() sorts the pieces itself.
            if (from_list && e.start_vcn() < previous_vcn) ++out.damage.out_of_order;
            previous_vcn = e.start_vcn();
            // Set before the holder is checked: once the list names the attribute, the base record
            // is not searched in its place, even if no entry leads to an extent.
            from_list = true;
            byte_view holder;
            if (!holder_of(volume, base_bytes, base, e, holder)) {
                ++out.damage.foreign;
                continue;
            }
            auto cursor = attribute_cursor::of_record(holder, rule);
            attribute_view a;
            bool held = false;
            while (cursor.next(a)) {
                if (a.id() != e.attribute_id() || !is_attribute(a, type, name)) continue;
                // A non-resident extent must start where its entry says; a resident one fits only
                // an entry for VCN 0.
                if (a.non_resident() ? a.start_vcn() != e.start_vcn() : e.start_vcn() != 0) continue;
                take(a, reference_record(e.record_reference()), out);
                held = true;
                break;
            }
            if (!held) ++out.damage.not_held;
        }
    }
    // No list, or one that names none of the attribute: its extents are
    // the base record's own.
    if (!from_list) {
        auto cursor = attribute_cursor::of_record(base_bytes, rule);
        attribute_view a;
        while (cursor.next(a))
            if (is_attribute(a, type, name)) take(a, base, out);
    }
    join(volume, out);
    return out.found;
}

void attribute_reader::each_extension(CNtfs& volume, uint64_t record_number, const uint8_t* record,
                                      uint32_t record_size, const extension_fn& take_one)
{
    // Done before the checks, so that list() is empty after an early return.
    m_list_size = 0;
    if (!record || record_size < 0x30) return;
    const byte_view base_bytes(record, record_size);
    const uint64_t base = reference_record(record_number);
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = record_size;
    bool listed = false;
    if (!begin_record(volume, record_number, base_bytes, rule, listed)) return;
    // The records may be kept from an earlier call, with their marks still set.
    for (named_record& r : m_named) r.taken = false;
    attribute_list_cursor entries(byte_view(m_list.data(), m_list_size), list_rules::whole_entries);
    attribute_list_entry_view e;
    while (entries.next(e)) {
        const uint64_t in = reference_record(e.record_reference());
        if (in == base) continue;
        const auto named = std::lower_bound(m_named.begin(), m_named.end(), in,
                                            [](const named_record& r, uint64_t n) { return r.number < n; });
        if (named == m_named.end() || named->number != in || named->taken) continue;
        byte_view holder;
        if (!holder_of(volume, base_bytes, base, e, holder)) continue;
        auto cursor = attribute_cursor::of_record(holder, rule);
        attribute_view a;
        // Type and id are enough here. A record is marked taken only after such a match, so if one
        // entry fails, a later one naming the same record can still lead to it.
        bool held = false;
        while (!held && cursor.next(a)) held = a.type() == e.type() && a.id() == e.attribute_id();
        if (!held) continue;
        named->taken = true;
        // take_one must not call back into this reader: asking about another record could replace
        // the list and m_named while they are walked.
        take_one(holder);
    }
}
