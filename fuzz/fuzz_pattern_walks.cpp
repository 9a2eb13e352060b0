// Pattern trees, wildcard walks, search-and-list and profile lookups on the
// seed volume with sectors from the input. The input begins with a byte that
// picks one of the four kinds (each walks the whole tree, so a run makes
// one), then a pattern (text up to the first line end, at most 200 bytes),
// used as a wildcard path, a walk path and an extension pattern; the sectors
// follow. A damaged index, a directory cycle or a directory named "*" must
// end every walk.
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "lister/pattern_trees.h"
#include "lister/user_profiles.h"
#include "lister/wildcard_walk.h"
#include "ntfs/volume/ntfs_volume.h"
#include "seed_volume.h"
#include "util/text/uni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t choice = data[0] & 3;
    ++data;
    --size;
    const uint8_t* line_end = static_cast<const uint8_t*>(std::memchr(data, '\n', size < 201 ? size : 201));
    if (!line_end) return 0;
    const std::string pattern(reinterpret_cast<const char*>(data), size_t(line_end - data));
    const size_t head = size_t(line_end - data) + 1;
    const seed_overlay seed(data + head, size - head);
    if (!seed.ready()) return 0;
    CNtfs volume(seed.path(), uint64_t(0), false, false, ntfs_source_path);
    if (!volume.is_valid()) return 0;
    const std::wstring wide = uni::to_wide(pattern);
    // Records 69, 71 and 72 are \walk, \walk\sub and \walk\sub\deeper.
    switch (choice) {
        case 0: {
            std::map<uint64_t, dir_filerecord> tree;
            collect_tree_for_pattern(&tree, 0, wide, &volume, nullptr);
            collect_tree_for_pattern(&tree, 69, wide, &volume, nullptr);
            collect_tree_for_pattern(&tree, wide, &volume, nullptr);
            collect_tree_for_pattern(&tree, L"\\walk\\*\\*\\" + wide, &volume, nullptr);
            break;
        }
        case 1: {
            std::multiset<NTFS_DIR_TYPE> rows;
            walk_wildcard(&volume, pattern, &rows, 4, "*", nullptr);
            walk_wildcard(&volume, std::string("\\walk"), &rows, 6, pattern, nullptr);
            walk_wildcard(&volume, L"\\", 5, &rows, true, 5, pattern);
            for (uint64_t record : {5ull, 69ull, 71ull, 72ull}) walk_wildcard(&volume, record, &rows, 4, pattern);
            break;
        }
        case 2: {
            std::map<uint64_t, std::string> found;
            search_and_list(&found, pattern.empty() ? std::string("\\") : pattern, {}, 3, &volume);
            std::map<uint64_t, std::wstring> wide_found;
            search_and_list(&wide_found, L"\\walk", {}, 4, &volume);
            for (const auto& [n, p] : wide_found) check(!p.empty());
            break;
        }
        default: {
            std::vector<std::string> paths;
            std::vector<uint64_t> entries;
            bool layout = false;
            find_profiles_with_file(&paths, &entries, &layout, &volume, pattern, nullptr);
            check(paths.size() == entries.size());
        }
    }
    return 0;
}
