/*
 * Gathers the names and named streams of a FILE record and judges whether the record and its
 * attribute list can be read whole. Attributes come from a bounded walk over the record's bytes;
 * accepted names go into a map whose key order decides which name counts as the first. When a
 * record has an attribute list, the volume-based functions follow it to extension records and
 * apply the same collection to each. Functions given a record pointer do not apply fixups
 * themselves, while records fetched through read_segment are fixed up there. The UTF-8 variants
 * convert the results of the wide ones.
 */
#include "ntfs/volume/record_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "disk/data_run.h"
#include "disk/file_reference.h"
#include "disk/raw_disk_io.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/attribute_name_place.h"
#include "ntfs/format/cursors.h"
#include "ntfs/format/record_views.h"
#include "ntfs/records/damage_text.h"
#include "ntfs/volume/attribute_extents.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

namespace {

// A volume whose record size is still zero is walked with 1024 bytes, the same size the
// declarations use as their default.
uint32_t volume_record_size(const CNtfs& v) { return v.m_mft_record_size ? v.m_mft_record_size : 1024; }

// Calls f(attribute, length) for each attribute of a record of record_size
// bytes until f returns false or the walk ends (end marker, a zero length, a
// length past the record's end).
template <typename F>
void walk_attributes(const uint8_t* record, uint32_t record_size, F f)
{
    auto cursor = attribute_cursor::of_record(byte_view(record, record_size));
    attribute_view a;
    while (cursor.next(a))
        if (!f(a.bytes().data(), uint32_t(a.bytes().size()))) return;
}

const uint8_t* resident_value(const uint8_t* a, uint32_t len, uint32_t& value_length)
{
    // Set before any test, so a null result comes with length 0. An empty value inside the
    // attribute still gives a non-null pointer, which is why taken_file_name tests the length as
    // well.
    value_length = 0;
    if (len < attr_off::resident_header || a[attr_off::non_resident]) return nullptr;
    const uint32_t vlen = le::u32(a + attr_off::value_length);
    const uint32_t voff = le::u16(a + attr_off::value_offset);
    // The sum is made in 64 bits because a damaged length could wrap in 32: 0x18 + 0xFFFFFFF0
    // would become 8 and pass as inside the attribute.
    if (uint64_t(voff) + vlen > len) return nullptr;
    value_length = vlen;
    return a + voff;
}

// The value of a $FILE_NAME attribute a of len bytes whose name the name
// collections take, and its name's units; false when they take none.
bool taken_file_name(const uint8_t* a, uint32_t len, byte_view& value, byte_view& units)
{
    if (!attribute_view(byte_view(a, len)).name_inside()) return false;
    uint32_t vlen = 0;
    const uint8_t* v = resident_value(a, len, vlen);
    if (!v || vlen == 0) return false;
    value = byte_view(v, vlen);
    const file_name_view fn(value);
    return fn.whole() && fn.name_length() != 0 && fn.name(units);
}

void add_name(file_name_ptr_map& names, const uint8_t* record, const uint8_t* a, uint32_t len, bool all_namespaces,
              uint64_t parent_filter)
{
    byte_view value, units;
    if (!taken_file_name(a, len, value, units)) return;
    const uint8_t* v = value.data();
    const uint32_t vlen = uint32_t(value.size());
    const file_name_view fn(value);
    const uint64_t parent = fn.parent_reference();
    // The filter is tested whole against k_any_parent first, then only record numbers are
    // compared, so references to the same parent with different sequence numbers still match.
    if (parent_filter != k_any_parent && reference_record(parent) != reference_record(parent_filter)) return;
    const uint8_t ns = fn.name_space();
    if (!all_namespaces && !is_name_to_show(ns)) return;
    _NTFS_FILE_NAME_EX_PTR n;
    counted_utf16_to_wstring(units.data(), n.name, int32_t(units.size()));
    n.parent = parent;
    // Namespace 2 is DOS only. A name that serves as both the Win32 and the DOS name has namespace
    // 3 and is not marked.
    n.is_dos = ns == 2 ? 1 : 0;
    // Both copies are cut to the smaller of source and buffer, so a long value is truncated and a
    // short one is not read past its end.
    std::memcpy(n.value, v, vlen < sizeof n.value ? vlen : sizeof n.value);
    std::memcpy(n.header, a, len < sizeof n.header ? len : sizeof n.header);
    n.count = 1;
    // This field ends at 0x30, which is why the callers refuse a record shorter than that.
    n.record = le::u32(record + 0x2c);
    // std::move is only a cast here, so the key is built from n before emplace moves it. An equal
    // key keeps the entry already there; the same name held by two records has two keys and stays
    // twice.
    names.emplace(make_name_key(n.record, n.name, reference_record(parent)), std::move(n));
}

// The attribute list bytes of a record (see load_attribute_list_bytes).
bool load_attribute_list(CNtfs* volume, const uint8_t* a, uint32_t len, std::vector<uint8_t>& out)
{
    std::vector<LCN_RUN_EX> runs;
    size_t size = 0;
    if (!volume || !load_attribute_list_bytes(*volume, attribute_view(byte_view(a, len)), out, size, runs)) {
        out.clear();
        return false;
    }
    // The loader reports the list's size apart from the buffer, and callers take the length from
    // out.size(), so the two are made equal here.
    out.resize(size);
    return true;
}

// The record's attribute list, when it has one: list null otherwise.
void find_attribute_list(CNtfs& volume, const uint8_t* record, const uint8_t*& list, uint32_t& list_len)
{
    list = nullptr;
    list_len = 0;
    walk_attributes(record, volume_record_size(volume), [&](const uint8_t* a, uint32_t len) {
        if (le::u32(a) != 0x20) return true;
        // This points into record and is no copy, so it is valid only while the record's bytes
        // are. The walk stops at the first list.
        list = a;
        list_len = len;
        return false;
    });
}

// Whether a record of n bytes holds an attribute of that type and id.
bool holds_attribute(const uint8_t* record, uint32_t n, uint32_t type, uint16_t id)
{
    bool found = false;
    walk_attributes(record, n, [&](const uint8_t* a, uint32_t alen) {
        // An attribute starts after the record header, so one as long as the whole record is
        // damaged, and the search ends there without a match.
        if (alen >= n) return false;
        // The id lies within the first 0x10 bytes, so a shorter attribute must not be read for it.
        if (le::u32(a) == type && alen >= 0x10 && le::u16(a + attr_off::id) == id) found = true;
        return !found;
    });
    return found;
}

// Record `segment` read and fixed up into rec (its first record-size bytes
// count); false when it is no FILE record with attributes.
bool read_segment(CNtfs& volume, uint64_t segment, std::vector<uint8_t>& rec, uint32_t& n)
{
    uint64_t position = 0;
    uint32_t kind = 0;
    // The order matters: the size limits come before apply_fixups, which takes an int32_t length,
    // and the later header reads need the bytes those limits guarantee. A first-attribute offset
    // of 0 means there is nothing to walk.
    if (!volume.read_record_vector(rec, &position, segment) || rec.size() < 1024 || rec.size() > 0x7FFFFFFF ||
        !apply_fixups(kind, rec.data(), int32_t(rec.size()), fixup_stride) ||
        std::memcmp(rec.data(), "FILE", 4) != 0 || le::u16(rec.data() + 0x14) == 0)
        return false;
    const uint32_t rs = volume_record_size(volume);
    // Callers walk n bytes and not rec.size(), so bytes read past one record are left out: 4096
    // bytes read with a record size of 1024 give n = 1024.
    n = uint32_t(rec.size()) < rs ? uint32_t(rec.size()) : rs;
    return true;
}

}  // namespace

