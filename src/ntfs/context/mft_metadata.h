#pragma once
// The fully decoded FILE record (one map per kind of attribute) and the
// attribute parser that fills it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ntfs/records/attr_records.h"

class mft_entries_ctx;

struct _NTFS_OBJECT_ID_EX {
    uint8_t value[64] = {};  // object id, birth volume id, birth object id, domain id
    std::string name;
    uint32_t length = 0;
};

struct _NTFS_VOLUME_INFO_EX {
    uint64_t reserved = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t flags = 0;
    std::string version_text;
};

struct _NTFS_INDEX_ROOT {
    uint32_t indexed_type = 0;
    uint32_t collation_rule = 0;
    uint32_t block_size = 0;
    uint8_t clusters_per_block = 0;
    uint8_t reserved[3] = {};
};

// Nodes of an entry's map kept by clear() for the next record: a scan decodes
// millions of records into one entry, and a node used again keeps the
// capacity of its texts. A copy of an entry starts without spares.
template <class Map>
class spare_nodes {
public:
    using node = typename Map::node_type;
    spare_nodes() = default;
    spare_nodes(const spare_nodes&) {}
    spare_nodes& operator=(const spare_nodes&) { return *this; }
    spare_nodes(spare_nodes&&) noexcept = default;
    spare_nodes& operator=(spare_nodes&&) noexcept = default;
    ~spare_nodes() = default;

    void keep_all(Map& map)
    {
        while (!map.empty() && nodes_.size() < k_most) nodes_.push_back(map.extract(map.begin()));
        map.clear();
    }
    // A spare node, or a new one holding a default key and value.
    node take()
    {
        if (nodes_.empty()) {
            Map one;
            one.try_emplace(typename Map::key_type());
            return one.extract(one.begin());
        }
        node n = std::move(nodes_.back());
        nodes_.pop_back();
        return n;
    }
    // Inserts the node unless its key is held already (the held value stays,
    // as with try_emplace); a node not taken is kept.
    void insert(Map& map, node&& n)
    {
        auto placed = map.insert(std::move(n));
        if (!placed.inserted && nodes_.size() < k_most) nodes_.push_back(std::move(placed.node));
    }

private:
    static constexpr size_t k_most = 64;  // more names than a record holds
    std::vector<node> nodes_;
};

class MFT_metadata {
public:
    std::wstring source_text;
    uint8_t has_attribute_list = 0;
    uint8_t non_resident_list = 0;
    // The record's attributes could not all be read: a damaged attribute
    // header ended the walk before the end marker (what followed is missing),
    // or its attribute list, or an extension record it names, did not read.
    uint8_t attributes_cut = 0;
    uint8_t list_unread = 0;
    uint8_t spare_flag = 0;
    uint8_t entry_time_warning = 0;
    std::string entry_time_warning_text;
    uint64_t record_number = 0;
    uint32_t sequence_number = 0;
    uint8_t header[42] = {};
    std::vector<uint8_t> record;          // bytes after fix-up
    uint8_t is_extension = 0;
    uint64_t base_reference = 0;
    std::map<uint64_t, _NTFS_STANDARD_INFO_EX> standard_info;    // by attribute id
    std::map<std::string, _NTFS_FILE_NAME_EX> file_names;        // by name key
    std::map<uint64_t, _NTFS_OBJECT_ID_EX> object_ids;           // by attribute id
    std::map<uint64_t, std::wstring> volume_names;               // by attribute key
    std::map<uint64_t, _NTFS_VOLUME_INFO_EX> volume_info;        // by attribute key
    std::map<uint64_t, std::wstring> reparse_targets;            // by attribute key
    std::map<std::string, _NTFS_INDEX_ROOT> index_roots;         // by attribute name
    std::map<uint64_t, NTFS_ATTRIBUTE_HEADER_EX> attributes;     // by attribute key
    uint8_t has_unnamed_data = 0;
    std::map<std::string, std::string> zone_info;
    std::map<mft_inode_t, NTFS_MFT_SEGMENT_REFERENCE_EX> parents;
    std::map<std::wstring, std::string> long_names;              // lower-cased name -> name key
    std::set<uint64_t> merged_records;    // extension records merged through attribute lists
    uint8_t digests_set = 0;
    uint8_t md5_digest[16] = {};
    std::vector<uint8_t> sha1_digest;
    std::vector<uint8_t> sha256_digest;
    // Results of the MFT entry walker.
    uint64_t match_value = 0;
    std::wstring match_note;
    uint8_t inode_match = 0, deleted_match = 0, time_match = 0, name_match = 0, ext_match = 0, dir_match = 0,
            wildcard_match = 0;
    std::wstring inode_match_text, name_match_text, ext_match_text, dir_match_text, wildcard_match_text;
    uint64_t match_extra = 0;
    spare_nodes<std::map<uint64_t, _NTFS_STANDARD_INFO_EX>> spare_standard_info;
    spare_nodes<std::map<std::string, _NTFS_FILE_NAME_EX>> spare_file_names;
    spare_nodes<std::map<mft_inode_t, NTFS_MFT_SEGMENT_REFERENCE_EX>> spare_parents;
    spare_nodes<std::map<std::wstring, std::string>> spare_long_names;

    MFT_metadata() { clear(); }
    void clear();
    // All three digests zero (SHA-1 20 bytes, SHA-256 32).
    void clear_digests();

    uint16_t header_flags() const;        // 0x16: bit 0 in use, bit 1 directory
    bool in_use() const { return header_flags() & 1; }
    bool is_directory() const { return header_flags() & 2; }
};

// Decodes one attribute of a fixed-up record of record_length bytes into out.
// False only for unusable input (no record, an attribute of length 0, or one
// not wholly inside the record): a walk over the attributes stops there. An
// attribute whose name or value does not fit inside it is skipped (true,
// nothing recorded). is_attribute_list is set for a $ATTRIBUTE_LIST.
// context may be null: no Zone.Identifier capture, no time limit, no skips.
bool parse_mft_attribute(MFT_metadata& out, mft_entries_ctx* context, uint64_t record_number, const uint8_t* record,
                         uint32_t record_length, const uint8_t* attribute, uint8_t* is_attribute_list,
                         uint8_t keep_values);

// Bit of an attribute type in a decode mask: types are multiples of 0x10
// below 0x200 (bit type / 16); every other type is only in the full mask.
inline constexpr uint32_t attribute_type_bit(uint32_t type) { return 1u << ((type >> 4) & 31); }
inline constexpr uint32_t k_all_attribute_types = 0xFFFFFFFFu;
inline constexpr bool attribute_type_in(uint32_t type, uint32_t type_mask)
{
    return type_mask == k_all_attribute_types ||
           (type % 16 == 0 && type < 0x200 && (type_mask & attribute_type_bit(type)) != 0);
}

// Decodes the attributes of a fixed-up FILE record held in out.record, as
// record number N (header copy, attribute walk), those of the types in
// type_mask only. The $ATTRIBUTE_LIST attributes met are returned by their
// offsets in the record.
bool decode_record_attributes(MFT_metadata& out, mft_entries_ctx* context, uint64_t record_number,
                              uint32_t max_attribute_length, uint8_t keep_values,
                              std::vector<uint32_t>* list_offsets, uint32_t type_mask = k_all_attribute_types);

// Header copy of a FILE record into out; returns the first-attribute offset.
uint16_t copy_record_header(MFT_metadata& out, uint64_t record_number, const uint8_t* header);

// "ver: 3:1 (WinXP)"
std::string volume_version_text(uint8_t major, uint8_t minor);
