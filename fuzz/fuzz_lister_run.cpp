// A listing run on a volume taken from the input (records and index blocks
// included): the root to depth 3 in every form and through the callback,
// start paths naming a file, a stream and an index, the directory tree of
// the start path, and the path and directory questions of the first
// records. A damaged index, a cycle of directories or a forged length must
// end every walk inside the input.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "memory_device.h"
#include "lister/entry_paths.h"
#include "lister/listing_run.h"
#include "ntfs/paths/dir_tree.h"
#include "util/text/uni.h"

namespace {

int32_t hand_back_subdirs(void*, ostrel_opts* opts, CNtfs*, std::multiset<NTFS_DIR_TYPE>& subdirs,
                          const std::wstring* dir_path, const uint64_t* dir_record) {
    if (opts->last_level) return 0;
    for (const NTFS_DIR_TYPE& row : opts->entries)
        if (row.is_directory()) {
            NTFS_DIR_TYPE copy(row);
            copy.path = *dir_path + L"\\" + row.name;
            subdirs.insert(copy);
        }
    (void)dir_record;
    return 0;
}

void list(const std::wstring& image, const wchar_t* start, const char* form, bool callback) {
    ostrel_opts opts;
    std::ostringstream out;
    opts.image_path = image;
    opts.start_path = start;
    opts.depth = 3;
    opts.show_fn_times = 1;
    opts.show_object_id = 1;
    if (callback) {
        opts.listing_callback_on = 1;
        opts.listing_callback = hand_back_subdirs;
    } else {
        opts.out = &out;
        opts.xml = form[0] == 'x';
        opts.csv = form[0] == 'c';
        opts.path_list_form = form[0] == 'p';
    }
    list_source_start_path(&opts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (2 << 20)) return 0;
    // The listing opens its source by path: an anonymous memory file's.
    const memory_file file(data, size);
    if (file.path().empty()) return 0;
    const std::wstring image = uni::to_wide(file.path());
    for (const char* form : {"xml", "csv", "paths", "compact"}) list(image, L"\\", form, false);
    list(image, L"\\", "", true);
    for (const wchar_t* start : {L"\\docs\\second_name.txt", L"\\a\\b\\c\\d\\leaf.txt:zone", L"\\docs:$I30"})
        list(image, start, "paths", false);

    ostrel_opts opts;
    opts.image_path = image;
    opts.start_path = L"\\a";
    std::map<uint64_t, dir_filerecord> tree;
    collect_source_dir_tree(tree, &opts);

    for (uint64_t record : {5, 11, 64, 65, 66, 67, 68, 69, 70}) {
        std::vector<std::wstring> paths;
        if (get_entry_paths_on_source(image, -1, 0, L"", record, paths))
            for (const auto& p : paths) check(!p.empty() && p[0] == L'\\');
        is_directory_on_source(image, -1, 0, L"", record);
    }
    return 0;
}
