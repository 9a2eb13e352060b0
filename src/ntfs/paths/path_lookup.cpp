/*
 * Resolves a path to a record number by walking down from the root, matching one component at a
 * time against the names of a directory's children. find_inode_by_path keeps children and
 * lowercased names in m_dir_links, so a directory visited again needs no new listing; the uncached
 * walk and find_child_by_name list the directory and read its children on each call. Both path
 * walks can follow links: the link's print name and the components behind it become a new path,
 * and the walk starts over at the root. One record buffer serves all reads of a walk, so its
 * content lasts only until the next read.
 */
#include "ntfs/paths/path_lookup.h"

#include <set>
#include <vector>

#include "disk/file_reference.h"
#include "frame/options/cmd_params.h"
#include "ntfs/format/cursors.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "util/bytes/le_read.h"
#include "util/text/case_trim.h"
#include "util/text/paths.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

namespace {

// A link that leads back through itself would restart for ever.
constexpr int k_max_restarts = 64;

// Sizes the record buffers and is also the shortest length that read_whole and has_file_name
// accept.
uint32_t record_size_of(const CNtfs& v) { return v.m_mft_record_size ? v.m_mft_record_size : 1024; }

template <typename... A>
void trace(cmd_params* log, const char* format, A... args)
{
    if (!log) return;
    // A message without arguments goes through "%s", so no '%' in it is read as a conversion.
    if constexpr (sizeof...(A) == 0)
        log->debug_trace("%s", format);
    else
        log->debug_trace(format, args...);
}

// With start position 0, rfind tries only the beginning of the string and does not search further.
bool starts_with(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

struct path_parts {
    std::vector<std::wstring> components;
    bool rooted = false;
};

path_parts split_components(const std::wstring& path)
{
    path_parts out;
    // One separator serves the whole path, and a single "/" anywhere selects it: "C:/a\b/c" splits
    // into "C:", "a\b" and "c".
    const wchar_t sep = path.find(L'/') != std::wstring::npos ? L'/' : L'\\';
    out.rooted = !path.empty() && path[0] == sep;
    split_wstring(path, sep, out.components, false, false);
    return out;
}

bool is_drive_component(const std::wstring& c) { return c.size() >= 2 && c[1] == L':'; }

// Joins with backslashes whatever the input used, so "/a/b" comes back as "\a\b". A drive
// component is kept.
std::wstring joined(const path_parts& p)
{
    std::wstring out = p.rooted ? L"\\" : L"";
    for (size_t i = 0; i < p.components.size(); ++i) {
        if (i) out += L'\\';
        out += p.components[i];
    }
    return out;
}

// The component before its first ":".
std::wstring cut_stream(const std::wstring& c)
{
    const size_t colon = c.find(L':');
    return colon == std::wstring::npos ? c : c.substr(0, colon);
}

// The result must have the same form as the keys of child_names, which are lowercased UTF-8 names:
// "Report.TXT:ads" becomes "report.txt".
std::string lookup_key(const std::wstring& component)
{
    std::wstring k = cut_stream(component);
    trim_wide(k);
    to_lower_wide(k);
    return uni::to_utf8(k);
}

// Reads a record into buffer; false when it cannot be read whole.
bool read_whole(CNtfs& v, uint64_t record, std::vector<uint8_t>& buffer, int& why)
{
    uint8_t* b = buffer.data();
    uint32_t len = uint32_t(buffer.size());
    // 0 stands for success, 1 for a failed read and 2 for a short record; the cached walk picks
    // its trace line by it.
    why = 0;
    if (!v.read_file_record(record, &b, nullptr, &len, false)) {
        why = 1;
        return false;
    }
    if (!b || len < record_size_of(v)) {
        why = 2;
        return false;
    }
    return true;
}

// After a link: the print name followed by the components behind the link's one.
path_parts restart_components(const std::wstring& print_name, const path_parts& p, size_t link_index, size_t& next)
{
    // For {"C:", "link", "x"} with the link at index 1 and the print name "D:\data", the new path
    // is "D:\data\x". It splits into "D:", "data" and "x", and next is 1 so that the drive is not
    // looked up as a name.
    std::wstring path = print_name;
    for (size_t j = link_index + 1; j < p.components.size(); ++j) path += L"\\" + p.components[j];
    path_parts out;
    out.rooted = p.rooted;
    split_wstring(path, L'\\', out.components, false, false);
    next = !out.components.empty() && is_drive_component(out.components[0]) ? 1 : 0;
    return out;
}

}  // namespace

std::wstring strip_snapshot_prefix(const std::wstring& path)
{
    if (starts_with(path, L"\\\\?\\")) {
        // The lowercase copy serves only for the comparison; the tail is cut from the original
        // path and keeps its case.
        std::wstring lower = path;
        to_lower_wide(lower);
        const std::wstring prefix = uni::to_wide(vss_device_path(true, true));
        if (!prefix.empty() && starts_with(lower, prefix.c_str())) {
            // The search starts behind the fixed part of the prefix and so passes over the copy's
            // number: "...ShadowCopy12\a\b" gives "\a\b". Without a later backslash the path stays
            // unchanged.
            const size_t slash = path.find(L'\\', prefix.size());
            if (slash != std::wstring::npos) return path.substr(slash);
        }
    } else if (starts_with(path, L"\\\\.\\")) {
        std::wstring lower = path;
        to_lower_wide(lower);
        // "\\.\" takes 4 characters, "snapid_" 7 and a GUID without braces 36, together 47. The
        // search for the backslash starts there, so at least 48 characters are needed.
        if (lower.compare(4, 7, L"snapid_") == 0 && lower.size() >= 48) {
            const size_t slash = path.find(L'\\', 47);
            if (slash != std::wstring::npos) return path.substr(slash);
        }
    }
    return path;
}

bool reparse_print_name(const uint8_t* record, uint32_t record_length, std::wstring& print_name, bool symlink_by_tag)
{
    print_name.clear();
    auto cursor = attribute_cursor::of_record(byte_view(record, record_length));
    attribute_view attribute;
    while (cursor.next(attribute)) {
        // The first reparse point decides: every check it fails below returns false, and no later
        // attribute is tried.
        if (attribute.type() != ntfs_attr::reparse_point) continue;
        const uint8_t* a = attribute.bytes().data();
        const uint64_t len = attribute.bytes().size(), pos = cursor.offset();
        // A resident attribute header is 0x18 bytes long, and a non-zero byte 8 marks a
        // non-resident attribute, whose value is not in the record.
        if (len < 0x18 || a[8]) return false;
        const uint32_t voff = le::u16(a + 0x14);
        if (voff == 0) return false;
        // The value offset counts from the start of the attribute, so the attribute's own position
        // is added to get a position in the record.
        const uint64_t value = pos + voff;
        // The tag, the lengths and the four name fields read below fill exactly these 16 bytes.
        if (value + 16 > record_length) return false;
        const uint8_t* v = record + value;
        const uint32_t data_length = le::u16(v + 4), sub_off = le::u16(v + 8), sub_len = le::u16(v + 10),
                       print_off = le::u16(v + 12), print_len = le::u16(v + 14);
        if (data_length == 0 || sub_len == 0) return false;
        const uint64_t buffer = value + (symlink_by_tag && le::u32(v) == 0xA000000C ? 20 : 16);
        // Name offsets count from the path buffer: with the value at 400, a mount point's buffer
        // starts at 416, and a print offset of 42 gives 458.
        uint64_t at = buffer + print_off;
        // An absolute symbolic link's path buffer starts behind its zero
        // Flags field: skip the zero units found at the substitute name.
        for (uint64_t s = buffer + sub_off; s + 2 <= record_length && le::u16(record + s) == 0; s += 2) at += 2;
        if (at >= record_length) return false;
        // A print length that runs past the record is cut to the bytes left; the check above
        // ensures that there is at least one.
        const uint64_t room = record_length - at;
        utf16_to_wstring(record + at, print_name, int32_t(print_len < room ? print_len : room));
        return true;
    }
    return false;
}

bool has_file_name(std::map<std::string, _NTFS_FILE_NAME_EX_PTR>& names, CNtfs* volume, uint64_t record_number,
                   const uint8_t* record, int32_t record_length, const std::wstring& name)
{
    names.clear();
    // get_file_names is given no length, so a record shorter than the volume's record size has to
    // be refused here.
    if (!volume || !record || record_length < int32_t(record_size_of(*volume)) || name.empty()) return false;
    if (!get_file_names(names, volume, record_number, record, false, k_any_parent)) return false;
    // Any one of the record's names is enough, so a file with several hard links matches under
    // each of them.
    for (const auto& [key, n] : names)
        if (compare_wstrings(n.name.c_str(), name.c_str(), true) == 0) return true;
    return false;
}

// During the walk parent_out is the directory being searched and previous the one above it. Each
// round makes sure that directory's child names are known, looks up the component's key and moves
// down one level.
bool find_inode_by_path(uint64_t& inode_out, uint64_t& parent_out, std::wstring& resolved_out, CNtfs* volume,
                        std::wstring path, bool follow_links, cmd_params* log)
{
    inode_out = 0;
    // This value remains when the path is the root alone, which has no parent to report.
    parent_out = ~0ull;
    if (!volume || path.empty()) return false;
    path = strip_snapshot_prefix(path);
    const std::string path8 = uni::to_utf8(path);
    trace(log, "anal: %s", path8.c_str());
    path_parts p = split_components(path);
    if (p.rooted) trace(log, "root dir");
    if (p.components.empty()) {
        trace(log, "path empty");
        if (!p.rooted) return false;
        inode_out = k_root_record;
        resolved_out = L"\\";
        return true;
    }
    parent_out = inode_out = k_root_record;
    uint64_t previous = k_root_record;
    // For "C:" alone the loop below does not run, and the root is both the result and the parent.
    size_t i = is_drive_component(p.components[0]) ? 1 : 0;
    resolved_out.clear();
    std::vector<uint8_t> buffer(record_size_of(*volume), 0);
    // Only resolved_out is cleared on failure. inode_out and parent_out keep the point the walk
    // had reached, so callers must go by the return value.
    auto fail = [&]() {
        trace(log, "inode not found for %s", path8.c_str());
        resolved_out.clear();
        return false;
    };
    int restarts = 0;
    // This map is shared with the link graph, so an entry can arrive here in several states:
    // missing, without children, with children but no names, or complete. Only a complete one
    // skips the reading of child records.
    auto& links = volume->m_dir_links;
    while (i < p.components.size()) {
        const std::string key = lookup_key(p.components[i]);
        trace(log, "seg: %s", key.c_str());
        const uint64_t d = parent_out;
        auto it = links.find(d);
        bool cached = false;
        if (it == links.end()) {
            trace(log, "info: get children nodes");
            std::set<uint64_t> children;
            // Failing before the emplace leaves no entry behind, so the next lookup lists the
            // directory again.
            if (!get_children(volume, d, children, false) || children.empty()) {
                trace(log, "info: none found");
                return fail();
            }
            it = links.emplace(d, inode_link(d, std::set<uint64_t>{d}, true, false)).first;
            it->second.children = std::move(children);
            trace(log, "info: # children [%d]", int(it->second.children.size()));
        } else if (it->second.children.empty()) {
            trace(log, "info: get children nodes");
            // The result is not tested: if nothing was listed, no names are gathered either and
            // the walk fails at the empty name check below.
            get_children(volume, d, it->second.children, false);
            trace(log, "info: # children [%d]", int(it->second.children.size()));
        } else if (!it->second.child_names.empty()) {
            trace(log, "info: cache lookup");
            cached = true;
        }
        if (!cached) {
            trace(log, "info: get children names");
            file_name_ptr_map names;
            for (uint64_t c : it->second.children) {
                // The root's index lists the root itself, which must not be taken for one of its
                // children.
                if (c == d) continue;
                int why = 0;
                // One unreadable child is skipped, so that its siblings can still be found.
                if (!read_whole(*volume, c, buffer, why)) {
                    trace(log, why == 1 ? "err: readFR: inode 0x%llx" : "err: paramsFR: inode 0x%llx",
                          static_cast<unsigned long long>(c));
                    continue;
                }
                if (!get_file_names(names, volume, c, buffer.data(), false, k_any_parent)) {
                    trace(log, "err: namelookup: inode 0x%llx", static_cast<unsigned long long>(c));
                    continue;
                }
                for (const auto& [k, n] : names) {
                    std::string lower = uni::to_utf8(n.name);
                    it->second.child_names.emplace(to_lower(lower), c);
                }
                const uint16_t flags = le::u16(buffer.data() + 22);
                // Subdirectories are entered without children, which makes the next round list
                // them; emplace leaves an existing entry as it is. The iterator "it" is used after
                // this insert, so the map must keep iterators valid, as std::map does.
                if (flags & 2) links.emplace(c, inode_link(c, std::set<uint64_t>{d}, true, (flags & 1) == 0));
            }
        }
        if (it->second.child_names.empty()) {
            trace(log, "err: no child names");
            return fail();
        }
        const auto found = it->second.child_names.find(key);
        if (found == it->second.child_names.end()) {
            trace(log, "err: no child nodes");
            return fail();
        }
        inode_out = found->second;
        // The last component is tested as well, so a path that ends in a link leads to the link's
        // target. With follow_links off, a link is treated like any other record.
        if (follow_links) {
            int why = 0;
            std::wstring print_name;
            if (read_whole(*volume, inode_out, buffer, why) &&
                reparse_print_name(buffer.data(), uint32_t(buffer.size()), print_name, true)) {
                if (++restarts > k_max_restarts) return fail();
                size_t next = 0;
                // i must still be the link's index here, because the components behind it are
                // taken over; it is set to the new start only afterwards.
                p = restart_components(print_name, p, i, next);
                parent_out = k_root_record;
                previous = 0;
                i = next;
                trace(log, "info: restart segments [link]");
                continue;
            }
        }
        trace(log, "info: inode found for seg: %s : 0x%llx", key.c_str(), static_cast<unsigned long long>(inode_out));
        previous = parent_out;
        parent_out = inode_out;
        ++i;
    }
    // The last round moved parent_out on to the found record itself, so it is set back by one. For
    // "\a\b" with a in record 30 and b in 41, the loop ends with parent_out 41 and previous 30,
    // and the caller gets inode 41 and parent 30.
    parent_out = previous;
    resolved_out = joined(p);
    return true;
}

bool find_inode_by_utf8_path(uint64_t& inode_out, uint64_t& parent_out, std::string& resolved_utf8_out, CNtfs* volume,
                             const std::string& path_utf8, bool follow_links, cmd_params* log)
{
    // This return leaves all outputs untouched, while a failure inside the walk has already
    // changed the two record numbers.
    if (!volume || path_utf8.empty()) return false;
    std::wstring resolved;
    const bool ok = find_inode_by_path(inode_out, parent_out, resolved, volume, uni::to_wide(path_utf8), follow_links, log);
    if (ok && follow_links) resolved_utf8_out = uni::to_utf8(resolved);
    return ok;
}

bool find_inode_by_path_uncached(uint64_t& inode_out, std::wstring& resolved_out, void* /*ignored*/, CNtfs* volume,
                                 std::wstring path, bool follow_links)
{
    inode_out = 0;
    if (!volume || path.empty()) return false;
    path = strip_snapshot_prefix(path);
    path_parts p = split_components(path);
    if (p.components.empty()) {
        inode_out = k_root_record;
        resolved_out = L"\\";
        return true;
    }
    inode_out = k_root_record;
    size_t i = is_drive_component(p.components[0]) ? 1 : 0;
    std::vector<uint8_t> buffer(record_size_of(*volume), 0);
    file_name_ptr_map names;
    int restarts = 0;
    while (i < p.components.size()) {
        // Only the stream suffix is cut; has_file_name ignores case in its comparison.
        const std::wstring key = cut_stream(p.components[i]);
        // The directory's number is copied because inode_out is overwritten by the match while d
        // is still in use.
        const uint64_t d = inode_out;
        std::set<uint64_t> children;
        if (!get_children(volume, d, children, false)) return false;
        bool matched = false;
        // Children come in ascending record order and the first match ends the search: if records
        // 40 and 52 both match, 40 is taken.
        for (uint64_t c : children) {
            if (c == d) continue;
            int why = 0;
            if (!read_whole(*volume, c, buffer, why)) continue;
            if (has_file_name(names, volume, c, buffer.data(), int32_t(buffer.size()), key)) {
                inode_out = c;
                matched = true;
                break;
            }
        }
        if (!matched) return false;
        if (follow_links) {
            int why = 0;
            std::wstring print_name;
            if (read_whole(*volume, inode_out, buffer, why) &&
                reparse_print_name(buffer.data(), uint32_t(buffer.size()), print_name, true)) {
                if (++restarts > k_max_restarts) return false;
                size_t next = 0;
                p = restart_components(print_name, p, i, next);
                // inode_out is also the directory searched next, so it goes back to the root for
                // the new path. A print name of "C:\" with nothing behind it therefore resolves to
                // the root.
                inode_out = k_root_record;
                i = next;
                continue;
            }
        }
        ++i;
    }
    resolved_out = joined(p);
    return true;
}

bool find_child_by_name(uint64_t directory, const std::string& name_utf8, uint64_t& child_out, CNtfs* volume)
{
    if (!volume) return false;
    std::set<uint64_t> children;
    if (!get_children(volume, directory, children, false)) return false;
    std::vector<uint8_t> buffer(record_size_of(*volume), 0);
    // The name is compared whole, with no stream suffix cut, and an empty one never matches
    // because has_file_name refuses it.
    const std::wstring name = uni::to_wide(name_utf8);
    file_name_ptr_map names;
    for (uint64_t c : children) {
        if (c == directory) continue;
        int why = 0;
        if (!read_whole(*volume, c, buffer, why)) continue;
        if (has_file_name(names, volume, c, buffer.data(), int32_t(buffer.size()), name)) {
            // child_out is written only on a match; on failure it keeps the caller's value.
            child_out = c;
            return true;
        }
    }
    return false;
}
