// Paths rebuilt from parent references over maps the input makes: each
// 5-byte item is a record number, a parent number (both 16-bit) and a name
// byte. Cycles of any length, self-parents and missing parents must end
// every walk with "[root]" and no more components than the map can give.
#include <cstdint>
#include <cstring>
#include <map>

#include "fuzz_check.h"
#include "lister/category_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 5 * 4096) return 0;
    std::map<uint64_t, MFT_CATEGORY_ENTRY> entries;
    std::map<uint64_t, MFT_w_name> names;
    for (size_t at = 0; at + 5 <= size; at += 5) {
        uint16_t record = 0, parent = 0;
        std::memcpy(&record, data + at, 2);
        std::memcpy(&parent, data + at + 2, 2);
        MFT_CATEGORY_ENTRY e;
        e.file_reference = record;
        e.record_word = parent;
        e.name.assign(1, char(data[at + 4]));
        entries.emplace(record, e);
        names.emplace(record, MFT_w_name{record, parent, e.name});
    }
    const auto checked = [&](const std::map<uint64_t, MFT_CATEGORY_ENTRY>& m, size_t times) {
        for (const auto& [n, e] : m) {
            check(e.path_components.empty() || e.path_components.back() == "[root]");
            check(e.path_components.size() <= times * (entries.size() + 2));
        }
    };
    std::map<uint64_t, MFT_CATEGORY_ENTRY> a = entries, b = entries, c = entries;
    check(build_paths_in_map(a) == !entries.empty());
    check(build_paths_from_map(entries, b) == !entries.empty());
    check(build_all_paths(names, c) == !entries.empty());
    checked(a, 1);
    checked(b, 1);
    checked(c, 1);
    for (auto& [n, e] : c) build_path_from_parents(e, names);
    checked(c, 2);
    for (const auto& [n, e] : a) check(e.path_components == b.at(n).path_components);
    return 0;
}
