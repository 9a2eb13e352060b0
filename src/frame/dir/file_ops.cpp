/*
 * Wraps the host's file calls for narrow and wide paths. Apart from reading a file's head and
 * opening stdio files, a wide path is first turned into UTF-8 and then takes the narrow route.
 * Directory creation comes down to mkdir_or_exists, and the functions that write or move a file
 * make the target folder before they open or rename anything. No state is kept between calls, and
 * nothing is undone on failure: folders made before a later step fails stay on disk.
 */
#include "frame/dir/file_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "frame/dir/path_lists.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/io/fileio.h"
#include "platform/platform.h"
#include "util/text/qe_string.h"

namespace {

// Directories are made for the examiner alone to write into; the process
// umask is left as it is.
constexpr mode_t k_directory_mode = 0755;

// Tries mkdir first and looks at the path only when that fails, so a directory made by another
// process in between still counts as success.
bool mkdir_or_exists(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), k_directory_mode) == 0) return true;
    // Only a directory already there will do: a file of that name would send
    // whatever is written "into" it astray.
    struct stat st {};
    // errno has to be tested before stat runs, because stat may overwrite it. stat follows
    // symbolic links, so a link to a directory is accepted.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool file_exists(const std::string& path) {
    if (path.empty()) return false;
    platform::file_facts facts;
    return uni::stat_cstr(path.c_str(), facts) == 0;
}

bool file_exists(const std::wstring& path) {
    const std::string narrow = uni::to_utf8(path);
    if (narrow.empty()) return false;
    return file_exists(narrow);
}

namespace {

// Shared by both read_file_head versions, which must clear out first: success is judged by out
// holding bytes, not by the result of read_at. An empty file or a max of 0 skips the read and so
// gives false.
bool read_head(uni::fileio& file, std::vector<uint8_t>& out, uint32_t max) {
    if (!file.is_open()) return false;
    const uint64_t size = file.size();
    const uint64_t count = size < max ? size : max;
    if (count > 0) file.read_at(out, static_cast<int64_t>(count), 0);
    file.close();
    return !out.empty();
}

}  // namespace

bool read_file_head(std::vector<uint8_t>& out, const std::string& path, uint32_t max) {
    out.clear();
    if (path.empty()) return false;
    uni::fileio file(path, false, true);
    return read_head(file, out, max);
}

bool read_file_head(std::vector<uint8_t>& out, const std::wstring& path, uint32_t max) {
    out.clear();
    if (path.empty()) return false;
    uni::fileio file(path, false, true);
    return read_head(file, out, max);
}

// The path goes to the system call as given: the system resolves a relative
// path against the current directory itself, and no quote or blank clean-up
// can turn it into the name of another file.
bool remove_file(const std::string& path) {
    if (path.empty()) return false;
    return std::remove(path.c_str()) == 0;
}

bool remove_file(const std::wstring& path) { return remove_file(uni::to_utf8(path)); }

