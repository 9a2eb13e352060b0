#pragma once
// Names of a FILE record: the lighter name-map entry and its conversion, the
// choice of one display name among a record's $FILE_NAME attributes, the
// name key (parent, name, own record) of the name maps and its reader, and
// small operations on file references and record headers.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "ntfs/records/attr_records.h"

// One name of the file-name collection.
struct _NTFS_FILE_NAME_EX_PTR {
    std::wstring name;
    NTFS_MFT_SEGMENT_REFERENCE parent = 0;  // as stored
    uint8_t is_dos = 0;
    uint8_t value[68] = {};                 // first bytes of the $FILE_NAME value
    uint8_t header[72] = {};                // first bytes of the attribute, header included
    uint16_t count = 1;
    uint64_t record = 0;                    // record that holds the name

    // Fills out; a time_limit of 0 means none. A namespace above 4 leaves the
    // value bytes zero and marks nothing.
    void convert(_NTFS_FILE_NAME_EX& out, uint64_t time_limit) const;
    uint8_t name_space() const { return file_name_view(byte_view(value, sizeof value)).name_space(); }
};

using file_name_ptr_map = std::map<std::string, _NTFS_FILE_NAME_EX_PTR>;
using file_name_map = std::map<std::string, _NTFS_FILE_NAME_EX>;

// Chooses the display name of a fixed-up FILE record of record_length bytes:
// a POSIX or Win32 name before a DOS-only one, unless the name taken is longer
// than 12 bytes. Every parent reference goes into parents. Attributes longer
// than max_attribute_length, or not wholly inside the record, end the walk.
bool choose_record_file_name(const uint8_t* record, uint32_t record_length, std::string& name,
                             std::set<NTFS_MFT_SEGMENT_REFERENCE>& parents, const uint8_t** chosen_attribute,
                             uint32_t max_attribute_length);

// "pppppppp_name_rrrrrrrr": both numbers lower-case hexadecimal, at least 8 digits.
std::string make_name_key(uint64_t own_record, const std::string& name, uint64_t parent);
std::string make_name_key(uint64_t own_record, const std::wstring& name, uint64_t parent);
// The same into key, keeping its capacity.
void make_name_key(std::string& key, uint64_t own_record, const std::wstring& name, uint64_t parent);
// The first and last 8 characters as hexadecimal; 0 and 0 for keys below 16 characters.
void parse_name_key(uint64_t& parent, uint64_t& own_record, const std::string& key);

// A name to show is any name but a DOS-only one (namespace 0 or odd).
inline bool is_name_to_show(uint8_t name_space) { return name_space == 0 || (name_space & 1) != 0; }

// record ~0 means any record.
std::wstring pick_file_name(const file_name_ptr_map& names, uint64_t record);
std::wstring pick_file_name(const file_name_map& names, uint64_t record);
const _NTFS_FILE_NAME_EX_PTR* find_name_under_parent(const file_name_ptr_map& names, uint64_t parent_record);

// The record number an NTFS 3.1 FILE header carries at offset 44.
bool get_mft_record_number(uint64_t& out, const uint8_t* record, int length);
void split_file_reference(uint16_t& sequence_high12, uint16_t& sequence_low4, uint64_t& record, uint64_t reference);
uint64_t make_file_reference(uint64_t record, uint32_t sequence_low4, uint32_t sequence_high12);
// Marks a name created and changed more than 10 minutes after t5 and t4.
bool check_time_skew(_NTFS_FILE_NAME_EX& name, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t t5);
