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
    // Merges into `entry`, parsed from a base record, the attributes of every
    // extension record noted whose base reference names it, read again from
    // `source` (`buffer` is scratch room).
    void join(_inode_attributes& entry, RAW_DISK_IO& source, uint32_t record_size, std::vector<uint8_t>& buffer);
    // The offsets of the extension records noted whose base reference names
    // `entry` (parsed from a base record), in the order they were met.
    void extension_offsets(const _inode_attributes& entry, std::vector<uint64_t>& offsets);

private:
    void sort_extensions();
    struct extension {
        uint64_t base_record;
        uint16_t base_sequence;
        uint64_t offset;
    };
    std::vector<extension> m_extensions;
    bool m_sorted = false;
    std::vector<uint64_t> m_set_aside;
};