bool collect_file_names(file_name_ptr_map& names, const uint8_t* record, bool all_namespaces, uint64_t parent_filter,
                        bool clear_first, uint32_t record_size)
{
    if (clear_first) names.clear();
    if (!record || record_size < 0x30) return false;
    walk_attributes(record, record_size, [&](const uint8_t* a, uint32_t len) {
        if (le::u32(a) == 0x30) add_name(names, record, a, len, all_namespaces, parent_filter);
        return true;
    });
    // Tests the whole map: with clear_first false, names from an earlier call make this true even
    // when this record added none.
    return !names.empty();
}

bool own_file_names(const uint8_t* record, uint32_t record_size, std::vector<held_file_name>& names)
{
    names.clear();
    // The result says whether the names are complete, not whether there are some: with no record
    // there is no list leading elsewhere, so this is true with names empty.
    if (!record || record_size < 0x30) return true;
    bool listed = false;
    walk_attributes(record, record_size, [&](const uint8_t* a, uint32_t len) {
        const uint32_t type = le::u32(a);
        if (type == 0x20) listed = true;
        byte_view value, units;
        if (type == 0x30 && taken_file_name(a, len, value, units))
            names.push_back({file_name_view(value).parent_reference(), units, file_name_view(value).name_space()});
        return true;
    });
    return !listed;
}

