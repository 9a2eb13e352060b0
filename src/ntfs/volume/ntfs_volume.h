#pragma once
// CNtfs: one opened NTFS volume (an image or device at a byte offset, a
// physical drive, a lent device, or an extracted $MFT file), its validated
// geometry, $MFT record 0 with its run lists, and every read of records,
// clusters, index blocks and run-mapped data that the NTFS library builds on.
//
// Evidence is opened read-only and never written. Geometry taken from a boot
// sector is checked before use (no division by a field that can be 0), every
// record is fixed up only when its update-sequence array lies inside it, and a
// read that cannot be done reports false instead of stale or foreign bytes.
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "disk/raw_disk_io.h"
#include "ntfs/security/security_descriptor.h"
#include "ntfs/volume/inode_link.h"
#include "ntfs/volume/inode_stats.h"
#include "util/bytes/kept_bytes.h"

namespace uni {
class fileio;
}

// Source types of CNtfs::open.
enum : uint32_t {
    ntfs_source_none = 0,
    ntfs_source_partition = 32,  // opened as an image or device path, stored as 33
    ntfs_source_path = 33,
    ntfs_source_drive = 34,
    ntfs_source_device = 35,     // "\\.\" device path
    ntfs_source_lent = 36,       // the caller's device
    ntfs_source_invalid = 255,
};

class CNtfs {
public:
    CNtfs();
    // Physical drive by number.
    CNtfs(uint32_t drive, uint64_t volume_offset, bool writable, bool reserved);
    CNtfs(const std::wstring& path, bool writable, bool reserved, uint32_t type);
    CNtfs(const std::string& path, bool writable, bool reserved, uint32_t type);
    CNtfs(const std::wstring& path, uint64_t volume_offset, bool writable, bool reserved, uint32_t type);
    CNtfs(const std::string& path, uint64_t volume_offset, bool writable, bool reserved, uint32_t type);
    // A device that stays the caller's; validated at once, *mft_position
    // receives the $MFT byte position (0 when the volume does not validate).
    CNtfs(uint64_t* mft_position, RAW_DISK_IO* device, uint64_t volume_offset, uint32_t type);
    ~CNtfs();
    CNtfs(const CNtfs&) = delete;
    CNtfs& operator=(const CNtfs&) = delete;

    bool open(uint32_t type, const std::wstring& path, uint32_t drive_number, uint64_t volume_offset, bool writable,
              bool& reserved);
    // Drops every pointer without releasing it; only for an object that holds none.
    void reset();

    // ---- geometry and accessors
    uint64_t get_record_count() const;
    bool is_ready() const;
    uint16_t get_bytes_per_sector() const;
    uint8_t get_sectors_per_cluster() const;
    uint16_t get_sectors_per_track() const;
    uint16_t get_heads() const;
    uint16_t get_physical_drive_word() const;
    uint64_t get_total_sectors() const;
    uint64_t get_mft_lcn() const;
    uint64_t get_mftmirr_lcn() const;
    int32_t get_clusters_per_record_raw() const;
    uint64_t get_serial_number() const;
    uint32_t get_mft_record_size() const;
    uint32_t get_index_block_size() const { return 4096; }
    uint32_t get_clusters_per_index_block() const;
    uint32_t get_index_blocks_per_cluster() const;
    bool is_large_cluster() const { return m_cluster_size >= 4096; }
    RAW_DISK_IO* get_disk() const;
    bool is_disk_writable() const;
    bool is_disk_aligned_read_refused() const;
    uint64_t get_disk_start_offset() const;
    uint64_t get_disk_start_sector() const;
    uint64_t get_volume_offset() const { return m_volume_offset; }
    // Changes with every reset (and so every open): caches kept outside the
    // volume tell a reused object from the one they were filled for.
    uint64_t instance() const { return m_instance; }
    std::vector<uint8_t> get_boot_sector() const;
    INODE_STATS get_mft_inode_stats() const;
    std::vector<DATA_RUN> get_mft_inode_bitmap_runlist() const;
    std::vector<DATA_RUN> get_bitmap_inode_runlist() const;
    // The validated $MFT statistics without a copy.
    const INODE_STATS& mft_inode_stats() const { return m_mft_stats; }
    // Bytes of $MFT the last device read of records brought in.
    uint32_t mft_read_ahead() const { return m_window.length; }

