#pragma once
// VMware hosted sparse extents (a header, an embedded text descriptor, a grain
// directory, grain tables and the grains) and chains of them: a base disk and
// the delta disks of its snapshots, linked through the content IDs (CID) of
// their descriptors and read as one virtual disk. Each grain comes from the
// newest disk that holds it; grains no disk holds read as zeros.
//
// A grain-table entry of 1 in an extent whose header sets the zeroed-grain
// flag is a grain of zeros that hides the parents. Each disk maps a position
// by its own grain size, and reads zeros past its own capacity. Compressed
// (stream-optimized) extents are refused when loaded; the redundant directory
// is not read. Every file must begin with the sparse extent header. Sectors
// are 512 bytes.
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"

constexpr uint32_t k_vmdk_magic = 0x564d444b;  // "KDMV"
constexpr uint32_t k_vmdk_header_bytes = 512;
constexpr uint32_t k_vmdk_sector = 512;
extern const char* const k_vmdk_base_parent_cid;  // "ffffffff"
constexpr uint32_t k_vmdk_flag_zeroed_grain = 0x4;
constexpr uint32_t k_vmdk_flag_compressed = 0x10000;
constexpr uint32_t k_vmdk_flag_markers = 0x20000;
constexpr uint32_t k_vmdk_zeroed_grain_entry = 1;

// The sparse extent header, as stored (little-endian) at file offset 0.
struct vmdk_sparse_header {
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t flags = 0;
    uint64_t capacity = 0;             // sectors
    uint64_t grain_size = 0;           // sectors
    uint64_t descriptor_offset = 0;    // sectors
    uint64_t descriptor_size = 0;      // sectors
    uint32_t entries_per_table = 0;
    uint64_t redundant_directory = 0;  // sectors
    uint64_t directory_offset = 0;     // sectors
    uint64_t overhead = 0;             // sectors of metadata before the grains
    uint8_t unclean_shutdown = 0;
    uint8_t single_eol = 0;
    uint8_t non_eol = 0;
    uint8_t double_eol_1 = 0;
    uint8_t double_eol_2 = 0;
    uint16_t compression = 0;

    // False when fewer than 79 bytes are given; the fields are filled all the same
    // from what is there (missing bytes count as zeros).
    bool parse(const uint8_t* bytes, uint64_t count);
};

// Start of every partition of the table in `sector` (strict, else lenient),
// in bytes, plus `add`, appended to out.
void vmdk_partition_offsets(const uint8_t* sector, uint64_t length, uint64_t add, std::vector<uint64_t>& out);

// A sector number of the format as a byte offset; false when that leaves 64 bits.
bool vmdk_sector_bytes(uint64_t sectors, uint64_t& bytes);

// The format's rule for a sparse extent's grain: a power of two above 8
// sectors; and, above the usual 128 sectors, less than twice the capacity.
bool vmdk_grain_size_sound(uint64_t grain_sectors, uint64_t capacity_sectors);

// What one extent holds at a position.
enum class vmdk_grain : uint8_t {
    absent,  // not this extent's: the parents decide
    zeros,   // a zeroed grain: zeros, the parents hidden
    stored,  // bytes in the extent file
};

struct GRAIN_TABLE {
    // Sector numbers of grains; empty for a table the extent does not hold.
    std::vector<uint32_t> entries;
};

class VMWARE_DISK {
public:
    vmdk_sparse_header header;
    std::vector<std::wstring> descriptor_lines;
    std::string encoding;
    std::string parent_cid;
    std::string cid;
    std::string parent_hint;
    VMWARE_DISK* child = nullptr;
    VMWARE_DISK* parent = nullptr;
    std::vector<uint32_t> grain_directory;
    uint64_t first_table_offset = 0;
    std::vector<GRAIN_TABLE> grain_tables;
    uint64_t first_grain_offset = 0;
    std::vector<uint8_t> first_sector;
    std::vector<uint64_t> partition_offsets;
    uint32_t sector_size = k_vmdk_sector;
    uint64_t file_size = 0;
    uint64_t table_span = 0;
    uint64_t grain_bytes = 0;
    uint8_t loaded = 0;
    int32_t fd = -1;
    uint8_t writable = 0;
    std::string path;
    std::wstring wide_path;

