#pragma once
// Text dumps of NTFS on-disk structures for diagnostic listings: view-index
// entries ($O, $SDH, $SII, $R) as labelled blocks and as comma-separated
// lines, $I30 entries as lines with their $FILE_NAME times, the INDX block
// header, the $INDEX_ROOT value, $STANDARD_INFORMATION times, the FILE record
// header, $OBJECT_ID values, reparse print names and the NTFS version, and
// the marker lines that stand before a structure's (empty) body dump.
//
// Every dump takes the number of bytes available at its pointer and writes
// nothing for a structure or a name that would lie past them: a damaged
// entry gives a shorter text, never a read outside the caller's bytes.
// Numbers are lower-case hexadecimal, zero-filled and right-aligned; the
// stream keeps the base, fill and alignment each dump leaves.
#include <cstdint>
#include <ostream>

// Labelled block of one view-index entry; offset is not consulted. "$I30"
// (any case) writes nothing.
std::ostream& dump_index_entry(const char* index_name, std::ostream& out, const uint8_t* entry, uint32_t offset,
                               uint32_t available);
// One comma-separated line of a view-index entry, with the column header
// line first when header is set. "$I30" and unknown names write nothing.
std::ostream& write_index_entry_line(const char* index_name, std::ostream& out, const uint8_t* entry, bool header,
                                     uint32_t available);
// One $I30 entry line; the index name is not consulted. An entry without a
// named $FILE_NAME key leaves the line open (no line end).
std::ostream& write_dir_entry_line(const char* index_name, std::ostream& out, const uint8_t* entry, bool header,
                                   uint32_t available);
// The four times and the name of a $FILE_NAME value, then a line end.
std::ostream& write_file_name_times(std::ostream& out, const uint8_t* file_name, uint32_t available);
std::ostream& dump_standard_info_times(std::ostream& out, const uint8_t* standard_information, uint32_t available);
std::ostream& dump_indx_block_header(std::ostream& out, const uint8_t* block, uint64_t base, uint32_t available);
std::ostream& dump_indx_block_header(std::ostream& out, const uint8_t* block, uint32_t available);
std::ostream& dump_index_root(std::ostream& out, const uint8_t* root, uint32_t available);
std::ostream& dump_file_record_header(std::ostream& out, const uint8_t* record, uint32_t available);
// length: the value's length (also the bytes available).
std::ostream& dump_object_id(std::ostream& out, const uint8_t* object_id, uint32_t length);
std::ostream& write_reparse_print_name(std::ostream& out, const uint8_t* reparse_buffer, uint32_t available);
// " (WinNT)" for 1.2, " (Win2k)" for 3.0, " (WinXP)" for 3.1, else " (unk version)".
const char* ntfs_version_suffix(unsigned major, unsigned minor);
std::ostream& ntfs_version_text(std::ostream& out, const uint8_t* volume_information, uint32_t available);

// Marker lines; the bytes go on to body dumps that write nothing.
std::ostream& dump_data_block(std::ostream& out, const uint8_t* data, uint64_t base, uint32_t size);
std::ostream& dump_data_block(std::ostream& out, const uint8_t* data);
std::ostream& dump_dir_entry_block(const char* index_name, std::ostream& out, const uint8_t* entry, uint32_t size,
                                   uint64_t base);
std::ostream& dump_dir_entry_block(const char* index_name, std::ostream& out, const uint8_t* entry,
                                   uint32_t available);
std::ostream& dump_index_header_block(std::ostream& out, const uint8_t* header, uint64_t base);
std::ostream& dump_index_header_block(std::ostream& out, const uint8_t* header);
std::ostream& dump_index_root_block(std::ostream& out, const uint8_t* root, uint64_t base);
std::ostream& dump_index_root_block(std::ostream& out, const uint8_t* root);
std::ostream& dump_file_name_block(std::ostream& out, const uint8_t* file_name, uint64_t base, uint32_t size);
std::ostream& dump_file_name_block(std::ostream& out, const uint8_t* file_name);
std::ostream& dump_volume_info_block(std::ostream& out, const uint8_t* data, uint64_t base);
std::ostream& dump_volume_info_block(std::ostream& out, const uint8_t* data);
std::ostream& dump_block16(std::ostream& out, const uint8_t* data, uint64_t base);
std::ostream& dump_block16(std::ostream& out, const uint8_t* data);
std::ostream& dump_value_block(std::ostream& out, uint64_t value);
std::ostream& dump_misc_block(std::ostream& out, uint64_t value);
std::ostream& dump_misc_block(std::ostream& out, const uint8_t* data, uint32_t size);
std::ostream& dump_file_record_block(std::ostream& out, const uint8_t* record, uint32_t size);
std::ostream& dump_index_root_entries_from(std::ostream& out, const uint8_t* root, uint32_t length, bool quiet);
