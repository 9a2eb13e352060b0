#include "frame/io/results_guard.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "util/text/paths.h"

namespace {

// Deeper than any recycle folder the walks read.
constexpr int link_search_depth = 64;

file_id id_of(const platform::file_facts& f) { return {f.dev, f.ino}; }

std::string device_text(uint64_t rdev) {
    return std::to_string(platform::device_major(rdev)) + ":" + std::to_string(platform::device_minor(rdev));
}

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

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

bool system_facts::stat(const std::string& path, platform::file_facts& out, bool follow) const {
    return !path.empty() && platform::stat_path(path, out, follow);
}
std::string system_facts::real_path(const std::string& path) const {
    char buffer[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), buffer)) return std::string();
    return buffer;
}
bool system_facts::mounts(std::vector<platform::mount_entry>& out) const { return platform::read_mount_table(out); }
bool system_facts::loop_devices(std::vector<uint64_t>& out) const { return platform::loop_device_numbers(out); }
bool system_facts::loop_binding(uint64_t rdev, platform::loop_binding& out) const {
    return platform::loop_binding_of(rdev, out);
}
std::vector<uint64_t> system_facts::partitions(uint64_t rdev) const { return platform::block_partitions(rdev); }
uint64_t system_facts::whole_disk(uint64_t rdev) const { return platform::block_whole_disk(rdev); }
std::vector<uint64_t> system_facts::holders(uint64_t rdev) const { return platform::block_holders(rdev); }
std::vector<uint64_t> system_facts::slaves(uint64_t rdev) const { return platform::block_slaves(rdev); }

const system_facts& host_system() {
    static const system_facts host;
    return host;
}

std::string host_source_path(const std::string& name) {
    if (name.size() < 4 || name[0] != '\\' || name[1] != '\\') return name;
    std::string host;
    return platform::device_path_for(name, host) ? host : name;
}

bool windows_file_system(const platform::mount_entry& mount, const system_facts& facts) {
    const std::string& type = mount.type;
    for (const char* name : {"ntfs", "ntfs3", "vfat", "msdos", "fat", "umsdos", "exfat"})
        if (type == name) return true;
    if (type.rfind("fuse", 0) != 0) return false;
    if (contains(type, "ntfs") || contains(type, "fat")) return true;
    platform::file_facts source;
    return !mount.source.empty() && mount.source[0] == '/' && facts.stat(mount.source, source) &&
           (source.type() == platform::regular_file_type || source.type() == platform::block_device_type);
}

namespace {

// From what a run reads to everything that shares its bytes. The mount
// table and the loop devices are read once: a file list may name many
// thousands of files.
class evidence_search {
public:
    explicit evidence_search(const system_facts& facts) : facts_(facts) {
        std::vector<platform::mount_entry> table;
        mounts_known_ = facts.mounts(table);
        if (!mounts_known_) found.unknown.push_back("the mount table could not be read: every file system read from is taken whole");
        for (platform::mount_entry& m : table) {
            mounted entry;
            entry.windows = windows_file_system(m, facts);
            entry.has_source = !m.source.empty() && m.source[0] == '/' && facts.stat(m.source, entry.source);
            entry.entry = std::move(m);
            mounts_.push_back(std::move(entry));
        }
        std::vector<uint64_t> numbers;
        if (!facts.loop_devices(numbers)) return;
        std::string untold;
        for (uint64_t rdev : numbers) {
            platform::loop_binding b;
            if (!facts.loop_binding(rdev, b)) {
                untold += (untold.empty() ? "" : ", ") + device_text(rdev);
                continue;
            }
            if (!b.bound) continue;
            loop_device loop{rdev, b.path, {}};
            platform::file_facts st;
            if (facts.stat(b.path, st) && (!b.has_id || (st.dev == b.dev && st.ino == b.ino))) {
                loop.backing = st;
            } else if (b.has_id) {
                // Renamed or gone from its name: still known by its numbers.
                loop.backing.dev = b.dev;
                loop.backing.ino = b.ino;
                loop.backing.mode = platform::regular_file_type;
            } else {
                untold += (untold.empty() ? "" : ", ") + device_text(rdev);
                continue;
            }
            loops_.push_back(loop);
        }
        if (!untold.empty()) found.unknown.push_back("the files behind loop devices " + untold + " could not be read");
    }

    void volume(const std::string& name) {
        platform::file_facts st;
        const std::string path = host_source_path(name);
        if (!facts_.stat(path, st)) return;
        if (st.type() != platform::folder_type) return file(st, path);
        const std::string real = facts_.real_path(path);
        for (const mounted& m : mounts_)
            if (m.entry.point == real && m.entry.dev == st.dev) return file_system(st.dev);
        // A folder that is no mount point is examined as a folder is.
        folder(path);
    }