    VMWARE_DISK();
    ~VMWARE_DISK();
    VMWARE_DISK(const VMWARE_DISK&) = delete;
    VMWARE_DISK& operator=(const VMWARE_DISK&) = delete;

    // Empty state; the descriptor is forgotten, not closed.
    void clear();
    bool open(const std::string& path, bool writable);
    bool open(const std::wstring& path, bool writable);
    // Reads header, descriptor, directory, tables and the first sector from fd;
    // answers the loaded flag. The descriptor stays the caller's.
    bool load(int32_t fd);

    uint32_t bytes_left_in_grain(uint64_t offset) const;
    uint32_t bytes_left_in_grain_at_partition(uint32_t index, uint64_t offset) const;
    // file_offset is set for a stored grain only.
    vmdk_grain grain_at(uint64_t offset, uint64_t& file_offset) const;
    // File byte offset of a virtual offset whose grain this extent stores.
    bool map_offset(uint64_t offset, uint64_t& file_offset) const;
    bool map_partition_offset(uint32_t index, uint64_t offset, uint64_t& file_offset) const;
    // size in: asked; out: delivered (cut where the file ends).
    bool read_extent(int32_t fd, uint8_t* buffer, uint64_t offset, uint32_t& size) const;
    bool write_extent(int32_t fd, const uint8_t* buffer, uint64_t offset, uint32_t& size) const;

    // Text dumps (vmware_dump.cpp).
    bool dump(std::ostream& os) const;
    bool dump_descriptor(std::ostream& os) const;
    bool dump_grain_directory(std::ostream& os) const;
    bool dump_grain_table(std::ostream& os, uint32_t index) const;

    // Outcome of the last read_extent: the system reported an error (as opposed
    // to an unallocated grain or an offset past the end of the file).
    mutable bool last_read_error = false;
    // Why the last open or load failed, for the examiner; empty after success.
    std::string refusal;
    // The file's identity, so that one file named twice is kept once.
    uint64_t dev = 0;
    uint64_t ino = 0;

    // write_extent with the bytes really written, also on failure.
    bool write_counted(int32_t fd, const uint8_t* buffer, uint64_t offset, uint64_t length,
                       uint64_t& written) const;

private:
    bool open_named(const std::string& path, const std::wstring& wide, bool writable);
};

uint64_t vmdk_capacity_bytes(const VMWARE_DISK& disk);

class VMWARE_DISK_CHAIN : public disk_chain {
public:
    std::map<std::string, VMWARE_DISK*> disks;  // by CID; owned
    VMWARE_DISK* top = nullptr;
    VMWARE_DISK* base = nullptr;
    uint8_t writable = 0;
    uint8_t valid_flag = 0;
    std::vector<VMWARE_DISK*> base_to_top;

    explicit VMWARE_DISK_CHAIN(bool writable = false);
    ~VMWARE_DISK_CHAIN() override;
    VMWARE_DISK_CHAIN(const VMWARE_DISK_CHAIN&) = delete;
    VMWARE_DISK_CHAIN& operator=(const VMWARE_DISK_CHAIN&) = delete;

    // Forgets every disk without closing it.
    void clear();
    // Destroys every disk and empties the chain (the writable flag stays).
    void destroy_disks();

    bool read(uint8_t* buffer, uint32_t& size, uint64_t offset) override;
    bool write(const uint8_t* buffer, uint32_t& size, uint64_t offset) override;
    bool valid() const override { return valid_flag != 0; }
    // The base disk's first partition from its MBR, 0 when it has none (the
    // NTFS opener asks the partition readers first).
    uint64_t first_partition_offset() const;
};

