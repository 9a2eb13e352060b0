#pragma once
// RAW_DISK_IO: the one way to the bytes of evidence (an image file, a raw
// device, a physical drive by number) with the device's size and sector
// size, and an optional run mapping that presents one file of an NTFS volume,
// given as cluster runs, as a contiguous stream.
//
// Reads never change the evidence; a device is opened for writing only when
// its opener is asked for that explicitly. A read that delivers fewer bytes
// than asked reports the count really read and zero-fills the rest of the
// caller's buffer, so a caller never sees stale bytes.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "disk/data_run.h"

class VMWARE_DISK_CHAIN;

// A chain of virtual-disk extents read as one device (the VMware kind);
// VMWARE_DISK_CHAIN (disk/vmware_disk.h) implements it.
class disk_chain {
public:
    virtual ~disk_chain();
    // size in: bytes asked; out: bytes delivered.
    virtual bool read(uint8_t* buffer, uint32_t& size, uint64_t offset) = 0;
    virtual bool write(const uint8_t* buffer, uint32_t& size, uint64_t offset) = 0;
    virtual bool valid() const = 0;
};

struct disk_geometry {
    uint32_t cylinders_high = 0;
    uint32_t cylinders_low = 0;
    uint32_t media_type = 0;  // a Windows MEDIA_TYPE code
    uint32_t tracks_per_cylinder = 0;
    uint32_t sectors_per_track = 0;
    uint32_t bytes_per_sector = 0;
};

// The file of a volume that mapped reads present as one stream.
struct run_mapping {
    uint32_t cluster_size = 0;
    std::vector<LCN_RUN_EX> runs;
    uint64_t mapped_length = 0;  // bytes of the stream
    uint64_t base_offset = 0;    // byte offset of the volume inside the device
    uint8_t active = 0;
};

class RAW_DISK_IO {
public:
    enum : uint32_t {
        kind_file = 0,       // file or device, one positioned read per request
        kind_drive_1 = 1,    // kinds 1..3 given to a path opener are stored as 0
        kind_drive_2 = 2,
        kind_physical = 3,   // physical drive N; reads widened to whole sectors
        kind_vmware = 4,     // a virtual-disk chain
        kind_optical = 5,
        kind_foreign = 6,    // another platform's device path; refused
        kind_none = 8,       // closed
    };
    static constexpr uint64_t k_no_handle = ~0ull;

    RAW_DISK_IO();
    RAW_DISK_IO(const wchar_t* path, bool writable = false, bool ignored = false, uint32_t kind = kind_file);
    RAW_DISK_IO(const std::wstring& path, bool writable = false, bool ignored = false, uint32_t kind = kind_file);
    RAW_DISK_IO(const std::string& path, bool writable = false, bool ignored = false, uint32_t kind = kind_file);
    RAW_DISK_IO(const std::string& path, bool writable, bool ignored, bool ignored2, uint32_t kind);
    // Physical drive by number.
    RAW_DISK_IO(int32_t drive, bool writable, bool defer, uint32_t ignored, uint32_t ignored2, uint32_t kind);
    // The VMware sparse disks of one virtual disk, in any order; the device is
    // open when every file loads and they link from a base to a top.
    RAW_DISK_IO(const std::vector<std::wstring>& files, bool writable, bool defer);
    RAW_DISK_IO(const std::vector<std::string>& files, bool writable, bool defer);
    virtual ~RAW_DISK_IO();
    RAW_DISK_IO(const RAW_DISK_IO&) = delete;
    RAW_DISK_IO& operator=(const RAW_DISK_IO&) = delete;

    // ---- opening
    bool open_path(const std::wstring& wide_path, bool writable, uint32_t kind);
    // Kind 6 prefixes the caller's path with "\\.\" and is refused.
    bool open_device(std::wstring& wide_path, bool writable, bool ignored, bool ignored2, uint32_t kind);
    bool open_utf8_path(const char* utf8_path, bool writable, uint32_t kind, bool ignored);
    bool open_sd_device(int32_t drive, bool writable);
    bool reopen_sd_device(int32_t drive, bool writable, bool ignored, bool force, bool ignored2);
    bool open_drive_letter(wchar_t letter, bool writable, bool defer, bool force);
    bool reopen(bool writable, bool ignored, bool force);
    // Closed state without closing anything.
    void reset();

