#pragma once
// FAT16 and FAT32 directory entries: short and long names, the short-name
// checksum, FAT dates and times, plausibility tests for 32 raw bytes,
// carving of entries from raw clusters, and file records built from entries.
//
// FAT dates and times are local time: they are converted with the offset of
// the process's time zone.
#include <cstdint>
#include <string>
#include <vector>

#include "disk/cluster_range_list.h"

#pragma pack(push, 1)
struct FAT32_directory_entry_SFN {
    uint8_t name[8];  // space padded; 0xE5 first marks a deleted entry
    uint8_t ext[3];
    uint8_t attributes;  // 0x08 volume label, 0x10 directory, 0x0F long name
    uint8_t case_flags;  // 0x08 name lower case, 0x10 extension lower case
    uint8_t create_tenths;  // 10 ms units, 0..199
    uint16_t create_time;
    uint16_t create_date;
    uint16_t access_date;
    uint16_t cluster_high;
    uint16_t write_time;
    uint16_t write_date;
    uint16_t cluster_low;
    uint32_t file_size;

    uint8_t compute_checksum() const;
};
#pragma pack(pop)
static_assert(sizeof(FAT32_directory_entry_SFN) == 32);

inline constexpr uint8_t k_fat_attr_volume = 0x08;
inline constexpr uint8_t k_fat_attr_directory = 0x10;
inline constexpr uint8_t k_fat_attr_long_name = 0x0F;
inline constexpr uint8_t k_fat_deleted = 0xE5;

struct fat_file_record {
    uint64_t reserved0 = 0;
    uint64_t m_file_size = 0;
    uint64_t m_first_cluster_offset = 0;  // device byte offset; 0 without clusters
    cluster_range_list m_clusters;
    std::string m_name;
    uint64_t reserved1 = 0;
    uint64_t m_created = 0;  // FILETIMEs, 0 when invalid
    uint64_t m_modified = 0;
    uint64_t m_accessed = 0;  // access date at midnight
    std::string text1;
    std::string text2;
    uint32_t reserved2 = 0;
    uint8_t m_md5[16] = {};
    std::vector<uint8_t> m_sha1 = std::vector<uint8_t>(20, 0);
    std::vector<uint8_t> m_sha256 = std::vector<uint8_t>(32, 0);
    std::vector<uint8_t> m_raw_entry;
    uint64_t reserved3 = 0;
    uint8_t m_attributes = 0;
    uint16_t m_flags = 0;  // 0x8: deleted

    // Every field cleared; of the clusters only the ranges, the geometry stays.
    void clear();
};

std::string sfn_to_text(const FAT32_directory_entry_SFN& entry);
std::string sfn_to_text_printable(const FAT32_directory_entry_SFN& entry);
// Adds the characters of one long-name entry in front of the name or after it.
std::string& lfn_piece_to_text(std::string& name, const FAT32_directory_entry_SFN& entry, bool prepend);

uint64_t fat_datetime_to_filetime(uint16_t date, uint16_t time, uint8_t tenths);
std::string fat_datetime_text(std::string& date_text, std::string& time_text, uint16_t date, uint16_t time);

bool is_plausible_dir_entry(const FAT32_directory_entry_SFN& entry, bool accept_empty_files);
bool is_plausible_fat32_entry(const FAT32_directory_entry_SFN& entry, bool accept_empty_files, uint64_t earliest,
                              uint64_t latest, uint32_t cluster_limit);
bool is_plausible_fat16_entry(const FAT32_directory_entry_SFN& entry, bool accept_empty_files, uint64_t earliest,
                              uint64_t latest, uint32_t cluster_limit);
bool is_plausible_short_entry(const FAT32_directory_entry_SFN& entry, bool accept_empty_files);

// The carvers take their cluster limit (highest cluster number + 1) from the
// boot sector of each call; a boot sector without a cluster size adds nothing.
int32_t carve_fat32_dir_entries(std::vector<FAT32_directory_entry_SFN>& entries, std::vector<uint64_t>& offsets,
                                const uint8_t* bs, const uint8_t* buffer, uint32_t length, uint64_t earliest,
                                uint64_t latest, bool append, uint64_t base_offset);
int32_t carve_fat16_dir_entries(std::vector<std::string>& names, std::vector<std::vector<uint8_t>>& groups,
                                std::vector<uint64_t>& offsets, const uint8_t* bs, const uint8_t* buffer,
                                uint32_t length, uint64_t earliest, uint64_t latest, bool append,
                                uint64_t base_offset);

bool fat_record_from_entry16(fat_file_record& record, const FAT32_directory_entry_SFN& entry,
                             const std::string& name, const uint16_t* fat, uint32_t fat_length);
bool fat_record_from_entry32(fat_file_record& record, const FAT32_directory_entry_SFN& entry,
                             const std::string& name, const uint32_t* fat, uint32_t fat_length);
bool fat_record_add_cluster(fat_file_record& record, uint32_t cluster, bool append);
bool fat_record_add_clusters(fat_file_record& record, const std::vector<uint32_t>& clusters, bool append);
uint64_t fat_record_cluster_count(const fat_file_record& record);
uint64_t fat_record_first_cluster(const fat_file_record& record);
bool fat_record_range_lists(const fat_file_record& record, std::vector<uint32_t>& starts,
                            std::vector<uint32_t>& counts);
bool fat_record_clusters(const fat_file_record& record, std::vector<uint32_t>& clusters);
void fat_record_split_path(const fat_file_record& record, std::string& directory, std::string& name,
                           bool split_directories);