bool collect_all_file_names(file_name_ptr_map& names, const uint8_t* record, uint32_t record_size)
{
    // The false keeps DOS-only names out, so "all" means every parent here, not every namespace.
    return collect_file_names(names, record, false, k_any_parent, true, record_size);
}

bool get_first_file_name(const uint8_t* record, std::wstring& name, std::set<uint64_t>& parents, uint64_t& unused,
                         uint32_t record_size)
{
    name.clear();
    parents.clear();
    unused = 0;
    file_name_ptr_map names;
    collect_all_file_names(names, record, record_size);
    if (names.empty()) return false;
    // The map is sorted by parent in the key, then by name, so this is the lowest key and not the
    // first attribute in the record.
    name = names.begin()->second.name;
    // The set merges equal parents: two links under record 5 and one under record 40 give {5, 40}.
    for (const auto& [key, n] : names) parents.insert(reference_record(n.parent));
    return true;
}

bool get_first_file_name(const uint8_t* record, std::wstring& name, std::set<uint64_t>& parents, uint32_t record_size)
{
    uint64_t unused = 0;
    return get_first_file_name(record, name, parents, unused, record_size);
}

bool get_first_file_name_utf8(const uint8_t* record, std::string& name, std::set<uint64_t>& parents, uint64_t& unused,
                              uint32_t record_size)
{
    name.clear();
    std::wstring wide;
    if (!get_first_file_name(record, wide, parents, unused, record_size)) return false;
    uni::to_utf8(name, wide);
    return true;
}

bool get_first_file_name_utf8(const uint8_t* record, std::string& name, std::set<uint64_t>& parents,
                              uint32_t record_size)
{
    uint64_t unused = 0;
    return get_first_file_name_utf8(record, name, parents, unused, record_size);
}

bool get_file_name_set(const uint8_t* record, std::set<std::wstring>& out, std::set<uint64_t>& parents,
                       uint64_t& unused, uint32_t record_size)
{
    out.clear();
    parents.clear();
    unused = 0;
    file_name_ptr_map names;
    collect_all_file_names(names, record, record_size);
    for (const auto& [key, n] : names) {
        // Names are merged apart from parents, so the two sets do not pair up: "a.txt" under
        // records 5 and 40 gives one name and two parents.
        out.insert(n.name);
        parents.insert(reference_record(n.parent));
    }
    return !names.empty();
}

bool get_file_name_set(const uint8_t* record, std::set<std::wstring>& out, std::set<uint64_t>& parents,
                       uint32_t record_size)
{
    uint64_t unused = 0;
    return get_file_name_set(record, out, parents, unused, record_size);
}

bool collect_file_names_from_attribute_list(file_name_ptr_map& names, CNtfs* volume, uint64_t base_record,
                                            const uint8_t* list, int32_t list_length, bool all_namespaces,
                                            uint64_t parent_filter)
{
    // The length must be positive before it is cast to size_t below, where a negative one would
    // become a huge size.
    if (!volume || (!volume->get_disk() && !volume->m_mft_file) || !volume->m_Validated || !list || list_length <= 0)
        return false;
    // Holds only the records accepted so far, so their names are collected once however many
    // entries name them. A refused record is read again at its next entry and may be accepted
    // then, but whole stays false.
    std::set<uint64_t> done;
    std::vector<uint8_t> rec;
    bool whole = true;
    // Every entry with room for a header is looked at, an end-marker type too.
    constexpr list_stop_rule every_entry{attribute_list_entry_view::header_size, 1, false};
    attribute_list_cursor entries(byte_view(list, size_t(list_length)), every_entry);
    attribute_list_entry_view e;
    while (entries.next(e)) {
        const uint64_t segment = reference_record(e.record_reference());
        const uint32_t type = e.type();
        const uint16_t id = e.attribute_id();
        if (segment != reference_record(base_record) && !done.count(segment)) {
            uint32_t n = 0;
            if (read_segment(*volume, segment, rec, n)) {
                const bool found = holds_attribute(rec.data(), n, type, id);
                const record_header_view header(byte_view(rec.data(), n));
                // The base reference must lead back to this record: a stale entry may name a
                // record that now belongs to another file, whose names would otherwise be added to
                // this one.
                if (found && reference_record(header.base_reference()) == reference_record(base_record) &&
                    header.numbered_as(segment) && record_attributes_whole(rec.data(), n)) {
                    // clear_first is false because the names of the records before it, and those
                    // the caller passed in, must stay.
                    collect_file_names(names, rec.data(), all_namespaces, parent_filter, false, n);
                    done.insert(segment);
                    continue;
                }
            }
            // An extension record that does not read, does not hold what the
            // entry names for this base record, is numbered as another record
            // (the streams reader passes it over too), or holds damaged
            // attributes.
            whole = false;
        }
    }
    // Entries are packed to the list's end: one that stops the walk hides
    // those after it.
    return whole && entries.stop_offset() >= size_t(list_length);
}