    // ---- validation and the record map
    bool validate(uint64_t* mft_position);
    bool is_valid();
    static uint64_t get_data_run_cluster_count(const INODE_STATS& stats);
    uint64_t recount_records();
    uint64_t drop_mft_image();
    // Byte position of a record inside the volume; 0 when no $MFT run holds it.
    uint64_t get_record_byte_offset(uint64_t record) const;
    bool get_lcn_for_inode(uint64_t record, uint64_t* lcn, uint32_t* offset_in_cluster) const;
    uint64_t print_lcn_for_inode(uint64_t record, std::ostream& out) const;
    bool use_mft_image();
    bool set_mft_image(const std::vector<uint8_t>& image);
    // Rebuilds the $MFT image from every FILE record found on the device's
    // volume at volume_offset; reads stay on the volume until use_mft_image.
    // False without an open device or when nothing could be rebuilt. Defined
    // with the collection walks that find the records.
    bool regen_mft(uint64_t volume_offset);
    // The same into the caller's vector; the volume's image is left alone.
    bool regen_mft_into(std::vector<uint8_t>& image, uint64_t volume_offset);
    uint64_t get_last_allocated_indo_per_mftbitmap();
    std::ostream& dump_geometry(std::ostream& out) const;
    // Fills the descriptor cache from $Secure when it is empty; true when it
    // holds a descriptor. Defined with the $Secure readers.
    bool load_security();

    // ---- record reads
    // allocate: *buffer receives an array-new buffer the caller releases
    // (delete[]); else *buffer is the caller's with *length as capacity.
    // Fixed up FILE (header test) or INDX records only.
    bool read_file_record(uint64_t record, uint8_t** buffer, uint64_t* position, uint32_t* length, bool allocate);
    bool read_record_raw(uint64_t record, uint8_t* buffer, uint64_t* position, int32_t* length);
    bool read_record_alloc(uint64_t record, uint8_t** buffer, uint64_t* position, int32_t* length);
    bool read_volume_range(std::vector<uint8_t>& out, uint64_t position, uint32_t length);
    // Record bytes as stored (no fix-up), get_mft_record_size bytes.
    bool read_record_vector(std::vector<uint8_t>& out, uint64_t* position, uint64_t record);
    bool read_record_fixup(std::vector<uint8_t>& out, uint32_t* kind, uint64_t position);
    bool is_directory(uint64_t record);

    // ---- cluster reads
    bool read_clusters(uint64_t lcn, uint8_t* buffer, uint32_t* length);
    bool read_cluster_alloc(uint64_t lcn, uint8_t** buffer, uint32_t* length, uint64_t* position);
    bool read_mft_cluster_alloc(int64_t vcn, uint8_t** buffer, uint32_t* length, uint64_t* lcn, uint64_t* position);
    bool read_runs_data(const std::vector<DATA_RUN>& runs, uint8_t* out, uint32_t capacity, bool compressed);
    bool read_runs_window(const std::vector<DATA_RUN>& runs, uint32_t offset, int32_t length, uint8_t* out,
                          uint32_t* capacity, bool compressed);

    // Reads `length` bytes at a byte position of the volume from the device
    // (volume offset added); *length out: bytes read. False without an open device.
    bool read_device(uint64_t position, uint8_t* buffer, uint32_t* length);

    // ---- sizes and writes (ntfs/tools): writes need a device opened writable
    bool get_data_size(uint64_t record, uint64_t* size);
    bool write_clusters(uint64_t lcn, const uint8_t* buffer, uint32_t* length);
    bool write_record_protected(uint64_t position, uint8_t* record, uint32_t* length, bool protect);
    bool write_file_record(uint64_t record, uint8_t* buffer, uint32_t* length);
    bool rewrite_file_record(uint64_t record);
    bool write_runs_data(const std::vector<DATA_RUN>& runs, const uint8_t* data, uint32_t* length, uint32_t offset);
    bool write_lcn_runs_data(const std::vector<LCN_RUN>& runs, const uint8_t* data, uint32_t* length,
                             uint32_t offset);
    bool write_file_data(uint64_t record, const uint8_t* data, uint32_t* length, uint32_t offset);

    // ---- state (public: the record-reading, index and security code of the
    // library work on the volume's fields directly)
    uint8_t m_boot[512] = {};
    std::map<uint64_t, _SECURITY_IDENTIFIER> m_security;  // by security id
    // The owner lookup has loaded m_security once: a $Secure that gives
    // nothing is not read again for every record.
    uint8_t m_security_tried = 0;
    RAW_DISK_IO* m_disk = nullptr;
    uint8_t m_disk_lent = 0;
    uint32_t m_source_type = 0;
    uint8_t m_Validated = 0;
    std::vector<uint8_t> m_record0;      // $MFT record 0 fixed up, m_mft_record_size bytes
    INODE_STATS m_mft_stats;
    std::vector<DATA_RUN> m_bitmap_runs;  // $DATA runs of record 6
    int32_t m_record_alloc_size = 0;     // bytes-allocated field of record 0
    std::string m_mft_file_path;
    uni::fileio* m_mft_file = nullptr;   // owned
    uint8_t m_in_memory = 0;
    std::vector<uint8_t> m_mft_image;
    uint64_t m_record_count = 0;
    int32_t m_cluster_size = 0;
    int64_t m_total_clusters = 0;
    int32_t m_mft_cluster_per_record_fixed = 0;
    int64_t m_mft_file_pos = 0;
    uint32_t m_sectors_per_cluster = 0;
    uint64_t m_volume_offset = 0;
    uint32_t m_mft_record_size = 0;
    // Directories by record number: the path cache of the path resolution and
    // the directory half of the link graph; files are the other half.
    std::map<uint64_t, inode_link> m_dir_links;
    std::map<uint64_t, inode_link> m_file_links;
    // Folders whose $I30 index get_children could not read whole (a node or
    // entry failing its checks, blocks not reached, no root, none read): a
    // path lookup through them that finds nothing may have lost its answer
    // there, and its caller says so.
    std::set<uint64_t> m_indexes_not_whole;

private:
    // A read-ahead window over the $MFT's bytes on the device, so that records
    // read one by one in order cost one device read per window.
    struct mft_window {
        kept_bytes bytes;
        uint64_t position = 0;  // inside the volume
        uint32_t length = 0;    // valid bytes
        uint64_t stream = 0;    // $MFT stream offset of the first byte (a window never spans two runs)
        uint32_t next = 0;      // size of the next refill (0: the first)
    };
    mft_window m_window;
    uint64_t m_instance = 0;
    // Start VCN of each $MFT data run (prefix sums), rebuilt after validation.
    // Rebuilt on use whenever the run list has grown (record 0's attribute
    // list is read while its runs are still being gathered).
    mutable std::vector<uint64_t> m_mft_run_vcn;
    mutable size_t m_last_run = 0;

