/*
 * Turns $FILE_NAME attributes of NTFS records into owned name records, picks the name to show
 * among several, and packs or unpacks the text keys and 64-bit references that tie a name to its
 * record and folder. A key is the folder's number, the name in UTF-8 and the record's own number,
 * joined by underscores; the key writers share one layout, and the parser reads the numbers back
 * from its two ends. The pickers work on maps of names already gathered, whereas the chooser walks
 * a raw record itself. Times are checked in two steps: the conversion flags null or future ones,
 * and the skew check adds to the same warning fields.
 */
#include "ntfs/records/file_names.h"

#include <algorithm>
#include <cstring>

#include "ntfs/format/cursors.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

// Copies the fixed value and checks its times when the name space is at most 4; otherwise the
// value stays zeroed with no time warning, yet name, instance, count and tag are still filled in.
// The attribute header must still be in memory, as the instance is read from it here.
void _NTFS_FILE_NAME_EX_PTR::convert(_NTFS_FILE_NAME_EX& out, uint64_t time_limit) const
{
    // Reset in place: a caller converting into the same record name after
    // name keeps the texts' capacity.
    std::memset(out.value, 0, sizeof out.value);
    out.time_warning = 0;
    out.warning.clear();
    if (name_space() <= 4) {
        std::memcpy(out.value, value, sizeof out.value);
        // Read through out, so the copy above has to come first.
        const uint64_t t[4] = {out.created(), out.modified(), out.mft_changed(), out.accessed()};
        for (uint64_t v : t)
            if (v == 0) {
                out.time_warning = 1;
                out.warning = "fn:time null";
            }
        // A limit of 0 turns this check off. When a name has both a null and a future time, the
        // future text is the one that stays.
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
        // Gathered before the name is judged, so a folder counts even when the name beside it is
        // cut short or passed over.
        if (value.size() >= 8) parents.insert(fn.parent_reference());
        if (value.size() < file_name_view::name_at) continue;
        // A held name of more than 12 bytes cannot be an 8.3 one, so it is kept against whatever
        // follows.
        if (!fn.name_length() || !fn.name(units) || name.size() > 12) continue;
        const uint8_t ns = fn.name_space();
        // Name space 2 (DOS) is taken only while nothing else is. With PROGRA~1 met first and the
        // Win32 name "Program Files" next, the second takes over, and its 13 bytes then end the
        // choice.
        if (ns == 0 || ns == 1 || ns == 3 || !taken) {
            utf16_to_string(units.data(), name, static_cast<int32_t>(units.size()), false);
            if (chosen_attribute) *chosen_attribute = a.bytes().data();
            taken = true;
        }
    }
    return taken;
}

namespace {

// Two lower-case hexadecimal digits a byte: every name key holds two
// numbers of 8 digits or more.
constexpr char k_hex_pairs[] =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
    "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
    "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
    "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
    "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

// Lower-case hexadecimal, at least 8 digits: what "%08llx" gives, without the
// formatter's cost on a path taken for every name of every record.
void append_hex8(std::string& out, uint64_t v)
{
    // Two digits a step: every name key holds two of these numbers.
    char digits[16];
    // Filled from the end. 0x123456789 takes five steps down to at = 6, giving 0123456789, and the
    // leading zero is then dropped to leave nine digits; 5 stops at at = 8 as 00000005.
    int at = 16;
    do {
        at -= 2;
        std::memcpy(digits + at, k_hex_pairs + 2 * (v & 0xFF), 2);
        v >>= 8;
    } while (v != 0 || at > 8);
    // At least 8 digits, and no leading zero past them.
    if (at < 8 && digits[at] == '0') ++at;
    out.append(digits + at, size_t(16 - at));
}

// Exactly 8 lower-case hexadecimal digits of v at out.
void put_hex8(char* out, uint32_t v)
{
    for (int at = 6; at >= 0; at -= 2, v >>= 8) std::memcpy(out + at, k_hex_pairs + 2 * (v & 0xFF), 2);
}

// Folder 5, name "a" and record 42 give 00000005_a_0000002a.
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
    // An ASCII name (nearly every one) of numbers that take 8 digits each
    // (every record of a volume under 2^32 records) is written into the key
    // in one pass, sized once; any other is made the general way.
    if (parent <= 0xFFFFFFFFull && own_record <= 0xFFFFFFFFull) {
        const size_t n = name.size();
        // 18 is two numbers of 8 digits and two underscores.
        key.resize(n + 18);
        char* k = key.data();
        put_hex8(k, uint32_t(parent));
        k[8] = '_';
        const wchar_t* w = name.data();
        uint32_t seen = 0;
        for (size_t i = 0; i < n; ++i) {
            // ORs all units together, so one test after the loop tells whether any was 0x80 or
            // more; the narrowed bytes are valid UTF-8 only if none was.
            seen |= uint32_t(w[i]);
            k[9 + i] = static_cast<char>(w[i]);
        }
        if (seen < 0x80) {
            k[9 + n] = '_';
            put_hex8(k + 10 + n, uint32_t(own_record));
            return;
        }
    }
    // Drops what the one-pass attempt may have written before the key is appended afresh.
    key.clear();
    thread_local std::string utf8;
    uni::to_utf8(utf8, name);
    append_name_key(key, own_record, utf8, parent);
}

