#include "frame/io/evidence_closure.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include "platform/device_nodes.h"
#include "platform/mount_facts.h"
#include "util/text/paths.h"

namespace {

// Deeper than any recycle folder the walks read.
constexpr uint32_t deepest_walk = 64;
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
// A source naming a place on another machine ("host:/share", "https://...").
bool remote_source(const std::string& source) { return contains(source, ":"); }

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
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const entry::kind_type kind = e->d_type == DT_DIR   ? entry::folder
                                      : e->d_type == DT_LNK ? entry::link
                                      : e->d_type == DT_UNKNOWN ? entry::unknown
                                                                : entry::other;
        out.push_back({name, kind});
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
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (!is_path(mount.source)) return !remote_source(mount.source);
    platform::file_facts source;
    return facts.stat(mount.source, source) &&
           (source.type() == platform::regular_file_type || source.type() == platform::block_device_type);
}

output_refusal closure_refusal(const platform::file_facts& opened, uint64_t magic, const evidence& read) {
    if (read.file_systems.count(opened.dev)) return output_refusal::file_system;
    if (opened.mount_id != 0 && read.mounts.count(opened.mount_id)) return output_refusal::file_system;
    if (magic != 0 && read.refused_kinds.count(magic)) return output_refusal::file_system;
    const uint32_t major_number = platform::device_major(opened.dev);
    if (major_number != 0 && read.refused_majors.count(major_number)) return output_refusal::file_system;
    if (read.existing_files_refused && opened.type() == platform::regular_file_type && opened.size > 0)
        return output_refusal::maybe_storage;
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
    explicit evidence_search(const system_facts& facts) : facts_(facts) {
        std::vector<platform::mount_entry> table;
        mounts_known_ = facts.mounts(table);
        if (!mounts_known_) {
            hidden_.push_back("the mount table (no /proc)");
            instead_.push_back("outputs on NTFS, FAT, exFAT and FUSE file systems");
            for (uint64_t kind : {platform::fs_kind::ntfs, platform::fs_kind::ntfs3, platform::fs_kind::msdos,
                                  platform::fs_kind::exfat, platform::fs_kind::fuse})
                found.refused_kinds.insert(kind);
        }
        for (platform::mount_entry& m : table) {
            mounted entry;
            entry.windows = windows_file_system(m, facts);
            entry.has_source = is_path(m.source) && facts.stat(m.source, entry.source);
            entry.entry = std::move(m);
            mounts_.push_back(std::move(entry));
        }
        for (size_t i = 0; i < mounts_.size(); ++i)
            if (mounts_[i].entry.id != 0) by_id_[mounts_[i].entry.id] = i;
        std::vector<uint64_t> numbers;
        if (!facts.loop_devices(numbers)) return;
        for (uint64_t rdev : numbers) {
            platform::loop_binding b;
            if (!facts.loop_binding(rdev, b)) {
                untold_loops_.insert(rdev);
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
        if (!facts_.stat(path, st) || st.type() != platform::folder_type) return;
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
        platform::file_facts st, parent;
        if (!named(path, path, st)) return;
        read_file(st, path);
        const std::string real = facts_.real_path(path);
        if (real.empty() || !facts_.stat(folder_of_path(real), parent)) return;
        found.index_folders.insert(id_of(parent));
        held_by(parent, folder_of_path(real));
        // Its payload is read beside it.
        if (walked_.try_emplace(id_of(parent), 0).second) walk(folder_of_path(real), parent, 0, 0);
    }

    void list(const std::string& path) {
        platform::file_facts st;
        if (facts_.stat(path, st)) found.files.insert(id_of(st));
    }

    evidence finish() {
        if (!hidden_.empty())
            found.unknown.push_back(joined_list(hidden_) + " could not be found; refused in " +
                                    (hidden_.size() == 1 ? "its" : "their") + " place: " + joined_list(instead_));
        return std::move(found);
    }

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
        found.existing_files_refused = true;
        hide(what, "outputs over existing files");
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
        held_by(st, path);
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
        if (m->windows) whole(st.dev, m);
        if (!storage_mounts_.insert(m).second) return;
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
            storage_file(m->source, m->entry.source);
        } else if (platform::device_major(st.dev) != 0) {
            storage_block(st.dev);
        } else if (is_fuse(m->entry.type) && !remote_source(m->entry.source)) {
            storage_unknown("the file behind the FUSE file system at " + m->entry.point + " (source \"" +
                            m->entry.source + "\")");
        }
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
        held_by(st, path);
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
        if (!m || m->entry.type != "overlay") return;
        const std::string real = facts_.real_path(path);
        const std::string& point = m->entry.point;
        if (real.rfind(point, 0) != 0 || (point != "/" && real.size() > point.size() && real[point.size()] != '/'))
            return;
        std::string inside = real.substr(point == "/" ? 0 : point.size());
        if (m->entry.root != "/" && !m->entry.root.empty()) inside = m->entry.root + inside;
        const platform::overlay_layers layers = platform::overlay_layers_of(m->entry.options);
        std::vector<std::string> all = layers.lower;
        if (!layers.upper.empty()) all.push_back(layers.upper);
        for (const std::string& layer : all) {
            const std::string there = layer + inside;
            platform::file_facts at;
            if (!facts_.stat(there, at)) continue;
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
        std::vector<system_facts::entry> names;
        if (!facts_.folder_entries(path, names)) return;
        const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
        for (const system_facts::entry& e : names) {
            const std::string name = prefix + e.name;
            const bool descend = depth < levels;
            if (e.kind == system_facts::entry::folder && mounts_known_ && !descend) continue;
            if (e.kind == system_facts::entry::other && mounts_known_) continue;
            platform::file_facts st;
            if (!facts_.stat(name, st, false)) continue;
            if (st.type() == platform::link_type) {
                platform::file_facts target;
                if (facts_.stat(name, target) && target.type() != platform::folder_type) read_file(target, name);
                continue;
            }
            const bool other_mount = st.dev != here.dev || st.mount_id != here.mount_id;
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
    std::vector<mounted> mounts_;
    std::map<uint64_t, size_t> by_id_;
    std::vector<loop_device> loops_;
    std::set<uint64_t> read_whole_, volume_blocks_, storage_blocks_, hidden_devices_, untold_loops_;
    std::set<file_id> read_files_, storage_files_;
    std::set<const mounted*> storage_mounts_;
    std::map<file_id, uint32_t> walked_;
    std::vector<std::string> hidden_, instead_;

public:
    evidence found;
};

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
    return search.finish();
}