void attributes_whole_check::add_index_part(const attribute_view& attribute, bool sound)
{
    // The caller lets through the types 0x90 to 0xB0; this drops codes between the real ones, such
    // as 0x94.
    if (attribute.type() & 0xF) return;
    byte_view name;
    // An unnamed part belongs to no named index, like the unnamed $BITMAP of the $MFT, so it has
    // no root to look for.
    if (!attribute.name(name) || name.empty()) return;
    // One past the room marks the names not all kept.
    if (attribute.type() == 0x90) {
        // A root is noted even when its header is not sound, so that damage to it does not also
        // report its parts as rootless. With room for 4, a fifth root raises the count to 5, where
        // it stays, and its name is not stored.
        if (roots_ < k_index_parts) root_names_[roots_] = name;
        roots_ += roots_ <= k_index_parts;
    } else if (sound) {
        if (parts_ < k_index_parts) {
            part_types_[parts_] = attribute.type();
            part_names_[parts_] = name;
        }
        parts_ += parts_ <= k_index_parts;
    }
}

bool attributes_whole_check::part_without_root(uint32_t& type, byte_view& name) const
{
    // This must come first: a count of 5 stands for names not stored, and the search below would
    // read past the 4-element arrays. Too many parts is answered as no fault found.
    if (roots_ > k_index_parts || parts_ > k_index_parts) return false;
    for (unsigned p = 0; p < parts_; ++p) {
        const byte_view part = part_names_[p];
        const bool rooted = std::any_of(root_names_, root_names_ + roots_, [&part](const byte_view& root) {
            // The sizes must agree too, otherwise a part "$I3" could match the beginning of a root
            // "$I30".
            return root.size() == part.size() && root.equals(0, part.data(), part.size());
        });
        if (rooted) continue;
        type = part_types_[p];
        name = part;
        return true;
    }
    return false;
}

void note_misplaced_attributes_found(const attributes_whole_check& check, uint64_t record, uint64_t base,
                                     bool in_use, record_faults& faults)
{
    constexpr uint64_t k_volume_record = 3;
    // Compared with base and not record, so an extension record of $Volume may hold these types.
    if (check.volume_type() && base != k_volume_record)
        faults.volume_types_elsewhere.emplace(record, check.volume_type());
    if (check.listed() || base != record) return;
    uint32_t type = 0;
    byte_view name;
    if (check.index_without_root(type, name)) {
        // The name is a window into the record's bytes, so the faults get a converted copy that
        // can outlive the record.
        std::string text;
        uni::utf16_to_utf8(text, name.data(), int32_t(name.size()));
        faults.indexes_without_root.emplace(record, std::make_pair(type, std::move(text)));
    }
    // Records 12 to 23 are reserved: some are in use without a name. A type
    // no attribute has is said as such.
    if (in_use && !check.named() && !check.unknown_type() && (record < 12 || record >= 24))
        faults.without_file_name.insert(record);
}

bool record_attributes_whole(const uint8_t* record, uint32_t record_size, attributes_whole_check& check)
{
    // Reset before any return, so a check reused from another record carries nothing over.
    check = attributes_whole_check();
    if (!record || record_size < 0x30) return false;
    const byte_view r(record, record_size);
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = record_size;
    auto attributes = attribute_cursor::of_record(r, rule);
    attribute_view attribute;
    // In the loop, add is called before sound is tested; the other way round, the first bad
    // attribute would stop the rest from being noted in check.
    bool sound = true;
    while (attributes.next(attribute)) sound = check.add(attribute) && sound;
    // The cursor must have finished, since whole judges where it stopped. An end marker at 0x150
    // fits a bytes-in-use value from 0x154 to 0x158; a value larger than the record is not
    // compared.
    return sound && check.whole(r, attributes);
}

bool record_attributes_whole(const uint8_t* record, uint32_t record_size)
{
    attributes_whole_check check;
    return record_attributes_whole(record, record_size, check);
}

