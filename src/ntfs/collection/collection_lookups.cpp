/*
 * Keeps file entries in one vector, m_entries, and finds them through maps that hold indexes into
 * it: m_ref_map by record and sequence, m_inode_map by record alone, m_dir_map by record for
 * directories. The adding methods append and index a new entry, or return or extend the one
 * already there. The getters hand out copies and read the record from the source when the maps
 * have no match. The free functions at the end search a separate map of names.
 */
#include "ntfs/collection/collection_lookups.h"

#include "ntfs/collection/file_record_parse.h"
#include "util/text/uni.h"

namespace {

// This value has bit 63 set as well, so a caller must compare with it before testing for
// third_name.
constexpr uint64_t none = ~0ull;
// Set on top of the index: entry 5 met with a third name comes back as 0x8000000000000005.
constexpr uint64_t third_name = 1ull << 63;

// Merges the name of a new entry for a known reference: a second name goes
// into alt_name; true when a third different name was met.
bool merge_name(_inode_attributes& stored, const std::string& name) {
    if (stored.name == name) return false;
    if (stored.alt_name.empty()) {
        stored.alt_name = name;
        return false;
    }
    // A third name is stored nowhere; the caller learns of it only through the result.
    return stored.alt_name.get() != name;
}

}  // namespace

MFT_parents_w_name::MFT_parents_w_name(uint64_t record, uint16_t seq,
                                       const std::set<NTFS_MFT_SEGMENT_REFERENCE>& parent_set,
                                       const std::string& utf8_name, uint32_t flags)
    : MFT_parents_w_name(record, seq, parent_set, uni::to_wide(utf8_name), flags) {}

MFT_parents_w_name::MFT_parents_w_name(uint64_t record, uint16_t seq,
                                       const std::set<NTFS_MFT_SEGMENT_REFERENCE>& parent_set,
                                       const std::wstring& wide_name, uint32_t flags) {
    inode = record;
    sequence = seq;
    parents = parent_set;
    wname = wide_name;
    name = uni::to_utf8(wide_name);
    record_flags = flags;
    is_dir = (flags & 0x0002) ? 1 : 0;
    // An entry without parents gets reference 0, so the set is not empty after construction.
    if (parents.empty()) parents.insert(0);
}

bool set_inode_from_parts(_inode_attributes& entry, uint64_t record, uint16_t seq,
                          const std::set<NTFS_MFT_SEGMENT_REFERENCE>& parent_set, const std::wstring& wide_name,
                          uint32_t flags) {
    // Only the base part is assigned: what _inode_attributes adds to it keeps its old values, so a
    // reused entry may need clearing first.
    static_cast<MFT_parents_w_name&>(entry) = MFT_parents_w_name(record, seq, parent_set, wide_name, flags);
    return true;
}

void set_inode_from_usn_entry(_inode_attributes& entry, const usn_entry& record) {
    entry.clear();
    entry.clear_extra_stuff();
    entry.inode = reference_record(record.file_reference);
    entry.sequence = reference_sequence(record.file_reference);
    entry.parents.insert(record.parent_reference);
    entry.si_times.stamp_m = record.timestamp;
    entry.usn = record.usn;
    if (!record.name.empty()) {
        entry.wname = record.name;
        entry.name = uni::to_utf8(record.name);
    }
    entry.in_use = 1;
    if (record.file_attributes & 0x10) {
        entry.is_dir = 1;
        entry.record_flags |= 0x0002;
    }
    if (record.file_attributes & 0x04) entry.record_flags |= 0x0004;
    // With 0x200 in the reason, 0x0001 stays unset, and add_or_merge_inode refuses such an entry
    // unless keep_deleted is true.
    if (!(record.reason & 0x00000200)) entry.record_flags |= 0x0001;
}

