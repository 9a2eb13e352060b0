#pragma once
// Extension records joined to their base record by the base reference each
// carries, for the walks that cannot follow a record's attribute list by
// record number: a raw walk meets records wherever they lie in an image, and
// an extracted $MFT holds none of the clusters of a list kept outside its
// record. Both records are in the walked source all the same, so a base
// record with a list is set aside until the walk has met every record, and
// then parsed with each extension record that names it.
#include <cstdint>
#include <vector>

#include "disk/raw_disk_io.h"
#include "ntfs/collection/inode_collection.h"

// A base record (`record_size` bytes, as stored or fixed up) that holds an
// $ATTRIBUTE_LIST: some of its attributes may stand in other records.
bool base_record_with_list(const uint8_t* record, uint32_t record_size);

class extension_join {
public:
    // A slot the walk takes (`record_size` bytes as stored at byte `offset`
    // of the source): an extension record is noted by its base; true for a
    // base record with an $ATTRIBUTE_LIST, which the walk sets aside (its
    // offset is kept) and parses after the walk.
    bool note(const uint8_t* slot, uint32_t record_size, uint64_t offset);
    // The offsets of the records set aside, in the walk's order.
    const std::vector<uint64_t>& set_aside() const { return m_set_aside; }
    // Merges into `entry`, parsed from the copy of a base record at byte
    // `offset`, the attributes of its extension records noted, read again
    // from `source` (`buffer` is scratch room).
    void join(_inode_attributes& entry, uint64_t offset, RAW_DISK_IO& source, uint32_t record_size,
              std::vector<uint8_t>& buffer);
    // The offsets of the extension records that `entry`, parsed from the
    // copy of a base record at byte `offset`, takes: for each record number
    // whose copies name it, one copy, in the order they lie.
    //
    // A source can hold many copies of one base record and of its extension
    // records (old copies of $MFT blocks in shadow-copy stores, backups,
    // snapshots). A copy takes the copy of each extension record that lies
    // where its own copy of the $MFT holds it (as far from the base's copy
    // as their numbers are apart); one with none there takes the first
    // copy met that names its sequence. So each copy is joined with one
    // copy of each extension record, never with all of them, and the cost
    // is that of a search per record, whatever the copies.
    void extension_offsets(const _inode_attributes& entry, uint64_t offset, std::vector<uint64_t>& offsets);
    // Extension records read again by join() so far: each copy once.
    uint64_t records_read() const { return m_records_read; }

private:
    void sort_extensions();
    // The copies `entry` (at byte `offset`) takes, into m_chosen.
    void choose(const _inode_attributes& entry, uint64_t offset);
    static constexpr size_t none = ~size_t(0);
    static constexpr size_t unreadable = none - 1;
    struct extension {
        uint64_t base_record;
        uint64_t offset;
        // Where its bytes are kept once read (none: not kept).
        size_t kept;
        uint32_t own_record;
        // Of the copies of one record naming one base and sequence, the
        // first whose update sequence covers it (one the parser takes), in
        // the walk's order: an index in m_extensions, ~0u for none; set on
        // the first of them.
        uint32_t first_usable;
        uint16_t base_sequence;
        bool usable;
        // The first usable of its group: every copy of the base with none
        // at its place takes it, so its bytes are kept once read.
        bool shared;
    };
    struct chosen {
        uint64_t offset;
        uint32_t index;
    };
    std::vector<extension> m_extensions;
    bool m_sorted = false;
    uint32_t m_record_size = 0;
    std::vector<uint64_t> m_set_aside;
    // The bytes of the shared copies read.
    std::vector<uint8_t> m_kept_bytes;
    std::vector<chosen> m_chosen;
    uint64_t m_records_read = 0;
};
