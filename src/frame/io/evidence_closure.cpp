#include "frame/io/evidence_closure.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "frame/io/fileio.h"
#include "platform/device_nodes.h"
#include "platform/mount_facts.h"
#include "util/text/paths.h"

namespace {

// Deeper than any recycle folder the walks read.
constexpr uint32_t deepest_walk = 64;
// More than a VMDK descriptor of any extents holds.
constexpr size_t descriptor_bytes = 65536;
// An EWF segment's signature.
constexpr size_t ewf_head_bytes = 8;
// Partitions past the fifteenth of a disk, and those of loop and NVMe
// devices, take their numbers under this major.
constexpr uint32_t extended_partition_major = 259;

file_id id_of(const platform::file_facts& f) { return {f.dev, f.ino}; }

std::string device_text(uint64_t rdev) {
    return std::to_string(platform::device_major(rdev)) + ":" + std::to_string(platform::device_minor(rdev));
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
bool is_path(const std::string& source) { return !source.empty() && source[0] == '/'; }
bool is_block(const platform::file_facts& f) { return f.type() == platform::block_device_type; }
bool is_fuse(const std::string& type) { return type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0; }
bool is_storage(const platform::file_facts& f) {
    return f.type() == platform::regular_file_type || f.type() == platform::block_device_type;
}
platform::file_facts block_facts(uint64_t rdev) {
    platform::file_facts f;
    f.mode = platform::block_device_type;
    f.rdev = rdev;
    return f;
}

std::string joined_list(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

}  // namespace

bool system_facts::stat(const std::string& path, platform::file_facts& out, bool follow) const {
    return !path.empty() && platform::stat_path(path, out, follow);
}
std::string system_facts::real_path(const std::string& path) const {
    char buffer[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), buffer)) return std::string();
    return buffer;
}
bool system_facts::fs_magic(const std::string& path, uint64_t& out) const { return platform::fs_magic_of(path, out); }
bool system_facts::folder_entries(const std::string& path, std::vector<entry>& out) const {
    out.clear();
    DIR* dir = platform::open_folder_for_reading(path);
    if (!dir) return false;
    while (const dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        const entry::kind_type kind = e->d_type == DT_DIR   ? entry::folder
                                      : e->d_type == DT_LNK ? entry::link
                                      : e->d_type == DT_UNKNOWN ? entry::unknown
                                                                : entry::other;
        out.emplace_back();
        out.back().name.assign(name);
        out.back().kind = kind;
    }
    closedir(dir);
    return true;
}
bool system_facts::opened(int fd, platform::file_facts& out, uint64_t& magic) const {
    magic = 0;
    if (!platform::stat_fd(fd, out)) return false;
    if (!platform::fs_magic_of_fd(fd, magic)) magic = 0;
    return true;
}
int system_facts::open_above(int fd) const { return ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC); }
void system_facts::close_opened(int fd) const {
    if (fd != -1) ::close(fd);
}
std::string system_facts::entry_name(int folder, uint64_t dev, uint64_t ino) const {
    const int listed = platform::open_for_reading(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed == -1) return std::string();
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return std::string();
    }
    std::string found;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_ino != ino) continue;
        platform::file_facts st;
        if (platform::stat_at(folder, e->d_name, st, false) && st.dev == dev && st.ino == ino) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}
bool system_facts::mounts(std::vector<platform::mount_entry>& out) const { return platform::read_mount_table(out); }
bool system_facts::sysfs_present() const { return platform::sysfs_present(); }
bool system_facts::block_node_known(uint64_t rdev) const { return platform::has_block_node(rdev); }
bool system_facts::loop_devices(std::vector<uint64_t>& out) const { return platform::loop_device_numbers(out); }
bool system_facts::loop_binding(uint64_t rdev, platform::loop_binding& out) const {
    return platform::loop_binding_of(rdev, out);
}
std::vector<uint64_t> system_facts::partitions(uint64_t rdev) const { return platform::block_partitions(rdev); }
uint64_t system_facts::whole_disk(uint64_t rdev) const { return platform::block_whole_disk(rdev); }
std::vector<uint64_t> system_facts::holders(uint64_t rdev) const { return platform::block_holders(rdev); }
std::vector<uint64_t> system_facts::slaves(uint64_t rdev) const { return platform::block_slaves(rdev); }

platform::fuse_daemons_seen system_facts::fuse_daemons() const { return platform::fuse_daemons(); }
bool system_facts::reading_sets_access_times(const std::string& path) const {
    std::string why;
    return platform::mount_reading_effect(path, why) != platform::reading_effect::none;
}

bool system_facts::read_head(const std::string& path, std::string& out, size_t limit) const {
    out.clear();
    // Its access time left as it was where the system lets its owner ask.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags | O_NOATIME);
    if (fd == -1 && errno == EPERM) fd = ::open(path.c_str(), flags);
    if (fd == -1) return false;
    platform::file_facts st;
    bool read = platform::stat_fd(fd, st) && st.type() == platform::regular_file_type;
    if (read) {
        out.resize(limit);
        const ssize_t n = ::pread(fd, out.data(), limit, 0);
        read = n >= 0;
        out.resize(n > 0 ? size_t(n) : 0);
    }
    ::close(fd);
    return read;
}

bool system_facts::storage_signature(int fd, bool& found) const {
    found = false;
    int readable = ::fcntl(fd, F_GETFL);
    if (readable == -1) return false;
    int own = -1;
    if ((readable & O_ACCMODE) == O_WRONLY || (readable & O_PATH)) {
        // Opened for writing only, or to be looked at: opened again
        // through what /proc gives, as long as that is the same file.
        own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        platform::file_facts a, b;
        if (own == -1 || !platform::stat_fd(fd, a) || !platform::stat_fd(own, b) || a.dev != b.dev || a.ino != b.ino) {
            if (own != -1) ::close(own);
            return false;
        }
    }
    const int from = own == -1 ? fd : own;
    platform::file_facts st;
    std::string head(8192, '\0'), tail(512, '\0');
    bool read = platform::stat_fd(from, st);
    if (read) {
        const ssize_t n = ::pread(from, head.data(), head.size(), 0);
        read = n >= 0;
        head.resize(n > 0 ? size_t(n) : 0);
        const off_t at = st.size > tail.size() ? off_t(st.size - tail.size()) : 0;
        const ssize_t m = read ? ::pread(from, tail.data(), tail.size(), at) : -1;
        read = m >= 0;
        tail.resize(m > 0 ? size_t(m) : 0);
    }
    if (own != -1) ::close(own);
    if (read) found = platform::storage_signature(head, tail);
    return read;
}

std::string unquoted_source(const std::string& source) {
    if (source.size() >= 2 && (source[0] == '\'' || source[0] == '"') && source.back() == source[0])
        return source.substr(1, source.size() - 2);
    return source;
}

bool remote_source(const std::string& source) {
    const std::string text = unquoted_source(source);
    const size_t colon = text.find(':');
    return colon != std::string::npos && colon > 0 && text.find('/') > colon;
}

const system_facts& host_system() {
    static const system_facts host;
    return host;
}

