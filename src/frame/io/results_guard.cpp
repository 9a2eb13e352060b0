#include "frame/io/results_guard.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace {

// Deeper than any recycle folder the walks read.
constexpr int link_search_depth = 64;

bool same_file(const platform::file_facts& a, const platform::file_facts& b) {
    return a.dev == b.dev && a.ino == b.ino;
}

// The path with every link and "." or ".." resolved; empty when it does not
// exist.
std::string resolved_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::string();
    return buffer;
}

// Where the results would land, resolved: the file itself when it exists,
// else its resolved folder and its name; empty when the folder is missing.
std::string resolved_target(const std::string& path) {
    std::string resolved = resolved_path(path);
    if (!resolved.empty() || path.empty()) return resolved;
    const size_t cut = path.rfind('/');
    const std::string folder = folder_of_path(path);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return std::string();
    resolved = resolved_path(folder);
    if (resolved.empty()) return resolved;
    return resolved == "/" ? "/" + name : resolved + "/" + name;
}

// A file below `folder` (links inside not followed) that is `out`.
bool has_other_name_below(const std::string& folder, const platform::file_facts& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    platform::file_facts facts;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() >= link_search_depth) it.disable_recursion_pending();
        if (platform::stat_path(it->path().string(), facts, false) && same_file(facts, out)) return true;
    }
    return false;
}

}  // namespace

bool results_file_is_input(const std::string& results_path, const std::vector<std::string>& sources,
                           const std::vector<std::string>& folders) {
    if (results_path.empty()) return false;
    platform::file_facts out;
    const bool exists = platform::stat_path(results_path, out, true);

    platform::file_facts facts;
    if (exists) {
        for (const std::string& source : sources) {
            if (!source.empty() && platform::stat_path(source, facts, true) && same_file(facts, out)) return true;
        }
    }

    std::vector<platform::file_facts> walked;
    for (const std::string& folder : folders) {
        if (!folder.empty() && platform::stat_path(folder, facts, true)) walked.push_back(facts);
    }
    if (walked.empty()) return false;
    // Every ancestor of the resolved results path, from its own folder up to
    // the root, against every folder of the run: a file not made yet would
    // land inside it all the same.
    const std::string resolved = resolved_target(results_path);
    for (size_t cut = resolved.rfind('/'); cut != std::string::npos;
         cut = cut == 0 ? std::string::npos : resolved.rfind('/', cut - 1)) {
        const std::string ancestor = cut == 0 ? std::string("/") : resolved.substr(0, cut);
        if (!platform::stat_path(ancestor, facts, true)) continue;
        for (const platform::file_facts& f : walked) {
            if (same_file(f, facts)) return true;
        }
    }
    // A file with more than one name may be a file of the folder reached
    // through a link made elsewhere; only such a file needs the search.
    if (exists && out.type() == platform::regular_file_type && out.nlink > 1) {
        for (const std::string& folder : folders) {
            if (!folder.empty() && has_other_name_below(folder, out)) return true;
        }
    }
    return false;
}

bool results_file_on_read_file_system(const std::string& results_path,
                                      const std::vector<std::string>& file_systems) {
    const std::string resolved = resolved_target(results_path);
    platform::file_facts target;
    if (resolved.empty() || !platform::stat_path(folder_of_path(resolved), target, true)) return false;
    platform::file_facts facts;
    for (const std::string& source : file_systems) {
        if (source.empty() || !platform::stat_path(source, facts, true)) continue;
        const uint64_t type = facts.type();
        if (type == platform::folder_type && facts.dev == target.dev) return true;
        if (type == platform::block_device_type && facts.rdev == target.dev) return true;
    }
    return false;
}

bool path_within_folders(const std::string& path, const std::vector<std::string>& folders) {
    const std::string resolved = resolved_path(path);
    if (resolved.empty()) return false;
    std::vector<platform::file_facts> walked;
    platform::file_facts facts;
    for (const std::string& folder : folders) {
        if (!folder.empty() && platform::stat_path(folder, facts, true)) walked.push_back(facts);
    }
    for (size_t end = resolved.size(); end != std::string::npos;) {
        const std::string ancestor = end == 0 ? std::string("/") : resolved.substr(0, end);
        if (platform::stat_path(ancestor, facts, true)) {
            for (const platform::file_facts& f : walked) {
                if (same_file(f, facts)) return true;
            }
        }
        end = end == 0 ? std::string::npos : resolved.rfind('/', end - 1);
    }
    return false;
}

