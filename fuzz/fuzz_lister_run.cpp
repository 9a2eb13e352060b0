// A listing run on the seed volume with sectors from the input (records and
// index blocks included): the root to depth 3 in every form and through the
// callback, start paths naming a file, a stream, a stream held in an
// extension record, an index and a recycle folder, the directory tree of the
// start path, and the path and directory questions of a few records. A
// damaged index, a cycle of directories or a forged length must end every
// walk inside the volume.
#include <cstdint>
#include <map>
#include <string>

#include "frame/io/fileio.h"
#include "fuzz_check.h"
#include "lister/entry_paths.h"
#include "lister/listing_run.h"
#include "ntfs/paths/dir_tree.h"
#include "seed_volume.h"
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
    // The listing goes to a stream that keeps nothing: every form is still
    // made in full.
    null_out_stream out;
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
    // One choice byte, then the sectors. Every listing opens the volume anew,
    // so a run makes one of them: the low three bits pick a form from the
    // root (or the callback), the next three a start path in the path-list
    // form, and the top bit the directory tree and the record questions.
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    // The listing opens its source by path: the seed volume's memory file.
    const seed_overlay volume(data + 1, size - 1);
    if (!volume.ready()) return 0;
    const std::wstring image = uni::to_wide(volume.path());
    if (choice & 0x80) {
        ostrel_opts opts;
        opts.image_path = image;
        opts.start_path = L"\\a";
        std::map<uint64_t, dir_filerecord> tree;
        collect_source_dir_tree(tree, &opts);
        for (uint64_t record : {5, 67, 98, 120}) {
            std::vector<std::wstring> paths;
            if (get_entry_paths_on_source(image, -1, 0, L"", record, paths))
                for (const auto& p : paths) check(!p.empty() && p[0] == L'\\');
            is_directory_on_source(image, -1, 0, L"", record);
        }
        return 0;
    }
    static const wchar_t* const starts[] = {L"\\docs\\second_name.txt", L"\\a\\b\\c\\d\\leaf.txt:zone", L"\\docs:$I30",
                                            L"\\docs\\streams.bin:stream_20", L"\\$Recycle.Bin\\S-1-5-21-1111-1001"};
    static const char* const forms[] = {"xml", "csv", "paths", "compact"};
    const unsigned start = (choice >> 3) & 7;
    if (start != 0 && start <= 5) list(image, starts[start - 1], "paths", false);
    else if ((choice & 7) < 4) list(image, L"\\", forms[choice & 7], false);
    else list(image, L"\\", "", true);
    return 0;
}