bool windows_file_system(const platform::mount_entry& mount, const system_facts& facts) {
    const std::string& type = mount.type;
    for (const char* name : {"ntfs", "ntfs3", "vfat", "msdos", "fat", "umsdos", "exfat"})
        if (type == name) return true;
    if (!is_fuse(type)) return false;
    if (contains(type, "ntfs") || contains(type, "fat")) return true;
    const std::string source = unquoted_source(mount.source);
    if (!is_path(source)) return !remote_source(source);
    platform::file_facts st;
    return facts.stat(source, st) && is_storage(st);
}

namespace {

// The daemon serving the FUSE file system numbered `dev` holds a file or
// device the run reads.
bool fuse_serving_read(uint64_t dev, const evidence& read, const system_facts& facts) {
    if (!read.late_daemons_known) {
        read.late_daemons = facts.fuse_daemons();
        read.late_daemons_known = true;
    }
    const platform::fuse_daemons_seen& seen = read.late_daemons;
    for (const platform::fuse_daemon& d : seen.daemons) {
        if (std::find(d.serves.begin(), d.serves.end(), dev) == d.serves.end()) continue;
        for (size_t h : d.held) {
            if (h >= seen.held.size()) continue;
            const platform::file_facts& f = seen.held[h].facts;
            if (is_block(f) ? read.block_devices.count(f.rdev) != 0 : read.files.count(id_of(f)) != 0) return true;
        }
    }
    return false;
}

}  // namespace

output_refusal closure_refusal(int fd, const platform::file_facts& opened, uint64_t magic, const evidence& read,
                               const system_facts& facts) {
    if (read.file_systems.count(opened.dev)) return output_refusal::file_system;
    if (opened.mount_id != 0 && read.mounts.count(opened.mount_id)) return output_refusal::file_system;
    if (magic != 0 && read.refused_kinds.count(magic)) return output_refusal::file_system;
    const uint32_t major_number = platform::device_major(opened.dev);
    if (major_number != 0 && read.refused_majors.count(major_number)) return output_refusal::file_system;
    if (magic == platform::fs_kind::fuse && !read.fuse_weighed.count(opened.dev) &&
        fuse_serving_read(opened.dev, read, facts))
        return output_refusal::file_system;
    if (read.unknown_storage.count(opened.dev) ||
        (opened.mount_id != 0 && read.unknown_storage_mounts.count(opened.mount_id)))
        return output_refusal::unknown_storage;
    if (read.storage_files_refused && opened.type() == platform::regular_file_type && opened.size > 0) {
        bool found = false;
        // Bytes that cannot be looked at could be those of storage.
        if (!facts.storage_signature(fd, found) || found) return output_refusal::maybe_storage;
    }
    return output_refusal::none;
}

namespace {

// From what a run reads to everything that shares its bytes. The mount
// table and the loop devices are read once: a file list may name many
// thousands of files.
//
// Two roads: a volume read (an image, a device, a mounted file system named
// as a volume) is followed both ways, to every device and mount that shares
// its bytes; the storage under a file or folder read is followed down only,
// to what holds its bytes (a file on the examiner's own disk makes that
// disk's device evidence, not its file system).
class evidence_search {
public:
    // `look_at_daemons`: the run reads a volume or a file as one, or
    // something on a FUSE file system, where what FUSE daemons hold can
    // matter; other runs leave them unasked (a look at every process).
    evidence_search(const system_facts& facts, bool look_at_daemons) : facts_(facts) {
        std::vector<platform::mount_entry> table;
        mounts_known_ = facts.mounts(table);
        if (!mounts_known_) {
            hidden_.push_back("the mount table (no /proc)");
            instead_.push_back("outputs on NTFS, FAT, exFAT and FUSE file systems");
            for (uint64_t kind : {platform::fs_kind::ntfs, platform::fs_kind::ntfs3, platform::fs_kind::msdos,
                                  platform::fs_kind::exfat, platform::fs_kind::fuse})
                found.refused_kinds.insert(kind);
        }
        std::set<uint64_t> connections;
        for (const platform::mount_entry& m : table)
            if (is_fuse(m.type)) connections.insert(m.dev);
        fuse_connections_ = connections.size();
        found.fuse_mounted = fuse_connections_ != 0;
        if (found.fuse_mounted && look_at_daemons) {
            daemons_ = facts.fuse_daemons();
            found.daemon_files_known = true;
            found.fuse_weighed = connections;
        }
        std::map<uint64_t, platform::loop_binding> held_loops;
        for (const platform::fuse_held& h : daemons_.held) {
            if (h.facts.type() == platform::regular_file_type) found.daemon_files.insert(id_of(h.facts));
            if (is_block(h.facts)) held_blocks_.insert(h.facts.rdev);
            if (is_block(h.facts) && h.loop_told) held_loops[h.facts.rdev] = h.loop;
            held_ids_.insert(held_key(h.facts));
        }
        // Each daemon tied to the file systems it serves by their device
        // numbers, whatever the mount table's text and namespace: where the
        // kernel tells them all, only the daemons that serve or hold what a
        // run reads join it.
        size_t counted = 0;
        ties_told_ = daemons_.listed;
        for (size_t i = 0; i < daemons_.daemons.size(); ++i) {
            const platform::fuse_daemon& d = daemons_.daemons[i];
            ties_told_ = ties_told_ && d.serves_told;
            counted += d.held.size();
            for (size_t h : d.held)
                if (h < daemons_.held.size()) holders_[held_key(daemons_.held[h].facts)].push_back(i);
        }
        ties_told_ = ties_told_ && counted == daemons_.held.size();
        for (platform::mount_entry& m : table) {
            mounted entry;
            entry.fuse = is_fuse(m.type);
            const std::string source = unquoted_source(m.source);
            entry.remote = entry.fuse && remote_source(source);
            entry.windows = windows_file_system(m, facts);
            platform::file_facts st;
            const bool there = is_path(source) && facts.stat(source, st);
            const bool storage_or_folder = there && (is_storage(st) || st.type() == platform::folder_type);
            // A source in a remote's form ("1:2" as mergerfs writes its
            // branches) is tied to its daemon all the same.
            if (entry.fuse && ties_told_)
                for (size_t i = 0; i < daemons_.daemons.size(); ++i)
                    if (serves(i, m.dev)) entry.served.push_back(i);
            if (entry.fuse && !entry.remote) {
                // The mount table's text is a hint: what it names is the
                // storage only when the daemon serving it holds it. Where
                // that daemon is out of sight, the source that can still be
                // seen is taken for its storage (a file by its identity, a
                // loop device by its file): it can let the mount be judged
                // as any file system, and joins the closure when read.
                bool confirmed = storage_or_folder;
                if (!found.daemon_files_known || !daemons_.listed) {
                } else if (!ties_told_) {
                    confirmed = confirmed && held(st);
                } else if (!entry.served.empty()) {
                    confirmed = confirmed && held_by_any(entry.served, st);
                } else {
                    entry.unseen = true;
                    if (confirmed && st.type() == platform::folder_type) entry.folder_source = source;
                }
                entry.unknown = !confirmed;
                // Read through, it is evidence.
                entry.windows = true;
            }
            entry.has_source = there && is_storage(st) && !entry.unknown;
            if (entry.has_source) entry.source = st;
            entry.entry = std::move(m);
            mounts_.push_back(std::move(entry));
        }
        for (size_t i = 0; i < mounts_.size(); ++i)
            if (mounts_[i].entry.id != 0) by_id_[mounts_[i].entry.id] = i;
        std::vector<uint64_t> numbers;
        if (!facts.loop_devices(numbers)) return;
        for (uint64_t rdev : numbers) {
            platform::loop_binding b;
            const bool told = facts.loop_binding(rdev, b);
            // A daemon holding the device lets it be asked without a node
            // of its own in /dev.
            const auto by_daemon = held_loops.find(rdev);
            if (by_daemon != held_loops.end() && (!told || !b.has_id)) b = by_daemon->second;
            else if (!told) {
                untold_loops_.insert(rdev);
                continue;
            }
            if (!b.bound) continue;
            loop_device loop{rdev, b.path, {}};
            platform::file_facts st;
            if (facts.stat(b.path, st) && (!b.has_id || (st.dev == b.dev && st.ino == b.ino))) {
                loop.backing = st;
            } else if (b.has_id) {
                // Renamed, gone from its name, or named as another root
                // sees it (a container's, a chroot's): known by its
                // numbers, and by the name it has here when one is found.
                loop.path = name_in_this_root(b.path, b.dev, b.ino);
                if (loop.path.empty() || !facts.stat(loop.path, loop.backing)) {
                    loop.path = b.path;
                    loop.backing = platform::file_facts();
                    loop.backing.dev = b.dev;
                    loop.backing.ino = b.ino;
                    loop.backing.mode = platform::regular_file_type;
                }
            } else {
                untold_loops_.insert(rdev);
                continue;
            }
            loops_.push_back(loop);
        }
    }

