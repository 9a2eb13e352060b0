/*
 * Climbs from a record to the root through the parent references of its names to build full paths,
 * and builds the graph of a volume's directories and their children. The climb, paths_of, calls
 * itself once per parent and keeps the directory names it reads in m_dir_links, the map that the
 * graph builders and the path lookup share. The builders empty the volume's maps, load one link
 * per readable record and only then enter records as children, because a parent can have a higher
 * record number than its child. Deleted records are sorted out of the finished graph.
 */
#include "ntfs/paths/link_graph.h"

#include <algorithm>
#include <vector>

#include "disk/file_reference.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "ntfs/volume/record_names.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"

namespace {

constexpr uint64_t k_root = 5;

// The fallback keeps buffers sized by this value from being empty when the volume has no record
// size set.
uint32_t record_size_of(const CNtfs& v) { return v.m_mft_record_size ? v.m_mft_record_size : 1024; }

uint64_t graph_record_count(CNtfs& v)
{
    // The division drops a tail shorter than one record slot.
    if (v.m_in_memory && v.m_record_alloc_size > 0) return v.m_mft_image.size() / uint64_t(v.m_record_alloc_size);
    // Records the runs place past the source's end read as nothing: a forged
    // run length must not make billions of failed reads.
    return std::min(v.get_record_count(), mft_records_on_source(v));
}

bool read_names(CNtfs& v, uint64_t record, std::vector<uint8_t>& buffer, file_name_ptr_map& names)
{
    // The buffer must already span one record. It keeps the record's bytes after the call, and
    // paths_of reads the flags from it.
    uint8_t* b = buffer.data();
    uint32_t len = uint32_t(buffer.size());
    if (!v.read_file_record(record, &b, nullptr, &len, false)) return false;
    return get_file_names(names, &v, record, buffer.data(), false, k_any_parent);
}

// The names of a chain from the top down, each followed by "\\"; the
// root's own name "." is left out.
std::wstring join_names(const std::vector<std::wstring>& chain, const wchar_t* top)
{
    std::wstring path;
    if (top) {
        path += top;
        path += L'\\';
    }
    // The chain holds the lowest name first, so it is read backwards: {"x.txt", "a", "b"} becomes
    // "b\a\x.txt\".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (*it == L".") continue;
        path += *it;
        path += L'\\';
    }
    return path;
}

// One walk of get_inode_paths. branch: the records of the path being built,
// from the first record up; a record met again there (a cycle) or a branch
// past the depth bound ends that branch with a marked path. Names multiply
// the paths level by level, so a damaged MFT whose records carry many names
// that point at one another could ask for more paths than memory holds: the
// walk also ends, with one marked path, past a budget of records visited or
// paths given.
struct path_walk {
    std::vector<uint64_t> branch;
    // visits counts calls of paths_of; given counts paths added, marked ones included.
    uint64_t visits = 0, given = 0;
    // Once set, every level still open stops without adding a second marked path.
    bool spent = false;
};

void add_path(std::vector<std::wstring>& paths, path_walk& w, std::wstring path)
{
    paths.push_back(std::move(path));
    ++w.given;
}

// True when the walk is over budget; the first time, the branch being built
// is given as the marked path.
bool over_budget(std::vector<std::wstring>& paths, path_walk& w, const std::vector<std::wstring>& chain)
{
    if (w.spent) return true;
    // Visit 65,536 still passes and the next one does not. With 4,096 paths given, the marked path
    // becomes number 4,097 and is the last.
    if (w.visits <= k_max_path_visits && w.given < k_max_paths) return false;
    w.spent = true;
    add_path(paths, w, join_names(chain, k_path_corrupted));
    return true;
}

