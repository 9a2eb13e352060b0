#pragma once
// The walks that fill an inode collection from a $MFT (an extracted $MFT
// file or the run-mapped $MFT stream of a volume) or from every record-sized
// slot of an image or device range, the directory paths built after a walk,
// the regeneration of a $MFT image from a whole volume, and the carve hand-off
// of the raw walks. The walk entry points are members of _inode_collection.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "disk/raw_disk_io.h"
#include "ntfs/collection/inode_collection.h"
#include "ntfs/records/attr_records.h"

class cmd_params;

// Argument record of every scan callback of the NTFS library: one slot of a
// raw walk that holds no usable FILE record, one free cluster (or the free-run
// list) of the cluster walk, one MFT record (raw or decoded) or one slack
// cluster of the entry scans. The walker owns it: it is refilled before each
// call and valid only during the call; a callback copies what it keeps.
struct scan_callback_data {
    void* volume = nullptr;   // the CNtfs scanned; the RAW_DISK_IO device of a raw walk
    void* context = nullptr;  // the caller's object, passed through
    // The bytes handed over (one cluster, one record); in the list-carrying
    // modes the address of the run vector or attribute map (see run_list()
    // and attribute_map()); null when no bytes go with the call.
    const uint8_t* data = nullptr;
    uint32_t length = 0;      // bytes at data; runs or map entries in the list modes; 0 without data
    uint32_t data_end = 0;    // bytes of file data inside a handed slack cluster; 0 elsewhere
    uint64_t offset = 0;      // byte offset of the data on the device (each scan says from where)
    uint64_t index = 0;       // cluster number (cluster walks) or MFT record number (entry scans)
    scan_carve_callback callback = nullptr;  // the caller's primary callback
    uint64_t user_value = 0;  // the caller's value, passed through
    const uint8_t* record = nullptr;  // raw FILE record of the decoded entry scan; null elsewhere
    std::string label;        // the caller's label for the scan

    // The free-run list of the cluster walk's run-list mode.
    const std::vector<LCN_RUN>& run_list() const { return *reinterpret_cast<const std::vector<LCN_RUN>*>(data); }
    // The decoded attributes of the entry scan's decoded mode.
    const std::map<uint64_t, NTFS_ATTRIBUTE_HEADER_EX>& attribute_map() const {
        return *reinterpret_cast<const std::map<uint64_t, NTFS_ATTRIBUTE_HEADER_EX>*>(data);
    }
};

// Records of one chunk of a walk.
inline constexpr uint32_t records_per_chunk = 16;
// Bytes per device read of the $MFT walks: whole chunks, a few hundred
// system calls for a $MFT of hundreds of thousands of records.
inline constexpr uint32_t walk_read_bytes = 256u << 10;
// Most entries reserved before a walk.
inline constexpr uint64_t walk_reserve_limit = 0x500000;
// Most entries reserved before a raw walk, whose slots are mostly no records.
inline constexpr uint64_t raw_walk_reserve_limit = 0x100000;
// Bytes per device read of the raw walks: each read fills a reused buffer
// that a processor's cache still holds when the walk looks at it, and large
// enough that the system calls cost little.
inline constexpr uint32_t raw_walk_read_bytes = 1u << 20;
// Chunks per device read of the raw walks with 1024-byte records.
inline constexpr uint32_t raw_walk_chunks_per_read = raw_walk_read_bytes / (records_per_chunk * 1024);
// Whether other threads read the next blocks of a raw walk ahead, how many
// buffers the blocks then go round, and most threads reading.
inline constexpr bool raw_walk_reads_ahead = true;
inline constexpr uint32_t raw_walk_buffers = 8;
inline constexpr uint32_t raw_walk_most_readers = 3;
// Bytes per device read of a raw walk over records of `record_size` bytes:
// whole chunks, at least one.
inline constexpr uint64_t raw_walk_block_bytes(uint32_t record_size) {
    const uint64_t chunk = uint64_t(records_per_chunk) * record_size;
    return chunk >= raw_walk_read_bytes ? chunk : raw_walk_read_bytes / chunk * chunk;
}

// The raw walk over the collection's source from start_offset to m_mft_size
// (relative to m_mft_offset), in chunks of 16 record-sized slots. True when at
// least one directory was kept.
bool walk_mft_records(_inode_collection& collection, inode_record_callback callback, scan_carve_callback carve,
                      void* context);

// The entry the raw walk made of the record at device offset `offset`, made
// again from the source (a walk's callback may set records aside and take
// back a few once the walk is over). False when the record no longer reads
// or parses as it did in the walk.
bool read_raw_walk_record(_inode_collection& collection, uint64_t offset, _inode_attributes& entry);

// Record callback that keeps one entry per file reference: a later copy with
// a later $STANDARD_INFORMATION change time replaces the stored entry (and its
// record offset). `context` is the collection itself.
int32_t keep_newer_inode(void* context, _inode_attributes& entry, uint64_t index, uint64_t record, uint64_t offset);

// Gives every directory of dir_index its path: "[root]" and the names of its
// chain of first parents, each followed by '\'. False when dir_index is empty.
bool get_inode_path(_inode_collection& collection);

// "[unk_inode_0x" + at least 8 lower-case hex digits + "]".
std::string missing_directory_text(uint64_t record);

// A $MFT image rebuilt from every FILE record found on the volume at
// `volume_offset` of the device: slot n holds the chosen copy of record n.
bool collect_volume_inodes(std::vector<uint8_t>& out, RAW_DISK_IO* device, uint64_t volume_offset,
                           cmd_params* options);
bool write_regenerated_mft(const std::string& path, RAW_DISK_IO* device, uint64_t volume_offset,
                           cmd_params* options);