    void volume(const std::string& name) {
        platform::file_facts st;
        const std::string path = host_source_path(name);
        if (!named(name, path, st)) return;
        // An image or a device read where some daemons are out of sight:
        // one of them may hold it.
        if (st.type() != platform::folder_type && daemons_hidden()) join_unseen();
        if (st.type() != platform::folder_type) return read_file(st, path);
        const std::string real = facts_.real_path(path);
        for (const mounted& m : mounts_) {
            const bool same_mount = st.mount_id != 0 && m.entry.id != 0 ? m.entry.id == st.mount_id : m.entry.dev == st.dev;
            if (m.entry.point == real && same_mount) {
                whole(st.dev, &m);
                held_by(st, path);
                return;
            }
        }
        // A folder that is no mount point is examined as a folder is.
        folder(path);
    }

    void file(const std::string& name) {
        platform::file_facts st;
        const std::string path = host_source_path(name);
        if (named(name, path, st)) read_file(st, path);
    }

    void folder(const std::string& path, uint32_t levels = evidence::kAnyDepth) {
        platform::file_facts st;
        if (facts_.stat(path, st)) folder(path, st, levels);
    }

    // The same for a folder whose facts (links followed) are known.
    void folder(const std::string& path, const platform::file_facts& st, uint32_t levels) {
        if (st.type() != platform::folder_type) return;
        // Where listing would set access times (a run refused for it, its
        // command line judged at exit) the file system is read whole,
        // unlisted.
        if (facts_.reading_sets_access_times(path)) return held_by(st, path);
        uint32_t& known = found.folders.try_emplace(id_of(st), levels).first->second;
        if (levels > known) known = levels;
        found.folder_paths.emplace_back(path, levels);
        held_by(st, path);
        const uint32_t depth = levels < deepest_walk ? levels : deepest_walk;
        const auto [walked, fresh] = walked_.try_emplace(id_of(st), depth);
        if (!fresh && walked->second >= depth) return;
        walked->second = depth;
        walk(path, st, depth, 0);
        same_bytes(path, st, levels);
    }

    void index_file(const std::string& path) {
        platform::file_facts st;
        if (named(path, path, st)) resolved_index_file(path, st);
    }

    // An index file that exists, its facts known: its folder found by
    // resolving every link of its path.
    void resolved_index_file(const std::string& path, const platform::file_facts& st) {
        platform::file_facts parent;
        read_file(st, path);
        const std::string real = facts_.real_path(path);
        if (real.empty()) return;
        const std::string folder = folder_of_path(real);
        if (!facts_.stat(folder, parent)) return;
        index_folder(folder, parent);
    }

    // A name of a list, as index_file, its facts known (`there`: it exists;
    // `st` with links followed). Where its last name is no link, the folder
    // holding it is the one its path names above it, whatever links lead
    // there: that folder's facts are asked once for all its files.
    void listed_file(const std::string& path, const platform::file_facts& st, bool there, bool link) {
        // Only a bare name is opened by that name; one with a folder is
        // opened by its last name from its folder, taken as itself there
        // (uni::folder_files), and a list may name a million.
        if (path.find('/') == std::string::npos) found.named.emplace_back(path, there ? st : platform::file_facts());
        if (!there) return;
        // A link is followed to where it leads.
        if (link) return resolved_index_file(path, st);
        read_file(st, path);
        // The folder the file before was in has been weighed already.
        const size_t cut = path.rfind('/');
        const std::string_view folder = cut == std::string::npos ? std::string_view(".")
                                        : cut == 0               ? std::string_view("/")
                                                                 : std::string_view(path).substr(0, cut);
        if (last_listed_folder_ && folder == last_listed_folder_->first) return;
        const auto [known, fresh] = listed_folders_.try_emplace(std::string(folder));
        if (fresh) known->second.there = facts_.stat(known->first, known->second.st);
        last_listed_folder_ = &*known;
        if (known->second.there) index_folder(known->first, known->second.st);
    }

    // The folder of an index file: its own entries and its $R folders.
    void index_folder(const std::string& folder, const platform::file_facts& parent) {
        if (found.index_folders.insert(id_of(parent)).second) found.index_folder_paths.push_back(folder);
        held_by(parent, folder);
        // Its payload is read beside it.
        if (walked_.try_emplace(id_of(parent), 0).second) walk(folder, parent, 0, 0);
    }

    void list(const std::string& path) {
        platform::file_facts st;
        if (facts_.stat(path, st)) found.files.insert(id_of(st));
    }

    evidence finish() {
        found.files.seal();
        if (!hidden_.empty())
            found.unknown.push_back(joined_list(hidden_) + " could not be found; refused in " +
                                    (hidden_.size() == 1 ? "its" : "their") + " place: " + joined_list(instead_));
        return std::move(found);
    }

private:
    struct mounted {
        platform::mount_entry entry;
        bool has_source = false;  // a file or device, found
        platform::file_facts source;
        bool windows = false;     // read whole when a file on it is read
        bool fuse = false;
        bool remote = false;
        bool unknown = false;     // FUSE, its storage not found
        std::vector<size_t> served;  // the daemons seen serving it (ties told)
        bool unseen = false;      // ties told, and no daemon seen serves it
        std::string folder_source;  // unseen: the folder its source names
    };
    struct loop_device {
        uint64_t rdev;
        std::string path;
        platform::file_facts backing;
    };

