#include "ntfs/records/file_names.h"

#include <cstring>

#include "ntfs/format/cursors.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

void _NTFS_FILE_NAME_EX_PTR::convert(_NTFS_FILE_NAME_EX& out, uint64_t time_limit) const
{
    out = _NTFS_FILE_NAME_EX();
    if (name_space() <= 4) {
        std::memcpy(out.value, value, sizeof out.value);
        const uint64_t t[4] = {out.created(), out.modified(), out.mft_changed(), out.accessed()};
        for (uint64_t v : t)
            if (v == 0) {
                out.time_warning = 1;
                out.warning = "fn:time null";
            }
        if (time_limit)
            for (uint64_t v : t)
                if (v > time_limit) {
                    out.time_warning = 1;
                    out.warning = "fn:time future";
                }
    }
    out.name = name;
    out.is_dos = is_dos;
    out.instance = le::u16(header + attr_off::id);
    out.count = count;
    out.tag = record;
}

bool choose_record_file_name(const uint8_t* record, uint32_t record_length, std::string& name,
                             std::set<NTFS_MFT_SEGMENT_REFERENCE>& parents, const uint8_t** chosen_attribute,
                             uint32_t max_attribute_length)
{
    name.clear();
    if (chosen_attribute) *chosen_attribute = nullptr;
    if (!record || record_length < 0x18) return false;
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = max_attribute_length;
    auto cursor = attribute_cursor::of_record(byte_view(record, record_length), rule);
    attribute_view a;
    byte_view value, units;
    bool taken = false;
    while (cursor.next(a)) {
        if (a.type() != ntfs_attr::file_name || !a.name_inside() || !a.value(value) || value.empty()) continue;
        const file_name_view fn(value);
        if (value.size() >= 8) parents.insert(fn.parent_reference());
        if (value.size() < file_name_view::name_at) continue;
        if (!fn.name_length() || !fn.name(units) || name.size() > 12) continue;
        const uint8_t ns = fn.name_space();
        if (ns == 0 || ns == 1 || ns == 3 || !taken) {
            utf16_to_string(units.data(), name, static_cast<int32_t>(units.size()), false);
            if (chosen_attribute) *chosen_attribute = a.bytes().data();
            taken = true;
        }
    }
    return taken;
}

namespace {

// Lower-case hexadecimal, at least 8 digits: what "%08llx" gives, without the
// formatter's cost on a path taken for every name of every record.
void append_hex8(std::string& out, uint64_t v)
{
    char digits[16];
    int n = 0;
    do {
        digits[15 - n] = "0123456789abcdef"[v & 15];
        v >>= 4;
        ++n;
    } while (v != 0 || n < 8);
    out.append(digits + 16 - n, size_t(n));
}

void append_name_key(std::string& key, uint64_t own_record, const std::string& name, uint64_t parent)
{
    append_hex8(key, parent);
    key += '_';
    key += name;
    key += '_';
    append_hex8(key, own_record);
}

}  // namespace

std::string make_name_key(uint64_t own_record, const std::string& name, uint64_t parent)
{
    std::string key;
    key.reserve(name.size() + 2 * 17 + 2);
    append_name_key(key, own_record, name, parent);
    return key;
}

std::string make_name_key(uint64_t own_record, const std::wstring& name, uint64_t parent)
{
    std::string key;
    make_name_key(key, own_record, name, parent);
    return key;
}

void make_name_key(std::string& key, uint64_t own_record, const std::wstring& name, uint64_t parent)
{
    thread_local std::string utf8;
    uni::to_utf8(utf8, name);
    key.clear();
    append_name_key(key, own_record, utf8, parent);
}

static uint64_t leading_hex(const std::string& text)
{
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

void parse_name_key(uint64_t& parent, uint64_t& own_record, const std::string& key)
{
    parent = own_record = 0;
    if (key.size() < 16) return;
    parent = leading_hex(key.substr(0, 8));
    own_record = leading_hex(key.substr(key.size() - 8));
}

std::wstring pick_file_name(const file_name_ptr_map& names, uint64_t record)
{
    if (names.size() == 1) return names.begin()->second.name;
    for (const auto& [key, n] : names)
        if (is_name_to_show(n.name_space()) && (record == ~0ull || n.record == record)) return n.name;
    return std::wstring();
}

std::wstring pick_file_name(const file_name_map& names, uint64_t record)
{
    if (names.size() == 1) return names.begin()->second.name;
    const _NTFS_FILE_NAME_EX* any = nullptr;
    for (const auto& [key, n] : names) {
        if (!is_name_to_show(n.name_space())) continue;
        if (record == ~0ull || n.tag == record) return n.name;
        if (!any) any = &n;
    }
    return any ? any->name : std::wstring();
}

const _NTFS_FILE_NAME_EX_PTR* find_name_under_parent(const file_name_ptr_map& names, uint64_t parent_record)
{
    for (const auto& [key, n] : names)
        if (is_name_to_show(n.name_space()) && reference_record(n.parent) == parent_record) return &n;
    return nullptr;
}

bool get_mft_record_number(uint64_t& out, const uint8_t* record, int length)
{
    if (!record || length < 48 || le::u16(record + 4) != 0x30) return false;
    out = le::u32(record + 44);
    return true;
}

void split_file_reference(uint16_t& sequence_high12, uint16_t& sequence_low4, uint64_t& record, uint64_t reference)
{
    record = reference_record(reference);
    sequence_low4 = static_cast<uint16_t>((reference >> 48) & 0xF);
    sequence_high12 = static_cast<uint16_t>(reference >> 52);
}

uint64_t make_file_reference(uint64_t record, uint32_t sequence_low4, uint32_t sequence_high12)
{
    const uint16_t seq = static_cast<uint16_t>(sequence_high12 * 16 + sequence_low4);
    return mft_inode_t(seq, record).value;
}

bool check_time_skew(_NTFS_FILE_NAME_EX& name, uint64_t, uint64_t, uint64_t, uint64_t t4, uint64_t t5)
{
    constexpr uint64_t ten_minutes = 6000000000ull;
    if (t5 + ten_minutes < name.created() && t4 + ten_minutes < name.mft_changed()) {
        name.warning = "**:time warning";
        name.time_warning = 1;
    }
    return name.time_warning != 0;
}