    // Fills the run mapping; it is active when the length, the runs and the
    // cluster size are all non-empty.
    void set_run_mapping(uint32_t cluster_size, const std::vector<LCN_RUN_EX>& runs, uint64_t mapped_length,
                         uint64_t base_offset);

    // ---- reading and writing (size in: asked, out: delivered)
    // mapped with an active mapping: offset is inside the mapped stream, and
    // requests are cut at its length.
    bool read(uint8_t* buffer, uint32_t& size, uint64_t offset, bool mapped = false);
    bool read_aligned(uint8_t* buffer, uint32_t& size, uint32_t offset_high, uint32_t offset_low);
    bool read_checked(uint8_t* buffer, uint32_t& size, uint64_t offset);
    // past_end: no comparison with the device size and no cut at its end.
    bool read_raw(uint8_t* buffer, uint32_t& size, uint64_t offset, bool past_end);
    bool read_volume_clusters(uint64_t offset, uint8_t* buffer, int32_t& size);
    // Reads size bytes at `offset` of the file whose clusters the runs place.
    // status in: bit 0 skips sparse clusters instead of zero-filling them.
    // status out: 8, or 0x18 when the first cluster index has its low 16 bits
    // clear, 0x38 when in addition the request ends 16 clusters on; bit 1 when
    // a sparse cluster was zero-filled (never with bit 0 asked).
    bool read_mapped(const std::vector<LCN_RUN_EX>& runs, uint32_t cluster_size, uint64_t offset,
                     uint8_t* buffer, uint32_t& size, uint64_t& status);
    bool write(const uint8_t* buffer, uint32_t& size, uint64_t offset);

    // ---- queries
    uint64_t disk_size() const;
    bool disk_size_halves(uint32_t& high, uint32_t& low) const;
    uint32_t bytes_per_sector() const;
    uint64_t starting_offset() const;
    static uint32_t kind_count() { return 7; }
    // The chain of the VMware kind (valid flag, base disk, its first partition
    // offset); null for every other kind.
    VMWARE_DISK_CHAIN* vmware_chain() const;

    // ---- state (public, as the volume code fills the mapping directly)
    std::unique_ptr<disk_chain> chain;  // kind 4 only
    std::wstring drive_name;
    int32_t drive_number = -1;
    int32_t partition_number = -1;
    uint8_t writable = 0;
    uint8_t refuse_aligned = 0;
    uint64_t system_handle = k_no_handle;  // never set on this platform
    int32_t fd = -1;
    disk_geometry geometry;
    uint32_t start_offset_high = 0;
    uint32_t start_offset_low = 0;
    run_mapping mapping;
    std::string path;
    std::wstring wide_path;
    uint32_t kind = kind_none;
    uint8_t opened = 0;
    uint64_t size_bytes = 0;
    // Why the file or device did not open (the system's error), 0 when it did.
    int open_error = 0;

private:
    bool has_handle() const { return system_handle != k_no_handle || fd != -1 || chain != nullptr; }
    void close_descriptor();
    // Opens `path` and sizes the device.
    bool open_named(bool writable);
    bool read_by_kind(uint8_t* buffer, uint32_t& size, uint64_t offset, bool cut_at_end);
    bool read_file(uint8_t* buffer, uint32_t& size, uint64_t offset, bool cut_at_end);
    bool read_span(uint8_t* buffer, uint64_t length, uint64_t device_offset);
    template <typename Names>
    void open_vmware(const Names& files, bool writable, bool defer);
};

// "cannot be opened", with the system's reason when there is one: why a
// device that did not open is no source.
std::string open_problem_text(const RAW_DISK_IO& device);

// MEDIA_TYPE and STORAGE_BUS_TYPE names.
std::ostream& media_type_text(std::ostream& os, uint32_t media_type, bool unknown_text);
std::string bus_type_text(uint32_t bus_type);
uint64_t pack_flag_bits(bool b0, bool b1, bool b2, bool b3, bool b4);
std::ostream& hex_zero_fill(std::ostream& os);
std::ostream& hex_zero_fill_cout();