    // Some FUSE file system's daemon could be out of sight.
    bool daemons_hidden() const {
        return found.daemon_files_known && (!daemons_.listed || outside_namespace() || daemons_.closed_to_us != 0 ||
                                            daemons_.hidden_by_proc);
    }
    // Inside a nested PID namespace, a FUSE file system no daemon seen
    // serves (or, ties untold, fewer served than the mount table holds).
    bool outside_namespace() const {
        if (!daemons_.nested_namespace) return false;
        if (!ties_told_) return daemons_.fuse_descriptors < fuse_connections_;
        return std::any_of(mounts_.begin(), mounts_.end(), [](const mounted& m) { return m.unseen; });
    }

    static file_id held_key(const platform::file_facts& st) { return is_block(st) ? file_id{st.rdev, 0} : id_of(st); }
    bool held(const platform::file_facts& st) const { return held_ids_.count(held_key(st)) != 0; }
    bool serves(size_t daemon, uint64_t dev) const {
        const std::vector<uint64_t>& all = daemons_.daemons[daemon].serves;
        return std::find(all.begin(), all.end(), dev) != all.end();
    }
    bool held_by_any(const std::vector<size_t>& daemons, const platform::file_facts& st) const {
        const auto it = holders_.find(held_key(st));
        if (it == holders_.end()) return false;
        for (size_t d : it->second)
            if (std::find(daemons.begin(), daemons.end(), d) != daemons.end()) return true;
        return false;
    }

    // The name a file has here when `path` is how another root names it:
    // the shortest tail of it that leads to these numbers.
    std::string name_in_this_root(const std::string& path, uint64_t dev, uint64_t ino) const {
        for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
            const std::string tail = path.substr(at);
            platform::file_facts st;
            if (facts_.stat(tail, st) && st.dev == dev && st.ino == ino) return tail;
        }
        return std::string();
    }

    // The run meets a FUSE file system (it reads from one, or reads what a
    // daemon holds): everything the daemons hold joins what it reads, and
    // FUSE file systems whose storage cannot be found take no output.
    //
    // Where the kernel does not tie daemons to their file systems, all of
    // them join, as one.
    void join_daemons() {
        if (joined_) return;
        joined_ = true;
        for (const mounted& m : mounts_)
            if (m.unknown) unknown_storage(m);
        if (found.daemon_files_known && daemons_.listed && !daemons_.daemons.empty() && !ties_told_)
            hide("the FUSE file system each daemon serves (no fuse_connection in /proc/PID/fdinfo)",
                 "what every FUSE daemon holds");
        for (const platform::fuse_held& h : daemons_.held) join_held(h, nullptr);
        say_unseen();
    }

    // A daemon that serves what the run reads, or holds it: what it holds
    // joins, and every file system it serves (in this mount table or
    // another namespace's) shares those bytes.
    void join_daemon(size_t daemon) {
        if (!joined_daemons_.insert(daemon).second) return;
        for (uint64_t dev : daemons_.daemons[daemon].serves) whole(dev, nullptr);
        for (const mounted& m : mounts_)
            if (m.unknown && std::find(m.served.begin(), m.served.end(), daemon) != m.served.end()) unknown_storage(m);
        for (size_t h : daemons_.daemons[daemon].held) join_held(daemons_.held[h], &daemons_.daemons[daemon]);
    }

    void join_held(const platform::fuse_held& h, const platform::fuse_daemon* daemon) {
        if (h.facts.type() == platform::folder_type) {
            // A folder held is a layer: what lies below it is the storage
            // of the FUSE file system it serves.
            platform::file_facts here;
            if (facts_.stat(h.name, here) && id_of(here) == id_of(h.facts)) {
                if (daemon)
                    for (uint64_t dev : daemon->serves) layers_of_[dev].push_back(h.name);
                else
                    layers_.push_back(h.name);
            }
            held_by(h.facts, h.name);
        } else if (is_block(h.facts)) {
            storage_block(h.facts.rdev);
        } else {
            read_file(h.facts, h.name);
        }
    }

    // The run reads through the FUSE file system `m`: its daemon joins; one
    // out of sight leaves its storage to be refused in its place.
    void join_serving(const mounted& m) {
        if (!found.daemon_files_known || !daemons_.listed || !ties_told_) return join_daemons();
        for (size_t d : m.served) join_daemon(d);
        if (m.unseen) {
            if (m.unknown) unknown_storage(m);
            join_unseen();
        }
    }

    // What is read or lies under it, held by a daemon: that daemon joins.
    void join_holders(const platform::file_facts& st) {
        if (!held(st)) return;
        if (!ties_told_) return join_daemons();
        const auto it = holders_.find(held_key(st));
        if (it == holders_.end()) return;
        const std::vector<size_t> daemons = it->second;
        for (size_t d : daemons) join_daemon(d);
    }

    // A run that may read what an unseen daemon holds: FUSE file systems
    // served by no daemon seen, whose source names nothing there, take no
    // output, and what could be storage is refused.
    void join_unseen() {
        if (!ties_told_) return join_daemons();
        if (unseen_joined_) return;
        unseen_joined_ = true;
        for (const mounted& m : mounts_)
            if (m.unseen && m.unknown) unknown_storage(m);
        say_unseen();
    }

    void say_unseen() {
        if (found.daemon_files_known && !daemons_.listed)
            storage_unknown("the daemons of the FUSE file systems (the processes cannot be listed)");
        if (daemons_.closed_to_us != 0)
            storage_unknown("the open files of " + std::to_string(daemons_.closed_to_us) +
                            " processes of other users (no right to look)");
        if (daemons_.listed && daemons_.hidden_by_proc)
            storage_unknown("the FUSE daemons of other users (/proc is mounted with hidepid)");
        if (daemons_.listed && outside_namespace())
            storage_unknown("the FUSE daemons outside this PID namespace");
    }

    void unknown_storage(const mounted& m) {
        found.unknown_storage.insert(m.entry.dev);
        if (m.entry.id != 0) found.unknown_storage_mounts.insert(m.entry.id);
    }

    // What the name of a file read gives (its host path, the name the
    // readers open, too), kept with the evidence.
    bool named(const std::string& name, const std::string& path, platform::file_facts& st) {
        const bool there = facts_.stat(path, st);
        if (!there) st = platform::file_facts();
        found.named.emplace_back(name, st);
        if (path != name) found.named.emplace_back(path, st);
        return there;
    }

    // Says once what could not be found and what is refused in its place.
    void hide(const std::string& what, const std::string& instead) {
        for (auto [list, text] : {std::pair{&hidden_, &what}, std::pair{&instead_, &instead}})
            if (std::find(list->begin(), list->end(), *text) == list->end()) list->push_back(*text);
    }
    void storage_unknown(const std::string& what) {
        found.storage_files_refused = true;
        hide(what, "outputs over disk images, evidence containers and volumes");
    }

