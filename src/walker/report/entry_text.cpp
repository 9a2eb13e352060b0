/*
 * Reads out of one decoded entry what several report forms need, and writes no output itself.
 * add_stub_entries is the one function here that changes the entry, so it has to run before a
 * caller collects the names. load_holding_record fills the holding_record that link_notes then
 * takes its counts from. The owner-SID functions depend on a valid volume with a loaded security
 * table.
 */
#include "walker/report/entry_text.h"

#include <algorithm>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "util/bytes/le_read.h"
#include "util/text/number_parse.h"

// The pointers lead into entry.file_names, so the entry must outlive the list and its names must
// not be removed while the list is in use.
std::vector<const _NTFS_FILE_NAME_EX*> names_by_record(const MFT_metadata& entry)
{
    std::vector<const _NTFS_FILE_NAME_EX*> names;
    names_by_record(entry, names);
    return names;
}

void names_by_record(const MFT_metadata& entry, std::vector<const _NTFS_FILE_NAME_EX*>& names)
{
    names.clear();
    names.reserve(entry.file_names.size());
    for (const auto& kv : entry.file_names) names.push_back(&kv.second);
    // The comparison has to be a strict "less", as both the sorted check and the sort require.
    // Names with equal tags keep their map order: tags 52, 40, 40 become 40, 40, 52 with the two
    // from record 40 in their old order.
    const auto by_tag = [](const _NTFS_FILE_NAME_EX* a, const _NTFS_FILE_NAME_EX* b) { return a->tag < b->tag; };
    // Names mostly all lie in the entry's own record: no sort, and no buffer for one.
    if (!std::is_sorted(names.begin(), names.end(), by_tag)) std::stable_sort(names.begin(), names.end(), by_tag);
}

bool is_stub_entry(const MFT_metadata& entry)
{
    return entry.file_names.size() == 1 && entry.file_names.begin()->first == k_stub_name_key &&
           entry.parents.count(mft_inode_t(~0ull));
}

bool add_stub_entries(MFT_metadata& entry)
{
    // Makes a second call harmless: it finds the placeholder and returns true without adding
    // another. An entry with real names, or with parents only, is left as it is and gives false.
    if (!entry.file_names.empty() || !entry.parents.empty()) return is_stub_entry(entry);
    // Widens the text character by character without any decoding, which is right only as long as
    // the constants stay plain ASCII.
    const std::wstring no_name(k_no_name_text, k_no_name_text + std::char_traits<char>::length(k_no_name_text));
    NTFS_MFT_SEGMENT_REFERENCE_EX parent(~0ull, no_name);
    parent.note.assign(k_no_path_text, k_no_path_text + std::char_traits<char>::length(k_no_path_text));
    entry.parents.emplace(mft_inode_t(~0ull), std::move(parent));
    _NTFS_FILE_NAME_EX stub;
    // The parent reference is the first 8 bytes of a $FILE_NAME value. All ones there make
    // parent() return the same reference as the placeholder parent, so the row loops pair the two.
    std::fill(stub.value, stub.value + 8, uint8_t(0xFF));
    stub.name = no_name;
    // With the entry's own number as tag, load_holding_record takes its fields from the entry and
    // reads no record.
    stub.tag = entry.record_number;
    entry.file_names.emplace(k_stub_name_key, std::move(stub));
    return true;
}

uint64_t stream_data_size(const NTFS_ATTRIBUTE_HEADER_EX& stream)
{
    if (stream.raw.empty()) return 0;
    if (!stream.non_resident())
        return stream.raw.size() >= attr_off::value_length + 4 ? le::u32(stream.raw.data() + attr_off::value_length)
                                                                 : 0;
    // Signed comparison keeps an all-ones size from winning: it reads as -1, so a valid size of
    // 4096 gives 4096.
    const int64_t data = static_cast<int64_t>(stream.data_size());
    const int64_t valid = static_cast<int64_t>(stream.valid_size());
    return static_cast<uint64_t>(std::max(data, valid));
}