// std::rename works within one file system only and fails across two. On POSIX systems an existing
// file named to is replaced without a question.
bool rename_file(const std::string& from, const std::string& to, bool resolve) {
    if (from.empty() || to.empty()) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool rename_file(const std::wstring& from, const std::wstring& to, bool resolve) {
    return rename_file(uni::to_utf8(from), uni::to_utf8(to), false);
}

bool make_directory(const std::string& path) { return mkdir_or_exists(path); }

bool make_directory(const std::wstring& path) { return mkdir_or_exists(uni::to_utf8(path)); }

// Walks the path from left to right, moving one component at a time from rest to built and making
// each directory on the way. For "a/b/c" it makes "a", "a/b" and then "a/b/c". The first failure
// ends the walk and leaves the outer directories in place.
bool make_directory_path(const std::string& path) {
    std::string rest = path;
    remove_char(rest, '"');
    if (rest.empty()) return false;

    std::string head;
    {
        // The prefix rule may change rest, so the first four characters are taken from a copy.
        // They are put back in front of each path given to mkdir, while the walk itself works
        // without them.
        const std::string before = rest;
        if (qeportdir::strip_long_prefix_rule(rest)) head = before.substr(0, 4);
    }
    replace_chars(rest, '\\', '/', false);

    std::string built;
    bool made_last = false;
    // The search starts at 1 so that the leading '/' of an absolute path stays with the first
    // component: "/a/b" makes "/a" first, not "".
    size_t sep = rest.find('/', 1);
    while (sep != std::string::npos) {
        built += rest.substr(0, sep);
        // A drive such as "C:" and the empty piece between two separators are not directories to
        // make. They are still copied to built, so "a//b" goes on as "a//b".
        const bool drive_or_root = sep == 0 || rest[sep - 1] == ':';
        if (!drive_or_root) {
            if (built.empty() || !mkdir_or_exists(head + built)) return false;
            made_last = true;
        }
        rest.erase(0, sep + 1);
        sep = rest.find('/');
        built += '/';
    }
    // A path that ends with a separator has already made its last directory.
    if (rest.empty()) return made_last;
    built += rest;
    return mkdir_or_exists(head + built);
}

bool make_directory_path(const std::wstring& path) {
    if (path.empty()) return false;
    return make_directory_path(uni::to_utf8(path));
}

// With null bytes or a length of 0 or less the file is still created, or emptied if it exists. An
// empty directory part would be refused by make_directory_path.
bool write_file_creating_dirs(const char* path, const uint8_t* bytes, int length) {
    if (!path) return false;
    std::string dir, name;
    if (!split_path(path, dir, name)) return false;
    if (!make_directory_path(dir)) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.good()) return false;
    if (bytes && length > 0) out.write(reinterpret_cast<const char*>(bytes), length);
    // The stream buffers its output, so a full disk may show only when close flushes it. The state
    // is therefore tested after the close.
    out.close();
    // A write that did not reach the file is a failure.
    return !out.fail();
}

bool write_file_creating_dirs(const wchar_t* path, const uint8_t* bytes, int length) {
    if (!path) return false;
    const std::string narrow = uni::to_utf8(std::wstring(path));
    if (narrow.empty()) return false;
    return write_file_creating_dirs(narrow.c_str(), bytes, length);
}

// The source is checked before the directory is made, so a missing file leaves no new folder
// behind. out_path is filled in before the rename and keeps that name even when the result is
// false.
bool move_file_to_directory(std::string& out_path, const std::string& directory,
                            const std::string& path) {
    out_path.clear();
    if (directory.empty() || path.empty()) return false;
    platform::file_facts facts;
    if (uni::stat_cstr(path.c_str(), facts) != 0) return false;
    if (!make_directory_path(directory)) return false;
    std::string dir, name;
    if (!split_path(path, dir, name)) return false;
    out_path = directory + "/" + name;
    return rename_file(path, out_path, false);
}

// For "/c/abc.txt" the folder is "/c/abc" and out_path becomes "/c/abc/abc.txt". The result speaks
// for the main file alone.
bool move_into_named_folder(std::string& out_path, const std::string& path,
                            const std::vector<std::string>& strip_list, bool with_companions) {
    out_path.clear();
    if (path.empty()) return false;
    platform::file_facts facts;
    if (uni::stat_cstr(path.c_str(), facts) != 0) return false;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos) return false;
    // A '.' only in a folder name leaves the file without an extension.
    if (dot < slash) return false;

    const std::string directory = path.substr(0, slash);
    const std::string base = path.substr(slash + 1, dot - slash - 1);
    // Keeps a second run from nesting folders: "/c/abc/abc.txt" is refused because its directory
    // already contains "abc". A name such as ".txt" has an empty base, which find locates
    // everywhere, so it is refused too.
    if (directory.find(base) != std::string::npos) return false;

    const std::string folder = path.substr(0, dot);
    if (!make_directory_path(folder)) return false;
    out_path = folder + path.substr(slash);
    if (!rename_file(path, out_path, false)) return false;

    if (with_companions) {
        std::string shortened = base;
        for (const auto& item : strip_list) {
            std::string what = item;
            replace_first(shortened, what, "", true);
        }
        // An empty remainder would match every file of the folder.
        if (!shortened.empty()) {
            std::vector<std::string> files;
            // Listed after the main file has been moved, so that file is no longer among the
            // candidates.
            qeportdir::list_paths(directory, "*", files, false);
            for (const auto& f : files) {
                const size_t fs = f.rfind('/');
                if (fs == std::string::npos || f.find(shortened) == std::string::npos) continue;
                // A companion that cannot be moved is passed over and does not change the result.
                rename_file(f, folder + f.substr(fs), false);
            }
        }
    }
    return true;
}

