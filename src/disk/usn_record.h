#pragma once
// NTFS change-journal (USN) records of versions 2, 3 and 4: in-place views
// with plausibility tests that tell a record from arbitrary bytes, one
// decoded entry type for all versions, and the texts of their flags.
//
// A view is only ever read within the bytes the caller says are available.
#include <cstdint>
#include <ostream>
#include <string>

#include "disk/file_reference.h"

#pragma pack(push, 1)
struct usn_record_header {
    uint32_t record_length;
    uint16_t major_version;
    uint16_t minor_version;
};

struct usn_record_type2 {
    usn_record_header header;
    uint64_t file_reference;  // NTFS_MFT_SEGMENT_REFERENCE
    uint64_t parent_reference;
    uint64_t usn;
    uint64_t timestamp;  // FILETIME
    uint32_t reason;
    uint32_t source_info;
    uint32_t security_id;
    uint32_t file_attributes;
    uint16_t file_name_length;  // bytes
    uint16_t file_name_offset;  // 60
    // UTF-16LE name at 60

    bool valid(uint64_t available, uint64_t record_limit) const;
};

struct usn_record_type3 {
    usn_record_header header;
    uint64_t file_reference;  // low half of the 128-bit file ID
    uint64_t file_reference_high;
    uint64_t parent_reference;
    uint64_t parent_reference_high;
    uint64_t usn;
    uint64_t timestamp;
    uint32_t reason;
    uint32_t source_info;
    uint32_t security_id;
    uint32_t file_attributes;
    uint16_t file_name_length;
    uint16_t file_name_offset;  // 76
    // UTF-16LE name at 76

    bool valid(uint64_t available, uint64_t record_limit) const;
};

struct usn_record_type4 {
    usn_record_header header;
    uint64_t file_reference;
    uint64_t file_reference_high;
    uint64_t parent_reference;
    uint64_t parent_reference_high;
    uint64_t usn;
    uint32_t reason;
    uint32_t source_info;
    // extents follow; not read
};
#pragma pack(pop)
static_assert(sizeof(usn_record_type2) == 60);
static_assert(sizeof(usn_record_type3) == 76);
static_assert(sizeof(usn_record_type4) == 56);

struct usn_entry {
    uint8_t valid = 0;
    NTFS_MFT_SEGMENT_REFERENCE file_reference = 0;
    NTFS_MFT_SEGMENT_REFERENCE parent_reference = 0;
    uint64_t usn = 0;
    uint64_t timestamp = 0;  // FILETIME; 0 from version 4
    uint32_t reason = 0;
    uint32_t source_info = 0;
    uint32_t security_id = 0;
    uint32_t file_attributes = 0;
    std::wstring name;
    uint64_t caller_value = 0;  // stored unchanged, such as where the record was found

    usn_entry() = default;
    // available: bytes readable from the record's start.
    usn_entry(const usn_record_type2* record, uint64_t available, uint64_t caller_value);
    usn_entry(const usn_record_type3* record, uint64_t available, uint64_t caller_value);
    usn_entry(const usn_record_type4* record, uint64_t available, uint64_t caller_value);
};

bool usn_entry_less(const usn_entry& a, const usn_entry& b);

std::string usn_reason_to_string(uint32_t reason, bool with_close);
std::string usn_source_info_to_string(uint32_t source);
std::string usn_file_attributes_to_string(uint32_t attributes);

// Set a stream's number format for a record; they write no characters.
std::ostream& usn_record_dump_format(std::ostream& os, const void* record, uint32_t available, bool force);
std::ostream& usn_record_dump_format(const usn_record_type2* record, std::ostream& os);
std::ostream& usn_record_dump_format(const usn_record_type3* record, std::ostream& os);
std::ostream& usn_record_dump_format(const usn_record_type4* record, std::ostream& os);
