#include "app/collect/trash_inodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "app/options/trash_options.h"
#include "frame/console/status_line.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/io/fileio.h"
#include "frame/io/results_guard.h"
#include "platform/heap_pages.h"
#include "platform/mount_facts.h"
#include "platform/platform.h"
#include "ntfs/collection/mft_walks.h"
#include "ntfs/paths/link_graph.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"
#include "util/text/qe_string.h"

namespace {

// Indexer state of the volume roads: the marker of each recycle root ("\" +
// root name) and whether it is the older "RECYCLER" layout. A volume upgraded
// from XP holds both roots, and each pairs its own payloads.
struct root_marker {
    std::string text;
    bool old_layout = false;
};
bool g_root_marker_set = false;
std::vector<root_marker> g_root_markers;

// Position in a host path just behind the recycle folder's name; payload
// tests search from here so that "$Recycle.Bin" itself is no payload.
uint64_t g_recycle_pos = 0;

// What below_payload_folder last found, for the folder it was asked of: a
// listing gives a folder's files one after another, and the answer hangs on
// the folder alone (an index file's own name is never a SID folder's).
std::string g_judged_folder;
bool g_judged_below = false;

// The folder of the host files being listed, open while they are read.
uni::folder_files g_host_folder;

// The host's time with the part of a second it holds (FILETIME counts
// tenths of a microsecond).
constexpr uint64_t unix_to_filetime(int64_t seconds, uint32_t nanoseconds) {
    return static_cast<uint64_t>(seconds) * 10000000ULL + nanoseconds / 100 + 116444736000000000ULL;
}

// End of the path component that starts at `from`: the next separator of
// either kind, else the end.
size_t component_end(const std::string& path, size_t from) {
    // A look for each kind, the second only as far as the first went: the
    // library's search takes many bytes a step (find_first_of looks up the
    // set once per character). The host's own separator first: it is
    // mostly near, and the look for the other then spans one name only,
    // where looking for a '\\' a host path lacks went to its end at each
    // of its folders.
    if (from >= path.size()) return path.size();
    const char* at = path.data() + from;
    size_t length = path.size() - from;
    if (const void* slash = std::memchr(at, '/', length)) length = size_t(static_cast<const char*>(slash) - at);
    if (const void* back = std::memchr(at, '\\', length)) length = size_t(static_cast<const char*>(back) - at);
    return from + length;
}

// Where a payload's "$R" stands in a host path at or after `from`, in
// either case: an export whose short names were folded (mtools' lower-case
// setting, vfat's shortname=lower) shows "$RABC123.DOC" as "$rabc123.doc".
size_t find_payload_mark(const std::string& path, size_t from) {
    for (size_t at = path.find('$', from); at != std::string::npos; at = path.find('$', at + 1)) {
        if (at + 1 < path.size() && (path[at + 1] == 'R' || path[at + 1] == 'r')) return at;
    }
    return std::string::npos;
}

// Host payload name without a SID folder in the path: the first component
// at or after `from` that begins with "$R", except the recycle folder itself.
std::string bare_payload_name(const std::string& path, size_t from) {
    for (size_t at = find_payload_mark(path, from); at != std::string::npos; at = find_payload_mark(path, at + 1)) {
        if (at != 0 && path[at - 1] != '/' && path[at - 1] != '\\') continue;
        const size_t end = component_end(path, at);
        std::string name = path.substr(at, end - at);
        std::string folded = name;
        if (to_lower(folded) == "$recycle.bin") continue;
        return name;
    }
    return std::string();
}

}  // namespace

size_t find_sid_folder(const std::string& path, size_t& end) {
    // Asked of every host file a folder lists: one look at each character.
    const char* const p = path.data();
    for (size_t at = 0; at < path.size(); at = end + 1) {
        end = component_end(path, at);
        if (end - at < 5 || (p[at] | 0x20) != 's' || p[at + 1] != '-' || p[at + 2] != '1' || p[at + 3] != '-') continue;
        // Numbers joined by '-', none empty.
        bool digit_before = false;
        bool sid = true;
        for (size_t i = at + 4; i < end; ++i) {
            if (static_cast<unsigned char>(p[i] - '0') < 10) {
                digit_before = true;
            } else if (p[i] == '-' && digit_before) {
                digit_before = false;
            } else {
                sid = false;
                break;
            }
        }
        if (sid && digit_before) return at;
    }
    end = std::string::npos;
    return std::string::npos;
}

bool recycle_root_name(std::string_view name) {
    if (name.size() != 12 && name.size() != 8) return false;
    std::string folded(name);
    to_lower(folded);
    return folded == "$recycle.bin" || folded == "recycler";
}

void reset_trash_process_state() {
    g_root_marker_set = false;
    g_root_markers.clear();
    g_recycle_pos = 0;
    g_host_folder.close();
    g_judged_folder.clear();
    g_judged_below = false;
}