bool attribute_list_reads(CNtfs* volume, uint64_t record_number, const uint8_t* record)
{
    if (!volume || !record) return false;
    const uint8_t* list = nullptr;
    uint32_t list_len = 0;
    find_attribute_list(*volume, record, list, list_len);
    // Without a list nothing can be missing from other records, so this counts as read.
    if (!list) return true;
    // A list is written whole: one whose valid data ends before its data
    // size reads as zeros past it to the readers that stop there.
    if (list[attr_off::non_resident] && list_len >= attr_off::non_resident_header &&
        le::u64(list + attr_off::valid_size) < le::u64(list + attr_off::data_size))
        return false;
    std::vector<uint8_t> bytes;
    file_name_ptr_map names;
    // The names are collected only for the result and then dropped. The size is checked before the
    // cast to int32_t, and an empty list gives false because a length of 0 is refused.
    return load_attribute_list(volume, list, list_len, bytes) && bytes.size() <= 0x7FFFFFFF &&
           collect_file_names_from_attribute_list(names, volume, record_number, bytes.data(), int32_t(bytes.size()),
                                                  true, k_any_parent);
}

void list_entries_not_held(CNtfs* volume, uint64_t record_number, const uint8_t* record,
                           std::map<uint64_t, uint32_t>& not_held)
{
    not_held.clear();
    if (!volume || !record || (!volume->get_disk() && !volume->m_mft_file) || !volume->m_Validated) return;
    const uint8_t* list = nullptr;
    uint32_t list_len = 0;
    find_attribute_list(*volume, record, list, list_len);
    std::vector<uint8_t> bytes;
    if (!list || !load_attribute_list(volume, list, list_len, bytes)) return;
    const uint64_t base = reference_record(record_number);
    // Entries by (record, type, id): a record holds one attribute of a type
    // and id, so a second entry naming it names one that is not there.
    std::map<std::tuple<uint64_t, uint32_t, uint16_t>, uint32_t> named;
    attribute_list_cursor entries(byte_view(bytes.data(), bytes.size()), list_rules::whole_entries);
    attribute_list_entry_view e;
    while (entries.next(e)) ++named[{reference_record(e.record_reference()), e.type(), e.attribute_id()}];
    // A record the list names that does not read, or is no extension of
    // this one, is missing as a whole and said as an unread list.
    std::vector<uint8_t> rec;
    // No record number has this value, as record numbers take 48 bits, so the first key always
    // loads its record.
    uint64_t segment = ~0ull;
    bool readable = false;
    const uint8_t* holder = nullptr;
    uint32_t n = 0;
    // The map sorts by record number first, so all entries of one record follow each other and it
    // is read once, with readable, holder and n kept between them.
    for (const auto& [key, count] : named) {
        const auto& [in, type, id] = key;
        if (in != segment) {
            segment = in;
            if (in == base) {
                // The base record is judged from the caller's bytes and is not read again.
                holder = record;
                n = volume_record_size(*volume);
                readable = true;
            } else {
                readable = read_segment(*volume, in, rec, n) &&
                           reference_record(record_header_view(byte_view(rec.data(), n)).base_reference()) == base;
                // Taken after read_segment, because filling rec may move its storage.
                holder = rec.data();
            }
        }
        if (!readable) continue;
        // A record counts as holding at most one attribute of a type and id: named twice and held
        // adds 1, named once and not held adds 1, named once and held adds nothing. The map sums
        // this over all types and ids of the record.
        const uint32_t held = holds_attribute(holder, n, type, id) ? 1 : 0;
        if (count > held) not_held[in] += count - held;
    }
}

bool get_file_names(file_name_ptr_map& names, CNtfs* volume, uint64_t record_number, const uint8_t* record,
                    bool all_namespaces, uint64_t parent_filter)
{
    names.clear();
    if (!volume || !record) return false;
    const uint32_t rs = volume_record_size(*volume);
    const uint8_t* list = nullptr;
    uint32_t list_len = 0;
    find_attribute_list(*volume, record, list, list_len);
    if (list) {
        // The names kept in the extension records the list leads to, each
        // record checked as the reader of any spread attribute checks it.
        thread_local attribute_reader reader;
        reader.each_extension(*volume, record_number, record, rs, [&](byte_view holder) {
            const uint32_t n = uint32_t(holder.size());
            // An extension record with damaged attributes gives no names at all, while the record
            // passed in is collected below without this test.
            if (record_attributes_whole(holder.data(), n))
                collect_file_names(names, holder.data(), all_namespaces, parent_filter, false, n);
        });
    }
    // Reading the extension records first does not make their names first: the map's keys set the
    // order.
    collect_file_names(names, record, all_namespaces, parent_filter, false, rs);
    return !names.empty();
}

