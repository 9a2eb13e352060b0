#include "ntfs/collection/extension_join.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "disk/file_reference.h"
#include "ntfs/collection/file_record_parse.h"
#include "ntfs/fixup/record_fixup.h"
#include "util/bytes/le_read.h"

namespace {

constexpr uint32_t attribute_list_type = 0x20;
constexpr uint32_t end_marker = 0xFFFFFFFFu;

// A source that reads nothing more: the join hands each extension record to
// the parser itself, and lists inside extension records are not followed.
class joined_records final : public extension_records {
public:
    read_result read_record(const _inode_attributes&, uint64_t, std::vector<uint8_t>&, uint32_t&,
                            uint32_t&) override {
        return read_result::skip;
    }
    void follow_list(_inode_attributes&, const uint8_t*, uint32_t, uint64_t) override {}
    uint32_t read_list_cluster(uint64_t, uint8_t*, uint32_t) override { return 0; }
};

// The base sequences an extension record may name the base record by, as
// it stands: the same sequence, or, for a base record no longer in use, the
// one before it (a record's sequence grows when it is freed; 0 is skipped,
// so both 0 and 0xFFFF come before 1). Returns how many.
uint32_t named_sequences(const _inode_attributes& base, uint16_t out[3]) {
    uint32_t n = 0;
    out[n++] = base.sequence;
    if (base.in_use || base.sequence == 0) return n;
    if (base.sequence == 1) {
        out[n++] = 0;
        out[n++] = 0xFFFF;
    } else {
        out[n++] = static_cast<uint16_t>(base.sequence - 1);
    }
    return n;
}

// Where a copy of record `own` lies in the copy of the $MFT that holds the
// base record `base` at `offset`; false when outside 64 bits.
bool place_in_same_copy(uint64_t offset, uint64_t base, uint64_t own, uint32_t record_size, uint64_t& at) {
    uint64_t apart = 0;
    if (own >= base) {
        return !__builtin_mul_overflow(own - base, uint64_t(record_size), &apart) &&
               !__builtin_add_overflow(offset, apart, &at);
    }
    if (__builtin_mul_overflow(base - own, uint64_t(record_size), &apart) || apart > offset) return false;
    at = offset - apart;
    return true;
}

}  // namespace

bool base_record_with_list(const uint8_t* record, uint32_t record_size) {
    if (record_size < 48 || le::u64(record + 0x20) != 0) return false;
    // Attributes stand in the order of their types: the list, if any, comes
    // right after $STANDARD_INFORMATION, well inside the first sector (no
    // update-sequence word to undo on the way).
    const uint32_t in_use = std::min<uint32_t>(le::u32(record + 0x18), record_size);
    uint32_t at = le::u16(record + 0x14);
    while (uint64_t(at) + 8 <= in_use) {
        const uint32_t type = le::u32(record + at);
        if (type == end_marker || type > attribute_list_type) return false;
        if (type == attribute_list_type) return true;
        const uint32_t length = le::u32(record + at + 4);
        if (length < 24 || length % 8 != 0) return false;
        at += length;
    }
    return false;
}

bool extension_join::note(const uint8_t* slot, uint32_t record_size, uint64_t offset) {
    if (record_size < 48) return false;
    const uint64_t base = le::u64(slot + 0x20);
    if (base != 0) {
        m_record_size = record_size;
        const bool usable = le::u16(slot + 0x14) < record_size && update_sequence_fits(slot, record_size, fixup_stride);
        m_extensions.push_back({reference_record(base), offset, none, le::u32(slot + 44), ~0u,
                                static_cast<uint16_t>(base >> 48), usable, false});
        m_sorted = false;
        return false;
    }
    if (!base_record_with_list(slot, record_size)) return false;
    m_set_aside.push_back(offset);
    return true;
}

