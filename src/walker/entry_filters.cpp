/*
 * Decides whether a decoded entry is kept and records in the entry what made it match. The
 * deleted-or-record test, the time window and the general filters are separate entry points, and
 * none calls another. The general filters run as a chain that stops at the first hit, so one call
 * sets the flag and text of at most one kind of filter. Only the entry's names are lowercased
 * here, so filter keys, stream names and extensions have to be lowercase already. Match fields are
 * set on a hit and not cleared on a miss, while the time warning is reset on every call.
 */
#include "walker/entry_filters.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "util/text/case_trim.h"
#include "walker/byte_signatures.h"
#include "walker/walker_paths.h"

namespace {

bool in_window(uint64_t t, const mft_entries_ctx& c) { return c.filter_start_time <= t && t <= c.filter_stop_time; }

// Names are compared lowercased in ASCII only.
std::wstring ascii_lower(std::wstring text) { return to_lower_wide(text); }

// The first attribute name of the entry listed in the filter's stream names.
const std::wstring* listed_stream(const MFT_metadata& entry, const filter_metadata& filter, std::wstring& lowered)
{
    // The result points into the caller's string, so it lives only as long as that string does.
    // Unnamed attributes are passed over and cannot satisfy a stream filter.
    for (const auto& [key, attribute] : entry.attributes) {
        if (attribute.name.empty()) continue;
        lowered = ascii_lower(attribute.name);
        if (filter.names.count(lowered)) return &lowered;
    }
    return nullptr;
}

// A name as NTFS stores it: UTF-16LE code units, low byte first.
void utf16le_bytes(const std::wstring& text, std::vector<uint8_t>& out)
{
    out.clear();
    auto unit = [&out](uint32_t u) {
        out.push_back(uint8_t(u & 0xFF));
        out.push_back(uint8_t((u >> 8) & 0xFF));
    };
    for (const wchar_t ch : text) {
        uint32_t cp = uint32_t(ch);
        // A code point above 0xFFFF takes two units: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00, stored as 3D D8 00 DE. Where wchar_t is 16 bits wide, the text already holds
        // such pairs and they go through the other branch unchanged.
        if (cp > 0xFFFF && cp <= 0x10FFFF) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp & 0xFFFF);
        }
    }
}

// Name patterns ("-filter_wildcard") match anywhere in a lowercased name.
bool match_wildcards(MFT_metadata& entry, const mft_entries_ctx& c)
{
    std::vector<uint8_t> bytes;
    for (const auto& pattern : c.wildcard_filters) {
        for (const auto& [name_key, name] : entry.file_names) {
            utf16le_bytes(ascii_lower(name.name), bytes);
            uint32_t offset = 0;
            // The search takes a 32-bit length, and the cast below would cut a larger one short.
            if (bytes.size() > UINT32_MAX) continue;
            if (find_pattern(bytes.data(), uint32_t(bytes.size()), pattern, offset)) {
                entry.wildcard_match = 1;
                // The text kept is the name as the entry spells it, not the lowercased form that
                // was searched.
                entry.wildcard_match_text = name.name;
                return true;
            }
        }
    }
    return false;
}

bool match_names(MFT_metadata& entry, const mft_entries_ctx& c)
{
    for (const auto& [key, filter] : c.name_filters) {
        // Either flag is enough for a substring match: with one set, key "log" also hits
        // "Catalog.txt"; with neither, the whole lowercased name must equal the key.
        const bool substring = filter.substring_match_a || filter.substring_match_b;
        for (const auto& [name_key, name] : entry.file_names) {
            const std::wstring lowered = ascii_lower(name.name);
            if (lowered == key || (substring && lowered.find(key) != std::wstring::npos)) {
                entry.name_match = 1;
                // Here the filter's key is recorded, not the entry's name as for wildcards.
                entry.name_match_text = key;
                return true;
            }
        }
    }
    return false;
}

bool match_directories(MFT_metadata& entry, mft_entries_ctx& c)
{
    for (const auto& [key, parent] : entry.parents) {
        const uint64_t reference = key.value;
        // The lookup uses only the record part of the parent reference; the full reference is kept
        // for resolving the path below.
        const auto it = c.dir_filters.find(reference_record(reference));
        if (it == c.dir_filters.end()) continue;
        const filter_metadata& filter = it->second;
        if (filter.whole_entry) {
            entry.dir_match = 1;
            // The filter's own pattern is preferred as the text, then the parent's resolved path.
            // If that cannot be resolved, record 5 is reported as "dir_inode(5)", so a hit still
            // says which directory caused it.
            if (!filter.pattern.empty()) {
                entry.dir_match_text = filter.pattern;
            } else {
                std::wstring path;
                uint16_t sequence = 0;
                uint32_t flags = 0;
                if (resolve_inode_path(path, sequence, flags, reference, c, c.parent_cache))
                    entry.dir_match_text = path;
                else
                    entry.dir_match_text = L"dir_inode(" + std::to_wstring(reference_record(reference)) + L")";
            }
            return true;
        }
        // A filter on streams needs both the parent and a listed stream name; without the stream,
        // the entry's next parent is tried.
        if (filter.named_streams) {
            std::wstring stream;
            if (listed_stream(entry, filter, stream)) {
                // Flag and text stay together in the directory fields.
                entry.dir_match = 1;
                entry.dir_match_text = std::to_wstring(reference_record(reference)) + L":" + stream;
                return true;
            }
        }
    }
    return false;
}

