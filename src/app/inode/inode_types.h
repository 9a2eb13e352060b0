#pragma once
// The MFT facts a run keeps per item: identity, decoded attributes, and the
// run's collection of entries indexed by record number and file reference.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ntfs/refs/ntfs_refs.h"
#include "time/macb/macb.h"
#include "util/lean/lean_value.h"

class RAW_DISK_IO;
class cmd_params;

// Bits of `_inode_attributes::parse_flags`: what the record decoder collects.
namespace parse_bits {
inline constexpr uint32_t index_runs = 0x01;
inline constexpr uint32_t resident_data = 0x02;
inline constexpr uint32_t named_streams = 0x04;
inline constexpr uint32_t small_file_data = 0x08;
inline constexpr uint32_t zone_identifier = 0x10;
inline constexpr uint32_t named_stream_data = 0x20;
inline constexpr uint32_t data_runs = 0x40;
}  // namespace parse_bits

// Identity of one inode. A run keeps one per item, and most members that only
// some roads fill (wide name, children, extension records, index runs,
// streams, labels) are lean values: one pointer each while empty.
class MFT_parents_w_name {
public:
    uint64_t inode = 0;
    uint16_t sequence = 0;
    std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
    std::string name;
    lean_value<std::wstring> wname;
    uint8_t is_dir = 0;
    uint32_t record_flags = 0;
    lean_value<std::set<mft_inode_t>> children;

    // The member initializers give the cleared state.
    MFT_parents_w_name() = default;
    void clear();

    // Record number of the first (smallest) parent reference; false without one.
    bool first_parent(uint64_t& record) const;
};

// One decoded FILE record, or the few facts of a host file.
class _inode_attributes : public MFT_parents_w_name {
public:
    std::string full_path;
    uint8_t path_set = 0;
    uint8_t path_complete = 0;
    uint8_t in_use = 0;
    uint8_t is_base = 1;
    lean_value<std::set<uint64_t>> related_records;
    uint64_t lsn = 0;
    uint64_t usn = 0;
    uint32_t file_attributes = 0;
    macb_input si_times;
    uint64_t alloc_size = 0;
    uint64_t data_size = 0;
    macb_input filename_times;
    uint32_t parse_flags = 0;
    lean_value<std::vector<_cluster_run>> index_runs;
    std::vector<_cluster_run> data_runs;
    std::vector<uint8_t> file_data;
    lean_value<std::vector<uint8_t>> zone_data;
    lean_value<std::vector<uint8_t>> stream_data;
    uint64_t record_offset = 0;
    lean_value<std::string> tag;
    lean_value<std::string> stream_name;

    // The member initializers give the state after clear_extra_stuff.
    _inode_attributes() = default;
    void clear_extra_stuff();

    // Copies every fact of `src` except its file contents (`file_data`), which
    // records keep once in the collection rather than once per record.
    void assign_facts(const _inode_attributes& src);
};

// The entries of one run, kept by value; every index refers to a position.
class _inode_collection {
public:
    std::vector<_inode_attributes> m_entries;
    std::map<uint64_t, uint64_t> m_dir_map;
    std::multimap<uint64_t, uint64_t> m_inode_map;
    std::map<mft_inode_t, uint64_t> m_ref_map;
    uint64_t m_mft_size = 0;
    uint64_t m_mft_offset = 0;
    uint16_t m_record_size = 1024;
    uint8_t m_all_records = 0;
    std::string m_tag;
    std::string m_stream_name;
    cmd_params* m_options = nullptr;
    RAW_DISK_IO* m_source = nullptr;
    uint8_t m_owns_source = 0;
    uint32_t m_cluster_bytes = 0;
    uint8_t m_cluster_bytes_set = 0;
    uint32_t m_parse_flags = 0;

    _inode_collection() { clear(); }
    virtual ~_inode_collection();
    _inode_collection(const _inode_collection&) = delete;
    _inode_collection& operator=(const _inode_collection&) = delete;

    void clear();

private:
    void release_source();
};