    // The mount a file was reached through: by its mount number, else by
    // its device number, else by the longest mount point above it.
    const mounted* mount_of(const platform::file_facts& st, const std::string& path) const {
        if (st.mount_id != 0) {
            const auto it = by_id_.find(st.mount_id);
            if (it != by_id_.end()) return &mounts_[it->second];
        }
        const mounted* by_number = nullptr;
        for (const mounted& m : mounts_)
            if (m.entry.dev == st.dev) by_number = &m;
        if (by_number) return by_number;
        const mounted* by_place = nullptr;
        const std::string real = facts_.real_path(path);
        for (const mounted& m : mounts_) {
            const std::string& point = m.entry.point;
            const bool under = real.rfind(point, 0) == 0 &&
                               (point == "/" || real.size() == point.size() || real[point.size()] == '/');
            if (under && (!by_place || point.size() >= by_place->entry.point.size())) by_place = &m;
        }
        return by_place;
    }

    // A file read: itself, what shares its bytes when it is a volume, the
    // file system holding it and the storage under that.
    void read_file(const platform::file_facts& st, const std::string& path) {
        if (is_block(st)) return block(st.rdev);
        if (!read_files_.insert(id_of(st)).second) return;
        found.files.insert(id_of(st));
        join_holders(st);
        held_by(st, path);
        whole_set(st, path, false);
        for (const loop_device& loop : loops_)
            if (!is_block(loop.backing) && id_of(loop.backing) == id_of(st)) block(loop.rdev);
        for (const mounted& m : mounts_)
            if (m.has_source && !is_block(m.source) && id_of(m.source) == id_of(st)) whole(m.entry.dev, &m);
        same_bytes(path, st, 0);
    }

    // The file system that holds something read: a Windows one is read
    // whole; under any, its storage is evidence.
    void held_by(const platform::file_facts& st, const std::string& path) {
        if (!mounts_known_) return held_hidden(st, path);
        const mounted* m = mount_of(st, path);
        if (!m) return;
        if (m->fuse) join_serving(*m);
        if (m->windows) whole(st.dev, m);
        if (!storage_mounts_.insert(m).second) return;
        if (!m->folder_source.empty()) {
            platform::file_facts at;
            if (facts_.stat(m->folder_source, at) && at.type() == platform::folder_type) held_by(at, m->folder_source);
        }
        if (m->entry.type == "overlay") {
            const platform::overlay_layers layers = platform::overlay_layers_of(m->entry.options);
            std::vector<std::string> all = layers.lower;
            if (!layers.upper.empty()) all.push_back(layers.upper);
            if (all.empty()) storage_unknown("the layers of the overlay at " + m->entry.point);
            for (const std::string& layer : all) {
                platform::file_facts at;
                if (facts_.stat(layer, at)) held_by(at, layer);
                else storage_unknown("the layer " + layer + " of the overlay at " + m->entry.point);
            }
        } else if (m->has_source && is_block(m->source)) {
            storage_block(m->source.rdev);
        } else if (m->has_source && m->source.type() == platform::regular_file_type) {
            storage_file(m->source, unquoted_source(m->entry.source));
        } else if (platform::device_major(st.dev) != 0) {
            storage_block(st.dev);
        }
        // A FUSE file system's other storage is what its daemon holds,
        // joined above.
    }