bool system_facts::stat(const std::string& path, platform::file_facts& out) const {
    return !path.empty() && platform::stat_path(path, out, true);
}
std::vector<platform::mount_entry> system_facts::mounts() const { return platform::mount_table(); }
std::string system_facts::loop_backing_file(uint64_t rdev) const { return platform::loop_backing_file(rdev); }
std::vector<uint64_t> system_facts::loop_devices() const { return platform::bound_loop_devices(); }
std::vector<uint64_t> system_facts::partitions(uint64_t rdev) const { return platform::block_partitions(rdev); }

const system_facts& host_system() {
    static const system_facts host;
    return host;
}

std::string host_source_path(const std::string& name) {
    if (name.size() < 4 || name[0] != '\\' || name[1] != '\\') return name;
    std::string host;
    return platform::device_path_for(name, host) ? host : name;
}

bool read_volumes::reads_file_system(uint64_t dev) const {
    return std::find(file_systems.begin(), file_systems.end(), dev) != file_systems.end();
}

namespace {

void add_once(std::vector<uint64_t>& list, uint64_t value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Walks from the sources to everything that shares their bytes. The loop
// devices and the mounts are looked at once: a file list may name many
// thousands of files.
class volume_search {
public:
    explicit volume_search(const system_facts& facts) : facts_(facts) {
        platform::file_facts st;
        for (const platform::mount_entry& m : facts.mounts()) {
            if (facts.stat(m.source, st)) mounts_.push_back({m.dev, st});
        }
        for (uint64_t loop : facts.loop_devices()) {
            const std::string backing = facts.loop_backing_file(loop);
            if (facts.stat(backing, st) && st.type() == platform::regular_file_type)
                loops_.push_back({loop, backing, st});
        }
    }

    void source(const std::string& name) {
        platform::file_facts st;
        if (!facts_.stat(host_source_path(name), st)) return;
        const uint64_t type = st.type();
        if (type == platform::folder_type) add_once(found.file_systems, st.dev);
        else if (type == platform::block_device_type) block(st.rdev);
        else if (type == platform::regular_file_type) image_file(st);
    }

    read_volumes found;

private:
    struct mounted {
        uint64_t dev;
        platform::file_facts source;
    };
    struct loop_device {
        uint64_t rdev;
        std::string backing;
        platform::file_facts file;
    };

    void image_file(const platform::file_facts& file) {
        if (!files_.insert({file.dev, file.ino}).second) return;
        for (const loop_device& loop : loops_) {
            if (same_file(loop.file, file)) block(loop.rdev);
        }
        for (const mounted& m : mounts_) {
            if (m.source.type() == platform::regular_file_type && same_file(m.source, file))
                add_once(found.file_systems, m.dev);
        }
    }

    void block(uint64_t rdev) {
        if (std::find(found.block_devices.begin(), found.block_devices.end(), rdev) != found.block_devices.end())
            return;
        found.block_devices.push_back(rdev);
        // A kernel file system reports the number of the device it is on.
        add_once(found.file_systems, rdev);
        for (const mounted& m : mounts_) {
            if (m.source.type() == platform::block_device_type && m.source.rdev == rdev)
                add_once(found.file_systems, m.dev);
        }
        for (uint64_t part : facts_.partitions(rdev)) block(part);
        for (const loop_device& loop : loops_) {
            if (loop.rdev != rdev) continue;
            found.backing_files.push_back(loop.backing);
            image_file(loop.file);
        }
    }

    const system_facts& facts_;
    std::vector<mounted> mounts_;
    std::vector<loop_device> loops_;
    std::set<std::pair<uint64_t, uint64_t>> files_;
};

}  // namespace

read_volumes volumes_read(const std::vector<std::string>& sources, const system_facts& facts) {
    volume_search search(facts);
    for (const std::string& source : sources) {
        if (!source.empty()) search.source(source);
    }
    return search.found;
}

std::string folder_of_path(const std::string& path) {
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}
