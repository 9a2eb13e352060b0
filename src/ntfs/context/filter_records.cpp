/*
 * Turns what a user asks for, a text or a record number, into the names to compare and into
 * readable descriptions, and maintains byte patterns made of literals and gaps. Each filter
 * constructor first sets the kind and the match flags, then fills `pattern` and `names`, and calls
 * describe last, because the texts are built from those fields. A byte pattern keeps three
 * parallel lists that append_chunk extends together and minimum_length adds up.
 */
#include "ntfs/context/filter_records.h"

#include "util/text/case_trim.h"
#include "util/text/uni.h"

filter_metadata::filter_metadata(const std::wstring& text, uint32_t kind_) : kind(kind_)
{
    if (kind_ == kind_partial_name) substring_match_a = substring_match_b = 1;
    set_pattern(text);
}

// The match flags come from the caller here and are not derived from the kind.
filter_metadata::filter_metadata(const std::wstring& text, uint8_t match_a, uint8_t match_b, uint32_t kind_)
    : substring_match_a(match_a), substring_match_b(match_b), kind(kind_)
{
    set_pattern(text);
}

// With a colon, only the part after the first one is stored as a name, in lower case: "a.txt:Zone"
// stores "zone". Without a colon the text is stored with its case unchanged. `pattern` keeps the
// full text either way.
void filter_metadata::set_pattern(const std::wstring& text)
{
    pattern = text;
    const size_t colon = text.find(L':');
    if (colon != std::wstring::npos) {
        std::wstring stream = text.substr(colon + 1);
        names.insert(to_lower_wide(stream));
        has_stream_part = 1;
    } else {
        names.insert(text);
    }
    describe();
}

filter_metadata::filter_metadata(uint64_t record, const std::wstring& path, uint32_t kind_)
    : inode(record), kind(kind_)
{
    if (!path.empty()) {
        pattern = path;
        path_utf8 = uni::to_utf8(path);
        const size_t colon = path.find(L':');
        const size_t backslash = path.find(L'\\');
        const size_t slashes = path.find(L"//");
        // A colon directly before a backslash or "//" belongs to a drive or a scheme, not to a
        // stream. "C:\a.txt" is thus a whole entry, while "a.txt:Zone" selects the stream "zone".
        // The npos test comes first because npos + 1 would wrap to 0.
        if (colon == std::wstring::npos || backslash == colon + 1 || slashes == colon + 1) {
            whole_entry = 1;
            names.insert(path);
        } else {
            std::wstring stream = path.substr(colon + 1);
            names.insert(to_lower_wide(stream));
            has_stream_part = 1;
            named_streams = 1;
        }
    }
    describe();
}