    void reset_boot_tail();
    bool check_geometry() const;
    void index_mft_runs();
    // Position and length of a record read by the source table.
    bool record_place(uint64_t record, uint64_t& position, uint32_t& length) const;
    // The $MFT run holding a VCN; false when none does.
    bool mft_run_for_vcn(uint64_t vcn, size_t& index, uint64_t& run_start) const;
    // length bytes of the $MFT stream from stream_offset; length out: bytes
    // read; *first_position: the volume position of the first byte.
    bool read_mft_bytes(uint64_t stream_offset, uint8_t* buffer, uint32_t& length, uint64_t* first_position);
    friend bool open_mft_file_volume(const std::string& path, CNtfs** volume);
};

// 4096-byte-aligned record sizes allowed from a boot sector or record 0.
bool ntfs_record_size_ok(uint64_t size);
// Record size from a boot sector's clusters-per-record byte; 0 when it
// cannot be formed.
uint64_t boot_record_size(int8_t v, uint64_t cluster_size);
// The boot sector checks of validation, without a volume: OEM id, bytes per
// sector a power of two in 512..4096, sectors per cluster (byte 13 decoded)
// a power of two with clusters of at most 2 MiB,
// record size a power of two in 256..65536, total sectors non-zero and the
// $MFT start inside the volume. Needs 512 bytes.
bool ntfs_boot_sector_valid(const uint8_t* sector, uint32_t length);

bool open_mft_file_volume(const std::string& path, CNtfs** volume);
uint32_t test_bitmap_bit(const uint8_t* bitmap, uint32_t length, uint64_t bit);
bool u64_ptr_greater(const uint64_t* a, const uint64_t* b);

// Fixed-up read of record N with the volume's bytes per sector as reported
// stride (the fix-up itself is at 512 bytes); status out: the record kind.
bool read_record_fixed_up(CNtfs* volume, std::vector<uint8_t>& buffer, uint64_t& position, uint32_t& status,
                          uint64_t record);
bool read_record_fixed_up(CNtfs* volume, std::vector<uint8_t>& buffer, uint64_t record);

// ---- byte reads of a device at a volume base
bool read_volume_bytes(RAW_DISK_IO* device, uint64_t base, uint64_t offset, uint8_t* buffer, uint32_t* length);
bool read_open_volume_bytes(RAW_DISK_IO* device, uint64_t base, uint64_t offset, uint8_t* buffer, uint32_t* length);
bool read_drive_bytes(uint32_t drive_number, int64_t base, int64_t offset, uint8_t* buffer, uint32_t* length);

// ---- index blocks (4096 bytes, fixed up when they start with "INDX")
bool read_indx_blocks(CNtfs& volume, std::vector<uint8_t>& out, uint64_t* count, const std::vector<LCN_RUN>& runs,
                      uint64_t first);
// unfixed, when given, receives the blocks of out (counted from 0) that start
// with "INDX" but whose sectors do not all end with the update sequence
// number: left as read, their entries still given, their damage the caller's
// to say.
bool read_indx_blocks(CNtfs& volume, std::vector<uint8_t>& out, uint64_t* count,
                      const std::vector<LCN_RUN_EX>& runs, uint64_t first, std::vector<uint64_t>* unfixed = nullptr);
bool read_first_indx_blocks(CNtfs& volume, std::vector<uint8_t>& out, const std::vector<LCN_RUN>& runs,
                            uint32_t count);
bool read_first_indx_blocks(CNtfs& volume, std::vector<uint8_t>& out, const std::vector<LCN_RUN_EX>& runs,
                            uint32_t count);
