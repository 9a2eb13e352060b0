#include "frame/io/results_guard.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>
#include <unistd.h>

#include "frame/io/evidence_closure.h"
#include "util/text/paths.h"

namespace {

// Deeper than any recycle folder the walks read.
constexpr int link_search_depth = 64;

file_id id_of(const platform::file_facts& f) { return {f.dev, f.ino}; }

// A file looked for by its numbers where the run examines folders.
struct sought {
    file_id id;
    bool found = false;
};

// Marks what `st` is among `wanted`; true when every one is found.
bool mark_found(std::vector<sought>& wanted, const platform::file_facts& st) {
    bool all = true;
    for (sought& w : wanted) {
        if (w.id == id_of(st)) w.found = true;
        all = all && w.found;
    }
    return all;
}

// Files below `folder`, in it or in its subfolders down to `levels` (links
// inside not followed), that are among `wanted`: other names, made
// elsewhere, of files the walk reads. One walk serves them all; true once
// every one is found.
bool has_other_name_below(const system_facts& facts, const std::string& folder, uint32_t levels,
                          std::vector<sought>& wanted, int depth = 0, uint64_t folder_dev = 0) {
    platform::file_facts st;
    if (depth == 0 && facts.stat(folder, st)) folder_dev = st.dev;
    std::vector<system_facts::entry> names;
    if (!facts.folder_entries(folder, names)) return false;
    const int deepest = levels < uint32_t(link_search_depth) ? int(levels) : link_search_depth;
    std::string path = folder == "/" ? folder : folder + "/";
    const size_t prefix = path.size();
    for (const system_facts::entry& e : names) {
        path.resize(prefix);
        path += e.name;
        if (!facts.stat(path, st, false)) continue;
        if (mark_found(wanted, st)) return true;
        // A file system mounted inside where listing sets access times is
        // not listed (no other name of a file outside it lies there).
        if (st.type() == platform::folder_type && depth < deepest &&
            (st.dev == folder_dev || !facts.reading_sets_access_times(path)) &&
            has_other_name_below(facts, path, levels, wanted, depth + 1, st.dev))
            return true;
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

std::string device_text(uint64_t number) {
    return std::to_string(platform::device_major(number)) + ":" + std::to_string(platform::device_minor(number));
}

// An open file the system gives no name for, by its numbers.
std::string nameless_file(const platform::file_facts& st) {
    if (st.type() == platform::block_device_type) return "the device node of block device " + device_text(st.rdev);
    return "inode " + std::to_string(st.ino) + " on device " + device_text(st.dev);
}

// Hard links elsewhere to files that a folder walk reads; true once every
// one of `wanted` is found.
bool other_names_of_read(std::vector<sought>& wanted, const evidence& read, const system_facts& facts) {
    for (const auto& [walked, levels] : read.folder_paths)
        if (has_other_name_below(facts, walked, levels, wanted)) return true;
    return false;
}

bool other_name_of_read(const platform::file_facts& out, const evidence& read, const system_facts& facts) {
    std::vector<sought> wanted{{id_of(out)}};
    return other_names_of_read(wanted, read, facts);
}

// `wanted` among the entries an index file's folder has read: its own, and
// those of its payload folders at any depth. True once every one is found.
bool in_index_folder(const std::string& folder, std::vector<sought>& wanted, const system_facts& facts) {
    std::vector<system_facts::entry> names;
    if (!facts.folder_entries(folder, names)) return false;
    std::string path = folder == "/" ? folder : folder + "/";
    const size_t prefix = path.size();
    platform::file_facts st;
    for (const system_facts::entry& e : names) {
        path.resize(prefix);
        path += e.name;
        if (!facts.stat(path, st, false)) continue;
        if (mark_found(wanted, st)) return true;
        if (st.type() == platform::folder_type && e.name.rfind("$R", 0) == 0 &&
            has_other_name_below(facts, path, evidence::kAnyDepth, wanted))
            return true;
    }
    return false;
}

// Files found, by their numbers, where the run examines folders: each
// folder is walked once for all of them.
void found_in_examined(std::vector<sought>& wanted, const evidence& read, const system_facts& facts) {
    if (wanted.empty() || other_names_of_read(wanted, read, facts)) return;
    for (const std::string& folder : read.index_folder_paths)
        if (in_index_folder(folder, wanted, facts)) return;
}

}  // namespace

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

void file_id_set::insert(const file_id& id) {
    auto it = std::lower_bound(devices_.begin(), devices_.end(), id.dev,
                               [](const device& d, uint64_t dev) { return d.dev < dev; });
    if (it == devices_.end() || it->dev != id.dev) {
        it = devices_.insert(it, device());
        it->dev = id.dev;
    }
    it->inos.push_back(id.ino);
}

size_t file_id_set::count(const file_id& id) const {
    const auto it = std::lower_bound(devices_.begin(), devices_.end(), id.dev,
                                     [](const device& d, uint64_t dev) { return d.dev < dev; });
    if (it == devices_.end() || it->dev != id.dev) return 0;
    const auto sorted_end = it->inos.begin() + static_cast<std::ptrdiff_t>(it->sorted);
    if (std::binary_search(it->inos.begin(), sorted_end, id.ino)) return 1;
    return std::find(sorted_end, it->inos.end(), id.ino) != it->inos.end() ? 1 : 0;
}

void file_id_set::seal() {
    for (device& d : devices_) {
        if (d.sorted == d.inos.size()) continue;
        const auto sorted_end = d.inos.begin() + static_cast<std::ptrdiff_t>(d.sorted);
        std::sort(sorted_end, d.inos.end());
        std::inplace_merge(d.inos.begin(), sorted_end, d.inos.end());
        d.inos.erase(std::unique(d.inos.begin(), d.inos.end()), d.inos.end());
        d.inos.shrink_to_fit();
        d.sorted = d.inos.size();
    }
}

bool file_id_set::operator==(const file_id_set& other) const {
    file_id_set mine = *this, theirs = other;
    mine.seal();
    theirs.seal();
    return mine.devices_ == theirs.devices_;
}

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
        if (st.nlink > 1 && other_name_of_read(st, read, facts)) return output_refusal::input;
        if (st.size > 0 && read.fuse_mounted && !read.daemon_files_known) {
            for (const platform::fuse_held& h : facts.fuse_daemons().held)
                if (h.facts.type() == platform::regular_file_type) read.daemon_files.insert(id_of(h.facts));
            read.daemon_files_known = true;
        }
        if (read.daemon_files.count(id_of(st))) return output_refusal::fuse_held;
    } else {
        const output_refusal above = examined_above(fd, read, facts);
        if (above != output_refusal::none) return above;
    }
    // Then what it lies on.
    return closure_refusal(fd, st, magic, read, facts);
}