void _trash_inodes::clear_instance() {
    m_torn_carved.clear();
    m_host_index_files.clear();
    m_host_payloads.clear();
    m_index_files.clear();
    m_recycle_dirs.clear();
    m_payloads.clear();
    m_r_indexes.clear();
    m_root_index = no_index;
    m_source_label.clear();
    m_label_from_pass = 0;
    m_carved.clear();
    m_records.clear();
    m_append = 1;
    m_results_stream = nullptr;
    m_results.clear();
    m_use_index_lookup = 0;
    m_unread_files = 0;
    m_index_bytes_read = 0;
    m_skipped_index_files = 0;
    m_unsearched_copies = 0;
    m_skipped_records = 0;
    m_empty_index_files = 0;
    m_cut_records = 0;
    m_last_cut = info2_cut_record{};
    m_reads_clusters = 0;
    m_stream_volume = nullptr;
    m_mft_spans.clear();
    m_mft_records = 0;
    m_headerless = headerless_slots();
    m_headerless_numbers.clear();
    m_torn = torn_records();
    m_unpaired_payloads.clear();
    m_unpaired_payloads_known = 0;
    m_in_use_bits.clear();
    m_indexes_read.clear();
    m_volume_said.clear();
    m_witness_said.clear();
    m_witness_faults = 0;
    m_damaged_records.clear();
    m_record_problems.clear();
    m_contradicted.clear();
    m_live_kept.clear();
    m_refused_records.clear();
    m_links.clear();
    m_lookup_dirs.clear();
    m_lookup_files.clear();
    m_said_records.clear();
    m_unnamed_folders = 0;
    m_indexed_roots.clear();
    m_old_layout_stand_ins.clear();
    m_source_path.clear();
    m_set_aside.clear();
    m_set_aside_refs.clear();
    m_set_aside_count = 0;
}

// ---- payload index --------------------------------------------------------------

bool _trash_inodes::unplaced_root(const _inode_attributes& e) {
    return e.is_dir && e.parents.empty() && e.name == missing_directory_text(e.inode);
}

std::string _trash_inodes::root_marker_text(uint64_t index) const {
    if (index >= m_entries.size()) return std::string();
    const _inode_attributes& root = m_entries[index];
    // Its paths begin with the name of a root of unknown place.
    if (unplaced_root(root)) return root.name;
    return "\\" + root.name;
}

int32_t _trash_inodes::index_root_children() {
    if (m_root_index != no_index && m_root_index < m_entries.size()) {
        const std::string needle = root_marker_text(m_root_index);
        for (uint64_t i = 0; i < m_entries.size(); ++i) {
            const _inode_attributes& e = m_entries[i];
            if (e.is_dir && e.full_path.find(needle) != std::string::npos) m_recycle_dirs.emplace(e.inode, i);
        }
    }
    return static_cast<int32_t>(m_recycle_dirs.size());
}

namespace {

// An extension record walked by itself holds attributes of its base record
// (a $FILE_NAME moved out of a record full of streams or names): where the
// run holds the base and the walk merged this record into it, the extension
// record is no index file or payload of its own, or its name would make a
// second row. A record whose base reference the damage set names a base
// that never took it in: it keeps its place.
bool extends_base_in_run(const _trash_inodes& c, const _inode_attributes& e) {
    if (e.is_base || e.related_records.get().empty()) return false;
    const uint64_t base = *e.related_records.get().begin();
    for (auto [at, end] = c.m_inode_map.equal_range(base); at != end; ++at) {
        if (at->second >= c.m_entries.size()) continue;
        const _inode_attributes& b = c.m_entries[at->second];
        if (b.is_base && b.inode == base && b.related_records.get().count(e.inode)) return true;
    }
    return false;
}

}  // namespace