// Stops at the first character that is no hexadecimal digit; text that starts with none gives 0.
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

// Takes eight characters at each end, so underscores or digits within the name do not matter. A
// key under 16 characters leaves both numbers 0.
void parse_name_key(uint64_t& parent, uint64_t& own_record, const std::string& key)
{
    parent = own_record = 0;
    if (key.size() < 16) return;
    parent = leading_hex(key.substr(0, 8));
    own_record = leading_hex(key.substr(key.size() - 8));
}

// A sole name is returned whatever its name space or record. Among several, a record of ~0 accepts
// any name fit to show; with no match the result is empty.
std::wstring pick_file_name(const file_name_ptr_map& names, uint64_t record)
{
    if (names.size() == 1) return names.begin()->second.name;
    for (const auto& [key, n] : names)
        if (is_name_to_show(n.name_space()) && (record == ~0ull || n.record == record)) return n.name;
    return std::wstring();
}

// Unlike the overload above, falls back to the first name fit to show when none carries the
// record's number in its tag, which convert() fills.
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

// Compares record numbers without the sequence number, so a reference to an earlier use of the
// folder's record matches too. The pointer is into the map and lasts no longer than its entry.
const _NTFS_FILE_NAME_EX_PTR* find_name_under_parent(const file_name_ptr_map& names, uint64_t parent_record)
{
    for (const auto& [key, n] : names)
        if (is_name_to_show(n.name_space()) && reference_record(n.parent) == parent_record) return &n;
    return nullptr;
}

// The number at offset 44 exists only in headers whose update sequence array starts at 48 (0x30);
// older layouts put the array there. On failure out is left as it was.
bool get_mft_record_number(uint64_t& out, const uint8_t* record, int length)
{
    if (!record || length < 48 || le::u16(record + 4) != 0x30) return false;
    out = le::u32(record + 44);
    return true;
}

// Sequence number 0x1234 splits into 0x123 and 4; make_file_reference() joins them again as 0x123
// * 16 + 4.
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

// Warns when the creation time is over ten minutes past t5 and the MFT change time is over ten
// minutes past t4; one alone is not enough. Times count 100 ns units, so 6000000000 is 600
// seconds.
bool check_time_skew(_NTFS_FILE_NAME_EX& name, uint64_t, uint64_t, uint64_t, uint64_t t4, uint64_t t5)
{
    constexpr uint64_t ten_minutes = 6000000000ull;
    if (t5 + ten_minutes < name.created() && t4 + ten_minutes < name.mft_changed()) {
        name.warning = "**:time warning";
        name.time_warning = 1;
    }
    // Also true for a warning set earlier, such as by convert().
    return name.time_warning != 0;
}
