/*
 * Resolves names to MFT records by listing a directory's children and comparing their names with
 * the wanted one. The name and path lookups all end in match_child, which leaves the matched
 * child's record in the caller's buffer, so a path walk can copy its header without a second read.
 * The walk feeds each match back in as the next directory. Two further functions read records
 * directly, one for the names left in unused records and one for a base reference.
 */
#include "ntfs/index/name_lookups.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "ntfs/format/cursors.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "ntfs/volume/record_names.h"
#include "util/bytes/le_read.h"
#include "util/text/case_trim.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

namespace {

uint32_t record_size_of(const CNtfs& v) { return v.m_mft_record_size ? v.m_mft_record_size : 1024; }

// The first child other than the directory, in ascending record number,
// one of whose long names equals name; buffer holds its record. A child
// whose names moved into extension records (a folder that outgrew its
// record) is matched by those too.
bool match_child(CNtfs& v, uint64_t dir, const std::wstring& name, std::vector<uint8_t>& buffer, uint64_t& child,
                 bool& listed)
{
    std::set<uint64_t> children;
    // listed lets the caller tell a directory that could not be listed from one that holds no such
    // name; both return false.
    listed = get_children(&v, dir, children, false);
    if (!listed) return false;
    for (uint64_t c : children) {
        // The root lists itself, and matching it would keep a path walk in place.
        if (c == dir) continue;
        uint8_t* b = buffer.data();
        uint32_t len = uint32_t(buffer.size());
        if (!v.read_file_record(c, &b, nullptr, &len, false)) continue;
        file_name_ptr_map names;
        get_file_names(names, &v, c, buffer.data(), false, k_any_parent);
        for (const auto& [key, n] : names) {
            if (compare_wstrings(n.name.c_str(), name.c_str(), true) == 0) {
                child = c;
                return true;
            }
        }
    }
    return false;
}

bool has_child_chain(CNtfs* volume, const wchar_t* first, const wchar_t* second)
{
    uint64_t a = 0, b = 0;
    // Record 5 is the NTFS root directory. The second lookup runs only after the first has set a.
    return lookup_child_by_name(volume, 5, std::wstring(first), a) &&
           lookup_child_by_name(volume, a, std::wstring(second), b);
}

}  // namespace

bool lookup_child_by_name(CNtfs* volume, uint64_t dir_record, const std::wstring& name, uint64_t& child)
{
    // child is written only on a match, so after a false return it still holds the caller's value.
    if (!volume || name.empty()) return false;
    std::vector<uint8_t> buffer(record_size_of(*volume), 0);
    bool listed = false;
    return match_child(*volume, dir_record, name, buffer, child, listed);
}

bool lookup_child_by_name(CNtfs* volume, uint64_t dir_record, const std::string& name_utf8, uint64_t& child)
{
    return lookup_child_by_name(volume, dir_record, uni::to_wide(name_utf8), child);
}

bool has_users_public_dir(CNtfs* volume) { return has_child_chain(volume, L"Users", L"Public"); }

bool has_default_user_dir(CNtfs* volume) { return has_child_chain(volume, L"documents and settings", L"Default User"); }

bool resolve_path_components(CNtfs* volume, uint64_t start_dir, const std::wstring& path, uint64_t& record,
                             uint8_t header[42])
{
    if (!volume) return false;
    std::vector<std::wstring> parts;
    split_wstring(path, L'\\', parts, false, false);
    std::vector<uint8_t> buffer(record_size_of(*volume), 0);
    uint64_t current = start_dir;
    bool any = false;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        // Anything from a colon on is a stream name and is cut: "a.txt:s" looks up "a.txt".
        // Without a colon, find gives npos and the whole part stays.
        const std::wstring name = part.substr(0, part.find(L':'));
        uint64_t child = 0;
        bool listed = false;
        if (!match_child(*volume, current, name, buffer, child, listed)) {
            // When a directory cannot be listed, record keeps the last component matched; it
            // becomes 0 only when a listed directory lacks the name.
            if (!listed) return false;
            record = 0;
            return false;
        }
        record = child;
        // match_child returns right after reading the matching child, so buffer still holds that
        // record here.
        if (header) std::memcpy(header, buffer.data(), 42);
        current = child;
        any = true;
    }
    // A path without components, such as "\", fails with record 0 and does not yield start_dir.
    if (!any) record = 0;
    return any;
}

bool resolve_path_components(CNtfs* volume, uint64_t start_dir, const std::string& path_utf8, uint64_t& record,
                             uint8_t header[42])
{
    return resolve_path_components(volume, start_dir, uni::to_wide(path_utf8), record, header);
}

bool list_free_record_names(CNtfs* volume, std::vector<std::pair<uint64_t, std::wstring>>& out)
{
    if (!volume) return true;
    const uint32_t size = volume->m_record_alloc_size > 0 ? uint32_t(volume->m_record_alloc_size)
                                                         : record_size_of(*volume);
    std::vector<uint8_t> buffer(size < record_size_of(*volume) ? record_size_of(*volume) : size, 0);
    // Records past the source's end cannot be read, however many the runs claim.
    const uint64_t count = std::min(volume->get_record_count(), mft_records_on_source(*volume));
    for (uint64_t r = 0; r < count; ++r) {
        uint8_t* b = buffer.data();
        uint32_t len = uint32_t(buffer.size());
        // 0x18 bytes cover the two header fields read below, at 0x14 and 0x16.
        if (!volume->read_file_record(r, &b, nullptr, &len, false) || len < 0x18) continue;
        // Bit 0 of the flags marks a record in use.
        if (le::u16(buffer.data() + 0x16) & 1) continue;
        std::wstring name;
        attribute_cursor attributes(byte_view(buffer.data(), std::min<size_t>(len, buffer.size())),
                                    le::u16(buffer.data() + 0x14));
        attribute_view attribute;
        while (attributes.next(attribute)) {
            const uint8_t* a = attribute.bytes().data();
            const uint32_t alen = attribute.length();
            if (attribute.type() != ntfs_attr::file_name || alen < 0x18 || a[8]) continue;
            const uint32_t vlen = le::u32(a + 0x10), voff = le::u16(a + 0x14);
            // The sum is made in 64 bits: an offset of 0x18 plus a length of 0xFFFFFFF0 would wrap
            // to 8 in 32 bits and pass.
            if (!vlen || uint64_t(voff) + vlen > alen || vlen < file_name_view::name_at) continue;
            const file_name_view fn(byte_view(a + voff, vlen));
            byte_view units;
            if (!fn.name(units)) continue;
            // Each usable name replaces the one before it, until a name in namespace 1 (Win32)
            // ends the search; without one, the last name read stays.
            name.clear();
            for (size_t i = 0; i < units.size(); i += 2) name += wchar_t(units.u16_or(i));
            if (fn.name_space() == 1) break;
        }
        // A free record without a usable name is still listed, with an empty string.
        out.emplace_back(r, name);
    }
    return true;
}

bool get_base_record_reference(CNtfs* volume, uint64_t record_number, uint64_t& base)
{
    base = 0;
    if (!volume) return false;
    std::vector<uint8_t> buffer(record_size_of(*volume), 0);
    uint8_t* b = buffer.data();
    uint32_t len = uint32_t(buffer.size());
    // The reference takes 8 bytes at 0x20, so 0x28 bytes must have been read; on failure base
    // stays 0.
    if (!volume->read_file_record(record_number, &b, nullptr, &len, false) || len < 0x28) return false;
    base = le::u64(buffer.data() + 0x20);
    return true;
}
