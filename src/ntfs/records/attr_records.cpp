/*
 * Decodes raw attribute bytes into objects that own copies, so they do not depend on the record
 * buffer afterwards. The standard-information and file-name objects keep a fixed, zero-filled
 * value buffer from which their accessors read fields on demand, and both pass their four times
 * through one marking step. The attribute object keeps its bytes in raw, whose size its accessors
 * test before reading, and decodes its run list once, at construction, through a per-thread
 * scratch list.
 */
#include "ntfs/records/attr_records.h"

#include <algorithm>
#include <cstring>

#include "ntfs/format/record_views.h"
#include "util/bytes/le_read.h"
#include "util/text/utf16_text.h"

namespace {

// "null" wins over "future": a missing time says more than a skewed one.
void mark_times(const uint64_t (&times)[4], uint64_t reference_time, uint8_t& flag, std::string& text)
{
    // The comparison is strict, so a limit of all ones marks nothing as future, while a zero time
    // is still marked null below.
    for (uint64_t t : times)
        if (t > reference_time) {
            flag = 1;
            text = "future";
            break;
        }
    for (uint64_t t : times)
        if (t == 0) {
            flag = 1;
            text = "null";
            break;
        }
}

thread_local std::vector<DATA_RUN> t_runs;  // reused so that decoding allocates only the kept list

}  // namespace

// ---- $STANDARD_INFORMATION

_NTFS_STANDARD_INFO_EX::_NTFS_STANDARD_INFO_EX() { std::memset(value, 0, sizeof value); }

_NTFS_STANDARD_INFO_EX::_NTFS_STANDARD_INFO_EX(const uint8_t* v, uint64_t reference_time, uint32_t value_length)
    : _NTFS_STANDARD_INFO_EX()
{
    // A null value leaves the times at zero without a mark, unlike a value that was copied and
    // holds a zero time.
    if (!v) return;
    // What a short value does not cover stays zero: after a 48-byte value security_id(), at offset
    // 52, returns 0.
    std::memcpy(value, v, std::min<uint32_t>(value_length, k_bytes));
    const uint64_t times[4] = {created(), modified(), mft_changed(), accessed()};
    mark_times(times, reference_time, time_warning, warning);
}

uint64_t _NTFS_STANDARD_INFO_EX::created() const { return le::u64(value + si_off::created); }
uint64_t _NTFS_STANDARD_INFO_EX::modified() const { return le::u64(value + si_off::modified); }
uint64_t _NTFS_STANDARD_INFO_EX::mft_changed() const { return le::u64(value + si_off::mft_changed); }
uint64_t _NTFS_STANDARD_INFO_EX::accessed() const { return le::u64(value + si_off::accessed); }
uint32_t _NTFS_STANDARD_INFO_EX::file_attributes() const { return le::u32(value + si_off::flags); }
uint32_t _NTFS_STANDARD_INFO_EX::security_id() const { return le::u32(value + si_off::security_id); }

// ---- $FILE_NAME

_NTFS_FILE_NAME_EX::_NTFS_FILE_NAME_EX() { std::memset(value, 0, sizeof value); }

_NTFS_FILE_NAME_EX::_NTFS_FILE_NAME_EX(const uint8_t* v, uint32_t value_length, const uint8_t* header,
                                       uint64_t reference_time, uint64_t tag_)
    : _NTFS_FILE_NAME_EX()
{
    assign(v, value_length, header, reference_time, tag_);
}

void _NTFS_FILE_NAME_EX::assign(const uint8_t* v, uint32_t value_length, const uint8_t* header,
                                uint64_t reference_time, uint64_t tag_)
{
    // The reset comes before the null test, so a reused object does not keep the fields of the
    // name it held before; after a null input the tag stays all ones.
    std::memset(value, 0, sizeof value);
    name.clear();
    is_dos = 0;
    time_warning = 0;
    warning.clear();
    instance = 0;
    tag = ~0ull;
    count = 1;
    if (!header || !v) return;
    std::memcpy(value, v, std::min<uint32_t>(value_length, k_bytes));
    // The name is taken from the caller's bytes and not from value, which keeps no more than the
    // first 68.
    const byte_view units = file_name_view(byte_view(v, value_length)).name_within();
    if (!units.empty()) counted_utf16_to_wstring(units.data(), name, static_cast<int32_t>(units.size()));
    instance = le::u16(header + attr_off::id);
    // name_space() and the four times read value, so they must follow the copy.
    is_dos = name_space() == 2 ? 1 : 0;
    const uint64_t times[4] = {created(), modified(), mft_changed(), accessed()};
    // Passed on as it is, a reference time of 0 would mark every time but zero as future.
    mark_times(times, reference_time ? reference_time : k_no_time_limit, time_warning, warning);
    tag = tag_;
}