// Works in two passes: the first switch handles the record and directory kinds and gives the
// others the path "*", the second fills in the name kinds. The mark bit is masked off, so a marked
// filter reads like an unmarked one. False is returned only for an unknown signature class.
bool filter_metadata::describe()
{
    const uint32_t k = kind & ~static_cast<uint32_t>(kind_mark);
    const std::string pattern8 = uni::to_utf8(pattern);
    switch (k) {
    case kind_record:
        name_text = "inode(" + std::to_string(inode);
        // Record 42 with stream "zone" reads "inode(42:zone)".
        if (has_stream_part && !names.empty()) name_text += ":" + uni::to_utf8(*names.begin());
        name_text += ")";
        path_text = "path related to inode";
        description = "Specific file";
        if (!path_utf8.empty()) description += " (" + path_utf8 + ")";
        break;
    case kind_dir_path:
    case kind_dir_path_b:
        path_text = pattern8;
        description = "Any file in directory";
        break;
    case kind_dir_record: {
        std::string text = "inode(" + std::to_string(inode);
        if (!has_stream_part) {
            description = "Any file in directory";
            if (!path_utf8.empty()) description += " (" + path_utf8 + ")";
        } else {
            text += ":" + pattern8;
            description = path_utf8.empty() ? "Specific named file" : path_utf8;
        }
        name_text = text + ")";
        path_text = "path related to inode";
        break;
    }
    default:
        path_text = "*";
        break;
    }

    switch (k) {
    case kind_extension:
        description = "Any file with extension";
        name_text = "*." + pattern8;
        break;
    case kind_partial_name:
        name_text = "*" + pattern8 + "*";
        description = "Partial filename";
        break;
    case kind_path_name: {
        name_text = pattern8;
        const std::string& t = pattern8;
        const bool drive = t.size() >= 3 && t[1] == ':' && t[2] == '\\';
        // The size test comes first so that short texts are not indexed past their end.
        // "docs\a.txt" starts from ".\" and ends as path ".\docs" and name "a.txt"; "C:\dir\a.txt"
        // gives path "C:\dir".
        if (t.size() < 3 || t[0] == '\\' || t[0] == '/' || t[0] == '.' || t[1] == ':')
            path_text.clear();
        else
            path_text = ".\\";
        const size_t last = t.rfind('\\');
        if (last != std::string::npos) {
            if (drive)
                path_text = t.substr(0, last);
            else
                path_text += t.substr(0, last);
            name_text = t.substr(last + 1);
        }
        description = "Specific path/filename";
        break;
    }
    case kind_signature: {
        description = "Any file with this signature";
        struct sig { const char* cls; const char* name; const char* suffix; };
        static const sig sigs[] = {
            {"mz", "All executable/library files", " [exe/lib]"},
            {"lnk", "All LNK files", " [4c 00 00 00 01 14 02 ..]"},
            {"evt", "All EventLog Files", " [ElfFile or 30 00 00 00 4c ..]"},
            {"sqlite", "All SQLite3 Files", " [SQLite]"},
            {"hive", "All Registry Hives", " [regf]"},
        };
        for (const sig& s : sigs)
            if (pattern8 == s.cls) {
                name_text = s.name;
                description += s.suffix;
                return true;
            }
        // The general description stays set, but no name text is assigned for the unknown class.
        return false;
    }
    case kind_name:
        name_text = pattern8;
        description = "Specific filename";
        break;
    default:
        break;
    }
    return true;
}

extended_pattern& extended_pattern::operator=(const extended_pattern& other)
{
    // Needed for correctness: assigning a vector from its own iterators is undefined.
    if (this == &other) return *this;
    chunks = other.chunks;
    chunk_is_literal.assign(other.chunk_is_literal.begin(), other.chunk_is_literal.end());
    gaps = other.gaps;
    reserved_a = other.reserved_a;
    reserved_b = other.reserved_b;
    match_place = other.match_place;
    description = other.description;
    valid = other.valid;
    return *this;
}

// A gap without bytes is stored as the placeholder "-" marked non-literal, so the three lists keep
// equal lengths. Gaps are held in 16 bits, so callers must stay within 0 to 65535.
bool extended_pattern::append_chunk(const std::vector<uint8_t>& bytes, int gap)
{
    if (bytes.empty() && gap == 0) return false;
    if (bytes.empty()) {
        chunks.emplace_back("-");
        chunk_is_literal.push_back(0);
    } else {
        chunks.emplace_back(bytes.begin(), bytes.end());
        chunk_is_literal.push_back(1);
    }
    gaps.push_back(uint16_t(gap));
    return true;
}

// Placeholder text is not counted: a 4-byte literal with gap 2 followed by a bare gap of 8 gives 4
// + 2 + 8 = 14. The shortest of the three lists sets how far the sum runs.
uint32_t extended_pattern::minimum_length() const
{
    size_t n = chunks.size();
    if (chunk_is_literal.size() < n) n = chunk_is_literal.size();
    if (gaps.size() < n) n = gaps.size();
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (chunk_is_literal[i]) sum += uint32_t(chunks[i].size());
        sum += gaps[i];
    }
    return sum;
}

// With `which` true the marked filters are removed, with false the unmarked ones; the rest keep
// their order.
void prune_filter_map(std::multimap<std::wstring, filter_metadata>& filters, bool which) {
    std::erase_if(filters, [which](const auto& entry) {
        return ((entry.second.kind & filter_metadata::kind_mark) != 0) == which;
    });
}
