/*
 * Declares the dump and naming functions together with packed overlays for an MBR sector and a
 * $Secure:$SDH entry. Callers lay a structure over bytes read from disk, or pass the raw bytes,
 * and hand in a stream; names and short descriptions come back as strings for use in larger lines.
 * Offsets passed in are used for display and do not move the place read from. The structures hold
 * numbers in disk byte order with no conversion, so they suit a little-endian machine.
 */
#pragma once
// Text forms of disk structures: annotated field lines, MBR, boot-sector and
// $Secure record dumps, partition lines and rows, and the name tables of
// NTFS attribute types, file attribute flags and MBR partition types.
// Numbers are lower-case hexadecimal; a line end is '\n' with a flush.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "disk/partition_info.h"

// Named here only for a reference parameter, so users of this header need not include the options
// header.
class cmd_params;

// "0x000040 : name   : 0x0000001f [31]"; answers the value's width in bytes.
template <class T>
uint32_t output_annotated_field(std::ostream& os, const std::string& name, const T& value,
                                const std::string& note, uint64_t offset, uint32_t name_width);
// These stop each including source from instantiating the template, whose body is not in this
// header. A call with a type outside this list compiles but does not link.
extern template uint32_t output_annotated_field<uint64_t>(std::ostream&, const std::string&, const uint64_t&,
                                                          const std::string&, uint64_t, uint32_t);
extern template uint32_t output_annotated_field<uint32_t>(std::ostream&, const std::string&, const uint32_t&,
                                                          const std::string&, uint64_t, uint32_t);
extern template uint32_t output_annotated_field<uint16_t>(std::ostream&, const std::string&, const uint16_t&,
                                                          const std::string&, uint64_t, uint32_t);
extern template uint32_t output_annotated_field<uint8_t>(std::ostream&, const std::string&, const uint8_t&,
                                                         const std::string&, uint64_t, uint32_t);
extern template uint32_t output_annotated_field<std::string>(std::ostream&, const std::string&,
                                                             const std::string&, const std::string&,
                                                             uint64_t, uint32_t);

// Writes `count` blanks whatever fill is set, and nothing for 0.
std::ostream& write_indent(std::ostream& os, uint32_t count);

// Hooks where a field-by-field dump of a structure could go; they write nothing.
void dump_attribute_hook(std::ostream& os, const void* attribute, uint32_t length, uint64_t offset);
void dump_data_hook(std::ostream& os, const void* data, uint32_t length, uint64_t offset);
void dump_file_record_hook(std::ostream& os, const void* header, uint32_t length, uint64_t offset);
void dump_file_name_hook(std::ostream& os, const void* file_name);
void dump_value_hook(uint64_t value);
void dump_index_root_hook(std::ostream& os, const void* data, uint64_t length, uint64_t offset);
void dump_index_block_hook(std::ostream& os, const void* data, uint64_t length, uint64_t offset);
void dump_dir_entry_hook(std::ostream& os, const void* data, uint32_t length, uint64_t offset);
void dump_volume_info_hook(std::ostream& os, const void* data, uint64_t length, uint64_t offset);
void dump_misc_hook(uint64_t value);
void dump_block16_hook(std::ostream& os, const void* data, uint64_t length, uint64_t offset);

// Both functions replace what `out` held, so one string can serve for many calls.
void get_attribute_type_name(std::string& out, uint32_t type, bool short_form);
void file_attributes_to_string(std::string& out, uint32_t flags);

// A type with bit 0x8000 set is a guess, and its low byte alone is looked up.
std::string get_partition_type_name(uint16_t type);
std::string get_partition_type_name(uint32_t type);
// entry: a 16-byte MBR partition entry.
std::string get_partition_type_name(const uint8_t* entry);
std::string describe_partition_type(const partition_info& p);

void print_partition_line(const partition_info& p, std::ostream& os, int32_t sector_size, bool cluster_line);
// Clears options.header_pending once the header is written, so the same options object must be
// passed for all rows of one table.
void print_partition_row(const partition_info& p, std::ostream& os, cmd_params& options);