namespace {

// Sets the process-wide root markers from the recycle root and the recycle
// folders below the root folder; false (nothing set) while the collection
// has no root or no recycle folder.
bool set_root_markers(_trash_inodes& c) {
    if (c.m_root_index == no_index || c.m_root_index >= c.m_entries.size() || c.m_recycle_dirs.empty()) return false;
    auto add_marker = [&c](uint64_t at) {
        const _inode_attributes& root = c.m_entries[at];
        const bool old = root.parents.empty() ? c.m_old_layout_stand_ins.count(root.inode) != 0
                                              : !root.name.empty() && root.name[0] == 'R';
        root_marker m{c.root_marker_text(at), old};
        for (const root_marker& known : g_root_markers) {
            if (known.text == m.text) return;
        }
        g_root_markers.push_back(std::move(m));
    };
    add_marker(c.m_root_index);
    for (const auto& dir : c.m_recycle_dirs) {
        if (dir.second >= c.m_entries.size() || dir.second == c.m_root_index) continue;
        const _inode_attributes& d = c.m_entries[dir.second];
        uint64_t parent = 0;
        if (!d.first_parent(parent)) {
            // A stand-in root of unknown place.
            if (_trash_inodes::unplaced_root(d)) add_marker(dir.second);
            continue;
        }
        if (parent != 5) continue;
        std::string folded = d.name;
        to_lower(folded);
        if (folded == "$recycle.bin" || folded == "recycler") add_marker(dir.second);
    }
    g_root_marker_set = true;
    return true;
}

// Where the first root marker and the payload mark after it stand in a
// folder's path with the separator its entries' paths add: found once for
// the payloads of the folder (a SID folder holds tens of thousands), not in
// each payload's path again.
struct folder_marks {
    uint64_t parent = no_index;
    const char* path = nullptr;  // the folder's path as it was looked at
    size_t size = 0;
    size_t root = std::string::npos;  // npos: each path is searched whole
    bool old_layout = false;
    size_t mark = std::string::npos;  // the payload mark within the folder's path
    size_t from = 0;                  // else where one may begin in an entry's path
};

void look_at_folder(folder_marks& m, uint64_t parent, const std::string& folder, std::string_view prefix) {
    m.parent = parent;
    m.path = folder.data();
    m.size = folder.size();
    m.root = std::string::npos;
    m.mark = std::string::npos;
    // The first marker, found in the prefix, stands at that place in every
    // path that begins with it. Where only a later one is there, an earlier
    // one may begin across the separator: each path is searched whole.
    if (g_root_markers.empty()) return;
    const size_t root = prefix.find(g_root_markers.front().text);
    if (root == std::string::npos) return;
    m.root = root;
    m.old_layout = g_root_markers.front().old_layout;
    const std::string_view mark = m.old_layout ? "\\D" : "\\$R";
    m.mark = prefix.find(mark, root + 1);
    // A mark not wholly in the prefix begins no sooner than its last bytes.
    if (m.mark == std::string::npos) m.from = std::max(root + 1, prefix.size() - std::min(prefix.size(), mark.size() - 1));
}

// Where the payload mark ("\\$R", "\\D" in the older layout) stands in a
// volume path, after the first root marker it holds; npos for none.
size_t payload_mark(const std::string& path) {
    size_t root = std::string::npos;
    bool old_layout = false;
    for (const root_marker& m : g_root_markers) {
        root = path.find(m.text);
        if (root != std::string::npos) {
            old_layout = m.old_layout;
            break;
        }
    }
    if (root == std::string::npos) {
        // A path through a loop of folders lost its root; below the mark
        // of a corrupted path a payload still pairs by its own name.
        static const std::string corrupted = uni::to_utf8(k_path_corrupted);
        root = path.find(corrupted);
        if (root == std::string::npos) return std::string::npos;
        old_layout = path.find("\\$R", root) == std::string::npos;
        // A recycle folder's name on the loop is no payload: the payload
        // comes after the last one.
        auto after = [&](const std::string& text, bool old) {
            const size_t at = path.rfind(text);
            if (at != std::string::npos && at > root) {
                root = at;
                old_layout = old;
            }
        };
        after("\\$Recycle.Bin", false);
        after("\\RECYCLER", true);
        for (const root_marker& m : g_root_markers) after(m.text, m.old_layout);
    }
    return path.find(old_layout ? "\\D" : "\\$R", root + 1);
}

// The inode index of the folder that holds `e`, through the recycle
// folders first; no_index when none was kept.
uint64_t folder_of_entry(const _trash_inodes& c, const _inode_attributes& e) {
    uint64_t parent = 0;
    if (!e.first_parent(parent)) return no_index;
    if (auto r = c.m_recycle_dirs.find(parent); r != c.m_recycle_dirs.end()) return r->second;
    if (auto d = c.m_dir_map.find(parent); d != c.m_dir_map.end()) return d->second;
    return no_index;
}

// Whether the folder that holds `e` is a folder deleted whole, or lies
// below one: that tree is the user's, and nothing in it is an index file,
// whatever its name (a "$Install" folder, a file of the user's named INFO2).
bool in_payload_folder(const _trash_inodes& c, const _inode_attributes& e) {
    const uint64_t folder = folder_of_entry(c, e);
    return folder < c.m_entries.size() && payload_mark(c.m_entries[folder].full_path) != std::string::npos;
}

// index_inode's filing of one entry; `shared` (when given) keeps what the
// entries of one folder share from one entry to the next.
int32_t file_one_entry(_trash_inodes& c, uint64_t index, folder_marks* shared) {
    if (!g_root_marker_set && !set_root_markers(c)) return 0;
    if (index >= c.m_entries.size()) return 0;
    _inode_attributes& e = c.m_entries[index];
    if (e.parents.empty() || e.name.empty()) return 0;
    if (extends_base_in_run(c, e)) return 0;
    if (is_index_name(e.name) && !in_payload_folder(c, e)) {
        // Entries come in record order: the end is the place, found at once.
        c.m_index_files.emplace_hint(c.m_index_files.end(), e.inode, index);
        return 1;
    }
    const folder_marks* known = nullptr;
    if (e.full_path.empty()) {
        const uint64_t parent_index = folder_of_entry(c, e);
        if (parent_index >= c.m_entries.size()) return 0;
        const std::string& folder = c.m_entries[parent_index].full_path;
        const bool joined = !folder.empty() && folder.back() == '\\';
        e.full_path.reserve(folder.size() + (joined ? 0 : 1) + e.name.size());
        e.full_path = folder;
        if (!joined) e.full_path += '\\';
        e.full_path += e.name;
        if (shared) {
            // Known by its path as well as its place: a deleted folder filed
            // as a payload gets its path here, after entries below it.
            if (shared->parent != parent_index || shared->path != folder.data() || shared->size != folder.size())
                look_at_folder(*shared, parent_index, folder,
                               std::string_view(e.full_path).substr(0, e.full_path.size() - e.name.size()));
            if (shared->root != std::string::npos) known = shared;
        }
    }
    const size_t mark = !known ? payload_mark(e.full_path)
                        : known->mark != std::string::npos
                            ? known->mark
                            : e.full_path.find(known->old_layout ? "\\D" : "\\$R", known->from);
    if (mark == std::string::npos) return 0;
    const size_t start = mark + 1;
    std::string name = e.full_path.substr(start, component_end(e.full_path, start) - start);
    c.m_payloads.emplace_hint(c.m_payloads.end(), e.inode, index);
    c.add_r_index(name, index);
    return 1;
}

}  // namespace

int32_t _trash_inodes::index_inode(uint64_t index) { return file_one_entry(*this, index, nullptr); }

uint64_t payload_name_hash::run_hash_key() {
    // The clock's nanoseconds and where the program was loaded: unknown to
    // whoever made the image, and read without opening anything.
    static const uint64_t key = [] {
        static const char here = 0;
        uint64_t k = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        k ^= uint64_t(reinterpret_cast<uintptr_t>(&here)) * 0x9E3779B97F4A7C15ull;
        return k;
    }();
    return key;
}