file_name_view _NTFS_FILE_NAME_EX::view() const { return file_name_view(byte_view(value, k_bytes)); }
NTFS_MFT_SEGMENT_REFERENCE _NTFS_FILE_NAME_EX::parent() const { return view().parent_reference(); }
uint64_t _NTFS_FILE_NAME_EX::created() const { return view().created(); }
uint64_t _NTFS_FILE_NAME_EX::modified() const { return view().modified(); }
uint64_t _NTFS_FILE_NAME_EX::mft_changed() const { return view().mft_changed(); }
uint64_t _NTFS_FILE_NAME_EX::accessed() const { return view().accessed(); }
uint64_t _NTFS_FILE_NAME_EX::allocated_size() const { return view().allocated_size(); }
uint64_t _NTFS_FILE_NAME_EX::real_size() const { return view().real_size(); }
uint32_t _NTFS_FILE_NAME_EX::file_attributes() const { return view().file_attributes(); }

// ---- one attribute

NTFS_ATTRIBUTE_HEADER_EX::NTFS_ATTRIBUTE_HEADER_EX(const uint8_t* attribute, uint32_t available)
{
    // Eight bytes hold the type and the length, which is all that is needed before the copy.
    if (!attribute || available < 8) return;
    // Read as signed, a length with its top bit set turns negative and is refused together with 0.
    const int32_t length = static_cast<int32_t>(le::u32(attribute + attr_off::length));
    if (length <= 0) return;
    // A length of 0x200 with 0x180 bytes available keeps 0x180, so raw.size() and not the length
    // field is the bound for later reads.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(length), available);
    raw.assign(attribute, attribute + n);
    if (non_resident()) {
        // The scratch list still holds the runs of the last attribute decoded on this thread.
        t_runs.clear();
        decode_data_runs(raw.data(), n, t_runs);
        data_runs_to_lcn_runs(t_runs, runs);
    }
}

uint32_t NTFS_ATTRIBUTE_HEADER_EX::type() const { return raw.size() >= 4 ? le::u32(raw.data()) : 0; }
uint16_t NTFS_ATTRIBUTE_HEADER_EX::attribute_id() const
{
    return raw.size() >= attr_off::id + 2 ? le::u16(raw.data() + attr_off::id) : 0;
}
uint16_t NTFS_ATTRIBUTE_HEADER_EX::flags() const
{
    return raw.size() >= attr_off::flags + 2 ? le::u16(raw.data() + attr_off::flags) : 0;
}
bool NTFS_ATTRIBUTE_HEADER_EX::non_resident() const { return raw.size() > attr_off::non_resident && raw[8] != 0; }

const uint8_t* NTFS_ATTRIBUTE_HEADER_EX::value(uint32_t& length) const
{
    length = 0;
    if (non_resident() || raw.size() < attr_off::resident_header) return nullptr;
    const uint32_t len = le::u32(raw.data() + attr_off::value_length);
    const uint32_t off = le::u16(raw.data() + attr_off::value_offset);
    // The sum is made in 64 bits: offset 0x18 plus length 0xFFFFFFF0 would wrap to 8 in 32 bits
    // and pass. The pointer returned leads into raw and lasts only while raw is unchanged.
    if (!len || !off || uint64_t(off) + len > raw.size()) return nullptr;
    length = len;
    return raw.data() + off;
}

// Tests the non-resident flag as well as the size, because the two header forms share offsets:
// 0x10 is the start VCN in one and the value length in the other.
static uint64_t nr_field(const std::vector<uint8_t>& raw, uint32_t off)
{
    return raw.size() >= off + 8 && raw[8] ? le::u64(raw.data() + off) : 0;
}
uint64_t NTFS_ATTRIBUTE_HEADER_EX::allocated_size() const { return nr_field(raw, attr_off::allocated); }
uint64_t NTFS_ATTRIBUTE_HEADER_EX::data_size() const { return nr_field(raw, attr_off::data_size); }
uint64_t NTFS_ATTRIBUTE_HEADER_EX::valid_size() const { return nr_field(raw, attr_off::valid_size); }
uint64_t NTFS_ATTRIBUTE_HEADER_EX::start_vcn() const { return nr_field(raw, attr_off::start_vcn); }