// Goes depth first: each name extends its own copy of the chain, which is either finished at the
// root or handed on to the parent. named tells whether this record was read and had names; it
// stays false when the budget, a cycle or the depth bound ends the branch, although a marked path
// may have been added.
void paths_of(CNtfs& v, uint64_t record, const std::vector<std::wstring>& chain, std::vector<std::wstring>& paths,
              path_walk& w, bool& named)
{
    named = false;
    ++w.visits;
    if (over_budget(paths, w, chain)) return;
    // Only the current branch is searched, so a directory reached again through another hard link
    // is walked again and not taken for a cycle.
    if (w.branch.size() >= k_max_path_depth || std::find(w.branch.begin(), w.branch.end(), record) != w.branch.end()) {
        add_path(paths, w, join_names(chain, k_path_corrupted));
        return;
    }
    // A directory's names are kept in its link entry once read, so that the
    // paths of many files below it read it once.
    std::vector<name_to_dirnode> local;
    const std::vector<name_to_dirnode>* names = nullptr;
    auto cached = v.m_dir_links.find(record);
    // An entry can exist before its names are known; its record is then read as if there were no
    // entry.
    if (cached != v.m_dir_links.end() && !cached->second.names.empty()) {
        names = &cached->second.names;
    } else {
        std::vector<uint8_t> buffer(record_size_of(v), 0);
        file_name_ptr_map map;
        if (!read_names(v, record, buffer, map)) return;
        // Bit 0 of the flags marks a record in use and bit 1 a directory, so a directory with
        // flags 2 is stored as deleted.
        const uint16_t flags = le::u16(buffer.data() + 22);
        if (flags & 2) {
            inode_link built(record, map, true, (flags & 1) == 0, true);
            // An existing entry receives only the names, which keeps the children already gathered
            // in it.
            if (cached == v.m_dir_links.end())
                cached = v.m_dir_links.emplace(record, std::move(built)).first;
            else
                cached->second.names = std::move(built.names);
            names = &cached->second.names;
        } else {
            // Names of records that are not directories stay local and are read again on the next
            // walk.
            for (const auto& [key, n] : map) local.push_back({n.name, reference_record(n.parent)});
            names = &local;
        }
    }
    if (names->empty()) return;
    named = true;
    w.branch.push_back(record);
    // Deeper levels may add link entries: walk a copy.
    const std::vector<name_to_dirnode> level = *names;
    for (const auto& n : level) {
        // This must leave the loop and not the function, so that the record is taken off the
        // branch below.
        if (over_budget(paths, w, chain)) break;
        std::vector<std::wstring> working = chain;
        if (!(working.size() == 1 && working[0] == n.name)) working.push_back(n.name);
        const uint64_t parent = n.parent;
        // The root is not read when it is reached as a parent. Asked for record 5 itself with an
        // empty chain, its name "." and parent 5 give one empty path.
        if (parent == k_root) {
            add_path(paths, w, join_names(working, nullptr));
        } else {
            // The parent's answer is dropped: the caller learns only whether the starting record
            // was read and named.
            bool parent_named = false;
            paths_of(v, parent, working, paths, w, parent_named);
        }
    }
    w.branch.pop_back();
}

bool load_one(CNtfs& v, uint64_t record, std::vector<uint8_t>& bytes, inode_link_map& dirs, inode_link_map& files)
{
    uint64_t position = 0;
    uint32_t kind = 0;
    // The upper bound keeps the cast to int32_t below from turning negative.
    if (!v.read_record_vector(bytes, &position, record) || bytes.empty() || bytes.size() < 1024 ||
        bytes.size() > 0x7FFFFFFF)
        return false;
    // Fixups come before any parsing, since the last two bytes of each stride hold a check value
    // on disk until they are restored.
    if (!apply_fixups(kind, bytes.data(), int32_t(bytes.size()), fixup_stride)) return false;
    file_name_ptr_map names;
    // get_file_names receives no length, so a record shorter than the volume's record size is not
    // parsed; it still gets a link, without names.
    if (bytes.size() >= record_size_of(v)) get_file_names(names, &v, record, bytes.data(), false, k_any_parent);
    const uint16_t flags = le::u16(bytes.data() + 22);
    const bool is_dir = (flags & 2) != 0;
    inode_link link(record, names, is_dir, (flags & 1) == 0, false);
    (is_dir ? dirs : files).emplace(record, std::move(link));
    return true;
}

// Deleted records by parent; parentless ones apart.
void sort_deleted(const inode_link_map& links, std::multimap<uint64_t, inode_link>* by_parent,
                  inode_link_map& parentless)
{
    for (const auto& [record, link] : links) {
        if (!link.is_deleted) continue;
        // Only the first parent reference is tested; record 0 there counts as no parent.
        if (link.parents.empty() || reference_record(*link.parents.begin()) == 0) {
            parentless.emplace(record, link);
        } else if (by_parent) {
            // A deleted record with names in two directories is entered under both, each time as a
            // copy of its link.
            for (uint64_t p : link.parents) by_parent->emplace(reference_record(p), link);
        }
    }
}

bool rebuild_graph(CNtfs* volume, uint64_t& done, uint64_t& total, std::multimap<uint64_t, inode_link>* by_parent,
                   inode_link_map& parentless)
{
    if (!volume) return false;
    // The four extra units are the two maps passed over while linking and the two sorted here:
    // 1,000 records give a total of 1,004. A total set by the caller is overwritten.
    total = graph_record_count(*volume) + 4;
    done = 0;
    // This also drops names and children that earlier path walks kept. Both maps stay filled after
    // success.
    volume->m_dir_links.clear();
    volume->m_file_links.clear();
    if (by_parent) by_parent->clear();
    parentless.clear();
    if (!load_inode_links(volume, done, total, volume->m_dir_links, volume->m_file_links)) return false;
    if (!link_children_to_parents(volume, done, total, volume->m_dir_links, volume->m_file_links)) return false;
    sort_deleted(volume->m_dir_links, by_parent, parentless);
    ++done;
    sort_deleted(volume->m_file_links, by_parent, parentless);
    ++done;
    return true;
}

}  // namespace

