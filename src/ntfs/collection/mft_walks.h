#pragma once
// The walks that fill an inode collection from a $MFT (an extracted $MFT
// file or the run-mapped $MFT stream of a volume) or from every record-sized
// slot of an image or device range, the directory paths built after a walk,
// the regeneration of a $MFT image from a whole volume, and the carve hand-off
// of the raw walks. The walk entry points are members of _inode_collection.
#include <cstdint>
#include <string>
#include <vector>

#include "app/inode/inode_types.h"
#include "disk/raw_disk_io.h"

class cmd_params;

// Argument record of the carve callbacks: one slot of a walk (or one cluster
// of a cluster walk) that holds no usable FILE record.
struct scan_callback_data {
    void* volume = nullptr;  // the source device (RAW_DISK_IO) of a raw walk
    void* context = nullptr;
    const uint8_t* data = nullptr;  // inside the walk's chunk buffer
    uint32_t length = 0;            // bytes at data, cut to the chunk
    const uint8_t* data_end = nullptr;
    uint64_t offset = 0;  // byte offset of the slot on the device
    uint64_t index = 0;   // offset / cluster size
    void* callback = nullptr;
    uint64_t user_value = 0;
    uint64_t record = 0;
    const char* label = "";
};

// Records of one chunk of a walk.
inline constexpr uint32_t records_per_chunk = 16;
// Most entries reserved before a walk.
inline constexpr uint64_t walk_reserve_limit = 0x500000;
// Most entries reserved before a raw walk, whose slots are mostly no records.
inline constexpr uint64_t raw_walk_reserve_limit = 0x100000;
// Chunks per device read of the raw walks (1 MiB with 1024-byte records).
inline constexpr uint32_t raw_walk_chunks_per_read = 64;

// The raw walk over the collection's source from start_offset to m_mft_size
// (relative to m_mft_offset), in chunks of 16 record-sized slots. True when at
// least one directory was kept.
bool walk_mft_records(_inode_collection& collection, inode_record_callback callback, scan_carve_callback carve,
                      void* context);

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