void extension_join::sort_extensions() {
    if (m_sorted) return;
    std::sort(m_extensions.begin(), m_extensions.end(), [](const extension& a, const extension& b) {
        return std::tie(a.base_record, a.own_record, a.base_sequence, a.offset) <
               std::tie(b.base_record, b.own_record, b.base_sequence, b.offset);
    });
    // The first usable copy of each group, noted on its first copy.
    for (size_t i = 0; i < m_extensions.size();) {
        const extension& first = m_extensions[i];
        size_t j = i;
        uint32_t usable = ~0u;
        for (; j < m_extensions.size() && m_extensions[j].base_record == first.base_record &&
               m_extensions[j].own_record == first.own_record && m_extensions[j].base_sequence == first.base_sequence;
             ++j) {
            if (usable == ~0u && m_extensions[j].usable) usable = static_cast<uint32_t>(j);
        }
        m_extensions[i].first_usable = usable;
        if (usable != ~0u) m_extensions[usable].shared = true;
        i = j;
    }
    m_sorted = true;
}

void extension_join::choose(const _inode_attributes& entry, uint64_t offset) {
    m_chosen.clear();
    sort_extensions();
    const auto end = m_extensions.end();
    auto at = std::lower_bound(m_extensions.begin(), end, entry.inode,
                               [](const extension& e, uint64_t record) { return e.base_record < record; });
    uint16_t sequences[3];
    const uint32_t named = named_sequences(entry, sequences);
    while (at != end && at->base_record == entry.inode) {
        const uint32_t own = at->own_record;
        // Searched, never walked: a record may have thousands of copies.
        const auto own_end = std::upper_bound(at, end, own, [&](uint32_t o, const extension& e) {
            return e.base_record != entry.inode || o < e.own_record;
        });
        uint64_t place = 0;
        const bool placed = place_in_same_copy(offset, entry.inode, own, m_record_size, place);
        const extension* found = nullptr;
        const extension* first = nullptr;
        for (uint32_t k = 0; k < named && !found; ++k) {
            const uint16_t q = sequences[k];
            const auto group = std::lower_bound(at, own_end, q,
                                                [](const extension& e, uint16_t s) { return e.base_sequence < s; });
            if (group == own_end || group->base_sequence != q) continue;
            const auto group_end = std::upper_bound(group, own_end, q,
                                                    [](uint16_t s, const extension& e) { return s < e.base_sequence; });
            if (placed) {
                const auto here = std::lower_bound(group, group_end, place,
                                                   [](const extension& e, uint64_t o) { return e.offset < o; });
                if (here != group_end && here->offset == place && here->usable) found = &*here;
            }
            if (group->first_usable != ~0u) {
                const extension& f = m_extensions[group->first_usable];
                if (!first || f.offset < first->offset) first = &f;
            }
        }
        const extension* take = found ? found : first;
        if (take) m_chosen.push_back({take->offset, static_cast<uint32_t>(take - m_extensions.data())});
        at = own_end;
    }
    // Merged in the order the copies lie, as the walk met them.
    std::sort(m_chosen.begin(), m_chosen.end(), [](const chosen& a, const chosen& b) { return a.offset < b.offset; });
}

void extension_join::extension_offsets(const _inode_attributes& entry, uint64_t offset,
                                       std::vector<uint64_t>& offsets) {
    offsets.clear();
    choose(entry, offset);
    for (const chosen& c : m_chosen) offsets.push_back(c.offset);
}

void extension_join::join(_inode_attributes& entry, uint64_t offset, RAW_DISK_IO& source, uint32_t record_size,
                          std::vector<uint8_t>& buffer) {
    if (record_size != m_record_size) return;
    choose(entry, offset);
    joined_records none_read;
    for (const chosen& c : m_chosen) {
        extension& e = m_extensions[c.index];
        if (e.kept == unreadable) continue;
        buffer.resize(record_size);
        if (e.kept != none) {
            std::memcpy(buffer.data(), m_kept_bytes.data() + e.kept, record_size);
        } else {
            buffer.assign(record_size, 0);
            uint32_t got = record_size;
            ++m_records_read;
            // Read again: still an extension record of this base.
            if (!source.read(buffer.data(), got, e.offset, false) || got != record_size ||
                le::u64(buffer.data() + 0x20) != ((uint64_t(e.base_sequence) << 48) | (e.base_record & mft_record_mask))) {
                e.kept = unreadable;
                continue;
            }
            // A copy many copies of the base take is read once.
            if (e.shared) {
                e.kept = m_kept_bytes.size();
                m_kept_bytes.insert(m_kept_bytes.end(), buffer.begin(), buffer.end());
            }
        }
        parse_file_record(entry, buffer.data(), record_size, record_size, true, none_read);
    }
}