bool get_inode_paths(CNtfs* volume, uint64_t record_number, const std::vector<std::wstring>& chain,
                     std::vector<std::wstring>& paths)
{
    if (!volume) return false;
    // Each call has a fresh budget, so paths already in the output do not count towards the limit.
    path_walk w;
    bool named = false;
    paths_of(*volume, record_number, chain, paths, w, named);
    return named;
}

bool get_inode_paths_utf8(CNtfs* volume, uint64_t record_number, const std::vector<std::string>& chain_utf8,
                          std::vector<std::string>& paths_utf8)
{
    paths_utf8.clear();
    std::vector<std::wstring> chain, paths;
    uni::to_wide_list(chain, chain_utf8);
    if (!get_inode_paths(volume, record_number, chain, paths)) return false;
    uni::to_utf8_list(paths_utf8, paths);
    return true;
}

bool get_all_file_names(file_name_ptr_map& names, CNtfs* volume, uint64_t record_number, const uint8_t* record)
{
    names.clear();
    return get_file_names(names, volume, record_number, record, false, k_any_parent);
}

bool get_name_and_parent_name(CNtfs* volume, uint64_t record_number, std::wstring& name, std::wstring& parent_name)
{
    name.clear();
    parent_name.clear();
    if (!volume) return false;
    std::vector<uint8_t> buffer(record_size_of(*volume), 0);
    file_name_ptr_map names;
    if (!read_names(*volume, record_number, buffer, names) || names.empty()) return false;
    name = names.begin()->second.name;
    // The parent number is taken before the second read, which overwrites the buffer.
    const uint64_t parent = reference_record(names.begin()->second.parent);
    file_name_ptr_map parent_names;
    // An unreadable or nameless parent leaves parent_name empty and the call still succeeds.
    if (read_names(*volume, parent, buffer, parent_names) && !parent_names.empty())
        parent_name = parent_names.begin()->second.name;
    return true;
}

bool get_name_and_parent_name_utf8(CNtfs* volume, uint64_t record_number, std::string& name,
                                   std::string& parent_name)
{
    name.clear();
    parent_name.clear();
    std::wstring n, p;
    if (!get_name_and_parent_name(volume, record_number, n, p)) return false;
    name = uni::to_utf8(n);
    parent_name = uni::to_utf8(p);
    return true;
}

bool load_inode_links(CNtfs* volume, uint64_t& done, uint64_t& total, inode_link_map& dirs, inode_link_map& files)
{
    done = 0;
    if (!volume) return false;
    const uint64_t count = graph_record_count(*volume);
    if (total == 0) total = count;
    std::vector<uint8_t> bytes;
    for (uint64_t r = 0; r < count; ++r) {
        // A record that fails to load is skipped but still counted as done.
        load_one(*volume, r, bytes, dirs, files);
        ++done;
    }
    // A volume without a single directory counts as failure, even if other records were loaded.
    return !dirs.empty();
}

bool link_children_to_parents(CNtfs* /*volume*/, uint64_t& done, uint64_t& total, inode_link_map& dirs,
                              inode_link_map& files)
{
    if (dirs.empty()) return false;
    if (total == 0) total = dirs.size() + files.size();
    // Directories are linked as children too. Only the children sets grow here and no map entry is
    // added, so the maps can be changed while they are walked.
    for (const inode_link_map* map : {&dirs, &files}) {
        for (const auto& [record, link] : *map) {
            for (uint64_t p : link.parents) {
                auto it = dirs.find(reference_record(p));
                // Parents that have no directory entry are passed over. A record with two names in
                // one directory is entered once.
                if (it != dirs.end()) it->second.children.insert(record);
            }
        }
        ++done;
    }
    return true;
}

bool build_directory_links(CNtfs* volume, uint64_t& done, uint64_t& total)
{
    if (!volume) return false;
    if (total == 0) total = graph_record_count(*volume) + 2;
    volume->m_dir_links.clear();
    volume->m_file_links.clear();
    if (!load_inode_links(volume, done, total, volume->m_dir_links, volume->m_file_links)) return false;
    if (!link_children_to_parents(volume, done, total, volume->m_dir_links, volume->m_file_links)) return false;
    // The other records were needed only to fill the children sets, which keep their numbers.
    volume->m_file_links.clear();
    return true;
}

bool group_deleted_by_parent(CNtfs* volume, uint64_t& done, uint64_t& total,
                             std::multimap<uint64_t, inode_link>& by_parent, inode_link_map& parentless)
{
    if (!rebuild_graph(volume, done, total, &by_parent, parentless)) return false;
    // False can also mean that the graph was built but holds no deleted record.
    return !by_parent.empty() || !parentless.empty();
}

bool find_parentless_deleted(CNtfs* volume, uint64_t& done, uint64_t& total, inode_link_map& parentless)
{
    // Without a by_parent map, deleted records that have a parent are passed over.
    if (!rebuild_graph(volume, done, total, nullptr, parentless)) return false;
    return !parentless.empty();
}