uint64_t _inode_collection::add_inode(const _inode_attributes& entry, uint8_t& existed) {
    existed = 0;
    auto found = m_ref_map.find(mft_inode_t(entry.sequence, entry.inode));
    if (found != m_ref_map.end()) {
        // The stored entry stays as it is; nothing of the new one is merged.
        existed = 1;
        return found->second;
    }
    const uint64_t index = m_entries.size();
    m_entries.push_back(entry);
    index_entry(index);
    return index;
}

uint64_t _inode_collection::add_or_merge_inode(const _inode_attributes& entry, uint8_t& existed,
                                               bool keep_deleted) {
    const uint64_t n = m_entries.size();
    existed = 0;
    if (!keep_deleted && !(entry.record_flags & 0x0001)) return none;
    // Without a sequence there is no full reference to match: the record number alone decides, an
    // entry already there is returned unmerged, and m_ref_map is not touched.
    if (entry.sequence == 0) {
        auto found = m_inode_map.find(entry.inode);
        if (found != m_inode_map.end()) {
            existed = 1;
            return found->second;
        }
        m_entries.push_back(entry);
        m_inode_map.emplace(entry.inode, n);
        if (entry.is_dir) {
            auto [slot, added] = m_dir_map.emplace(entry.inode, n);
            // A directory entry in use takes over a slot already filled; one not in use only fills
            // an empty slot.
            if (!added && entry.in_use) slot->second = n;
        }
        return n;
    }
    auto [slot, added] = m_ref_map.emplace(mft_inode_t(entry.sequence, entry.inode), n);
    if (added) {
        m_entries.push_back(entry);
        // The slot only served to test for the reference; index_entry does the indexing, as in
        // add_inode.
        m_ref_map.erase(slot);
        index_entry(n);
        return n;
    }
    const uint64_t m = slot->second;
    if (m >= m_entries.size()) return none;
    _inode_attributes& stored = m_entries[m];
    const std::string name = entry.name.empty() ? uni::to_utf8(entry.wname.get()) : entry.name;
    if (merge_name(stored, name)) {
        existed = 1;
        return m | third_name;
    }
    if (entry.parents.empty()) {
        existed = 1;
        return m;
    }
    const NTFS_MFT_SEGMENT_REFERENCE first = *entry.parents.begin();
    if (stored.parents.count(first)) {
        existed = 1;
        return m;
    }
    // existed stays 0 here although m is an old entry, because the parent is new. A caller that
    // needs to know whether the collection grew must compare the index with the earlier size.
    stored.parents.insert(first);
    return m;
}

uint64_t _inode_collection::add_usn_entry(const usn_entry& record, uint8_t& existed) {
    const uint64_t n = m_entries.size();
    if (!record.valid) {
        // Nothing is added, and the index returned is one past the last entry, so it must not be
        // used to read one.
        existed = 1;
        return n;
    }
    if (!(record.file_attributes & 0x01)) return none;
    existed = 0;
    auto [slot, added] = m_ref_map.emplace(mft_inode_t(record.file_reference), n);
    if (added) {
        m_entries.emplace_back();
        set_inode_from_usn_entry(m_entries.back(), record);
        const _inode_attributes& e = m_entries.back();
        m_inode_map.emplace(e.inode, n);
        if (e.is_dir) {
            auto [dir, new_dir] = m_dir_map.emplace(e.inode, n);
            if (!new_dir && e.in_use) dir->second = n;
        }
        return n;
    }
    const uint64_t m = slot->second;
    if (m >= m_entries.size()) return none;
    _inode_attributes& stored = m_entries[m];
    // For a known reference only alt_name and parents can change; the time and usn stay as first
    // stored.
    if (merge_name(stored, uni::to_utf8(record.name))) {
        existed = 1;
        return m | third_name;
    }
    if (stored.parents.count(record.parent_reference)) {
        existed = 1;
    } else {
        stored.parents.insert(record.parent_reference);
    }
    return m;
}

