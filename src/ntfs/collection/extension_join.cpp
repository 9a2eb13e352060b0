#include "ntfs/collection/extension_join.h"

#include <algorithm>

#include "disk/file_reference.h"
#include "ntfs/collection/file_record_parse.h"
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

// Whether an extension record's base reference names the base record as it
// stands: the same sequence, or, for a base record no longer in use, the one
// before it (a record's sequence grows when it is freed; 0 is skipped).
bool names_base(uint16_t referenced, const _inode_attributes& base) {
    if (referenced == base.sequence) return true;
    if (base.in_use) return false;
    const uint16_t next = static_cast<uint16_t>(referenced + 1 == 0x10000 ? 1 : referenced + 1);
    return next == base.sequence;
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
        m_extensions.push_back({reference_record(base), static_cast<uint16_t>(base >> 48), offset});
        m_sorted = false;
        return false;
    }
    if (!base_record_with_list(slot, record_size)) return false;
    m_set_aside.push_back(offset);
    return true;
}

void extension_join::sort_extensions() {
    if (m_sorted) return;
    std::stable_sort(m_extensions.begin(), m_extensions.end(),
                     [](const extension& a, const extension& b) { return a.base_record < b.base_record; });
    m_sorted = true;
}

void extension_join::extension_offsets(const _inode_attributes& entry, std::vector<uint64_t>& offsets) {
    offsets.clear();
    sort_extensions();
    auto first = std::lower_bound(m_extensions.begin(), m_extensions.end(), entry.inode,
                                  [](const extension& e, uint64_t record) { return e.base_record < record; });
    for (; first != m_extensions.end() && first->base_record == entry.inode; ++first) {
        if (names_base(first->base_sequence, entry)) offsets.push_back(first->offset);
    }
}

void extension_join::join(_inode_attributes& entry, RAW_DISK_IO& source, uint32_t record_size,
                          std::vector<uint8_t>& buffer) {
    sort_extensions();
    auto first = std::lower_bound(m_extensions.begin(), m_extensions.end(), entry.inode,
                                  [](const extension& e, uint64_t record) { return e.base_record < record; });
    joined_records none;
    for (; first != m_extensions.end() && first->base_record == entry.inode; ++first) {
        if (!names_base(first->base_sequence, entry)) continue;
        buffer.assign(record_size, 0);
        uint32_t got = record_size;
        if (!source.read(buffer.data(), got, first->offset, false) || got != record_size) continue;
        // Read again: still an extension record of this base.
        if (le::u64(buffer.data() + 0x20) !=
            ((uint64_t(first->base_sequence) << 48) | (first->base_record & mft_record_mask)))
            continue;
        parse_file_record(entry, buffer.data(), record_size, record_size, true, none);
    }
}