    // A set is evidence whole: the other segments of an EWF or split raw
    // image beside a file of one, found by their names whether or not a
    // daemon has opened them yet; the extents a VMDK descriptor names, and
    // the descriptors beside an extent that name it. Only a name that
    // leads to the file here is looked beside (a daemon's name for it may
    // be another root's).
    void whole_set(const platform::file_facts& st, const std::string& path, bool storage) {
        if (st.type() != platform::regular_file_type) return;
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        platform::set_family family;
        bool segment = platform::set_family_of(name, family);
        const bool vmdk = ends_with_vmdk(name);
        if (!segment && !vmdk) return;
        const std::string_view folder = slash == std::string::npos ? std::string_view(".")
                                        : slash == 0               ? std::string_view("/")
                                                                   : std::string_view(path).substr(0, slash);
        const folder_sets sets = sets_of(folder);
        const std::vector<system_facts::entry>& names = *sets.names;
        // The other names of its set beside it, in listing order (a
        // "$IABC.txt" has none): without them, and no VMDK, nothing more is
        // asked of it.
        std::vector<std::pair<size_t, bool>> others;
        if (segment) {
            const auto [from, to] = sets.members->equal_range(lower_ascii(family.stem));
            for (auto at = from; at != to; ++at) {
                bool past = false;
                if (names[at->second].name != name && platform::same_set(family, names[at->second].name, &past))
                    others.emplace_back(at->second, past);
            }
            std::sort(others.begin(), others.end());
        }
        if (others.empty() && !vmdk) return;
        const std::string prefix = folder == "/" ? std::string(folder) : std::string(folder) + "/";
        platform::file_facts here;
        if (!facts_.stat(path, here) || id_of(here) != id_of(st)) return;
        // A name past ".EZZ" is a plain file's as well (".txt"): its bytes
        // say whether it is a segment.
        if (segment && family.past) segment = segment_by_head(path);
        const auto member = [&](const std::string& other) {
            const std::string there = other[0] == '/' ? other : prefix + other;
            platform::file_facts m;
            if (!facts_.stat(there, m) || m.type() != platform::regular_file_type || id_of(m) == id_of(st)) return;
            if (storage) storage_file(m, there);
            else read_file(m, there);
        };
        if (segment)
            for (const auto& [at, past] : others)
                if (!past || segment_by_head(prefix + names[at].name)) member(names[at].name);
        if (!vmdk) return;
        for (const std::string& extent : extents_named(path)) member(extent);
        for (const system_facts::entry& e : names) {
            if (e.name == name || !ends_with_vmdk(e.name)) continue;
            const std::vector<std::string> listed = extents_named(prefix + e.name);
            if (std::find(listed.begin(), listed.end(), name) != listed.end()) member(e.name);
        }
    }
    static std::string lower_ascii(std::string text) {
        for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    }
    // The names of a folder that may be segments of a set, by their stems
    // lower-cased (their places in its listing): made once a folder, so that
    // a folder of a hundred thousand files is not read through for each.
    const std::unordered_multimap<std::string, size_t>& set_members(const std::string& folder,
                                                                    const std::vector<system_facts::entry>& names) {
        const auto [it, fresh] = set_members_.try_emplace(folder);
        if (!fresh) return it->second;
        platform::set_family family;
        for (size_t at = 0; at < names.size(); ++at)
            if (names[at].kind != system_facts::entry::folder && platform::set_family_of(names[at].name, family))
                it->second.emplace(lower_ascii(family.stem), at);
        return it->second;
    }
    // Whether the file at `path` begins as an EWF segment; one whose bytes
    // cannot be read (or where reading sets access times) is taken for one,
    // since it may be.
    bool segment_by_head(const std::string& path) const {
        std::string head;
        return facts_.reading_sets_access_times(path) || !facts_.read_head(path, head, ewf_head_bytes) ||
               platform::ewf_segment_head(head);
    }
    static bool ends_with_vmdk(std::string_view name) {
        if (name.size() < 5) return false;
        char tail[5];
        for (size_t i = 0; i < 5; ++i) {
            const char c = name[name.size() - 5 + i];
            tail[i] = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return std::string_view(tail, 5) == ".vmdk";
    }
    // A folder's listing and its set members, kept for the folder asked
    // last: a list names the files of one folder one after the other.
    struct folder_sets {
        const std::vector<system_facts::entry>* names = nullptr;
        const std::unordered_multimap<std::string, size_t>* members = nullptr;
    };
    const folder_sets& sets_of(std::string_view folder) {
        if (!last_sets_.names || folder != last_folder_) {
            last_folder_.assign(folder);
            last_sets_.names = &listing(last_folder_);
            last_sets_.members = &set_members(last_folder_, *last_sets_.names);
        }
        return last_sets_;
    }
    // A folder where listing sets access times is not listed for the
    // members of a set (its file system is read whole when read at all).
    const std::vector<system_facts::entry>& listing(const std::string& folder) {
        const auto [it, fresh] = listed_.try_emplace(folder);
        if (fresh && !facts_.reading_sets_access_times(folder)) facts_.folder_entries(folder, it->second);
        return it->second;
    }
    const std::vector<std::string>& extents_named(const std::string& path) {
        const auto [it, fresh] = descriptors_.try_emplace(path);
        std::string head;
        if (fresh && !facts_.reading_sets_access_times(path) && facts_.read_head(path, head, descriptor_bytes))
            it->second = platform::vmdk_extent_names(head);
        return it->second;
    }

    // The same with no mount table: the file system's kind, which statfs
    // always tells, and its device number decide.
    void held_hidden(const platform::file_facts& st, const std::string& path) {
        if (!hidden_devices_.insert(st.dev).second) return;
        uint64_t magic = 0;
        const bool told = facts_.fs_magic(path, magic);
        const bool on_device = platform::device_major(st.dev) != 0;
        if (told && (platform::windows_kind(magic) || magic == platform::fs_kind::fuse)) {
            whole(st.dev, nullptr);
            if (on_device) storage_block(st.dev);
            else storage_unknown("what lies under the FUSE file system holding " + path);
        } else if (told && platform::examiners_kind(magic)) {
            if (on_device) storage_block(st.dev);
            else if (!platform::memory_kind(magic))
                storage_unknown("the devices under the " + platform::fs_kind_name(magic) + " file system holding " + path);
        } else if (told && magic == platform::fs_kind::overlay) {
            storage_unknown("the layers of the overlay holding " + path);
        } else {
            // A kind that is neither a Windows volume's nor the examiner's
            // own, or one the system would not tell: read whole.
            whole(st.dev, nullptr);
            hide("the mount table (no /proc)", "outputs on the file system holding " + path);
            if (on_device) storage_block(st.dev);
        }
    }

    // A file system read whole, by its device number and, where the mount
    // table says, by every mount of it.
    void whole(uint64_t dev, const mounted* via) {
        if (via && via->entry.dev != dev) whole(via->entry.dev, nullptr);
        if (!found.file_systems.insert(dev).second) return;
        for (const mounted& m : mounts_) {
            if (m.entry.dev == dev && m.entry.id != 0) found.mounts.insert(m.entry.id);
            if (!m.has_source) continue;
            // What it is mounted from, and images on it mounted elsewhere.
            if (m.entry.dev == dev) read_file(m.source, m.entry.source);
            else if (!is_block(m.source) && m.source.dev == dev) read_file(m.source, m.entry.source);
        }
        for (const loop_device& loop : loops_)
            if (!is_block(loop.backing) && loop.backing.dev == dev) block(loop.rdev);
    }

    // A block device read as a volume. `as_disk`: reached from one of its
    // partitions, whose bytes it holds; its other partitions are not read.
    void block(uint64_t rdev, bool as_disk = false) {
        found.block_devices.insert(rdev);
        if (held_blocks_.count(rdev)) join_holders(block_facts(rdev));
        const bool first = volume_blocks_.insert(rdev).second;
        if (!as_disk && read_whole_.insert(rdev).second)
            for (uint64_t part : facts_.partitions(rdev)) block(part);
        if (!first) return;
        relations_told(rdev);
        // A kernel file system reports the number of the device it is on.
        whole(rdev, nullptr);
        for (const mounted& m : mounts_)
            if (m.has_source && is_block(m.source) && m.source.rdev == rdev) whole(m.entry.dev, &m);
        if (const uint64_t disk = facts_.whole_disk(rdev)) block(disk, true);
        for (uint64_t holder : facts_.holders(rdev)) block(holder);
        for (uint64_t slave : facts_.slaves(rdev)) block(slave);
        for (const loop_device& loop : loops_) {
            if (loop.rdev == rdev) {
                if (is_block(loop.backing)) block(loop.backing.rdev);
                else read_file(loop.backing, loop.path);
            } else if (is_block(loop.backing) && loop.backing.rdev == rdev) {
                block(loop.rdev);
            }
        }
    }

    // Storage under something read, followed down: the disk of a
    // partition, what device-mapper or md builds on, the file or device
    // behind a loop device.
    void storage_block(uint64_t rdev) {
        if (!storage_blocks_.insert(rdev).second) return;
        found.block_devices.insert(rdev);
        if (held_blocks_.count(rdev)) join_holders(block_facts(rdev));
        relations_told(rdev);
        if (const uint64_t disk = facts_.whole_disk(rdev)) storage_block(disk);
        for (uint64_t slave : facts_.slaves(rdev)) storage_block(slave);
        for (const loop_device& loop : loops_) {
            if (loop.rdev != rdev) continue;
            if (is_block(loop.backing)) storage_block(loop.backing.rdev);
            else storage_file(loop.backing, loop.path);
        }
    }

    void storage_file(const platform::file_facts& st, const std::string& path) {
        if (!storage_files_.insert(id_of(st)).second) return;
        found.files.insert(id_of(st));
        join_holders(st);
        held_by(st, path);
        whole_set(st, path, true);
        same_bytes(path, st, 0);
    }

    // Without sysfs the partitions and disks of a device are found by the
    // names of the nodes in /dev; a device with no node there cannot be
    // related, and every file system on a device of its kind is refused.
    void relations_told(uint64_t rdev) {
        // A loop device met whose file the system would not name (sysfs
        // gone and its node closed to this user, or the file out of sight).
        if (untold_loops_.count(rdev)) storage_unknown("the file behind loop device " + device_text(rdev));
        if (facts_.sysfs_present() || facts_.block_node_known(rdev)) return;
        const uint32_t major_number = platform::device_major(rdev);
        found.refused_majors.insert(major_number);
        found.refused_majors.insert(extended_partition_major);
        hide("the disks and partitions sharing bytes with block device " + device_text(rdev) + " (no /sys, no node in /dev)",
             "outputs on file systems of block devices numbered " + std::to_string(major_number) + ":* and " +
                 std::to_string(extended_partition_major) + ":*");
    }

    // Something read through an overlay holds the bytes of the same name in
    // its layers: those files, and those folders to the same depth, are
    // read too.
    void same_bytes(const std::string& path, const platform::file_facts& st, uint32_t levels) {
        if (!mounts_known_) return;
        const mounted* m = mount_of(st, path);
        const bool overlay = m && m->entry.type == "overlay";
        if (!m) return;
        std::vector<std::string> all = layers_;
        if (m->fuse) {
            const auto own = layers_of_.find(m->entry.dev);
            if (own != layers_of_.end()) all.insert(all.end(), own->second.begin(), own->second.end());
            if (!m->folder_source.empty()) all.push_back(m->folder_source);
        }
        if (!overlay && !(m->fuse && !all.empty())) return;
        const std::string real = facts_.real_path(path);
        const std::string& point = m->entry.point;
        if (real.rfind(point, 0) != 0 || (point != "/" && real.size() > point.size() && real[point.size()] != '/'))
            return;
        std::string inside = real.substr(point == "/" ? 0 : point.size());
        if (m->entry.root != "/" && !m->entry.root.empty()) inside = m->entry.root + inside;
        if (overlay) {
            const platform::overlay_layers layers = platform::overlay_layers_of(m->entry.options);
            all = layers.lower;
            if (!layers.upper.empty()) all.push_back(layers.upper);
        }
        for (const std::string& layer : all) {
            const std::string there = layer + inside;
            platform::file_facts at;
            if (!facts_.stat(there, at) || id_of(at) == id_of(st)) continue;
            if (st.type() == platform::folder_type && at.type() == platform::folder_type) folder(there, levels);
            else if (st.type() != platform::folder_type && at.type() != platform::folder_type) read_file(at, there);
        }
    }

    // Every name met in a folder read down to `levels` below it: a mount
    // inside the tree (a volume mounted there, a folder bound there) is a
    // file system read, and a link is followed to the file it names. The
    // mount table names the mounts inside; without it each name is asked.
    void walk(const std::string& path, const platform::file_facts& here, uint32_t levels, uint32_t depth) {
        if (depth == 0 && mounts_known_) mounts_inside(path, levels);
        // A folder listed already for the sets of its files (a list's
        // files' folder) is not listed again.
        std::vector<system_facts::entry> own;
        const auto kept = listed_.find(path);
        const bool reuse = kept != listed_.end() && !kept->second.empty();
        if (!reuse && !facts_.folder_entries(path, own)) return;
        const std::vector<system_facts::entry>& names = reuse ? kept->second : own;
        // One buffer for the names, made only for what is looked at.
        std::string name = path.empty() || path.back() == '/' ? path : path + "/";
        const size_t prefix = name.size();
        for (const system_facts::entry& e : names) {
            const bool descend = depth < levels;
            if (e.kind == system_facts::entry::folder && mounts_known_ && !descend) continue;
            if (e.kind == system_facts::entry::other && mounts_known_) continue;
            name.resize(prefix);
            name += e.name;
            platform::file_facts st;
            if (!facts_.stat(name, st, false)) continue;
            if (st.type() == platform::link_type) {
                platform::file_facts target;
                if (facts_.stat(name, target) && target.type() != platform::folder_type) read_file(target, name);
                continue;
            }
            const bool other_mount = st.dev != here.dev || st.mount_id != here.mount_id;
            if (other_mount && st.type() == platform::folder_type && facts_.reading_sets_access_times(name)) {
                held_by(st, name);
                continue;
            }
            if (other_mount && !mounts_known_) {
                held_by(st, name);
                if (st.type() != platform::folder_type) read_file(st, name);
            }
            if (st.type() == platform::folder_type && descend) walk(name, st, levels, depth + 1);
        }
    }

    // The mounts whose points lie in the tree of `folder`, down to the
    // depth it is read to: the file systems there are read.
    void mounts_inside(const std::string& folder, uint32_t levels) {
        const std::string real = facts_.real_path(folder);
        if (real.empty()) return;
        const std::string prefix = real == "/" ? real : real + "/";
        for (const mounted& m : mounts_) {
            const std::string& point = m.entry.point;
            if (point.size() <= prefix.size() || point.compare(0, prefix.size(), prefix) != 0) continue;
            // Names below the folder: one is an entry of the folder itself.
            const size_t below = size_t(std::count(point.begin() + static_cast<std::ptrdiff_t>(prefix.size()), point.end(), '/'));
            if (below > levels) continue;
            platform::file_facts st;
            if (!facts_.stat(point, st, false)) continue;
            held_by(st, point);
            if (st.type() != platform::folder_type) read_file(st, point);
            else if (m.entry.type == "overlay") same_bytes(point, st, levels - uint32_t(below));
        }
    }

    const system_facts& facts_;
    bool mounts_known_ = false;
    // The folders of a list's files, by the text that names them.
    struct folder_facts {
        bool there = false;
        platform::file_facts st;
    };
    std::unordered_map<std::string, folder_facts> listed_folders_;
    const std::pair<const std::string, folder_facts>* last_listed_folder_ = nullptr;
    platform::fuse_daemons_seen daemons_;
    size_t fuse_connections_ = 0;  // FUSE file systems in the mount table
    bool joined_ = false;
    bool ties_told_ = false;  // every daemon seen says the file systems it serves
    bool unseen_joined_ = false;
    std::set<size_t> joined_daemons_;
    std::map<file_id, std::vector<size_t>> holders_;  // what is held (held_key), by the daemons holding it
    std::map<uint64_t, std::vector<std::string>> layers_of_;  // folders held, by the device of the file system served
    std::map<std::string, std::vector<system_facts::entry>> listed_;  // folders listed for sets
    std::unordered_map<std::string, std::unordered_multimap<std::string, size_t>> set_members_;
    std::map<std::string, std::vector<std::string>> descriptors_;     // the extents each VMDK met names
    std::string last_folder_;  // the folder of last_sets_
    folder_sets last_sets_;
    std::set<file_id> held_ids_;      // files and folders held, and block devices as {rdev, 0}
    std::set<uint64_t> held_blocks_;
    std::vector<std::string> layers_;  // folders held by daemons, by a name that leads to them
    std::vector<mounted> mounts_;
    std::map<uint64_t, size_t> by_id_;
    std::vector<loop_device> loops_;
    std::set<uint64_t> read_whole_, volume_blocks_, storage_blocks_, hidden_devices_, untold_loops_;
    // Met once a file: a list may name a million.
    struct file_id_hash {
        size_t operator()(const file_id& id) const { return std::hash<uint64_t>()(id.dev * 0x9E3779B97F4A7C15ULL ^ id.ino); }
    };
    std::unordered_set<file_id, file_id_hash> read_files_;
    std::set<file_id> storage_files_;
    std::set<const mounted*> storage_mounts_;
    std::map<file_id, uint32_t> walked_;
    std::vector<std::string> hidden_, instead_;

public:
    evidence found;
};

}  // namespace