namespace {

// Whether a file of one name (the file open as `st`, named `name` by the
// system) lies where the run examines folders: that name, found to lead to
// it still, is its only place, and the folders above it tell, as they do
// for a new output made there; no walk of their entries. -1 where the name
// does not lead to it (renamed, or out of this root), or where the file is
// a mount of its own (a file bound there) or the system does not say: the
// walk must tell.
int one_name_examined(const std::string& name, const platform::file_facts& st, const evidence& read,
                      const system_facts& facts) {
    platform::file_facts here;
    if (name.empty() || name[0] != '/' || !facts.stat(name, here, false) || !(id_of(here) == id_of(st))) return -1;
    const size_t cut = name.rfind('/');
    const std::string folder = cut == 0 ? std::string("/") : name.substr(0, cut);
    const int at = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at == -1) return -1;
    int answer = -1;
    // The folder opened is the one that holds it, on the same mount: a
    // file bound over another name has its other name elsewhere.
    platform::file_facts above;
    uint64_t magic = 0;
    if (platform::stat_at(at, name.substr(cut + 1), here, false) && id_of(here) == id_of(st) &&
        facts.opened(at, above, magic) && st.mount_id != 0 && above.mount_id == st.mount_id) {
        const output_refusal above = examined_above(at, read, facts);
        answer = above == output_refusal::none ? 0 : above == output_refusal::input ? 1 : -1;
    }
    ::close(at);
    return answer;
}

}  // namespace

void descriptor_refusals_of(const int* fds, size_t count, const evidence& read, const system_facts& facts,
                            output_refusal* refusals, std::string* names) {
    // Those whose judgement waits on the search of the folders examined.
    std::vector<sought> wanted;
    std::vector<size_t> waiting;
    for (size_t i = 0; i < count; ++i) {
        const int fd = fds[i];
        std::string& name = names[i];
        output_refusal& why = refusals[i];
        name.clear();
        why = output_refusal::none;
        platform::file_facts st;
        uint64_t magic = 0;
        if (fd < 0) continue;
        if (!facts.opened(fd, st, magic)) {
            // Nothing open there writes nothing; what is open but cannot be
            // looked at is not allowed.
            if (errno == EBADF) continue;
            name = "descriptor " + std::to_string(fd);
            why = output_refusal::unreachable;
            continue;
        }
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // Without /proc the system gives no name: the numbers fstat gives say
        // which file it is.
        name = n > 0 ? std::string(target, static_cast<size_t>(n)) : nameless_file(st);
        why = refusal_of_opened(fd, read, facts);
        if (why != output_refusal::none && !closure_reason(why)) continue;
        // Whether it lies in a folder examined is told by its numbers found
        // there: the name the system gives is no proof of where it is.
        if (st.type() != platform::regular_file_type) continue;
        if (st.nlink == 1 && n > 0) {
            const int examined = one_name_examined(name, st, read, facts);
            if (examined == 1) why = output_refusal::input;
            if (examined != -1) continue;
        }
        wanted.push_back({id_of(st)});
        waiting.push_back(i);
    }
    found_in_examined(wanted, read, facts);
    for (size_t k = 0; k < wanted.size(); ++k)
        if (wanted[k].found) refusals[waiting[k]] = output_refusal::input;
}

output_refusal descriptor_refusal_of(int fd, const evidence& read, const system_facts& facts, std::string& name) {
    output_refusal why = output_refusal::none;
    descriptor_refusals_of(&fd, 1, read, facts, &why, &name);
    return why;
}
