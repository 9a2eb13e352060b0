#include "frame/io/results_guard.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "frame/io/evidence_closure.h"
#include "util/text/paths.h"

namespace {

// Deeper than any recycle folder the walks read.
constexpr int link_search_depth = 64;

file_id id_of(const platform::file_facts& f) { return {f.dev, f.ino}; }

// A file below `folder`, in it or in its subfolders down to `levels` (links
// inside not followed), that is `out`: another name, made elsewhere, of a
// file the walk reads.
bool has_other_name_below(const std::string& folder, uint32_t levels, const platform::file_facts& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    platform::file_facts facts;
    const int deepest = levels < uint32_t(link_search_depth) ? int(levels) : link_search_depth;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() >= deepest) it.disable_recursion_pending();
        if (platform::stat_path(it->path().string(), facts, false) && id_of(facts) == id_of(out)) return true;
    }
    return false;
}

}  // namespace

std::string host_source_path(const std::string& name) {
    if (name.size() < 4 || name[0] != '\\' || name[1] != '\\') return name;
    std::string host;
    return platform::device_path_for(name, host) ? host : name;
}

namespace {

// The path of the first `count` names, absolute or not.
std::string joined(bool absolute, const std::vector<std::string>& names, size_t count) {
    std::string path = absolute ? "/" : "";
    for (size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + names[i];
    return path.empty() ? "." : path;
}

// The target at `names` (all from the root, the first `existing` of them
// there) against the folders the run examines: one walk down its path.
output_refusal examined_place(const std::vector<std::string>& names, size_t existing, const evidence& read,
                              const system_facts& facts) {
    platform::file_facts st;
    for (size_t k = 0; k <= existing; ++k) {
        if (!facts.stat(joined(true, names, k), st)) continue;
        const auto walked = read.folders.find(id_of(st));
        // The first folder whose entries the output changes (the target's
        // own, or the last existing one when folders are to be made) lies
        // that many levels below the one walked; -1: it is the target.
        const size_t changed = existing < names.size() ? existing : names.size() - 1;
        const int64_t below = int64_t(changed) - int64_t(k);
        if (walked != read.folders.end() && below <= int64_t(walked->second)) return output_refusal::input;
        if (!read.index_folders.count(id_of(st))) continue;
        // Its own entries and its payload folders are read; other
        // subfolders are not.
        if (k == names.size() || k + 1 == names.size()) return output_refusal::input;
        if (names[k].rfind("$R", 0) == 0) return output_refusal::input;
    }
    return output_refusal::none;
}

std::string device_text(uint64_t number) {
    return std::to_string(platform::device_major(number)) + ":" + std::to_string(platform::device_minor(number));
}

// An open file the system gives no name for, by its numbers.
std::string nameless_file(const platform::file_facts& st) {
    if (st.type() == platform::block_device_type) return "the device node of block device " + device_text(st.rdev);
    return "inode " + std::to_string(st.ino) + " on device " + device_text(st.dev);
}

// A hard link elsewhere to a file that a folder walk reads.
bool other_name_of_read(const platform::file_facts& out, const evidence& read) {
    for (const auto& [walked, levels] : read.folder_paths)
        if (has_other_name_below(walked, levels, out)) return true;
    return false;
}

}  // namespace

output_refusal output_refusal_of(const std::string& path, bool folder, const evidence& read,
                                 const system_facts& facts) {
    if (path.empty()) return output_refusal::none;
    const bool absolute = path[0] == '/';
    const std::vector<std::string> given = path_names(path);
    // The longest part that exists; the rest would be made below it.
    size_t keep = given.size();
    platform::file_facts at;
    while (!facts.stat(joined(absolute, given, keep), at)) {
        if (keep == 0) return output_refusal::none;  // nothing to make it in
        --keep;
    }
    for (size_t i = keep; i < given.size(); ++i)
        if (given[i] == "..") return output_refusal::up_from_missing;
    platform::file_facts link;
    if (keep < given.size() && facts.stat(joined(absolute, given, keep + 1), link, false))
        return output_refusal::dangling_link;
    std::string real = facts.real_path(joined(absolute, given, keep));
    // A folder that is itself a link is not followed by the copy code, which
    // refuses it: it keeps its name, below its resolved parent.
    platform::file_facts last;
    if (folder && keep == given.size() && keep > 0 && facts.stat(joined(absolute, given, keep), last, false) &&
        last.type() == platform::link_type) {
        const std::string parent = facts.real_path(joined(absolute, given, keep - 1));
        real = parent.empty() ? std::string() : (parent == "/" ? "" : parent) + "/" + given.back();
    }
    if (real.empty()) return output_refusal::none;
    std::vector<std::string> names = path_names(real);
    const size_t existing = names.size();
    names.insert(names.end(), given.begin() + static_cast<std::ptrdiff_t>(keep), given.end());

    const bool there = existing == names.size();
    if (there) {
        const uint64_t type = at.type();
        if (type == platform::block_device_type) return output_refusal::block_device;
        // A terminal, a FIFO, a socket or /dev/null changes no file.
        if (type != platform::regular_file_type && type != platform::folder_type) return output_refusal::none;
        if (read.files.count(id_of(at))) return output_refusal::input;
        if (type == platform::regular_file_type && at.nlink > 1 && other_name_of_read(at, read))
            return output_refusal::input;
    }
    if (examined_place(names, existing, read, facts) != output_refusal::none) return output_refusal::input;
    // What exists of it, weighed as an opened output is by the closure.
    uint64_t magic = 0;
    if (!facts.fs_magic(joined(true, names, existing), magic)) magic = 0;
    const output_refusal closure = closure_refusal(at, magic, read);
    if (closure != output_refusal::none) return closure;
    // An existing file is replaced by a new one made in its folder.
    platform::file_facts parent;
    if (there && !folder && existing > 0 && facts.stat(joined(true, names, existing - 1), parent) &&
        read.file_systems.count(parent.dev))
        return output_refusal::file_system;
    return output_refusal::none;
}

namespace {

// Above any folder tree a walk reads; a chain longer than this is not
// followed to its root.
constexpr uint32_t deepest_folder_chain = 1u << 16;

// The folder open on `fd`, whose entries an output changes, and the folders
// above it, each reached from the one below by "..", against the folders
// the run examines.
output_refusal examined_above(int fd, const evidence& read, const system_facts& facts) {
    if (read.folders.empty() && read.index_folders.empty()) return output_refusal::none;
    int at = fd;  // ours to let go once the walk has left it
    output_refusal why = output_refusal::unreachable;
    errno = ELOOP;
    file_id below{};
    platform::file_facts st;
    uint64_t magic = 0;
    for (uint32_t levels = 0; levels < deepest_folder_chain; ++levels) {
        if (!facts.opened(at, st, magic)) break;
        const file_id here = id_of(st);
        const auto walked = read.folders.find(here);
        if (walked != read.folders.end() && levels <= walked->second) {
            why = output_refusal::input;
            break;
        }
        // An index file's folder: its own entries and its payload folders
        // are read; its other subfolders are not.
        if (read.index_folders.count(here) &&
            (levels == 0 || facts.entry_name(at, below.dev, below.ino).rfind("$R", 0) == 0)) {
            why = output_refusal::input;
            break;
        }
        const int up = facts.open_above(at);
        if (up == -1) break;
        if (at != fd) facts.close_opened(at);
        at = up;
        platform::file_facts parent;
        if (!facts.opened(at, parent, magic)) break;
        if (id_of(parent) == here) {
            why = output_refusal::none;
            break;
        }
        below = here;
    }
    const int kept = errno;
    if (at != fd) facts.close_opened(at);
    errno = kept;
    return why;
}

}  // namespace

output_refusal refusal_of_opened(int fd, const evidence& read, const system_facts& facts) {
    platform::file_facts st;
    uint64_t magic = 0;
    if (fd < 0) return output_refusal::none;
    if (!facts.opened(fd, st, magic)) {
        // Nothing open there writes nothing; what is open but cannot be
        // looked at is not allowed.
        return errno == EBADF ? output_refusal::none : output_refusal::unreachable;
    }
    // Its identity: what it is and whether the run reads it.
    const uint64_t type = st.type();
    if (type == platform::block_device_type) return output_refusal::block_device;
    // A terminal, a FIFO, a socket or /dev/null changes no file.
    if (type != platform::regular_file_type && type != platform::folder_type) return output_refusal::none;
    if (type == platform::regular_file_type) {
        if (read.files.count(id_of(st))) return output_refusal::input;
        if (st.nlink > 1 && other_name_of_read(st, read)) return output_refusal::input;
    } else {
        const output_refusal above = examined_above(fd, read, facts);
        if (above != output_refusal::none) return above;
    }
    // Then what it lies on.
    return closure_refusal(st, magic, read);
}

output_refusal descriptor_refusal_of(int fd, const evidence& read, const system_facts& facts, std::string& name) {
    name.clear();
    platform::file_facts st;
    if (!platform::stat_fd(fd, st)) return output_refusal::none;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // Without /proc the system gives no name: the numbers fstat gives say
    // which file it is.
    name = n > 0 ? std::string(target, static_cast<size_t>(n)) : nameless_file(st);
    const output_refusal opened = refusal_of_opened(fd, read, facts);
    if (opened != output_refusal::none && !closure_reason(opened)) return opened;
    if (st.type() == platform::regular_file_type && !name.empty() && name[0] == '/') {
        platform::file_facts named;
        // The name the system gives, when it is still this file's: its
        // folder may be one the run examines.
        if (facts.stat(name, named) && id_of(named) == id_of(st)) {
            const std::vector<std::string> names = path_names(name);
            if (examined_place(names, names.size(), read, facts) != output_refusal::none) return output_refusal::input;
        }
    }
    return opened;
}