size_t payload_name_hash::operator()(std::string_view name) const {
    // Eight bytes at a time, each step a multiplication (not linear in the
    // bytes' bits, so that no two names meet whatever the key).
    uint64_t h = key ^ (uint64_t(name.size()) * 0x9E3779B97F4A7C15ull);
    auto step = [&h](uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    const char* p = name.data();
    size_t left = name.size();
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        step(word);
    }
    if (left != 0) {
        uint64_t word = 0;
        for (size_t i = 0; i < left; ++i) word |= uint64_t(uint8_t(p[i])) << (8 * i);
        step(word);
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return size_t(h);
}

int32_t _trash_inodes::build_r_indexes() {
    // Every host file is read by now.
    g_host_folder.close();
    const bool volume_road = !m_recycle_dirs.empty() && m_root_index != no_index;
    if (volume_road) add_link_entries();
    const uint64_t n = m_entries.size();
    if (volume_road) {
        // Room for a payload name per entry that may be one, so that the
        // table grows once.
        uint64_t candidates = 0;
        for (const _inode_attributes& e : m_entries)
            if (!e.parents.empty() && !e.name.empty() && !is_index_name(e.name)) ++candidates;
        m_r_indexes.reserve(m_r_indexes.size() + candidates);
        folder_marks shared;
        for (uint64_t i = 0; i < n; ++i) file_one_entry(*this, i, &shared);
    } else {
        for (uint64_t i = 0; i < n; ++i) {
            const _inode_attributes& e = m_entries[i];
            if (!e.parents.empty() && e.name.size() >= 2 && is_index_name(e.name)) m_index_files.emplace(e.inode, i);
        }
    }
    return static_cast<int32_t>(m_r_indexes.size());
}

void _trash_inodes::add_r_index(std::string& name, uint64_t index) {
    if (name.empty()) return;
    to_lower(name);
    m_r_indexes[name].push_back(index);
}

uint64_t _trash_inodes::add_inode_to_index(const _inode_attributes& entry, bool index_file) {
    uint8_t existed = 0;
    const uint64_t index = add_inode(entry, existed);
    if (existed) return index;
    if (index_file) {
        m_index_files.emplace(entry.inode, index);
    } else {
        m_payloads.emplace(entry.inode, index);
    }
    return index;
}

// ---- host files -----------------------------------------------------------------

namespace {

// Where a host path's name begins and ends (`sep` its last separator,
// npos without one). Host paths may mix separators ("C:\$Recycle.Bin/S-1-5-
// .../$IABC.txt" on this platform): split at the last separator of either
// kind. A directory may come with a trailing separator, which names nothing.
std::string_view host_name_of(const std::string& path, bool is_dir, size_t& sep) {
    size_t end = path.size();
    if (is_dir) {
        while (end > 1 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
    }
    // A name is a few characters: a look at each beats a search of the set
    // for each one (find_last_of).
    sep = std::string::npos;
    for (size_t at = end; at-- > 0;) {
        if (path[at] == '/' || path[at] == '\\') {
            sep = at;
            break;
        }
    }
    const size_t name_at = sep == std::string::npos ? 0 : sep + 1;
    return std::string_view(path.data() + name_at, end - name_at);
}

// A host file's name that makes it an index file: "$I…", or one that holds
// "INFO2", in either case (a folded export shows "info2", "$iabc123.doc").
bool host_index_name(std::string_view name) {
    if (name.size() >= 2 && name[0] == '$' && (name[1] == 'I' || name[1] == 'i')) return true;
    for (size_t at = 0; at + 5 <= name.size(); ++at) {
        if ((name[at] | 0x20) != 'i') continue;
        if ((name[at + 1] | 0x20) == 'n' && (name[at + 2] | 0x20) == 'f' && (name[at + 3] | 0x20) == 'o' &&
            name[at + 4] == '2')
            return true;
    }
    return false;
}

// Whether the file whose name begins at `name_at` lies below a folder
// deleted whole: a "$R" folder right inside its SID folder (right inside
// the recycle folder, in a copy without one). That tree is the user's own:
// nothing in it is an index file, whatever its name.
bool below_payload_folder_uncached(const std::string& path, size_t name_at);

bool below_payload_folder(const std::string& path, size_t name_at) {
    const std::string_view folder(path.data(), name_at);
    if (folder.size() == g_judged_folder.size() && folder == g_judged_folder && !folder.empty()) return g_judged_below;
    g_judged_below = below_payload_folder_uncached(path, name_at);
    g_judged_folder.assign(folder);
    return g_judged_below;
}

bool below_payload_folder_uncached(const std::string& path, size_t name_at) {
    size_t end = 0;
    if (find_sid_folder(path, end) == std::string::npos) {
        end = std::string::npos;
        for (size_t at = 0, next = 0; at < name_at; at = next + 1) {
            next = component_end(path, at);
            if (recycle_root_name(std::string_view(path.data() + at, next - at))) {
                end = next;
                break;
            }
        }
    }
    if (end == std::string::npos || end + 3 > name_at) return false;
    const size_t top = end + 1;
    return path[top] == '$' && (path[top + 1] == 'R' || path[top + 1] == 'r') && component_end(path, top) < name_at;
}

// What a host path below a known root (or none) is filed as, by its name
// and place alone.
enum class host_kind : uint8_t { none, index_file, payload };
host_kind host_kind_of(const std::string& path, std::string_view name) {
    const bool payload_place = g_recycle_pos <= path.size();
    if (host_index_name(name)) {
        const size_t name_at = static_cast<size_t>(name.data() - path.data());
        return payload_place && below_payload_folder(path, name_at) ? host_kind::payload : host_kind::index_file;
    }
    if (payload_place && find_payload_mark(path, g_recycle_pos) != std::string::npos) return host_kind::payload;
    return host_kind::none;
}

// The payload name a host path below a known root is filed under: the
// "$R" folder or file below its SID folder, else (a recycle folder copied
// without its SID folder) its own; empty for none.
std::string host_payload_name(const std::string& path) {
    size_t sid_end = 0;
    if (find_sid_folder(path, sid_end) != std::string::npos) {
        const size_t r = find_payload_mark(path, sid_end);
        return r == std::string::npos ? std::string() : path.substr(r, component_end(path, r) - r);
    }
    return bare_payload_name(path, g_recycle_pos);
}

// Files one host path into the collection without touching the file; `io`
// tells what add_file_path then reads of it.
uint64_t file_host_path(_trash_inodes& c, std::string&& path, uint8_t is_dir, host_io& io) {
    io = host_io::none;
    if (path.empty()) return no_index;
    size_t sep = 0;
    const std::string_view name = host_name_of(path, is_dir != 0, sep);

    bool root = false;
    bool index_file = false;
    bool payload = false;
    if (is_dir && c.m_root_index == no_index) {
        // A file right below the root ("/$IABC.txt") keeps "/" as its folder.
        std::string folded = sep == std::string::npos ? std::string(".") : path.substr(0, sep == 0 ? 1 : sep);
        to_lower(folded);
        size_t at = folded.find("$recycle.bin");
        if (at != std::string::npos) {
            g_recycle_pos = at + 12;
            root = true;
        } else if ((at = folded.find("recycler")) != std::string::npos) {
            g_recycle_pos = at + 8;
            root = true;
        } else {
            g_recycle_pos = no_index;
        }
    }
    if (!root) {
        const host_kind kind = host_kind_of(path, name);
        if (kind == host_kind::none) return no_index;
        index_file = kind == host_kind::index_file;
        payload = kind == host_kind::payload;
    }

    if (index_file && !is_dir) {
        const uint64_t place = c.m_host_index_files.size() | host_index_bit;
        if ((place & 255) == 0) platform::advise_heap_growth();
        c.m_host_index_files.push_back(std::make_unique<_trash_inodes::host_index_file>());
        _trash_inodes::host_index_file& kept = *c.m_host_index_files.back();
        kept.name_at = static_cast<size_t>(name.data() - path.data());
        io = host_io::contents;
        // Last: `name` looks into the path.
        kept.full_path = std::move(path);
        return place;
    }
    if (payload && !is_dir) {
        const uint64_t place = c.m_host_payloads.size() | host_payload_bit;
        if ((place & 255) == 0) platform::advise_heap_growth();
        c.m_host_payloads.push_back(std::make_unique<row_payload_facts>());
        row_payload_facts& kept = *c.m_host_payloads.back();
        kept.name = name;
        std::string payload_name = host_payload_name(path);
        if (!payload_name.empty()) {
            c.add_r_index(payload_name, place);
            io = host_io::status;
        }
        kept.full_path = std::move(path);
        return place;
    }
    const uint64_t index = c.m_entries.size();
    // A folder of hundreds of thousands of files grows the heap on the way.
    if ((index & 255) == 0) platform::advise_heap_growth();
    c.m_entries.emplace_back();
    _inode_attributes& e = c.m_entries.back();
    e.path_set = 1;
    e.path_complete = 1;
    e.is_dir = is_dir ? 1 : 0;
    if (is_dir) {
        e.name.assign(1, '.');
    } else {
        e.name = name;
    }
    if (root) c.m_root_index = index;

    if (index_file) {
        c.m_index_files.emplace_hint(c.m_index_files.end(), host_file_key, index);
        io = host_io::contents;
    }
    if (payload) {
        c.m_payloads.emplace_hint(c.m_payloads.end(), host_file_key, index);
        std::string payload_name = host_payload_name(path);
        if (!payload_name.empty()) {
            c.add_r_index(payload_name, index);
            io = host_io::status;
        }
    }
    if (is_dir) c.m_recycle_dirs.emplace(host_file_key, index);
    // Last: `name` looks into the path.
    e.full_path = std::move(path);
    return index;
}

// A host file that could not be read is said and counted, so that the run
// does not end as if it had read everything. An empty index file was read:
// it is skipped with its reason, as a damaged one is; so is a link in the
// place of an index file, which is not followed (what it names lies
// anywhere), unless it was listed as a file: then it was put there since.
void host_read_failed(_trash_inodes& c, uni::folder_files& folder, const std::string& path, bool index_file,
                      host_listed listed) {
    // Why the read itself failed, before the status call below sets errno.
    const int read_error = errno;
    platform::file_facts st;
    if (!folder.stat(st, path)) {
        // A link met on the way below the folder named is not followed.
        if (errno == ELOOP)
            print_error("prob reading file: %s: a folder on its path is a symbolic link, not followed\n", path.c_str());
        else
            print_error("prob reading file: %s: %s\n", path.c_str(), std::strerror(errno));
    } else if (st.type() == platform::link_type && listed == host_listed::file) {
        print_error("prob reading file: %s: a symbolic link since its folder was listed, not followed\n", path.c_str());
    } else if (st.type() == platform::link_type) {
        if (index_file) {
            print_error("prob reading index file: %s: a symbolic link, skipped\n", path.c_str());
            ++c.m_skipped_index_files;
        }
        return;
    } else if ((st.mode & 0xF000) == 0x8000 && st.size == 0) {
        if (index_file) {
            print_error("prob reading index file: %s: empty file, skipped\n", path.c_str());
            ++c.m_skipped_index_files;
        }
        return;
    } else if ((st.mode & 0xF000) != 0x8000) {
        // A pipe would block a reader and a device never ends: not read.
        print_error("prob reading file: %s: not a regular file\n", path.c_str());
    } else {
        print_error("prob reading file: %s: %s\n", path.c_str(),
                    read_error != 0 ? std::strerror(read_error) : "the read gave no bytes");
    }
    ++c.m_unread_files;
}

// The mounts index files were met on, each judged once: reading through a
// link that leads onto a mount where reading sets access times (the roads'
// first judgement saw only the link) would write the evidence.
platform::marked_mounts_of_files g_host_mounts;

// The file's own status (a last link not followed): what was found for it
// before, when that was the file itself and the folder it is reached
// through now lies on the same mount as it did (a folder swapped since for
// a link to another mount is no way round the judgement of its mount);
// else asked now.
bool host_status(uni::folder_files& folder, const std::string& path, const listed_facts* known,
                 platform::file_facts& st) {
    platform::file_facts above;
    if (known && known->there && !known->link && folder.folder_stat(above, path) && above.dev == known->dev &&
        above.mount_id == known->mount_id) {
        st = known->facts();
        return true;
    }
    return folder.stat(st, path);
}

// An index file's bytes, or a payload's times and size, into its entry. A
// payload that is a link shows the link's own times, and no size: it holds
// no data (as its record on the volume has none).
void load_host_file(_trash_inodes& c, uni::folder_files& folder, uint64_t place, host_io io, host_listed listed,
                    const listed_facts* known = nullptr) {
    if (io == host_io::contents) {
        const uint64_t at = place & ~host_index_bit;
        const bool apart = _trash_inodes::host_index_place(place);
        if (apart ? at >= c.m_host_index_files.size() || !c.m_host_index_files[at] : at >= c.m_entries.size()) return;
        const std::string& path = apart ? c.m_host_index_files[at]->full_path : c.m_entries[at].full_path;
        std::vector<uint8_t>& data = apart ? c.m_host_index_files[at]->file_data : c.m_entries[at].file_data;
        platform::file_facts st;
        platform::marked_mount marked;
        // A walk lists a file in a folder judged before the run with its
        // tree (the mounts on it and in it, files mounted included): a
        // regular file listed there lies on its folder's mount, known
        // without a status call of its own; it is read without following
        // a link.
        const bool walked = !known && listed == host_listed::file;
        const bool status = walked ? folder.folder_stat(st, path) : host_status(folder, path, known, st);
        if (status && !g_host_mounts.leaves_no_trace(path, st, marked)) {
            print_error("prob reading index file: %s: it lies on %s, %s: not read\n", path.c_str(),
                        marked.point.c_str(), marked.why.c_str());
            ++c.m_unread_files;
            return;
        }
        errno = 0;
        if (!c.read_host_index(data, path, &folder)) host_read_failed(c, folder, path, true, listed);
    } else if (io == host_io::status) {
        const bool apart = _trash_inodes::host_payload_place(place);
        const uint64_t at = place & ~host_payload_bit;
        if (apart ? at >= c.m_host_payloads.size() || !c.m_host_payloads[at] : place >= c.m_entries.size()) return;
        const std::string& path = apart ? c.m_host_payloads[at]->full_path : c.m_entries[place].full_path;
        platform::file_facts st;
        if (host_status(folder, path, known, st)) {
            const uint64_t m = unix_to_filetime(st.mtime_sec, st.mtime_nsec);
            const uint64_t a = unix_to_filetime(st.atime_sec, st.atime_nsec);
            const uint64_t b = unix_to_filetime(st.ctime_sec, st.ctime_nsec);
            // A folder's st_size is its own listing's, no size of the data
            // deleted: an NTFS folder has none either.
            const uint64_t size = st.type() == platform::regular_file_type ? st.size : 0;
            if (apart) {
                c.m_host_payloads[at]->si_times = row_times{m, a, 0, b};
                c.m_host_payloads[at]->data_size = size;
            } else {
                c.m_entries[place].si_times.set_times(m, a, 0, b, 1);
                c.m_entries[place].data_size = size;
            }
            if (st.type() == platform::link_type && listed == host_listed::file) {
                print_error("prob reading file: %s: a symbolic link since its folder was listed, not followed\n",
                            path.c_str());
                ++c.m_unread_files;
            }
        } else {
            host_read_failed(c, folder, path, false, listed);
        }
    }
}

}  // namespace

namespace {

// What the records of a $I file can use of its first bytes: the fixed layout
// of version 1, the counted path of version 2; of anything else, what says
// why it is no record. Never more than the bytes there.
size_t i_layout_bytes(const std::vector<uint8_t>& data) {
    using namespace trash_layout;
    size_t need = static_cast<size_t>(i_v2_min);
    if (data.size() >= 8) {
        const uint32_t version = le::u32(data.data());
        if (version == 1) need = static_cast<size_t>(i_v1_size);
        if (version == 2 && data.size() >= static_cast<size_t>(i_v2_min)) {
            const uint32_t units = le::u32(data.data() + 24);
            if (units >= 2 && units <= i_v2_max_units) need = static_cast<size_t>(i_v2_path) + 2u * units;
        }
    }
    return std::min(need, data.size());
}

}  // namespace

namespace {

// Records an INFO2 reader takes per read of a large host file.
constexpr uint64_t info2_piece_records = 4096;

bool all_zero(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The records of a host INFO2 file read piece by piece after its header:
// holes of a sparse file are passed over where the host tells where its
// data lies, and records of zeros (which no bin writes and no reader takes)
// are left out wherever they lie, so that what is kept is bounded by the
// records the file holds, not by a size it claims. The record readers name
// records by their own numbers, never by their places, so the rows and
// messages are those of the file read whole. At most `limit` bytes are
// kept; `reached` tells how far into the file they come from.
enum class pieces_read { done, not_regular, failed };

pieces_read read_info2_pieces(std::vector<uint8_t>& out, const std::string& path, uint64_t limit, uint64_t& reached,
                              uint64_t& size, uni::folder_files* folder) {
    using namespace trash_layout;
    reached = 0;
    size = 0;
    int fd;
    if (folder) {
        // Reached as its first bytes were: the same file, not a link.
        fd = folder->open_file(path);
    } else {
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd == -1 && errno == EINTR);
    }
    if (fd == -1) return pieces_read::failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return pieces_read::not_regular;
    }
    size = uint64_t(st.st_size);
    auto read_at = [&](uint8_t* to, uint64_t want, uint64_t at) -> int64_t {
        uint64_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd, to + got, size_t(want - got), off_t(at + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            got += uint64_t(n);
        }
        return int64_t(got);
    };
    const uint64_t header = std::min<uint64_t>(size, uint64_t(info2_header));
    out.assign(size_t(header), 0);
    if (read_at(out.data(), header, 0) != int64_t(header)) {
        ::close(fd);
        return pieces_read::failed;
    }
    // Room for what the file stores (its blocks, not the size it claims),
    // made once: grown piece by piece, a large file was copied on each
    // growth and held twice while it was.
    try {
        out.reserve(size_t(std::min({size, limit, uint64_t(st.st_blocks) * 512 + header})));
    } catch (const std::bad_alloc&) {
    }
    std::vector<uint8_t> piece(size_t(info2_piece_records * info2_record));
    uint64_t at = header;
    reached = header;
    while (at < size) {
        const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            reached = size;  // a hole to the end
            break;
        }
        // Where the host does not tell, every byte is read.
        if (data > off_t(at)) at += (uint64_t(data) - at) / info2_record * info2_record;
        const uint64_t want = std::min<uint64_t>(piece.size(), size - at);
        const int64_t got = read_at(piece.data(), want, at);
        if (got < 0) {
            ::close(fd);
            return pieces_read::failed;
        }
        const uint64_t n = uint64_t(got);
        for (uint64_t r = 0; r < n; r += info2_record) {
            const uint64_t len = std::min<uint64_t>(info2_record, n - r);
            if (all_zero(piece.data() + r, size_t(len))) {
                reached = at + r + len;
                continue;
            }
            const uint64_t take = std::min(len, limit - std::min(limit, uint64_t(out.size())));
            out.insert(out.end(), piece.begin() + ptrdiff_t(r), piece.begin() + ptrdiff_t(r + take));
            reached = at + r + take;
            if (take < len) break;
        }
        if (out.size() >= limit || n < want) {
            if (n < want && reached == at + n) size = reached;  // the file ended early
            break;
        }
        at += n;
    }
    ::close(fd);
    return pieces_read::done;
}

}  // namespace