namespace {

// The names of a list ("-pipe"), each asked for once: its status without
// following a last link (the same facts as with it, for anything but a
// link, which alone is asked again), and the kind of file system once for
// each file system met, by its device number. The facts come from the run
// when it asked them already (run_inputs::listed_known).
class listed_names {
public:
    listed_names(const run_inputs& inputs, const system_facts& facts) : facts_(facts) {
        if (!inputs.listed) return;
        names_ = inputs.listed;
        if (inputs.listed_known && inputs.listed_known->size() == names_->size()) {
            known_ = inputs.listed_known;
            return;
        }
        own_.reserve(names_->size());
        platform::file_facts st;
        for (const std::string& name : *names_) {
            listed_facts& it = own_.emplace_back();
            if (name.empty()) continue;
            it.there = facts.stat(name, st, false);
            if (it.there && st.type() == platform::link_type) {
                it.link = true;
                it.there = facts.stat(name, st);
            }
            if (it.there) take_facts(it, st);
        }
        known_ = &own_;
    }
    size_t size() const { return known_ ? known_->size() : 0; }
    const std::string& path(size_t i) const { return (*names_)[i]; }
    const listed_facts& at(size_t i) const { return (*known_)[i]; }
    // Whether the file system holding a name that exists is FUSE.
    bool on_fuse(size_t i) const {
        const listed_facts& it = at(i);
        if (!it.there) return false;
        const auto [known, fresh] = magic_.try_emplace(it.dev, 0);
        if (fresh && !facts_.fs_magic(path(i), known->second)) known->second = 0;
        return known->second == platform::fs_kind::fuse;
    }
    static void take_facts(listed_facts& it, const platform::file_facts& st) {
        it.dev = st.dev;
        it.ino = st.ino;
        it.rdev = st.rdev;
        it.mode = st.mode;
        it.mount_id = st.mount_id;
        it.size = st.size;
        it.atime_sec = st.atime_sec;
        it.mtime_sec = st.mtime_sec;
        it.ctime_sec = st.ctime_sec;
        it.atime_nsec = st.atime_nsec;
        it.mtime_nsec = st.mtime_nsec;
        it.ctime_nsec = st.ctime_nsec;
    }

private:
    const system_facts& facts_;
    const std::vector<std::string>* names_ = nullptr;
    const std::vector<listed_facts>* known_ = nullptr;
    std::vector<listed_facts> own_;
    mutable std::unordered_map<uint64_t, uint64_t> magic_;
};

// The inputs on FUSE file systems, held open while the evidence is found:
// a pass-through daemon (mergerfs, bindfs) holds what lies under a file
// only while it is open, and what a daemon holds is what is looked for.
class held_inputs {
public:
    held_inputs(const run_inputs& inputs, const listed_names& listed, const system_facts& facts) {
        for (const auto* list : {&inputs.volumes, &inputs.files, &inputs.index_files})
            for (const std::string& name : *list) hold(host_source_path(name), facts);
        for (size_t i = 0; i < listed.size(); ++i)
            if (is_storage(listed.at(i).facts()) && listed.on_fuse(i)) open_input(listed.path(i));
    }
    ~held_inputs() {
        for (int fd : fds_) ::close(fd);
    }
    held_inputs(const held_inputs&) = delete;
    held_inputs& operator=(const held_inputs&) = delete;

private:
    void hold(const std::string& path, const system_facts& facts) {
        uint64_t magic = 0;
        platform::file_facts st;
        if (path.empty() || !facts.fs_magic(path, magic) || magic != platform::fs_kind::fuse || !facts.stat(path, st) ||
            !is_storage(st))
            return;
        open_input(path);
    }
    void open_input(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd != -1) fds_.push_back(fd);
    }
    std::vector<int> fds_;
};

}  // namespace

