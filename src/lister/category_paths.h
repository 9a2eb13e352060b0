#pragma once
// Paths of category entries rebuilt from the parent references and names
// already in memory. Components go leaf first (the parent's name first, the
// entry's own name not among them) and end with "[root]"; they are appended
// to what the entry holds. A parent missing from the lookup map, an entry
// that is its own parent, or a chain that meets a record twice ends with
// "<path corrupted>" and "[root]".
#include <cstdint>
#include <map>

#include "lister/mft_categories.h"

// False, entry unchanged, when names is empty.
bool build_path_from_parents(MFT_CATEGORY_ENTRY& entry, const std::map<uint64_t, MFT_w_name>& names);
// Every entry in key order; false when either map is empty.
bool build_all_paths(const std::map<uint64_t, MFT_w_name>& names, std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries);
// The map is both the entries and the lookup; false when it is empty.
bool build_paths_in_map(std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries);
// Ancestors looked up in lookup, paths given to entries; false when either
// map is empty.
bool build_paths_from_map(const std::map<uint64_t, MFT_CATEGORY_ENTRY>& lookup,
                          std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries);