bool _trash_inodes::read_host_index(std::vector<uint8_t>& out, const std::string& path, uni::folder_files* folder) {
    // First what the longest $I layout takes: a $I file is read only as far
    // as its layout goes (a sparse one of gigabytes costs no more than its
    // record); an INFO2 goes on to its end.
    constexpr uint64_t i_layout_limit = i_layout_read_limit;
    bool ok = folder ? folder->read_all(out, path, i_layout_limit) : uni::fileio::read_all(out, path, i_layout_limit);
    if (!ok) return false;
    const int32_t head = static_cast<int32_t>(out.size());
    if (!is_info2_header(out.data(), head)) {
        const size_t keep = i_layout_bytes(out);
        if (keep < out.size()) {
            out.resize(keep);
            out.shrink_to_fit();
        }
        return true;
    }
    if (out.size() < i_layout_limit) return true;
    uint64_t reached = 0, size = 0;
    switch (read_info2_pieces(out, path, host_index_read_limit, reached, size, folder)) {
    case pieces_read::done:
        if (reached < size) {
            print_error("prob reading index file: %s: only the first %llu of its %llu bytes are read\n", path.c_str(),
                        static_cast<unsigned long long>(reached), static_cast<unsigned long long>(size));
            ++m_unread_files;
        }
        return true;
    case pieces_read::failed:
        out.clear();
        return false;
    case pieces_read::not_regular:
        break;
    }
    // No regular file (a device, say): read whole, as far as the readers take.
    return folder ? folder->read_all(out, path, host_index_read_limit)
                  : uni::fileio::read_all(out, path, host_index_read_limit);
}