    void file(const std::string& name) {
        platform::file_facts st;
        const std::string path = host_source_path(name);
        if (facts_.stat(path, st)) file(st, path);
    }

    void folder(const std::string& path, uint32_t levels = evidence::kAnyDepth) {
        platform::file_facts st;
        if (!facts_.stat(path, st) || st.type() != platform::folder_type) return;
        uint32_t& known = found.folders.try_emplace(id_of(st), levels).first->second;
        if (levels > known) known = levels;
        found.folder_paths.emplace_back(path, levels);
        held_by(st.dev, path);
    }

    void index_file(const std::string& path) {
        platform::file_facts st, parent;
        if (!facts_.stat(path, st)) return;
        file(st, path);
        const std::string real = facts_.real_path(path);
        if (!real.empty() && facts_.stat(folder_of_path(real), parent)) {
            found.index_folders.insert(id_of(parent));
            held_by(parent.dev, folder_of_path(real));
        }
    }

    void list(const std::string& path) {
        platform::file_facts st;
        if (facts_.stat(path, st)) found.files.insert(id_of(st));
    }

    evidence found;

private:
    struct mounted {
        platform::mount_entry entry;
        bool has_source = false;
        platform::file_facts source;
        bool windows = false;
    };
    struct loop_device {
        uint64_t rdev;
        std::string path;
        platform::file_facts backing;
    };

    static bool is_block(const platform::file_facts& f) { return f.type() == platform::block_device_type; }

    void file(const platform::file_facts& st, const std::string& path) {
        if (is_block(st)) return block(st.rdev);
        if (!found.files.insert(id_of(st)).second) return;
        held_by(st.dev, path);
        for (const loop_device& loop : loops_)
            if (!is_block(loop.backing) && id_of(loop.backing) == id_of(st)) block(loop.rdev);
        for (const mounted& m : mounts_)
            if (m.has_source && !is_block(m.source) && id_of(m.source) == id_of(st)) file_system(m.entry.dev);
    }

    // A Windows volume that holds something read is read whole; so is any
    // file system when the mount table would not say which it is.
    void held_by(uint64_t dev, const std::string& path) {
        if (!mounts_known_) return file_system(dev);
        const mounted* by_number = nullptr;
        const mounted* by_place = nullptr;
        const std::string real = facts_.real_path(path);
        for (const mounted& m : mounts_) {
            if (m.entry.dev == dev) by_number = &m;
            const std::string& point = m.entry.point;
            const bool under = real.rfind(point, 0) == 0 &&
                               (point == "/" || real.size() == point.size() || real[point.size()] == '/');
            if (under && (!by_place || point.size() >= by_place->entry.point.size())) by_place = &m;
        }
        const mounted* m = by_number ? by_number : by_place;
        if (m && m->windows) file_system(dev);
    }

    void file_system(uint64_t dev) {
        if (!found.file_systems.insert(dev).second) return;
        for (const mounted& m : mounts_) {
            if (!m.has_source) continue;
            // What it is mounted from, and images on it mounted elsewhere.
            if (m.entry.dev == dev) file(m.source, m.entry.source);
            else if (!is_block(m.source) && m.source.dev == dev) file(m.source, m.entry.source);
        }
        for (const loop_device& loop : loops_)
            if (!is_block(loop.backing) && loop.backing.dev == dev) block(loop.rdev);
    }

    // `as_disk`: reached from one of its partitions, whose bytes it holds;
    // its other partitions are not read.
    void block(uint64_t rdev, bool as_disk = false) {
        const bool first = found.block_devices.insert(rdev).second;
        if (!as_disk && read_whole_.insert(rdev).second)
            for (uint64_t part : facts_.partitions(rdev)) block(part);
        if (!first) return;
        // A kernel file system reports the number of the device it is on.
        file_system(rdev);
        for (const mounted& m : mounts_)
            if (m.has_source && is_block(m.source) && m.source.rdev == rdev) file_system(m.entry.dev);
        if (const uint64_t disk = facts_.whole_disk(rdev)) block(disk, true);
        for (uint64_t holder : facts_.holders(rdev)) block(holder);
        for (uint64_t slave : facts_.slaves(rdev)) block(slave);
        for (const loop_device& loop : loops_) {
            if (loop.rdev == rdev) {
                if (is_block(loop.backing)) block(loop.backing.rdev);
                else file(loop.backing, loop.path);
            } else if (is_block(loop.backing) && loop.backing.rdev == rdev) {
                block(loop.rdev);
            }
        }
    }

