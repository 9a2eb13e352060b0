#include "lister/category_paths.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint64_t k_root_record = 5;
constexpr size_t k_linear_limit = 64;

uint64_t parent_of(const MFT_w_name& w) { return w.parent; }
uint64_t parent_of(const MFT_CATEGORY_ENTRY& e) { return e.parent(); }
const std::string& name_of(const MFT_w_name& w) { return w.name; }
const std::string& name_of(const MFT_CATEGORY_ENTRY& e) { return e.name; }

// The records a walk has named so far. Chains are short on sane volumes, so a
// scan of a small vector answers; a long chain moves to a hash set.
class visited_records {
public:
    void reset()
    {
        m_list.clear();
        m_set.clear();
    }
    // False when the record was already met.
    bool add(uint64_t record)
    {
        if (m_list.size() < k_linear_limit) {
            if (std::find(m_list.begin(), m_list.end(), record) != m_list.end()) return false;
            m_list.push_back(record);
            return true;
        }
        if (m_set.empty()) m_set.insert(m_list.begin(), m_list.end());
        return m_set.insert(record).second;
    }

private:
    std::vector<uint64_t> m_list;
    std::unordered_set<uint64_t> m_set;
};

template <class Lookup>
void walk_to_root(MFT_CATEGORY_ENTRY& entry, const Lookup& lookup, visited_records& visited)
{
    visited.reset();
    std::vector<std::string>& out = entry.path_components;
    uint64_t current = entry.parent();
    while (current != k_root_record) {
        // A record met again (its own parent included) would send the walk
        // round its cycle for ever.
        const auto it = visited.add(current) ? lookup.find(current) : lookup.end();
        if (it == lookup.end()) {
            out.emplace_back("<path corrupted>");
            break;
        }
        out.push_back(name_of(it->second));
        current = parent_of(it->second) & mft_record_mask;
    }
    out.emplace_back("[root]");
}

template <class Lookup>
bool walk_every_entry(const Lookup& lookup, std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries)
{
    if (lookup.empty() || entries.empty()) return false;
    visited_records visited;
    for (auto& [n, e] : entries) walk_to_root(e, lookup, visited);
    return true;
}

}  // namespace

bool build_path_from_parents(MFT_CATEGORY_ENTRY& entry, const std::map<uint64_t, MFT_w_name>& names)
{
    if (names.empty()) return false;
    visited_records visited;
    walk_to_root(entry, names, visited);
    return true;
}

bool build_all_paths(const std::map<uint64_t, MFT_w_name>& names, std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries)
{
    return walk_every_entry(names, entries);
}

bool build_paths_in_map(std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries) { return walk_every_entry(entries, entries); }

bool build_paths_from_map(const std::map<uint64_t, MFT_CATEGORY_ENTRY>& lookup,
                          std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries)
{
    return walk_every_entry(lookup, entries);
}