bool _trash_inodes::payload_at(uint64_t place, payload_view& view) const {
    if (host_payload_place(place)) {
        const uint64_t at = place & ~host_payload_bit;
        if (at >= m_host_payloads.size() || !m_host_payloads[at]) return false;
        const row_payload_facts& p = *m_host_payloads[at];
        view = {&p.name, &p.full_path, &p.tag, p.record_offset, p.inode};
        return true;
    }
    if (place >= m_entries.size()) return false;
    const _inode_attributes& e = m_entries[place];
    view = {&e.name, &e.full_path, &e.tag, e.record_offset, e.inode};
    return true;
}

bool _trash_inodes::index_file_texts(uint64_t place, std::string_view& name, const std::string*& path) const {
    if (host_payload_place(place)) {
        payload_view view;
        if (!payload_at(place, view)) return false;
        name = *view.name;
        path = view.full_path;
        return true;
    }
    if (host_index_place(place)) {
        const uint64_t at = place & ~host_index_bit;
        if (at >= m_host_index_files.size() || !m_host_index_files[at]) return false;
        const host_index_file& kept = *m_host_index_files[at];
        path = &kept.full_path;
        name = std::string_view(kept.full_path).substr(std::min(kept.name_at, kept.full_path.size()));
        return true;
    }
    if (place >= m_entries.size()) return false;
    path = &m_entries[place].full_path;
    name = m_entries[place].name;
    return true;
}

