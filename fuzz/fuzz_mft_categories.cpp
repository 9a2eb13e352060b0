// The MFT entry categories and table of the seed volume with records
// (and any other sectors) from the input: both scans, the test runner, the
// path rebuilds, the regrouping and the table in every order and form. A
// forged $MFT size, a damaged record or a parent cycle must end every walk.
#include <cstdint>

#include "frame/io/fileio.h"
#include "fuzz_check.h"
#include "lister/category_paths.h"
#include "lister/mft_categories.h"
#include "lister/mft_table.h"
#include "ntfs/volume/ntfs_volume.h"
#include "seed_volume.h"

namespace {

bool first_byte_even(const mft_attribute_test&, const uint8_t* bytes, uint64_t length) {
    return length > 0 && (bytes[0] & 1) == 0;
}
bool named(const mft_attribute_test&, const uint8_t* bytes, uint64_t length) {
    check(length == sizeof(MFT_CATEGORY_ENTRY));
    return !reinterpret_cast<const MFT_CATEGORY_ENTRY*>(bytes)->name.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const seed_overlay seed(data, size);
    if (!seed.ready()) return 0;
    {
        CNtfs volume(seed.path(), uint64_t(0), false, false, ntfs_source_path);
        if (volume.is_valid()) {
            std::map<uint64_t, MFT_CATEGORY_ENTRY> all;
            categorize_all_mft_entries(&volume, all);
            check(all.size() <= volume.get_record_count());
            std::vector<mft_attribute_test> tests{{1, 0, 0, named, 1, nullptr},
                                                  {30, 0, 16, first_byte_even, 1, nullptr},
                                                  {31, 0, 8, first_byte_even, 1, nullptr},
                                                  {32, 4096, 4, first_byte_even, 1, nullptr}};
            std::map<uint64_t, MFT_CATEGORY_ENTRY> passed;
            std::map<uint64_t, MFT_w_name> names;
            categorize_mft_entries(&volume, passed, names, tests, false);
            check(names.size() <= volume.get_record_count());
            // The system records, the one with an attribute list and its
            // extension, and the recycle folder's index record.
            for (auto& [n, e] : all) {
                if (n > 24 && n != 98 && n != 99 && n != 120) continue;
                int32_t data_index = -1;
                for (size_t i = 0; i < e.attributes.size(); ++i)
                    if (e.attributes[i].head.key.type == 0x80) data_index = int32_t(i);
                apply_attribute_tests(&volume, &e, data_index, tests, true);
                apply_attribute_tests(&volume, &e, data_index, tests, false);
            }
            std::map<uint64_t, MFT_CATEGORY_ENTRY> rebuilt = all;
            build_paths_in_map(rebuilt);
            build_all_paths(names, passed);
            build_paths_from_map(all, passed);
            for (const auto& [n, e] : rebuilt) {
                check(!e.path_components.empty() && e.path_components.back() == "[root]");
                check(e.path_components.size() <= all.size() + 2);
            }
            std::multimap<std::string, MFT_CATEGORY_ENTRY> groups;
            regroup_categories_by_extension(all, groups);
            check(groups.size() == all.size());
            // The tables go to a stream that keeps nothing: the writers do all
            // their work, and no run grows and copies a string of its text.
            for (int32_t order : {0, 1, 3}) {
                null_out_stream out;
                write_mft_table_for_categories(out, order, rebuilt, order == 1 ? "," : "\t");
            }
            null_out_stream out;
            for (const auto& [n, e] : all) write_mft_table(e, out, n == 0, ";", true, true, true);
        }
    }
    return 0;
}
