#pragma once
// One partition, gap or table structure of a disk, and the decisions taken on
// the first bytes of a disk or a volume: which partitions a partition table
// describes, and which file system a boot record belongs to.
//
// Nothing here reads a device: every operation works on bytes its caller has
// read, and reads only inside the length it is given.
#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "util/bytes/byte_view.h"
#include "util/streams/byte_vectors.h"

struct partition_info {
    uint64_t m_start_sector = 0;      // in units of m_sector_size
    uint64_t m_num_sectors = 0;
    uint16_t m_type = 0;              // MBR type byte; 0xEE for GPT; bit 0x8000: guessed
    uint32_t m_sectors_per_cluster = 0;
    uint32_t m_sector_size = 512;
    std::vector<uint8_t> m_boot_record;
    uint32_t m_volume_serial = 0;
    uint8_t m_valid_boot_record = 0;
    uint8_t m_from_gpt = 0;
    _16_byte_block m_type_guid;
    _16_byte_block m_partition_guid;
    std::string m_description;        // GPT name, "unalloc", structure name or "ext2/3"
    std::string m_format;             // file-system or structure name
    std::string m_volume_path;
    std::string m_fs_volume_name;
    std::string m_volume_label;
    std::string m_mount_point;
    std::string m_extra_text;         // nothing fills it
    int32_t m_extra_number = -1;      // nothing changes it
    uint32_t m_flags = 0;             // GPT attribute bits (low 32) or FAT32 extended flags

    partition_info() = default;
    partition_info(uint64_t start_sector, uint64_t num_sectors, uint16_t type, uint32_t sector_size = 512);
};

using partition_list = std::deque<partition_info>;

// The MBR type bytes a table entry may carry to be taken.
bool is_known_partition_type(uint8_t type);
// 0x05 and 0x0F.
bool is_extended_partition_type(uint8_t type);
// "EXFA", "MSDO" or "NTFS" at offset 3 of a sector of at least 7 bytes.
bool has_volume_tag(const uint8_t* sector);
// One of the four 16-byte entries at byte 446 of a table sector.
struct mbr_entry {
    uint8_t type;
    uint32_t start;
    uint32_t count;
};
mbr_entry read_mbr_entry(const uint8_t* sector, unsigned index);
// A known type with a count: an entry the tables take.
bool mbr_entry_taken(const mbr_entry& e);

// 55 AA at bytes 510 and 511 of a 512-byte sector without a volume tag.
bool is_table_sector(const uint8_t* sector);

// Appends the entries of the extended boot record at `sector` (512 bytes) of
// the chain whose first record is at sector `base`; the record itself is at
// sector `current`. Answers the sector of the next record, 0 when there is
// none; a link back to this or an earlier record is the loop itself and is
// neither appended nor followed. last_type: the type of the last other entry.
uint64_t read_extended_record(const uint8_t* sector, uint64_t base, uint64_t current, uint32_t sector_size,
                              partition_list& list, uint16_t& last_type);

// Partitions of the table in the first `length` bytes of a disk. lenient
// allows a volume-only disk and a search for a table sector; gaps inserts
// "unalloc" records. True when the list is not empty.
// The sector size at which the bytes from the start of a disk hold a GPT
// header ("EFI PART" naming itself LBA 1), the smallest first; 0 for none.
uint32_t gpt_header_sector_in(byte_view first);

bool parse_partition_table(const uint8_t* buffer, uint64_t length, partition_list& list, bool lenient,
                           bool gaps);

// Fills type, format and geometry of `record` from the boot record at the
// start of buffer; false when nothing is recognised.
bool identify_volume_format(partition_info& record, const uint8_t* buffer, uint32_t length,
                            uint32_t sector_size);
bool identify_volume_format(partition_info& record, const uint8_t* buffer, uint32_t length);

// entry: 128 bytes of a GPT partition entry.
void gpt_entry_to_partition_info(partition_info& record, const uint8_t* entry, const uint8_t* boot_record,
                                 uint32_t boot_record_length, uint32_t sector_size);

// One line of the fields of a Windows drive-layout record; no line end.
bool dump_drive_layout(std::ostream& os, const uint8_t* layout, uint32_t length, bool decimal);

struct mount_pt_stats;
int clear_partition_name_map(std::map<std::string, partition_info>& map);
int clear_partition_start_map(std::map<uint64_t, partition_info>& map);
int clear_mount_point_list(std::deque<mount_pt_stats>& list);

// Operations on the raw ext records that the ext readers load: an inode's
// first 128 bytes and the 1024-byte superblock.
void clear_ext_inode_record(uint8_t* inode);
// Zeroes bytes 84 to 1023: the fields from the first non-reserved inode on.
void clear_ext_superblock_tail(uint8_t* superblock);
// Mode (u16 at 0), link count (u16 at 26) and first block (u32 at 40) set,
// and a change time (u32 at 12) that is a valid unix time.
bool ext_inode_is_valid(const uint8_t* inode);
// The same; writes "invalid data" and a line end when the answer is false.
bool ext_inode_is_valid(const uint8_t* inode, std::ostream& os);

#pragma pack(push, 1)
// One entry of the $Secure:$SII index.
struct SII_RECORD {
    uint32_t id_key = 0;
    uint32_t hash = 0;
    uint32_t id_data = 0;
    uint64_t sds_offset = 0;
    uint32_t sds_size = 0;

    // entry: an index entry of at least 40 bytes, or null for a zeroed record.
    explicit SII_RECORD(const uint8_t* entry = nullptr);
};
#pragma pack(pop)
static_assert(sizeof(SII_RECORD) == 24);
