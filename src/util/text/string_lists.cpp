/*
 * Rearranges lists of strings: weaves names and values into one list, drops repeats, and subtracts
 * one list from another. A name and two parallel lists are stored together only when the lists
 * match in size, and a locale name is tested by building the locale. The functions share no state.
 */
#include "util/text/string_lists.h"

#include <functional>
#include <locale>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "util/text/case_trim.h"

bool interleave_names_values(std::vector<std::string>& out, const std::vector<std::string>& names,
                             const std::vector<std::string>& values) {
    out.clear();
    if (names.size() != values.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            out.clear();
            return false;
        }
        out.push_back(names[i]);
        if (!values[i].empty()) out.push_back(values[i]);
    }
    return !out.empty();
}

namespace {
// The set only remembers what was seen, while kept holds the first occurrences in their old order:
// c a c b becomes c a b.
template <class S>
void dedupe(std::vector<S>& items) {
    std::set<S> seen;
    std::vector<S> kept;
    kept.reserve(items.size());
    for (auto& s : items)
        if (seen.insert(s).second) kept.push_back(s);
    if (kept.size() != items.size()) items.swap(kept);
}
}  // namespace

void dedupe_strings(std::vector<std::string>& items) { dedupe(items); }
void dedupe_wstrings(std::vector<std::wstring>& items) { dedupe(items); }

bool subtract_string_list(const std::vector<std::string>& items, const std::vector<std::string>& removals,
                          std::vector<std::string>& out, bool nocase) {
    // A multiset keeps repeated items, yet erasing by value takes out all equal ones: a, a, b less
    // a leaves only b.
    std::multiset<std::string, std::greater<std::string>> left;
    for (std::string s : items) {
        if (nocase) to_lower(s);
        left.insert(s);
    }
    for (std::string r : removals) {
        if (nocase) to_lower(r);
        left.erase(r);
    }
    out.insert(out.end(), left.begin(), left.end());
    return true;
}

int32_t set_name_and_lists(named_list_pair& pair, const std::string& name, const std::vector<std::string>& first,
                           const std::vector<std::string>& second) {
    if (first.empty() || first.size() != second.size()) return 0;
    pair.name = name;
    pair.first = first;
    pair.second = second;
    pair.lists_set = true;
    return 0;
}

bool is_locale_name_valid(const char* name) {
    if (!name) return false;
    try {
        // The constructor throws runtime_error for a name it does not know; the probe is never
        // installed as the global locale.
        std::locale probe(name);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}
