// FILE records of a snapshot from arbitrary bytes: the record read through
// the snapshot's $MFT runs, parsed with its attribute lists (resident and
// non-resident, extension records read from the same snapshot), and its data
// written out.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <streambuf>

#include "fuzz_check.h"
#include "fuzz_vss_volume.h"
#include "ntfs/collection/inode_collection.h"
#include "ntfs/volume/ntfs_volume.h"
#include "vss/vss_container.h"

namespace {

// Counts what it is given and keeps nothing.
class null_buffer : public std::streambuf {
public:
    uint64_t count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += uint64_t(n);
        return n;
    }
    int overflow(int c) override {
        ++count;
        return c;
    }
};

constexpr uint64_t kFirstRecord = 100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string& path = vss_fuzz::scratch_volume();
    if (path.empty()) return 0;
    static vss_container* c = [&] {
        auto* box = new vss_container();
        box->volume = new CNtfs(path, 0, false, false, ntfs_source_path);
        box->image_path = path;
        std::vector<_cluster_run> runs;
        if (!box->volume->is_valid() || !box->load_file_runs(runs, 0, 0, 0, true)) return box;
        box->add_store_runs(1, 1, runs);
        vss_snap_catalog_entry e;
        e.store_index = 1;
        e.volume_size = 4u << 20;
        box->snapshots["1"] = e;
        box->store_files[1] = 0;
        box->store_count = 1;
        return box;
    }();
    if (!c->has_valid_volume()) return 0;
    uint64_t at = 0;
    std::vector<_cluster_run> runs;
    if (!c->find_store_runs(1, 1, runs) || !vss_file_offset_to_volume_offset(*c, at, kFirstRecord, runs)) return 0;
    // Up to four records from the input, laid over records 100 to 103.
    std::vector<uint8_t> records(4096, 0);
    if (size) std::memcpy(records.data(), data, size);
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return 0;
    (void)!pwrite(fd, records.data(), records.size(), off_t(at));
    close(fd);

    for (uint64_t r = kFirstRecord; r < kFirstRecord + 4; ++r) {
        _inode_attributes entry;
        if (c->read_snapshot_inode(entry, r, 1)) check(!entry.parents.empty() || !entry.related_records.empty());
        null_buffer sink;
        std::ostream out(&sink);
        if (c->write_snapshot_file_data(out, r, 1)) check(sink.count <= (4u << 20));
    }
    _inode_attributes direct;
    std::vector<uint8_t> copy(records.begin(), records.begin() + 1024);
    c->parse_snapshot_file_record(direct, 1, copy.data(), 1024, 1024, false);
    // The input as an attribute list and as an $ATTRIBUTE_LIST attribute,
    // given to the list readers by themselves.
    _inode_attributes listed;
    listed.inode = kFirstRecord;
    c->merge_snapshot_attribute_list_entries(listed, data, int32_t(size), kFirstRecord, 1);
    c->read_snapshot_attribute_list(listed, data, uint32_t(size), kFirstRecord, 1);
    return 0;
}