uint64_t _trash_inodes::add_file_path(const std::string& path, uint8_t is_dir) {
    return add_file_path(path, is_dir, host_listed::unknown);
}

uint64_t _trash_inodes::add_file_path(const std::string& path, uint8_t is_dir, host_listed listed) {
    host_io io = host_io::none;
    const uint64_t index = file_host_path(*this, std::string(path), is_dir, io);
    if (index != no_index) load_host_file(*this, g_host_folder, index, io, listed);
    return index;
}

void host_files_below(const std::string& anchor, bool follow_named) {
    g_host_folder.set_anchor(anchor);
    g_host_folder.follow_named(follow_named);
}

// ---- a list of host files -------------------------------------------------------

host_file_batch::room host_file_batch::kept_of(const std::vector<std::string>& paths) {
    room kept;
    size_t sep = 0;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        const host_kind kind = host_kind_of(path, host_name_of(path, false, sep));
        if (kind == host_kind::index_file) ++kept.index_files;
        if (kind == host_kind::payload) ++kept.payloads;
    }
    return kept;
}

uint64_t host_file_batch::add(std::string&& path, cmd_params* options) {
    return add(std::move(path), options, host_listed::unknown);
}

uint64_t host_file_batch::add(std::string&& path, cmd_params* options, host_listed listed,
                              const listed_facts* known) {
    if (options) options->debug_trace("file: %s", path.c_str());
    host_io io = host_io::none;
    const uint64_t index = file_host_path(collection_, std::move(path), 0, io);
    if (index != no_index && io != host_io::none) pending_.push_back({index, io, listed, known});
    return index;
}