// Plain text comparison; the disk is not consulted. Both paths need at least 4 characters and may
// not exceed max, and a negative max counts as 0, so it always gives false.
bool relative_path(std::string& out, const std::string& base, const std::string& target, int max) {
    out.clear();
    const size_t limit = max < 0 ? 0 : static_cast<size_t>(max);
    if (base.size() < 4 || target.size() < 4 || base.size() > limit || target.size() > limit)
        return false;
    // Paths that differ in their first character, such as two drive letters, have no common root,
    // so the target is returned whole.
    if (base[0] != target[0]) {
        out = target;
        return true;
    }
    size_t i = 3;
    while (i < base.size() && i < target.size() && base[i] == target[i]) ++i;

    if (i == base.size()) {
        // The prefix must end at a separator. For base "/data/x", target "/data/x/f" gives "f",
        // but "/data/xy/f" falls through to the steps below and gives "../xy/f".
        if (i < target.size() && target[i] == '/') {
            out = target.substr(i + 1);
            return true;
        }
        if (target[i - 1] == '/') {
            out = target.substr(i);
            return true;
        }
    }

    // For base "/data/x/y" and target "/data/z/f" the paths part at index 6. steps starts at 1 and
    // the '/' after "x" makes it 2, so the result is "../../z/f". A '/' that ends base is not
    // counted.
    size_t steps = 1;
    for (size_t k = i + 1; k + 1 < base.size(); ++k)
        if (base[k] == '/') ++steps;
    // Goes back to the start of the component in which the paths part, so that the target's name
    // is not cut in the middle.
    const size_t last = i == 0 ? std::string::npos : target.rfind('/', i - 1);
    i = last == std::string::npos ? 0 : last + 1;
    if (3 * steps + (target.size() - i) > limit) return false;
    for (size_t k = 0; k < steps; ++k) out += "../";
    out += target.substr(i);
    return true;
}

std::string executable_path() { return platform::executable_path(); }

// Either write or create selects "w+", which empties an existing file; byte_mode matters for
// reading only. On success the caller owns the FILE and has to close it.
bool open_stdio_file(FILE*& out, const std::wstring& path, bool create, bool ignored, bool write,
                     bool byte_mode) {
    out = nullptr;
    std::vector<uint8_t> bytes;
    if (!uni::convert_into_list(bytes, path)) return false;
    const char* mode = (write || create) ? "w+" : (byte_mode ? "rb" : "r");
    if (bytes.empty() || bytes[0] == 0) return false;
    out = std::fopen(reinterpret_cast<const char*>(bytes.data()), mode);
    return out != nullptr;
}

bool open_stdio_for_writing(FILE*& out, const std::wstring& path, bool byte_mode) {
    return open_stdio_file(out, path, true, false, true, byte_mode);
}

bool open_stdio_for_reading(FILE*& out, const std::wstring& path, bool byte_mode) {
    return open_stdio_file(out, path, false, false, false, byte_mode);
}

// The first clear is needed because tellp answers -1 on a failed stream. The second removes the
// failure that seeking back sets on a stream without positions, for which the size is given as 0.
uint64_t ostream_size(std::ostream& os) {
    os.clear();
    const auto here = os.tellp();
    os.seekp(0, std::ios::end);
    const auto end = os.tellp();
    os.seekp(here);
    os.clear();
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

uint64_t istream_size(std::istream& is) {
    is.clear();
    const auto here = is.tellg();
    is.seekg(0, std::ios::end);
    const auto end = is.tellg();
    is.seekg(here);
    is.clear();
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool strings_equal(const std::string& a, const std::string& b) { return a.compare(b) == 0; }

// Compares bytes as unsigned values, so "Z" comes before "a". It is a strict order and can serve
// for sorting.
bool string_before(const std::string& a, const std::string& b) { return a.compare(b) < 0; }

bool clear_string_list(std::vector<std::string>& list) {
    list.clear();
    return !list.empty();
}

bool path_lookup_stub(std::string& out, const std::string& path) {
    out.clear();
    return false;
}