bool match_record(MFT_metadata& entry, const mft_entries_ctx& c)
{
    const auto it = c.inode_filters.find(entry.record_number);
    if (it == c.inode_filters.end()) return false;
    const filter_metadata& filter = it->second;
    // A filter on the whole entry is decided before its streams are looked at, so the text is then
    // the bare number, such as "42". A stream hit gives "42:" and the lowercased stream name.
    if (filter.whole_entry) {
        entry.inode_match = 1;
        entry.inode_match_text = std::to_wstring(entry.record_number);
        return true;
    }
    if (filter.named_streams) {
        std::wstring stream;
        if (listed_stream(entry, filter, stream)) {
            entry.inode_match = 1;
            entry.inode_match_text = std::to_wstring(entry.record_number) + L":" + stream;
            return true;
        }
    }
    return false;
}

bool match_extension(MFT_metadata& entry, const mft_entries_ctx& c)
{
    for (const auto& ext : c.filter_exts) {
        for (const auto& [name_key, name] : entry.file_names) {
            // The extension is what follows the last dot, so "a.tar.gz" is compared as "gz". Names
            // without a dot are skipped and the next one is tried.
            const size_t dot = name.name.rfind(L'.');
            if (dot == std::wstring::npos) continue;
            if (ascii_lower(name.name.substr(dot + 1)) == ext) {
                entry.ext_match = 1;
                entry.ext_match_text = ext;
                return true;
            }
            break;  // only the first dotted name counts
        }
    }
    return false;
}

}  // namespace

bool entry_passes_deleted_or_inode_filter(MFT_metadata& entry, const mft_entries_ctx& c)
{
    // The deleted filter takes precedence: when it is on, the record-number filters are not
    // consulted.
    if (c.filter_deleted) {
        if (entry.in_use()) return false;
        entry.deleted_match = 1;
        return true;
    }
    if (c.inode_filters.empty()) return true;
    const auto it = c.inode_filters.find(entry.record_number);
    // A record listed only for some of its streams does not pass here; match_record is what
    // handles those.
    if (it == c.inode_filters.end() || !it->second.whole_entry) return false;
    entry.inode_match = 1;
    return true;
}

bool in_filter_time_range(MFT_metadata& entry, const mft_entries_ctx& c)
{
    // Both ends at zero mean that no window was set, so the entry passes without time_match being
    // set.
    if (c.filter_start_time == 0 && c.filter_stop_time == 0) return true;
    bool hit = false;
    for (const auto& [id, si] : entry.standard_info)
        for (const uint64_t t : {si.created(), si.modified(), si.mft_changed(), si.accessed()}) hit |= in_window(t, c);
    // Times from the file names count as much as those from the standard information: one time
    // inside the window is enough.
    for (const auto& [key, fn] : entry.file_names)
        for (const uint64_t t : {fn.created(), fn.modified(), fn.mft_changed(), fn.accessed()}) hit |= in_window(t, c);
    if (hit) entry.time_match = 1;
    return hit;
}

bool match_entry_filters(MFT_metadata& entry, mft_entries_ctx& c)
{
    // With no filter set everything passes, and no match field is touched.
    if (!c.has_any_filter()) return true;
    return match_wildcards(entry, c) || match_names(entry, c) || match_directories(entry, c) || match_record(entry, c) ||
           match_extension(entry, c);
}

void make_time_warning(MFT_metadata& entry, const mft_entries_ctx&)
{
    // Cleared first, so an entry examined again does not keep an earlier warning. After that the
    // first finding ends the function, and later ones are not reported.
    entry.entry_time_warning = 0;
    entry.entry_time_warning_text.clear();
    auto warn = [&](const std::string& text) {
        entry.entry_time_warning = 1;
        entry.entry_time_warning_text = text;
    };
    // An extension record is exempt from this check, but still needs a file name to get past the
    // next one.
    if (entry.standard_info.empty() && !entry.is_extension) return warn("si:time absent");
    if (entry.file_names.empty()) return warn("fn:time absent");
    if (!entry.standard_info.empty()) {
        const auto& si = entry.standard_info.begin()->second;
        if (si.time_warning && !si.warning.empty()) return warn("si:time " + si.warning);
    }
    for (const auto& [key, fn] : entry.file_names)
        if (fn.time_warning && !fn.warning.empty()) return warn("fn:time " + fn.warning);
}

void reset_output_fields(mft_entries_ctx& c)
{
    // These fields belong to the context, which outlives the entry, so values left here would show
    // up with the next one.
    c.entry_unallocated = 0;
    c.copied_path.clear();
    c.entry_text_b.clear();
    c.inline_scan_text.clear();
}