bool _inode_collection::read_record_entry(_inode_attributes& out, uint64_t record) {
    if (!m_source || !m_source->opened || m_record_size == 0) return false;
    std::vector<uint8_t> buffer(m_record_size, 0);
    const bool mapped = m_source->mapping.active != 0;
    // A mapped source is read by offset within the table, an unmapped one from m_mft_offset on:
    // record 5 of 1024 bytes is at 5120, or at m_mft_offset + 5120.
    uint64_t at = record * m_record_size;
    if (!mapped) at += m_mft_offset;
    uint32_t got = m_record_size;
    if (!m_source->read(buffer.data(), got, at, mapped) || got < m_record_size) return false;
    return parse_file_record(out, buffer.data(), got, m_source, m_mft_offset, m_record_size, false);
}

bool _inode_collection::get_inode_by_reference(_inode_attributes& out, uint64_t reference) {
    const mft_inode_t key(reference);
    auto found = m_ref_map.find(key);
    if (found != m_ref_map.end() && found->second < m_entries.size()) {
        out = m_entries[found->second];
        return true;
    }
    // With sequence 0 the subtraction would wrap to 65535, hence the test. A reference with
    // sequence 5 accepts an entry stored with 4; the copy, not the stored entry, is raised to 5
    // and gets 0x0001.
    if (key.sequence() >= 1) {
        found = m_ref_map.find(mft_inode_t(uint16_t(key.sequence() - 1), key.record()));
        if (found != m_ref_map.end() && found->second < m_entries.size()) {
            out = m_entries[found->second];
            out.sequence = uint16_t(out.sequence + 1);
            out.record_flags |= 0x0001;
            return true;
        }
    }
    if (!read_record_entry(out, key.record())) return false;
    // The record may by now belong to another file, so a different sequence is refused and out
    // emptied, lest the caller use that file's data.
    if (out.sequence != key.sequence()) {
        out.clear();
        out.clear_extra_stuff();
        return false;
    }
    return true;
}

bool _inode_collection::get_directory_inode(_inode_attributes& out, uint64_t record) {
    auto found = m_dir_map.find(record);
    if (found != m_dir_map.end() && found->second < m_entries.size()) {
        out = m_entries[found->second];
        return true;
    }
    return read_record_entry(out, record);
}

bool find_parents_entry(MFT_parents_w_name& out, uint64_t reference,
                        const std::map<mft_inode_t, MFT_parents_w_name>& names) {
    out.clear();
    auto found = names.find(mft_inode_t(reference));
    if (found == names.end()) return false;
    out = found->second;
    return true;
}

namespace {

template <typename Add>
bool collect_same_record(uint64_t record, const std::map<mft_inode_t, MFT_parents_w_name>& names, Add add) {
    // Relies on keys ordered by record, then sequence: for record 40 with sequences 2 and 5, the
    // search for sequence 0 lands on 2 and the loop takes both, ending at the next record.
    auto it = names.lower_bound(mft_inode_t(0, record & mft_record_mask));
    if (it == names.end() || it->second.inode != record) return false;
    bool any = false;
    for (; it != names.end() && it->first.record() == record && it->first.sequence() < 0xFFFF; ++it) {
        add(*it);
        any = true;
    }
    return any;
}

}  // namespace

bool collect_inode_keys(std::set<mft_inode_t>& out, uint64_t record,
                        const std::map<mft_inode_t, MFT_parents_w_name>& names) {
    out.clear();
    collect_same_record(record, names, [&](const auto& item) { out.insert(item.first); });
    return !out.empty();
}

bool collect_inode_entries(std::map<mft_inode_t, MFT_parents_w_name>& out, uint64_t record,
                           const std::map<mft_inode_t, MFT_parents_w_name>& names) {
    // out must not be the map given as names, because it is emptied before the search.
    out.clear();
    collect_same_record(record, names, [&](const auto& item) { out.insert(item); });
    return !out.empty();
}