namespace {

// Whether a run reads what a FUSE daemon could hold: a volume or a file
// read as one, or anything on a FUSE file system.
bool daemons_matter(const run_inputs& inputs, const listed_names& listed, const system_facts& facts) {
    for (const auto* list : {&inputs.volumes, &inputs.files})
        for (const std::string& path : *list)
            if (!path.empty()) return true;
    const auto on_fuse = [&facts](const std::string& path) {
        uint64_t magic = 0;
        return !path.empty() && facts.fs_magic(path, magic) && magic == platform::fs_kind::fuse;
    };
    for (const auto* list : {&inputs.index_files, &inputs.folders})
        if (std::any_of(list->begin(), list->end(), on_fuse)) return true;
    for (size_t i = 0; i < listed.size(); ++i)
        if (listed.on_fuse(i)) return true;
    return std::any_of(inputs.listed_folders.begin(), inputs.listed_folders.end(),
                       [&on_fuse](const auto& listed) { return on_fuse(listed.first); });
}

}  // namespace

platform::file_facts listed_facts::facts() const {
    platform::file_facts st;
    st.dev = dev;
    st.ino = ino;
    st.rdev = rdev;
    st.mode = mode;
    st.mount_id = mount_id;
    st.size = size;
    st.atime_sec = atime_sec;
    st.mtime_sec = mtime_sec;
    st.ctime_sec = ctime_sec;
    st.atime_nsec = atime_nsec;
    st.mtime_nsec = mtime_nsec;
    st.ctime_nsec = ctime_nsec;
    return st;
}

std::vector<listed_facts> listed_facts_of(const std::vector<std::string>& names) {
    std::vector<listed_facts> out(names.size());
    // Reached as the reader reaches them: each folder opened once for the
    // names in it, a path of any length component by component.
    uni::folder_files folder;
    platform::file_facts st;
    for (size_t i = 0; i < names.size(); ++i) {
        listed_facts& it = out[i];
        if (names[i].empty()) continue;
        // A folder that can be searched but not opened (mode 0711) still
        // lets its files be asked by their whole path.
        if (!folder.stat(st, names[i]) && !platform::stat_path(names[i], st, false)) continue;
        it.there = true;
        if (st.type() == platform::link_type) {
            it.link = true;
            it.there = platform::stat_path(names[i], st);
        }
        if (it.there) listed_names::take_facts(it, st);
    }
    return out;
}

evidence evidence_of(const run_inputs& inputs, const system_facts& facts) {
    const listed_names listed(inputs, facts);
    const held_inputs open_meanwhile(inputs, listed, facts);
    evidence_search search(facts, daemons_matter(inputs, listed, facts));
    search.found.named.reserve(2 * (inputs.volumes.size() + inputs.files.size() + inputs.index_files.size()));
    for (const std::string& path : inputs.volumes)
        if (!path.empty()) search.volume(path);
    for (const std::string& path : inputs.files)
        if (!path.empty()) search.file(path);
    for (const std::string& path : inputs.index_files)
        if (!path.empty()) search.index_file(path);
    for (size_t i = 0; i < listed.size(); ++i)
        if (const listed_facts& it = listed.at(i); !listed.path(i).empty() && it.type() != platform::folder_type)
            search.listed_file(listed.path(i), it.facts(), it.there, it.link);
    for (const std::string& path : inputs.folders)
        if (!path.empty()) search.folder(path);
    for (const auto& [path, levels] : inputs.listed_folders)
        if (!path.empty()) search.folder(path, levels);
    // A folder a list names: its own entries, no more.
    for (size_t i = 0; i < listed.size(); ++i)
        if (const listed_facts& it = listed.at(i); it.there && it.type() == platform::folder_type)
            search.folder(listed.path(i), it.facts(), 0);
    for (const std::string& path : inputs.lists)
        if (!path.empty()) search.list(path);
    return search.finish();
}