bool collect_data_stream_names(const uint8_t* record, std::set<std::wstring>& names, uint64_t& parent,
                               uint32_t record_size)
{
    // Only parent is reset. Streams are added to names, so one already there makes the result true
    // even when this record has none.
    parent = 0;
    if (!record || record_size < 0x18) return false;
    const uint16_t count = le::u16(record + 6);
    // The update sequence array holds one check value and then one entry per 512-byte sector, so a
    // count of 3 gives 2 * 512 = 1024 bytes. A count of 0 or 1 leaves nothing to walk, and a large
    // one is capped to record_size.
    uint32_t limit = count ? uint32_t(count - 1) * 512 : 0;
    if (limit > record_size) limit = record_size;
    bool have_parent = false;
    walk_attributes(record, limit, [&](const uint8_t* a, uint32_t len) {
        const uint32_t type = le::u32(a);
        uint32_t vlen = 0;
        const uint8_t* v = resident_value(a, len, vlen);
        // The first $FILE_NAME with room for its 8-byte parent reference decides, whatever its
        // namespace; later ones do not replace it.
        if (type == 0x30 && !have_parent && v && vlen >= 8) {
            parent = reference_record(file_name_view(byte_view(v, vlen)).parent_reference());
            have_parent = true;
        } else if (type == 0x80 && len >= 0x10) {
            const uint32_t units = a[attr_off::name_length];
            const uint32_t off = le::u16(a + attr_off::name_offset);
            // The name length counts UTF-16 units of two bytes: 4 units at offset 0x18 end at
            // 0x20, which must not pass len. Length 0 is the unnamed stream and is skipped.
            if (units && uint64_t(off) + 2ull * units <= len) {
                std::wstring name;
                utf16_to_wstring(a + off, name, int32_t(2 * units));
                names.insert(name);
            }
        } else if (type == 0x20 && v) {
            // No volume is at hand, so only a resident list can be walked. A stream found both
            // here and in the record is merged by the set.
            attribute_list_cursor entries(byte_view(v, vlen));
            attribute_list_entry_view e;
            byte_view name_units;
            while (entries.next(e)) {
                if (e.type() == 0x80 && e.name_length() && e.name_offset() && e.name(name_units)) {
                    std::wstring name;
                    utf16_to_wstring(name_units.data(), name, int32_t(name_units.size()));
                    names.insert(name);
                }
            }
        }
        return true;
    });
    return !names.empty();
}

bool collect_data_stream_names_utf8(const uint8_t* record, std::set<std::string>& names, uint64_t* parent,
                                    uint32_t record_size)
{
    std::set<std::wstring> wide;
    uint64_t p = 0;
    const bool ok = collect_data_stream_names(record, wide, p, record_size);
    // Written before the result is tested, so the caller gets the parent also for a file without
    // named streams.
    if (parent) *parent = p;
    if (!ok) return false;
    for (const auto& w : wide) names.insert(uni::to_utf8(w));
    return !names.empty();
}

bool get_first_name_of_inode(CNtfs* volume, uint64_t record_number, std::wstring& name, uint64_t& holder,
                             uint8_t header[42])
{
    name.clear();
    if (!volume) return false;
    std::vector<uint8_t> rec(volume_record_size(*volume), 0);
    uint8_t* b = rec.data();
    uint32_t len = uint32_t(rec.size());
    if (!volume->read_file_record(record_number, &b, nullptr, &len, false)) return false;
    file_name_ptr_map names;
    // On entry holder is the parent filter. It is replaced only once a name is found, so after a
    // failure it still has the caller's value.
    if (!get_file_names(names, volume, record_number, rec.data(), false, holder)) return false;
    uint64_t parent = 0, own = 0;
    parse_name_key(parent, own, names.begin()->first);
    // This can be an extension record, so it may differ from record_number.
    holder = own;
    name = names.begin()->second.name;
    if (header) std::memcpy(header, rec.data(), 42);
    return true;
}

bool get_first_name_of_inode(CNtfs* volume, uint64_t record_number, std::string& name, uint64_t& holder,
                             uint8_t header[42])
{
    name.clear();
    std::wstring wide;
    // The type of wide selects the overload above, so this is no recursion.
    if (!get_first_name_of_inode(volume, record_number, wide, holder, header)) return false;
    uni::to_utf8(name, wide);
    return true;
}