// Adding disks. A second file with a CID already in the chain fails the call;
// the same file named again is kept once. A file that does not load is named
// with the reason on `why`, when given.
bool vmdk_add_file(VMWARE_DISK_CHAIN& chain, const std::string& path, std::ostream* why = nullptr);
bool vmdk_add_file(VMWARE_DISK_CHAIN& chain, const std::wstring& path, std::ostream* why = nullptr);
// The disk reads the caller's descriptor while loading and keeps none of it.
bool vmdk_add_disk_from_descriptor(VMWARE_DISK_CHAIN& chain, int32_t fd);
bool vmdk_open_files(VMWARE_DISK_CHAIN& chain, const std::vector<std::string>& names, std::ostream* why = nullptr);
bool vmdk_open_files(VMWARE_DISK_CHAIN& chain, const std::vector<std::wstring>& names,
                     std::ostream* why = nullptr);
// Links the disks from the base to the top; false when a parent is missing, a
// disk names itself or a cycle, or there is no base.
bool vmdk_link_parents(VMWARE_DISK_CHAIN& chain);
// The newest disk that stores or zeroes the grain of offset; null when none does.
VMWARE_DISK* vmdk_find_disk_with_grain(const VMWARE_DISK_CHAIN& chain, uint64_t offset);

bool vmdk_read_chain(VMWARE_DISK_CHAIN& chain, uint8_t* buffer, uint64_t offset, uint32_t& size);
bool vmdk_read_chain_at_partition(VMWARE_DISK_CHAIN& chain, uint32_t index, uint8_t* buffer, uint64_t offset,
                                  uint32_t& size);
bool vmdk_write_chain(VMWARE_DISK_CHAIN& chain, const uint8_t* buffer, uint64_t offset, uint32_t& size);
bool vmdk_write_chain_at_partition(VMWARE_DISK_CHAIN& chain, uint32_t index, const uint8_t* buffer,
                                   uint64_t offset, uint32_t& size);

// Opens the named disks and, through the parent file-name hints of their
// descriptors, the parents they lack. A hint is looked up by its file name
// only, in the directory of the given names. out receives the completed list;
// false with messages on `msg` when the given list was not the whole chain.
bool vmdk_open_chain(VMWARE_DISK_CHAIN& chain, const std::vector<std::wstring>& names, std::ostream& msg,
                     std::vector<std::wstring>& out);
bool vmdk_open_chain_utf8(VMWARE_DISK_CHAIN& chain, const std::vector<std::string>& names, std::ostream& msg,
                          std::vector<std::string>& out);
bool vmdk_check_chain(const std::vector<std::wstring>& names, std::ostream& msg, std::vector<std::wstring>& out);

// The grain directory held by the first `count` bytes of an extent file.
bool vmdk_grain_directory_from_buffer(const uint8_t* bytes, uint64_t count, std::vector<uint32_t>& out);

// ---- dumps and header utilities (vmware_dump.cpp)
void vmdk_dump_header(const vmdk_sparse_header& header, std::ostream& os);
bool vmdk_chain_dump(const VMWARE_DISK_CHAIN& chain, std::ostream& os);
bool vmdk_chain_dump_descriptors(const VMWARE_DISK_CHAIN& chain, std::ostream& os);
bool vmdk_chain_dump_grain_directories(const VMWARE_DISK_CHAIN& chain, std::ostream& os);
bool vmdk_chain_dump_grain_tables(const VMWARE_DISK_CHAIN& chain, std::ostream& os, uint32_t index);
bool vmdk_dump_grain_directory_buffer(const uint8_t* bytes, uint64_t count, std::ostream& os);
bool vmdk_dump_grain_directory_stream(std::istream& in, std::ostream& os);
bool vmdk_partition_offsets_from_buffer(const uint8_t* bytes, uint64_t count, uint64_t& first_grain_offset,
                                        std::vector<uint64_t>& offsets, bool dump);
bool vmdk_partition_offsets_from_stream(std::istream& in, uint64_t& first_grain_offset,
                                        std::vector<uint64_t>& offsets, bool dump);
