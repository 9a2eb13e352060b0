#pragma once
// vss_container: the store reader of one NTFS volume image. It keeps the
// catalog, the metadata of every store, the run lists of the store files and
// of each snapshot's $MFT, and rebuilds any 16 KiB block of a snapshot as it
// was when the snapshot was taken (snapshot 0 is the live volume).
//
// Every device read adds the volume's byte offset within its image, so a
// volume behind leading bytes reads the same as one at offset 0.
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/data_run.h"
#include "vss/vss_catalog.h"
#include "vss/vss_store_metadata.h"

class CNtfs;
class _inode_attributes;
namespace uni {
class fileio;
}

using vss_descriptor_set = std::multimap<uint64_t, const vss_store_blk_descriptor_stub_ex*>;

struct vss_block_request {
    uint32_t snapshot = 0;
    uint64_t block_offset = 0;
    vss_descriptor_set* descriptors = nullptr;
    uint32_t wanted = 0xFFFFFFFF;
    uint8_t own_block_first = 0;
    uint8_t use_flag8 = 0;
    uint32_t requested_snapshot = 0;
};

class vss_container {
public:
    uint8_t invert_overlay_bitmaps = 0;
    uint8_t invert_store_bitmaps = 0;
    std::string image_path;
    CNtfs* volume = nullptr;  // owned
    uint64_t volume_offset = 0;
    uint64_t svi_record = 0;
    uint64_t catalog_record = 0;
    std::map<uint64_t, uint64_t> store_files;  // store index -> store file record
    std::string catalog_path;
    std::string catalog_file_name;
    uint64_t catalog_size = 0;
    std::vector<uint8_t> catalog_bytes;
    vss_header_map catalog_headers;
    vss_snapshot_map snapshots;
    uint8_t catalog_loaded = 0;
    std::vector<_cluster_run> catalog_runs;
    std::vector<std::string> store_file_paths;
    std::map<uint32_t, vss_store_metadata> stores;
    uint32_t store_count = 0;
    std::map<uint64_t, std::vector<_cluster_run>> store_runs;
    std::map<uint32_t, uint64_t> mft_positions;
    uint64_t mapped_run_key = 0;
    uni::fileio* trace = nullptr;  // borrowed

    vss_container() { clear(); }
    ~vss_container();
    vss_container(const vss_container&) = delete;
    vss_container& operator=(const vss_container&) = delete;

    // ---- loading
    void clear();
    void clear_stores();
    bool open_image(const std::string& path, uint64_t offset, bool load_stores);
    bool load_volume_stores();
    bool load_store_from_volume(const vss_snap_catalog_entry& entry);
    bool open_catalog_file(const std::string& path, bool load_stores);
    bool add_store_file(const std::string& path, const vss_snap_catalog_entry& entry);
    bool load_file_runs(std::vector<_cluster_run>& runs, uint32_t low, uint32_t high, uint64_t record, bool reg);
    bool get_file_runs(std::vector<_cluster_run>& runs, uint64_t record);
    bool has_valid_volume() const;

    // ---- lookups
    uint64_t volume_size_for_snapshot(uint32_t snapshot) const;
    bool add_store_runs(uint32_t low, uint32_t high, const std::vector<_cluster_run>& runs);
    bool find_store_runs(uint32_t low, uint32_t high, std::vector<_cluster_run>& runs) const;
    bool find_store_runs_by_key(uint64_t key, std::vector<_cluster_run>& runs) const;

    // ---- bitmap tests
    bool is_block_set_in_snapshot(bool& answer, uint32_t snapshot, uint64_t offset);
    bool is_block_set_in_snapshot_range(uint32_t first, uint32_t last, uint64_t offset);
    bool is_block_set_in_next_previous_bitmap(bool& answer, uint32_t snapshot, uint64_t offset);

    // ---- block rebuild
    bool pull_descriptors_at_vol_offset(vss_descriptor_set& set, uint64_t offset, uint32_t snapshot, bool later,
                                        bool follow);
    bool pull_descriptors_at_store_offset(vss_descriptor_set& set, uint64_t offset, uint32_t snapshot);
    bool read_descriptor_block(std::vector<uint8_t>& buffer, uint64_t& first_offset, uint32_t& count,
                               const vss_store_blk_descriptor_stub_ex* d);
    bool read_block_from_descriptors(std::vector<uint8_t>& buffer, uint32_t& covered, vss_block_request& request,
                                     bool top);
    bool read_snapshot_block(std::vector<uint8_t>& buffer, uint32_t snapshot, uint64_t offset,
                             uint32_t forwarding_store, bool forwarded);
    bool read_snapshot_block(std::vector<uint8_t>& buffer, uint32_t snapshot, uint64_t offset) {
        return read_snapshot_block(buffer, snapshot, offset, 0, false);
    }
    bool read_data_raw(std::vector<uint8_t>& buffer, uint32_t& count, uint32_t snapshot, uint64_t offset,
                       bool own_block_first);
    bool read_raw(std::vector<uint8_t>& buffer, uint32_t count, uint64_t offset);

