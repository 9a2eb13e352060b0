// Directory walks on the seed volume with sectors from the input: children
// and index entries of the first records, path lookups with the cache, every
// path of a record and the directory tree below the root. A damaged index or
// a cycle of parent references must end every walk.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "disk/raw_disk_io.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/paths/dir_tree.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "seed_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const seed_overlay seed(data, size);
    if (!seed.ready()) return 0;
    RAW_DISK_IO device(seed.path());
    if (!device.opened) return 0;
    uint64_t mft = 0;
    CNtfs v(&mft, &device, 0, ntfs_source_lent);
    if (!v.is_valid()) return 0;
    const uint64_t count = v.get_record_count() < 128 ? v.get_record_count() : 128;
    for (uint64_t r = 0; r < count; ++r) {
        std::set<uint64_t> children;
        get_children(&v, r, children, false);
        for (uint64_t c : children) check(c <= 0x0000FFFFFFFFFFFFull);
        live_entries live;
        slack_entries slack;
        get_index_entries(&v, live, slack, r, 0, true);
        for (const auto& [key, e] : live) check(e.allocated == 1);
        std::vector<std::wstring> paths;
        get_inode_paths(&v, r, {}, paths);
    }
    for (const wchar_t* p : {L"\\$Recycle.Bin", L"\\RECYCLER\\x", L"\\a\\b\\c", L"/d/e:s",
                             L"\\$Recycle.Bin\\S-1-5-21-1111-1001\\$IAB12CD.txt", L"/docs/streams.bin:stream_20"}) {
        uint64_t inode = 0, parent = 0;
        std::wstring resolved;
        find_inode_by_path(inode, parent, resolved, &v, p, true, nullptr);
        find_inode_by_path_uncached(inode, resolved, nullptr, &v, p, true);
    }
    std::map<uint64_t, dir_filerecord> tree;
    collect_dir_tree(tree, 5, 4, &v, L"");
    return 0;
}