std::string zone_info_note(const MFT_metadata& entry)
{
    if (entry.zone_info.empty()) return {};
    static const char* const zones[] = {" [local machine]", " [intranet]", " [trusted]", " [internet]",
                                        " [untrusted]"};
    std::string text = "ZoneInfo {";
    bool first = true;
    for (const auto& [key, value] : entry.zone_info) {
        if (!first) text += ';';
        first = false;
        text += '\'' + key + "':'" + value;
        if (key.compare(0, 6, "ZoneId") == 0) {
            uint32_t zone = 0;
            if (!parse_uint(value, zone)) zone = 0;
            // The bound keeps the index inside the five texts: 3 is shown as '3 [internet]', while
            // 7 stays '7'.
            if (zone < 5) text += zones[zone];
        }
        text += '\'';
    }
    return text + "}";
}

bool load_holding_record(holding_record& out, const MFT_metadata& entry, const _NTFS_FILE_NAME_EX& name,
                         mft_entries_ctx& ctx)
{
    out = holding_record{};
    out.number = name.tag;
    // The header is already at hand in the entry, so nothing is read. base_reference stays 0 from
    // the reset above, which makes link_notes use the entry's own counts.
    if (name.tag == entry.record_number) {
        out.header_flags = entry.header_flags();
        out.sequence = static_cast<uint16_t>(entry.sequence_number);
        out.link_count = le::u16(entry.header + 0x12);
        out.name_count = entry.long_names.size();
        return true;
    }
    std::vector<uint8_t> record;
    bool baad = false;
    const uint32_t size = mft_record_size(ctx);
    // The fields below reach up to offset 0x28, so a record of at least 0x30 bytes covers them
    // all. A record flagged as bad counts as unreadable, and the caller skips the name.
    if (!read_mft_record(record, &baad, ctx, name.tag) || baad || record.size() < size || size < 0x30) return false;
    out.sequence = le::u16(record.data() + 0x10);
    out.link_count = le::u16(record.data() + 0x12);
    out.header_flags = le::u16(record.data() + 0x16);
    out.base_reference = le::u64(record.data() + 0x20);
    file_name_ptr_map names;
    if (ctx.volume && ctx.volume->is_valid())
        get_file_names(names, ctx.volume, name.tag, record.data(), false, k_any_parent);
    else
        collect_file_names(names, record.data(), false, reference_record(name.parent()), true, size);
    out.name_count = names.size();
    return true;
}

std::vector<std::string> link_notes(const MFT_metadata& entry, const holding_record& holder,
                                    const _NTFS_FILE_NAME_EX& name)
{
    // For a base record with three long names in two folders this gives "multinames [3]" and
    // "multiroots [2]"; a count of 1 gives no note.
    const bool base = holder.base_reference == 0;
    const uint64_t names = base ? entry.long_names.size() : holder.name_count;
    const uint64_t roots = base ? entry.parents.size() : name.count;
    std::vector<std::string> notes;
    if (names >= 2) notes.push_back("multinames [" + std::to_string(names) + "]");
    if (roots >= 2) notes.push_back("multiroots [" + std::to_string(roots) + "]");
    return notes;
}

bool owner_sid(std::string& out, const MFT_metadata& entry, mft_entries_ctx& ctx)
{
    // Cleared first, so that a false result never leaves the SID of an earlier entry in a reused
    // string.
    out.clear();
    if (!ctx.include_owner_sid || !ctx.volume || entry.standard_info.empty()) return false;
    if (!ctx.volume->is_valid() || ctx.volume->m_security.empty()) return false;
    const auto it = ctx.volume->m_security.find(entry.standard_info.begin()->second.security_id());
    if (it == ctx.volume->m_security.end()) return false;
    out = it->second.owner_sid;
    return true;
}

std::string owner_sid_text(const MFT_metadata& entry, mft_entries_ctx& ctx)
{
    std::string sid;
    return owner_sid(sid, entry, ctx) ? "[owner_sid: " + sid + "]" : std::string();
}
