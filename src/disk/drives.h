#pragma once
// Physical drives of the host and the tables at their start, and the
// rewriting of Windows-style volume paths onto known partitions.
//
// Physical drives are reached only through platform::physical_drive_path and
// the whole-disk list of the platform layer, so that tests can point both at
// folders of regular files.
#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "disk/partition_info.h"

class RAW_DISK_IO;
class cmd_params;

#pragma pack(push, 1)
// A 128-byte GPT partition entry.
struct GPT_PARTITION_ENTRY {
    uint8_t type_guid[16];
    uint8_t partition_guid[16];
    uint64_t first_lba;
    uint64_t last_lba;
    uint64_t attributes;
    uint16_t name[36];
};
#pragma pack(pop)
static_assert(sizeof(GPT_PARTITION_ENTRY) == 128);

struct drive_stats {
    std::string m_drive_type;
    uint16_t m_drive_num = 0xFFFF;
    std::string m_device_path;
    uint64_t m_disk_size = 0;
    uint32_t m_media_type = 0;
    uint32_t m_bytes_per_sector = 0;
    partition_list m_partitions;
    std::vector<uint8_t> m_first_sectors;
    uint32_t m_disk_signature = 0;
    uint8_t m_mbr_present = 0;
    uint8_t m_gpt_disk = 0;
    uint8_t m_gpt_header[512] = {};
    std::vector<uint8_t> m_disk_guid;
    std::map<uint64_t, GPT_PARTITION_ENTRY> m_gpt_entries;
    uint8_t m_spare = 0;

    drive_stats() { clear(); }
    void clear();
    // Facts of the first sectors of a drive.
    bool load_first_sector(const uint8_t* buffer, uint32_t length);
    int map_partitions_by_start() { return 0; }
};

struct mount_pt_stats {
    std::wstring texts[6];
};

struct all_partitions {
    uint8_t m_loaded = 0;
    std::vector<partition_info> m_partitions;
    std::map<std::string, uint32_t> m_device_index;
    std::map<std::string, uint32_t> m_other_index;
    std::map<uint32_t, uint32_t> m_volume_key_index;
    std::map<std::string, uint32_t> m_letter_index;

    void clear();
    // Nothing loads the collection on this platform.
    bool check_loaded();
};

// Drive scans; each answers whether the vector holds a drive afterwards.
bool scan_dev_disks(std::vector<drive_stats>& drives);
bool scan_dev_sd(std::vector<drive_stats>& drives);
bool scan_cdroms(std::vector<drive_stats>& drives);
bool scan_drives(std::vector<drive_stats>& drives, uint32_t drive_number, uint8_t lenient);
bool scan_drives_windows(std::vector<drive_stats>& drives, uint8_t lenient, uint8_t gaps);

bool read_drive_tables(drive_stats& drive, RAW_DISK_IO& device);
bool is_bitlocker_at(RAW_DISK_IO& device, uint64_t offset);
bool is_ntfs_at(RAW_DISK_IO& device, uint64_t offset);

void list_drive(const drive_stats& drive, std::ostream& os);
void list_drive_partitions(const drive_stats& drive, std::ostream& os, cmd_params& options);

bool to_mount_point_path(all_partitions& all, std::string& out, const std::string& path);
bool to_mount_point_path_slashed(all_partitions& all, std::string& out, const std::string& path);
bool guid_path_to_volume_path(all_partitions& all, std::string& out, const std::string& path);
bool drive_letter_path_to_volume_path(all_partitions& all, std::string& out, const std::string& path);
int32_t volume_path_id(all_partitions& all, const std::string& path, const std::string& extra);