void host_file_batch::load() {
    for (const pending& item : pending_)
        load_host_file(collection_, g_host_folder, item.index, item.io, item.listed, item.known);
    pending_.clear();
}

int trash_file_callback(const std::wstring& path, bool is_dir, void* context, cmd_params* options) {
    if (!context) return 1;
    // The host's own bytes: a name that is not valid UTF-8 is filed as a
    // list on standard input would file it.
    return trash_file_callback(qeportdir::host_path_bytes(path), is_dir, context, options);
}

int trash_file_callback(const std::string& path, bool is_dir, void* context, cmd_params* options) {
    auto* collection = static_cast<_trash_inodes*>(context);
    if (!collection) return 1;
    if (options) options->debug_trace("file: %s", path.c_str());
    // A file a walk hands on was listed just before: what it was then.
    host_listed listed = host_listed::unknown;
    if (const qeportdir::subdir_node_utf16* entry = qeportdir::walk_entry(); entry && !is_dir)
        listed = entry->is_link ? host_listed::link : host_listed::file;
    collection->add_file_path(path, is_dir ? 1 : 0, listed);
    return 1;
}

// ---- one index file by path ----------------------------------------------------

bool parse_trash_file(const std::string& path, trash_options* opts) {
    if (path.empty() || !opts) return false;
    uni::fileio file;
    if (!file.open(path, false, false, false)) return false;
    const uint64_t size = file.size();
    if (size < 30) return false;
    std::vector<uint8_t> head;
    if (!file.read_at(head, 30, 0) || head.size() < 30) {
        print_error("prob reading file: %s\n", path.c_str());
        return false;
    }
    _inode_attributes facts;
    facts.name = path;
    const int32_t length = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);

    enum { none, info2, v1, v2 } kind = none;
    if (is_info2_header(head.data(), static_cast<int32_t>(head.size()))) {
        std::vector<uint8_t> first;
        if (!file.read_at(first, 816, 0) ||
            !add_info2_records(opts->m_records, first.data(), static_cast<int32_t>(first.size()), false, &facts, false)) {
            print_error("prob parsing file: %s\n", path.c_str());
            return false;
        }
        kind = info2;
    // The tests take the file's size as length but read only the first 30 bytes.
    } else if (check_i_record_v1(head.data(), length, false)) {
        kind = v1;
    } else if (check_i_record_v2(head.data(), length, false)) {
        kind = v2;
    }
    if (kind == none) return false;

    std::vector<uint8_t> all;
    if (!opts->read_host_index(all, path)) {
        print_error("prob reading file: %s\n", path.c_str());
        return false;
    }
    const int32_t n = static_cast<int32_t>(all.size());
    bool ok = false;
    if (kind == info2) ok = add_info2_records(opts->m_records, all.data(), n, false, &facts, false);
    if (kind == v1) ok = add_i_record_v1(opts->m_records, all.data(), n, false, &facts);
    if (kind == v2) ok = add_i_record_v2(opts->m_records, all.data(), n, false, &facts);
    if (!ok) {
        print_error("prob parsing file: %s\n", path.c_str());
        return false;
    }
    return true;
}
