/*
 * Fills directory records from a stat of the host or from numbers the caller passes, in a wide
 * form with fixed text arrays and a narrow form with strings. The get_file_times overloads lead to
 * the wide one, which does the stat; the load methods build on them and then split the path into
 * dir, name and ext. flags holds an st_mode after a load but may hold attribute bits when a caller
 * supplies it, and is_dir accepts both. Caller times are stored as given, without conversion.
 */
#include "frame/dir/file_info.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iomanip>
#include <sstream>

#include "frame/io/fileio.h"
#include "time/qe_time.h"
#include "time/time_text.h"
#include "util/text/case_trim.h"
#include "util/text/paths.h"
#include "util/text/uni.h"

namespace qeportdir {

namespace {

// Copies at most 511 characters and the NUL.
void copy_wide(wchar_t (&to)[file_info_text_capacity], const std::wstring& from) {
    // A text of 600 characters gives n = 511, so the NUL lands in the last slot, to[511].
    size_t n = std::min(from.size(), file_info_text_capacity - 1);
    std::wmemcpy(to, from.data(), n);
    to[n] = L'\0';
}

// FILETIME counts from 1601, so unix 0 would turn into a large number; it is kept at 0 to go on
// meaning "no time". A time that qe::time finds invalid becomes 0 as well.
uint64_t unix_to_filetime_or_zero(uint64_t unix_seconds) {
    if (unix_seconds == 0) return 0;
    qe::time t(unix_seconds, qe::time_type::unix_seconds);
    return t.valid() ? t.filetime : 0;
}

bool facts_to_outputs(bool ok, const platform::file_facts& facts, uint64_t& size, uint32_t& mode,
                      uint64_t& created, uint64_t& altered, uint64_t& accessed) {
    // The outputs are not touched on failure, so the zeros the caller stored beforehand remain.
    if (!ok) return false;
    size = facts.size;
    // The low 16 bits hold both the file type (0xF000) and the permission bits of an st_mode.
    mode = (uint32_t)(facts.mode & 0xFFFF);
    created = (uint64_t)facts.ctime_sec;
    altered = (uint64_t)facts.mtime_sec;
    accessed = (uint64_t)facts.atime_sec;
    return true;
}

// The numbers both records share, from caller values.
template <class Record>
void store_numbers(Record& r, uint64_t size, uint32_t flags, uint64_t created, uint64_t altered, uint64_t mft_changed,
                   uint64_t accessed, uint32_t permissions) {
    // Works for either record because the field names agree; texts and item numbers stay the
    // caller's task.
    r.size = size;
    r.flags = flags;
    r.created = created;
    r.altered = altered;
    r.mft_changed = mft_changed;
    r.accessed = accessed;
    r.permissions = permissions;
}

// "a.tar.gz" gives "gz"; "README" and "name." both give an empty text. The name must not be null.
std::wstring text_after_last_dot(const wchar_t* name) {
    std::wstring s(name);
    size_t dot = s.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : s.substr(dot + 1);
}

}  // namespace

bool get_file_times(const std::wstring& path, uint64_t& size, uint32_t& mode, uint64_t& created, uint64_t& altered,
                    uint64_t& accessed) {
    size = created = altered = accessed = 0;
    mode = 0;
    if (path.empty()) return false;
    platform::file_facts facts;
    // facts goes in by reference and is read only inside facts_to_outputs, after the stat has
    // filled it, so the order in which the arguments are evaluated does not matter.
    return facts_to_outputs(uni::stat_wide(facts, path), facts, size, mode, created, altered, accessed);
}

bool get_file_times(const std::string& path, uint64_t& size, uint32_t& mode, uint64_t& created, uint64_t& altered,
                    uint64_t& accessed) {
    // Cleared here too, because an empty path returns before the wide overload could do it.
    size = created = altered = accessed = 0;
    mode = 0;
    if (path.empty()) return false;
    return get_file_times(uni::to_wide(path), size, mode, created, altered, accessed);
}

bool get_file_times(const char* path, uint64_t& size, uint32_t& mode, uint64_t& created, uint64_t& altered,
                    uint64_t& accessed) {
    size = created = altered = accessed = 0;
    mode = 0;
    // Must come before the std::string is built, which a null pointer does not allow.
    if (!path) return false;
    return get_file_times(std::string(path), size, mode, created, altered, accessed);
}

bool get_file_filetimes(const std::wstring& path, uint64_t& size, uint32_t& mode, uint64_t& created,
                        uint64_t& altered, uint64_t& accessed) {
    // On failure the times are already 0, so leaving before the conversion still gives cleared
    // outputs.
    if (!get_file_times(path, size, mode, created, altered, accessed)) return false;
    created = unix_to_filetime_or_zero(created);
    altered = unix_to_filetime_or_zero(altered);
    accessed = unix_to_filetime_or_zero(accessed);
    // Still true when a single time could not be converted; that time alone reads 0.
    return true;
}

bool get_file_filetimes(const std::string& path, uint64_t& size, uint32_t& mode, uint64_t& created,
                        uint64_t& altered, uint64_t& accessed) {
    size = created = altered = accessed = 0;
    mode = 0;
    if (path.empty()) return false;
    return get_file_filetimes(uni::to_wide(path), size, mode, created, altered, accessed);
}

bool flags_mean_directory(uint32_t flags, bool using_st_mode_flags) {
    // Of the values 0 to 8, bit 2 is set in 2, 3, 6 and 7; 8 is not a directory.
    if (flags < 9) return (flags & 2) != 0;
    // Ends the process: a value of 9 or more can only be read as an st_mode, and the record says
    // it is not one. Small values have returned above and never get here.
    if (!using_st_mode_flags) {
        std::fprintf(stderr, "assertion failed in is_dir (qe_portable_dir): m_using_st_mode_flags\n");
        std::abort();
    }
    // The whole type field is compared, not one bit: 0x41ED (a directory with mode 0755) gives
    // 0x4000, while a block device, 0x6000, also contains that bit and must not match.
    return (flags & 0xF000) == 0x4000;
}

// ---- file_info_utf16 ----------------------------------------------------------

file_info_utf16::file_info_utf16(const wchar_t* name_text, uint64_t item_id_value, uint64_t size_value,
                                 uint32_t flags_value, uint64_t created_value, uint64_t altered_value,
                                 uint64_t mft_changed_value, uint64_t accessed_value, uint32_t permissions_value) {
    // A null or too long name leaves name and ext empty, but the numbers below are stored all the
    // same. The limit also means copy_wide cuts nothing here.
    if (name_text && std::wcslen(name_text) < file_info_text_capacity) {
        copy_wide(name, name_text);
        // name keeps its extension in this constructor: "a.txt" is stored whole, with ext "txt"
        // beside it.
        ext = text_after_last_dot(name_text);
    }
    item_id = item_id_value;
    store_numbers(*this, size_value, flags_value, created_value, altered_value, mft_changed_value, accessed_value,
                  permissions_value);
}

// The item id is 0 here. The number of arguments alone, eight against nine, picks between the two
// constructors.
file_info_utf16::file_info_utf16(const wchar_t* name_text, uint64_t size_value, uint32_t flags_value,
                                 uint64_t created_value, uint64_t altered_value, uint64_t mft_changed_value,
                                 uint64_t accessed_value, uint32_t permissions_value)
    : file_info_utf16(name_text, 0, size_value, flags_value, created_value, altered_value, mft_changed_value,
                      accessed_value, permissions_value) {}

void file_info_utf16::reset() {
    // Only the first character is cleared, so the array must be read as NUL-terminated text and
    // not compared byte by byte.
    name[0] = L'\0';
    ext.clear();
    item_id = 0;
    flags = 0;
    size = 0;
    created = altered = mft_changed = accessed = 0;
    permissions = 0;
    m_using_st_mode_flags = true;
    flag_a = flag_b = 0;
}

bool file_info_utf16::load(const std::wstring& path) {
    reset();
    if (path.empty()) return false;
    // The stat comes before the split, so after a failure name and ext are empty and the numbers
    // 0, while dir still holds its earlier text. item_id, mft_changed and permissions stay 0 even
    // on success, as the stat supplies none of them.
    if (!get_file_times(path, size, flags, created, altered, accessed)) return false;
    std::wstring d, base, e;
    if (split_path_ext_wide(path, d, base, e)) {
        copy_wide(dir, d);
        copy_wide(name, base);
        ext = e;
    } else {
        // A path that cannot be split is taken as a name in the current folder; ext is still empty
        // from the reset.
        copy_wide(dir, L".");
        copy_wide(name, path);
    }
    return true;
}

bool file_info_utf16::load(const char* path) {
    if (!path) {
        reset();
        return false;
    }
    if (!load(uni::to_wide(std::string(path)))) return false;
    // Needs the flags the wide load has just stored. For a directory a dot is part of the name:
    // "logs" with ext "d" becomes "logs.d", cut again to 511 characters.
    if (is_dir()) {
        std::wstring folded = std::wstring(name) + L"." + ext;
        copy_wide(name, folded);
        ext.clear();
    }
    return true;
}

bool file_info_utf16::is_dir() const { return flags_mean_directory(flags, m_using_st_mode_flags); }

// ---- file_info -------------------------------------------------------------------

file_info::file_info(const char* path, uint64_t size_value, uint64_t item_id_value, uint16_t item_seq_value,
                     uint32_t flags_value, uint64_t created_value, uint64_t altered_value, uint64_t mft_changed_value,
                     uint64_t accessed_value, uint32_t permissions_value) {
    // A null path becomes an empty text; wide lives until set returns, so the pointer passed stays
    // valid.
    std::wstring wide = path ? uni::to_wide(std::string(path)) : std::wstring();
    set(wide.c_str(), size_value, item_id_value, item_seq_value, flags_value, created_value, altered_value,
        mft_changed_value, accessed_value, permissions_value);
}

file_info::file_info(const wchar_t* path, uint64_t size_value, uint64_t item_id_value, uint16_t item_seq_value,
                     uint32_t flags_value, uint64_t created_value, uint64_t altered_value, uint64_t mft_changed_value,
                     uint64_t accessed_value, uint32_t permissions_value) {
    set(path, size_value, item_id_value, item_seq_value, flags_value, created_value, altered_value, mft_changed_value,
        accessed_value, permissions_value);
}

// No reset is needed, since the member initialisers have just run.
file_info::file_info(const file_info_utf16& wide) { assign(wide); }

file_info& file_info::operator=(const file_info_utf16& wide) {
    // assign does not write m_using_st_mode_flags; the reset puts it back to true, whatever the
    // wide record holds.
    reset();
    assign(wide);
    return *this;
}

void file_info::reset() {
    path_lower.clear();
    dir.clear();
    name.clear();
    ext.clear();
    item_id = 0;
    item_seq = 0;
    size = 0;
    flags = 0;
    created = altered = mft_changed = accessed = 0;
    permissions = 0;
    m_using_st_mode_flags = true;
}

bool file_info::load(const char* path) {
    // Clears the strings first, so path must not point into this record's dir, name, ext or
    // path_lower.
    reset();
    if (!path) return false;
    // Set before the stat, so a failed load still tells which path was tried.
    full_path = path;
    path_lower = full_path;
    to_lower(path_lower);
    if (!get_file_times(path, size, flags, created, altered, accessed)) return false;
    std::string base, e;
    if (split_path_ext(path, dir, base, e)) {
        name = base;
        ext = e;
        // is_dir reads the flags stored by get_file_times above, so the fold cannot move before
        // it.
        if (is_dir()) {
            name = base + "." + e;
            ext.clear();
        }
    } else {
        dir = ".";
        name = full_path;
    }
    return true;
}

void file_info::set(const wchar_t* path, uint64_t size_value, uint64_t item_id_value, uint16_t item_seq_value,
                    uint32_t flags_value, uint64_t created_value, uint64_t altered_value, uint64_t mft_changed_value,
                    uint64_t accessed_value, uint32_t permissions_value) {
    reset();
    const std::wstring wide = path ? std::wstring(path) : std::wstring();
    full_path = uni::to_utf8(wide);
    path_lower = full_path;
    std::wstring d, base, e;
    if (split_path_ext_wide(wide, d, base, e)) {
        // ext comes first because name is built from it: base "b" and ext "txt" give the name
        // "b.txt", where load would keep "b" for a file.
        ext = uni::to_utf8(e);
        dir = uni::to_utf8(d);
        name = uni::to_utf8(base) + "." + ext;
        to_lower(path_lower);
    }
    item_id = item_id_value;
    item_seq = item_seq_value;
    store_numbers(*this, size_value, flags_value, created_value, altered_value, mft_changed_value, accessed_value,
                  permissions_value);
}

// The second argument is dropped, and item_id and item_seq become 0. With nine arguments this
// overload is chosen, with ten the one above.
void file_info::set(const wchar_t* path, uint64_t, uint64_t size_value, uint32_t flags_value, uint64_t created_value,
                    uint64_t altered_value, uint64_t mft_changed_value, uint64_t accessed_value,
                    uint32_t permissions_value) {
    set(path, size_value, 0, 0, flags_value, created_value, altered_value, mft_changed_value, accessed_value,
        permissions_value);
}

void file_info::assign(const file_info_utf16& wide) {
    dir = uni::to_utf8(std::wstring(wide.dir));
    name = uni::to_utf8(std::wstring(wide.name));
    ext = uni::to_utf8(wide.ext);
    // dir "a", name "b" and ext "txt" give "a\b.txt".
    full_path = dir + "\\" + name + "." + ext;
    path_lower = full_path;
    to_lower(path_lower);
    item_id = wide.item_id;
    // The wide record has no sequence number to copy.
    item_seq = 0;
    size = wide.size;
    flags = wide.flags;
    created = wide.created;
    altered = wide.altered;
    mft_changed = wide.mft_changed;
    accessed = wide.accessed;
    permissions = wide.permissions;
}

bool file_info::is_dir() const { return flags_mean_directory(flags, m_using_st_mode_flags); }

void file_info::to_text(const file_info& r, std::string& text) {
    // Reads its value as unix seconds, so the date text is right only for records whose times are
    // in that unit.
    auto date_text = [](uint64_t unix_seconds) {
        std::ostringstream d;
        write_date_time_yy(d, qe::time(unix_seconds, qe::time_type::unix_seconds));
        return d.str();
    };
    const char* type = "";
    // Looks at st_mode type bits alone; other types, such as a link, and attribute values below 9
    // print empty brackets.
    switch (r.flags & 0xF000) {
    case 0x2000: type = "char special"; break;
    case 0x8000: type = "regular"; break;
    case 0x4000: type = "directory"; break;
    default: break;
    }
    std::ostringstream s;
    // The fill and, further down, std::hex last for the whole stream, while each setw pads just
    // the next item. A size of 4096 prints as 00001000; a longer number is not cut.
    s << std::setfill('0') << std::right;
    s << "path:         " << r.dir << "\n";
    s << "filename:     " << r.name << "\n";
    s << "ext:          " << r.ext << "\n";
    s << std::hex;
    s << "file size     " << std::setw(8) << r.size << "\n";
    s << "flags:        " << std::setw(4) << r.flags << " [" << type << "]\n";
    s << "created:      " << std::setw(16) << r.created << " [" << date_text(r.created) << "]\n";
    s << "altered:      " << std::setw(16) << r.altered << " [" << date_text(r.altered) << "]\n";
    s << "mft changed:  " << std::setw(16) << r.mft_changed << " [" << date_text(r.mft_changed) << "]\n";
    s << "accessed:     " << std::setw(16) << r.accessed << " [" << date_text(r.accessed) << "]\n";
    s << "permissions:  " << std::setw(8) << r.permissions << "\n";
    text += s.str();
}

// Strictly less, as a sort needs: of two equal times neither comes before the other.
bool created_before(const file_info_utf16& a, const file_info_utf16& b) { return a.created < b.created; }

// Compares name alone, so entries that differ only in dir or ext count as the same.
bool same_name(const file_info_utf16& a, const file_info_utf16& b) { return compare_wstrings(a.name, b.name, true) == 0; }

// Uses the same comparison as same_name, so names that are the same there are never ordered here.
bool name_before(const file_info_utf16& a, const file_info_utf16& b) { return compare_wstrings(a.name, b.name, true) < 0; }

}  // namespace qeportdir