    // ---- extraction and verification
    bool extract_snapshot(uni::fileio& out, uint32_t snapshot, uint64_t start, uint64_t length);
    bool verify_snapshot(uni::fileio& out, uint32_t snapshot, uint64_t start, uint64_t length,
                         const std::string& reference_path, uint64_t mismatch_limit);

    // ---- files inside a snapshot
    bool read_snapshot_mft_record(std::vector<uint8_t>& buffer, uint32_t& count, uint64_t record, uint32_t snapshot);
    bool read_snapshot_inode(_inode_attributes& entry, uint64_t record, uint32_t snapshot);
    bool parse_snapshot_file_record(_inode_attributes& entry, uint32_t snapshot, uint8_t* record, uint32_t length,
                                    uint32_t record_size, bool extension);
    // Follows one $ATTRIBUTE_LIST attribute of a snapshot record, resident or
    // not (`bytes_left`: bytes from it to the end of its record); the list's
    // clusters and records come from the same snapshot.
    bool read_snapshot_attribute_list(_inode_attributes& entry, const uint8_t* attribute, uint32_t bytes_left,
                                      uint64_t own_record, uint32_t snapshot);
    // Merges the records a list of $ATTRIBUTE_LIST entries names, each once
    // per entry; a record that cannot be read ends the list.
    bool merge_snapshot_attribute_list_entries(_inode_attributes& entry, const uint8_t* list, int32_t length,
                                               uint64_t own_record, uint32_t snapshot);
    bool write_snapshot_file_data(std::ostream& out, uint64_t record, uint32_t snapshot);
    bool save_snapshot_file(const std::string& path, uint64_t record, uint32_t snapshot);
    bool map_runs_on_device(uint64_t key);
    bool map_live_mft_on_device();
    bool read_run_data(std::vector<uint8_t>& buffer, uint32_t& count, uint64_t key, uint64_t position);

private:
    // Device read at a volume byte offset (the volume offset is added).
    bool device_read(uint8_t* buffer, uint32_t length, uint64_t offset, uint32_t* got = nullptr);
    bool read_live_block(std::vector<uint8_t>& buffer, uint64_t offset);
    bool read_store_copy(std::vector<uint8_t>& buffer, const vss_store_blk_descriptor_stub_ex* d);
    bool bit_test(bool& bit, uint32_t snapshot, uint64_t offset);
    bool previous_bit_test(bool& bit, uint32_t snapshot, uint64_t offset);
    bool forward(std::vector<uint8_t>& buffer, const vss_store_blk_descriptor_stub_ex* d, uint32_t snapshot);
    void apply_overlays(std::vector<uint8_t>& buffer, const std::vector<const vss_store_blk_descriptor_stub_ex*>& list,
                        uint32_t wanted);
    void trace_line(const char* label, uint64_t value);
    void walk_store_chain(vss_store_metadata& store, const vss_snap_catalog_entry& entry, uint64_t start,
                          uint64_t device_size, std::vector<uint8_t>& block, bool& ok, bool& read_failed);
    void place_snapshot_mfts(const std::vector<_cluster_run>& live_runs);
    void drop_volume();

    // Forwarded (snapshot, block) pairs being rebuilt, so a forwarder loop is
    // cut; failed is set when a rebuild met a loop or a failed read.
    std::set<std::pair<uint32_t, uint64_t>> m_in_progress;
    uint32_t m_depth = 0;
    uint8_t m_rebuild_failed = 0;
    // Real and valid-data size of the unnamed $DATA of records read from
    // snapshots: whole clusters are never taken for the file's size.
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> m_data_sizes;
    // Nesting of the attribute lists being followed, across the list readers
    // that call each other.
    uint32_t m_list_depth = 0;
    friend class snapshot_extensions;
};

// Volume offset of MFT record `record` through the runs; false when not mapped.
bool vss_file_offset_to_volume_offset(const vss_container& container, uint64_t& volume_offset, uint64_t record,
                                      const std::vector<_cluster_run>& runs);