    const system_facts& facts_;
    bool mounts_known_ = false;
    std::vector<mounted> mounts_;
    std::vector<loop_device> loops_;
    std::set<uint64_t> read_whole_;
};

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

// A hard link elsewhere to a file that a folder walk reads.
bool other_name_of_read(const platform::file_facts& out, const evidence& read) {
    for (const auto& [walked, levels] : read.folder_paths)
        if (has_other_name_below(walked, levels, out)) return true;
    return false;
}

}  // namespace

evidence evidence_of(const run_inputs& inputs, const system_facts& facts) {
    evidence_search search(facts);
    for (const std::string& path : inputs.volumes)
        if (!path.empty()) search.volume(path);
    for (const std::string& path : inputs.files)
        if (!path.empty()) search.file(path);
    for (const std::string& path : inputs.index_files)
        if (!path.empty()) search.index_file(path);
    for (const std::string& path : inputs.folders)
        if (!path.empty()) search.folder(path);
    for (const auto& [path, levels] : inputs.listed_folders)
        if (!path.empty()) search.folder(path, levels);
    for (const std::string& path : inputs.lists)
        if (!path.empty()) search.list(path);
    return search.found;
}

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
    if (read.file_systems.count(at.dev)) return output_refusal::file_system;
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

// The name in `folder` of its entry `child`; empty when none is found.
std::string name_of_entry(int folder, const file_id& child) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed == -1) return std::string();
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return std::string();
    }
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_ino != child.ino) continue;
        platform::file_facts st;
        if (platform::stat_at(folder, entry->d_name, st, false) && id_of(st) == child) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The folder open on `fd`, whose entries an output changes, and the folders
// above it, each reached from the one below by "..", against the folders
// the run examines.
output_refusal examined_above(int fd, const evidence& read) {
    if (read.folders.empty() && read.index_folders.empty()) return output_refusal::none;
    int at = ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at == -1) return output_refusal::unreachable;
    output_refusal why = output_refusal::unreachable;
    errno = ELOOP;
    file_id below{};
    platform::file_facts st;
    for (uint32_t levels = 0; levels < deepest_folder_chain; ++levels) {
        if (!platform::stat_fd(at, st)) break;
        const file_id here = id_of(st);
        const auto walked = read.folders.find(here);
        if (walked != read.folders.end() && levels <= walked->second) {
            why = output_refusal::input;
            break;
        }
        // An index file's folder: its own entries and its payload folders
        // are read; its other subfolders are not.
        if (read.index_folders.count(here) && (levels == 0 || name_of_entry(at, below).rfind("$R", 0) == 0)) {
            why = output_refusal::input;
            break;
        }
        const int up = ::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up == -1) break;
        ::close(at);
        at = up;
        platform::file_facts parent;
        if (!platform::stat_fd(at, parent)) break;
        if (id_of(parent) == here) {
            why = output_refusal::none;
            break;
        }
        below = here;
    }
    const int kept = errno;
    ::close(at);
    errno = kept;
    return why;
}

}  // namespace

output_refusal refusal_of_opened(int fd, const evidence& read, const system_facts& facts) {
    (void)facts;
    platform::file_facts st;
    if (!platform::stat_fd(fd, st)) return output_refusal::unreachable;
    const uint64_t type = st.type();
    if (type == platform::block_device_type) return output_refusal::block_device;
    // A terminal, a FIFO, a socket or /dev/null changes no file.
    if (type != platform::regular_file_type && type != platform::folder_type) return output_refusal::none;
    if (type == platform::regular_file_type) {
        if (read.files.count(id_of(st))) return output_refusal::input;
        if (st.nlink > 1 && other_name_of_read(st, read)) return output_refusal::input;
    } else {
        const output_refusal above = examined_above(fd, read);
        if (above != output_refusal::none) return above;
    }
    if (read.file_systems.count(st.dev)) return output_refusal::file_system;
    return output_refusal::none;
}

output_refusal descriptor_refusal_of(int fd, const evidence& read, const system_facts& facts, std::string& name) {
    name.clear();
    platform::file_facts st;
    if (!platform::stat_fd(fd, st)) return output_refusal::none;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    name = n > 0 ? std::string(target, static_cast<size_t>(n)) : "descriptor " + std::to_string(fd);
    const output_refusal opened = refusal_of_opened(fd, read, facts);
    if (opened != output_refusal::none && opened != output_refusal::file_system) return opened;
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