#pragma pack(push, 1)
// Packed, which also lowers the alignment to 1: the first entry lies at byte 446 of its sector,
// which is not a multiple of 4.
struct MBR_PARTITION_ENTRY {
    uint8_t m_status;
    uint8_t m_chs_first_address[3];
    uint8_t m_partition_type;
    uint8_t m_chs_last_address[3];
    // Counted in sectors; the dump takes 512 bytes for each in its notes.
    uint32_t m_LBA_first_sector;
    uint32_t m_num_sectors;
};
// Overlay for one whole 512-byte sector. The parts add up as 440 + 4 + 2 + 4 * 16 + 2, which puts
// the entries at 446 and the signature at 510.
struct MASTER_BOOT_RECORD {
    uint8_t m_boot_code[440];
    uint32_t m_disk_signature;
    uint16_t m_reserved;
    MBR_PARTITION_ENTRY m_entries[4];
    uint16_t m_mbr_signature;
};
// Key and data of a $Secure:$SDH index entry.
struct SDH_RECORD {
    // The first two fields are the key and the other four the data, which repeats the hash and the
    // id.
    uint32_t key_hash;
    uint32_t key_security_id;
    uint32_t hash;
    uint32_t security_id;
    uint64_t sds_offset;
    uint32_t sds_size;
};
#pragma pack(pop)
// The sizes guard the overlays: a changed field or lost packing fails to compile instead of
// shifting what is read. SDH_RECORD would grow to 32 bytes unpacked, because its 64-bit field asks
// for padding at the end.
static_assert(sizeof(MBR_PARTITION_ENTRY) == 16);
static_assert(sizeof(MASTER_BOOT_RECORD) == 512);
static_assert(sizeof(SDH_RECORD) == 28);

void dump_mbr_entry(const MBR_PARTITION_ENTRY& entry, std::ostream& os, uint64_t offset, uint32_t name_width);
std::ostream& operator<<(std::ostream& os, const MBR_PARTITION_ENTRY& entry);
void dump_mbr(const MASTER_BOOT_RECORD& sector, std::ostream& os);
std::ostream& operator<<(std::ostream& os, const MASTER_BOOT_RECORD& sector);

// boot_sector: 512 bytes.
void print_ntfs_boot_sector(const uint8_t* boot_sector, std::ostream& os);
// `offset` is where the boot sector lies on the device; it shows in each line and as the partition
// start in the notes.
void dump_ntfs_bpb_annotated(const uint8_t* boot_sector, std::ostream& os, uint64_t offset, uint32_t name_width);
// Answers 1 when the dump was written and 0, with nothing written, for null or fewer than 36
// bytes.
int dump_boot_sector_bpb(std::ostream& os, const uint8_t* bytes, int32_t length);
std::ostream& dump_boot_sector_bpb(std::ostream& os, const uint8_t* bytes);
int dump_boot_sector_bpb(std::ostream& os, const std::vector<uint8_t>& bytes);

void dump_sii_record(const SII_RECORD& record, std::ostream& os, uint64_t offset, uint32_t name_width);
// Unlike the annotated dumps this is a single line without labels, in the order of the record's
// fields.
void print_sdh_record(const SDH_RECORD& record, std::ostream& os);
void dump_index_root_entries(std::ostream& os, const void* index_root, uint32_t length, bool quiet);

// entry: a 32-byte long-name directory entry.
std::string lfn_sequence_text(const uint8_t* entry);
std::string volume_serial_text(uint32_t serial);
std::ostream& write_guid_braced(std::ostream& os, const void* guid);

// Text functions without callers: one answers "unk", the rest the empty text.
std::string unknown_text();
std::string empty_text_1();
std::string empty_text_2();
std::string empty_text_3();
std::string empty_text_4();
std::string empty_text_5();
std::string empty_text_6();
std::string empty_text_7();
std::string empty_text_8();
std::string empty_text_9();
std::string empty_text_10();
std::string empty_text_11();
std::string empty_text_12();
