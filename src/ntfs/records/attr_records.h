#pragma once
// Decoded attribute records of a FILE record: the standard information and
// file-name values with their time marks, one attribute as a whole (bytes,
// name, run list, loaded data), and a file reference with its names.
#include <cstdint>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "disk/file_reference.h"
#include "ntfs/format/record_views.h"

class CNtfs;

// A reference time that never marks a time as lying in the future.
inline constexpr uint64_t k_no_time_limit = ~0ull;

// Byte offsets inside a $STANDARD_INFORMATION value.
namespace si_off {
inline constexpr uint32_t created = 0, modified = 8, mft_changed = 16, accessed = 24, flags = 32,
                          owner_id = 48, security_id = 52, usn = 64;
}

struct _NTFS_STANDARD_INFO_EX {
    static constexpr uint32_t k_bytes = 72;
    uint8_t value[k_bytes];
    uint8_t time_warning = 0;
    std::string warning;

    _NTFS_STANDARD_INFO_EX();
    // Copies min(value_length, 72) bytes and marks the four times against the
    // reference time; a null value gives the empty record.
    _NTFS_STANDARD_INFO_EX(const uint8_t* value, uint64_t reference_time, uint32_t value_length);

    uint64_t created() const;
    uint64_t modified() const;
    uint64_t mft_changed() const;
    uint64_t accessed() const;
    uint32_t file_attributes() const;
    uint32_t security_id() const;
};

struct _NTFS_FILE_NAME_EX {
    static constexpr uint32_t k_bytes = 68;
    uint8_t value[k_bytes];
    std::wstring name;
    uint8_t is_dos = 0;        // namespace 2
    uint8_t time_warning = 0;
    std::string warning;
    uint16_t instance = 0;     // attribute id of the $FILE_NAME in its record
    uint64_t tag = ~0ull;      // the caller's value; the decoder puts the record number here
    uint32_t count = 1;        // roots the name is reached from

    _NTFS_FILE_NAME_EX();
    // From an on-disk value of value_length bytes and its attribute header.
    // Without a header the record stays empty. The name is taken only as far
    // as its units lie inside the value. A reference time of 0 means none.
    _NTFS_FILE_NAME_EX(const uint8_t* value, uint32_t value_length, const uint8_t* attribute_header,
                       uint64_t reference_time, uint64_t tag);
    // The same in place: what that constructor makes, keeping the capacity
    // of the texts.
    void assign(const uint8_t* value, uint32_t value_length, const uint8_t* attribute_header,
                uint64_t reference_time, uint64_t tag);

    NTFS_MFT_SEGMENT_REFERENCE parent() const;
    uint64_t created() const;
    uint64_t modified() const;
    uint64_t mft_changed() const;
    uint64_t accessed() const;
    uint64_t allocated_size() const;
    uint64_t real_size() const;
    uint32_t file_attributes() const;
    uint8_t name_space() const { return view().name_space(); }
    // The kept value bytes as the on-disk $FILE_NAME they were copied from.
    file_name_view view() const;
};

struct NTFS_ATTRIBUTE_HEADER_EX {
    std::wstring name;
    std::string label;
    std::vector<uint8_t> raw;           // header and, when resident, the value
    std::string detail;
    std::vector<uint8_t> data;          // loaded by add_data
    uint8_t named_stream = 0;
    uint8_t is_data = 0;
    std::string descriptor;
    std::vector<LCN_RUN_EX> runs;
    std::vector<uint8_t> resident_value;  // kept value bytes
    uint64_t source_record = 0;         // record the attribute was read from

    NTFS_ATTRIBUTE_HEADER_EX() = default;
    // Copies min(length, available) bytes of the attribute and, when it is
    // non-resident, decodes its mapping pairs into runs.
    NTFS_ATTRIBUTE_HEADER_EX(const uint8_t* attribute, uint32_t available);

    uint32_t type() const;
    uint16_t attribute_id() const;
    uint16_t flags() const;
    bool non_resident() const;
    // Resident value inside raw; null and 0 when there is none or it does not fit.
    const uint8_t* value(uint32_t& length) const;
    // Non-resident sizes; 0 when raw is too short to hold them.
    uint64_t allocated_size() const;
    uint64_t data_size() const;
    uint64_t valid_size() const;
    uint64_t start_vcn() const;

    // Appends up to `length` bytes of the value (resident) or reads
    // [start, start + length) of the stream through the runs (non-resident).
    bool add_data(CNtfs* volume, uint64_t start, int32_t length);
};

struct NTFS_MFT_SEGMENT_REFERENCE_EX {
    NTFS_MFT_SEGMENT_REFERENCE reference = 0;
    std::wstring note;
    std::wstring name;

    NTFS_MFT_SEGMENT_REFERENCE_EX() = default;
    NTFS_MFT_SEGMENT_REFERENCE_EX(NTFS_MFT_SEGMENT_REFERENCE ref, const std::wstring& name_)
        : reference(ref), name(name_) {}
};

// Attribute header fields (offsets from the attribute start).
namespace attr_off {
inline constexpr uint32_t type = 0, length = 4, non_resident = 8, name_length = 9, name_offset = 0x0A,
                          flags = 0x0C, id = 0x0E, value_length = 0x10, value_offset = 0x14, indexed = 0x16,
                          start_vcn = 0x10, last_vcn = 0x18, pairs_offset = 0x20, compression_unit = 0x22,
                          allocated = 0x28, data_size = 0x30, valid_size = 0x38, compressed = 0x40;
inline constexpr uint32_t resident_header = 0x18;     // smallest resident header
inline constexpr uint32_t non_resident_header = 0x40;  // smallest non-resident header
}  // namespace attr_off

// The key of an attribute map: the type in the low 48 bits, the attribute id
// in the high 16 bits, so that maps order by attribute id first.
inline uint64_t attribute_key(uint64_t type, uint16_t id)
{
    return (type & mft_record_mask) | (static_cast<uint64_t>(id) << 48);
}
