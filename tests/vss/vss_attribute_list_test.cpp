// Attribute lists of snapshot records: which list members a damaged list
// still merges (entries of length 0, below 26 bytes, past the list's end),
// resident and non-resident, read through the live volume (snapshot 0); and
// the same lists followed alike by the volume's and the snapshot's readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "disk/data_run.h"
#include "ntfs/collection/file_record_parse.h"
#include "ntfs/collection/inode_collection.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/record_builder.h"
#include "ntfs/tools/volume_writes.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "vss/vss_container.h"

namespace {

// The tests build the $MFT record of this number and name it as base in the members that should
// merge; no member's base is changed by a damaged list.
constexpr uint32_t kBase = 100;
// Its bytes start at 0x300 * 4096 = 3 MiB, inside the 4 MiB image. base_record splits the number
// into two run bytes, so it has to fit in 16 bits, and below 0x8000 because run offsets are
// signed.
constexpr uint64_t kListCluster = 0x300;  // free on the test volume

// The 4 MiB test volume; empty, with the reason in `why`, when it cannot be
// unpacked here.
std::vector<uint8_t> plain_volume(std::string& why) {
    if (!vok_test::have_program("xz")) {
        why = "xz absent";
        return {};
    }
    const auto unpacked = vok_test::run_process("xz", {"-dc", vok_test::source_path("tests/data/ntfs/plain.img.xz")});
    // The size is checked as well as the exit status, since the tests write at computed offsets
    // into these bytes. An empty result tells the caller to skip, with `why` set.
    if (unpacked.status != 0 || unpacked.out.size() != 4u << 20) {
        why = "plain.img.xz could not be unpacked";
        return {};
    }
    return std::vector<uint8_t>(unpacked.out.begin(), unpacked.out.end());
}

// A FILE record of 1024 bytes with a real update sequence (count 3), as the
// snapshot reader wants it on disk.
std::vector<uint8_t> protect(recb::record r) {
    // Count 3 is the sequence number plus one saved word for each of the two 512-byte sectors.
    // Count and number must be in place before protect_update_sequence, which works on the
    // finished record; the by-value parameter leaves the caller's record as it was.
    recb::put16(r.b, 6, 3);
    recb::put16(r.b, 48, 1);
    EXPECT_TRUE(protect_update_sequence(r.b.data(), 1024, 512));
    return r.b;
}

// An extension record of `base` holding a one-cluster run of the unnamed
// $DATA at `vcn`.
std::vector<uint8_t> extension(uint32_t number, uint64_t base, uint64_t vcn) {
    recb::record r(number, 1, base);
    // Run header 0x11 means one length byte and one offset byte. As the first run of its attribute
    // the offset is absolute, so VCN 1 lies at cluster 0x41. The offset byte is signed, which
    // keeps usable VCNs below 0x40.
    r.non_resident(0x80, 1, u"", {0x11, 0x01, uint8_t(0x40 + vcn)}, vcn, vcn, 4096, 16384);
    return protect(r);
}

// One list entry: type, length, no name, starting VCN, member reference.
std::vector<uint8_t> member(uint16_t length, uint64_t record, uint64_t vcn = 0) {
    // The buffer has at least 32 bytes whatever `length` claims, so the fields below always fit. A
    // claimed length of 0 or 20 thus still occupies 32 bytes of the list, while the length field
    // holds the damaged value.
    std::vector<uint8_t> e(std::max<uint16_t>(length, 32), 0);
    recb::put32(e, 0, 0x80);
    recb::put16(e, 4, length);
    recb::put64(e, 8, vcn);
    // The low 48 bits hold the record number and the top 16 the sequence number, here 1.
    recb::put64(e, 16, record | (1ull << 48));
    // From 26 up, the size follows the claimed length: 26 cuts the buffer to the fixed fields
    // without padding, 64 keeps 64 bytes. Below 26 the full 32 bytes stay.
    e.resize(length >= 26 ? length : e.size());
    return e;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    // Nothing is padded between entries, so each starts where the one before it ends: after a
    // 26-byte entry the next is at offset 26, not 32.
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The name comes after the list in the record, so a parser that gave up on the whole record at a
// damaged list would miss "base" too.
std::vector<uint8_t> base_record(const std::vector<uint8_t>& list, bool resident) {
    recb::record r(kBase, 1, 0);
    r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
    if (resident) {
        r.resident(0x20, 1, u"", list);
    } else {
        // Header 0x21 gives one length byte and two offset bytes, low byte first: 0x00, 0x03 for
        // cluster 0x300. The allocated size is a whole cluster, but the last size is the list's
        // own, and that is what bounds the entries.
        r.non_resident(0x20, 1, u"", {0x21, 0x01, uint8_t(kListCluster & 0xFF), uint8_t(kListCluster >> 8)}, 0, 0,
                       4096, list.size());
    }
    r.resident(0x30, 2, u"", recb::fn_value(5, u"base", 1));
    return protect(r);
}

}  // namespace

// The base record is never written to the image here: it goes to the parser straight from memory,
// and only the members it names are fetched from the volume.
TEST(VssAttributeList, DamagedListMembers) {
    std::string why;
    std::vector<uint8_t> bytes = plain_volume(why);
    if (bytes.empty()) VOK_SKIP() << why;
    vok_test::temp_dir dir;
    const std::string path = dir.write("volume.img", bytes);

    // Members 104 and 105 name record 100 as their base; 106 names 99.
    uint64_t mft = 0;
    {
        CNtfs probe(path, 0, false, false, ntfs_source_path);
        ASSERT_TRUE(probe.is_valid());
        // The offsets below multiply record numbers by 1024, so another record size would put the
        // members in the wrong places.
        ASSERT_EQ(probe.get_mft_record_size(), 1024u);
        mft = uint64_t(probe.m_mft_file_pos);
    }
    // Each member has a different VCN and cluster, and 106 is a well-formed record whose base
    // reference alone is wrong, so nothing else can be the reason for leaving it out.
    const std::pair<uint32_t, std::vector<uint8_t>> members[] = {
        {104, extension(104, kBase | (5ull << 48), 0)},
        {105, extension(105, kBase | (5ull << 48), 1)},
        {106, extension(106, 99 | (5ull << 48), 2)},
    };
    for (const auto& [n, rec] : members) std::copy(rec.begin(), rec.end(), bytes.begin() + mft + n * 1024ull);

    const auto e104 = member(32, 104, 0), e105 = member(32, 105, 1);
    struct row {
        const char* what;
        std::vector<uint8_t> list;
        std::vector<uint64_t> merged;  // extension records merged, in order
    };
    // Most damaged rows put a good entry after the bad one to show that the walk stops instead of
    // searching on. With length 0 at offset 32, for example, 105 is still named by a sound entry
    // at offset 64 and must stay unmerged.
    const row rows[] = {
        {"sound list: both members", join({e104, e105}), {104, 105}},
        {"first entry of length 0: walk ends at once", join({member(0, 104), e104}), {}},
        {"length 0 after a member: that member only", join({e104, member(0, 105), e105}), {104}},
        {"length 20 (below 26): ends there", join({e104, member(20, 105), e105}), {104}},
        {"length 25: ends there", join({e104, member(25, 105), e105}), {104}},
        {"length 26 is a whole entry", join({member(26, 104), e105}), {104, 105}},
        {"entry running past the list's end: ends there",
         join({e104, [] {
                   // This entry claims 64 bytes but is cut to 32. It starts at offset 32 and would
                   // end at 96, while the list ends at 64.
                   auto e = member(64, 105);
                   e.resize(32);
                   return e;
               }()}),
         {104}},
        {"list shorter than one entry", std::vector<uint8_t>(e104.begin(), e104.begin() + 20), {}},
        {"own record and reference 0 are skipped", join({member(32, kBase), member(32, 0), e105}), {105}},
        {"a member named twice merges once", join({e104, e104, e105}), {104, 105}},
        {"a member whose base is another record is not merged", join({member(32, 106, 2), e105}), {105}},
    };
    for (bool resident : {true, false}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(resident ? "resident: " : "non-resident: ") + r.what);
            // A new copy for each round keeps the filler and list of one case out of the next.
            std::vector<uint8_t> volume = bytes;
            if (!resident) {
                // Cluster garbage past the list's valid size must not be read as entries.
                std::fill(volume.begin() + kListCluster * 4096, volume.begin() + (kListCluster + 1) * 4096, 0x5A);
                std::copy(r.list.begin(), r.list.end(), volume.begin() + kListCluster * 4096);
            }
            const std::string image = dir.write("volume.img", volume);
            vss_container c;
            c.volume = new CNtfs(image, 0, false, false, ntfs_source_path);
            ASSERT_TRUE(c.volume->is_valid());
            c.image_path = image;
            std::vector<_cluster_run> runs;
            ASSERT_TRUE(c.load_file_runs(runs, 0, 0, 0, true));

            // Built anew for each case, because the parser is given a writable pointer to it.
            std::vector<uint8_t> base = base_record(r.list, resident);
            _inode_attributes entry;
            entry.parse_flags = parse_bits::resident_data | parse_bits::small_file_data | parse_bits::data_runs;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(c.parse_snapshot_file_record(entry, 0, base.data(), 1024, 1024, false));
            // An entry of length 0 moves the walk forward by nothing, so a reader that does not
            // stop there could go round the same entry many times. The bound catches such a slow
            // walk even if its result is right.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            EXPECT_EQ(entry.inode, kBase);
            EXPECT_EQ(entry.name, "base");
            const std::set<uint64_t>& related = entry.related_records.get();
            // The set is sorted and holds a number once, so expected lists must be ascending and a
            // double merge does not show here. The run count below shows it: 104 merged twice
            // would give 3 runs where 2 are expected.
            EXPECT_EQ(std::vector<uint64_t>(related.begin(), related.end()), r.merged);
            // Each merged member brings its one run, once.
            EXPECT_EQ(entry.data_runs.size(), r.merged.size());
        }
    }
}

namespace {

// An extension record of `base` holding extents of the unnamed $DATA, one
// cluster each, at the VCNs given (the cluster is 0x40 + VCN).
std::vector<uint8_t> extents(uint32_t number, uint64_t base, std::initializer_list<uint64_t> vcns) {
    // Each VCN becomes an attribute of its own with its own id, so every run offset is absolute
    // again. Only the extent at VCN 0 carries the sizes, 16384 bytes for four clusters, as NTFS
    // keeps them in the first extent of a stream.
    recb::record r(number, 1, base);
    uint16_t id = 1;
    for (uint64_t vcn : vcns)
        r.non_resident(0x80, id++, u"", {0x11, 0x01, uint8_t(0x40 + vcn)}, vcn, vcn, vcn == 0 ? 16384 : 0,
                       vcn == 0 ? 16384 : 0);
    return protect(r);
}

// Offset of the first attribute of `type` in a record.
uint32_t attribute_at(const std::vector<uint8_t>& record, uint32_t type) {
    // Attributes of these built records begin at 56, behind the header and the update sequence
    // array at 48. The condition keeps both 4-byte reads inside the record.
    for (uint32_t at = 56; at + 8 <= record.size();) {
        uint32_t t = 0, length = 0;
        std::memcpy(&t, record.data() + at, 4);
        std::memcpy(&length, record.data() + at + 4, 4);
        if (t == type) return at;
        // The end marker has no usable length, and a length of 0 would keep the loop on the same
        // attribute. Both lead to 0, which cannot be mistaken for an attribute because the record
        // header is there.
        if (t == 0xFFFFFFFF || length == 0) break;
        at += length;
    }
    return 0;
}

}  // namespace

// Seven ways to reach the same list must give the same related records and runs. They differ in
// where they start: from the whole $MFT, a record number, a record in memory, the list attribute
// or the bare list value.
TEST(VssAttributeList, VolumeAndSnapshotReadersMergeAlike) {
    std::string why;
    std::vector<uint8_t> bytes = plain_volume(why);
    if (bytes.empty()) VOK_SKIP() << why;
    vok_test::temp_dir dir;
    uint64_t mft = 0;
    {
        const std::string path = dir.write("volume.img", bytes);
        CNtfs probe(path, 0, false, false, ntfs_source_path);
        ASSERT_TRUE(probe.is_valid());
        mft = uint64_t(probe.m_mft_file_pos);
    }
    // Record 104 holds three extents of record 100's data, 105 the fourth.
    const std::pair<uint32_t, std::vector<uint8_t>> members[] = {
        {104, extents(104, kBase | (5ull << 48), {0, 1, 2})},
        {105, extents(105, kBase | (5ull << 48), {3})},
    };
    for (const auto& [n, rec] : members) std::copy(rec.begin(), rec.end(), bytes.begin() + mft + n * 1024ull);

    struct list_case {
        const char* what;
        std::vector<uint8_t> list;
    };
    // One visit to 104 brings all three of its extents, so further entries for it must add
    // nothing. The last case puts 105 between them, which would catch a reader that only compares
    // with the entry just before.
    const list_case cases[] = {
        {"one entry per record", join({member(32, 104, 0), member(32, 105, 3)})},
        {"record 104 named once per extent",
         join({member(32, 104, 0), member(32, 104, 1), member(32, 104, 2), member(32, 105, 3)})},
        {"record 104 named again after 105",
         join({member(32, 104, 0), member(32, 105, 3), member(32, 104, 1), member(32, 104, 2)})},
    };
    const uint32_t flags = parse_bits::resident_data | parse_bits::small_file_data | parse_bits::data_runs;
    for (const list_case& lc : cases) {
        for (bool resident : {true, false}) {
            SCOPED_TRACE(std::string(resident ? "resident: " : "non-resident: ") + lc.what);
            std::vector<uint8_t> volume = bytes;
            const std::vector<uint8_t> base = base_record(lc.list, resident);
            // Unlike in the first test, the base record has to be on the volume, since the walk
            // and read_snapshot_inode find it there by themselves.
            std::copy(base.begin(), base.end(), volume.begin() + mft + kBase * 1024ull);
            if (!resident) std::copy(lc.list.begin(), lc.list.end(), volume.begin() + kListCluster * 4096);
            const std::string image = dir.write("volume.img", volume);
            std::vector<_inode_attributes> results;

            // The volume reader: the $MFT walk over the volume's device.
            CNtfs ntfs(image, 0, false, false, ntfs_source_path);
            ASSERT_TRUE(ntfs.is_valid());
            RAW_DISK_IO* device = ntfs.get_disk();
            std::vector<LCN_RUN_EX> mft_runs;
            ASSERT_TRUE(data_runs_to_lcn_runs(ntfs.mft_inode_stats().data_runs, mft_runs));
            const uint64_t mapped = ntfs.get_record_count() * 1024;
            // The mapping must be set before the walk opens the device, so that it can read the
            // $MFT through its runs. The list readers below are handed this same device.
            device->set_run_mapping(uint32_t(ntfs.m_cluster_size), mft_runs, mapped, ntfs.get_volume_offset());
            {
                _inode_collection walk;
                walk.m_parse_flags = flags;
                walk.m_all_records = 1;
                ASSERT_TRUE(walk.open_mft_on_volume(device, false, nullptr, nullptr, mapped, 0));
                const auto found = std::find_if(walk.m_entries.begin(), walk.m_entries.end(),
                                                [](const _inode_attributes& e) { return e.inode == kBase; });
                ASSERT_NE(found, walk.m_entries.end());
                // Copied, because the entry belongs to the collection, which ends with this block.
                results.push_back(*found);
            }
            // Its list readers called by themselves.
            std::vector<uint8_t> fixed = base;
            // On disk the last two bytes of each sector hold the sequence number. The readers
            // called with an attribute pointer get no chance to restore them, so it is done here
            // first.
            ASSERT_TRUE(fixup_sectors(fixed.data(), 1024, 512));
            const uint32_t list_at = attribute_at(fixed, 0x20);
            ASSERT_NE(list_at, 0u);
            auto fresh = [&] {
                _inode_attributes e;
                e.parse_flags = flags;
                e.inode = kBase;
                return e;
            };
            results.push_back(fresh());
            EXPECT_TRUE(read_attribute_list_records(results.back(), fixed.data() + list_at, 1024 - list_at, kBase,
                                                    device, 0, 1024));
            results.push_back(fresh());
            // Takes the list value itself, so the resident and non-resident rounds hand it the
            // same bytes. The attribute reader above has to find the value first, for a
            // non-resident list by reading cluster 0x300.
            EXPECT_TRUE(merge_attribute_list_entries(results.back(), lc.list.data(), uint32_t(lc.list.size()), kBase,
                                                     device, 0, 1024));

            // The shadow-copy reader, snapshot 0 being the live volume.
            vss_container c;
            c.volume = new CNtfs(image, 0, false, false, ntfs_source_path);
            ASSERT_TRUE(c.volume->is_valid());
            c.image_path = image;
            std::vector<_cluster_run> runs;
            ASSERT_TRUE(c.load_file_runs(runs, 0, 0, 0, true));
            // This entry starts without the flags and inode that fresh() sets, yet it must end
            // with the same records and runs.
            results.emplace_back();
            EXPECT_TRUE(c.read_snapshot_inode(results.back(), kBase, 0));
            results.push_back(fresh());
            std::vector<uint8_t> record = base;
            EXPECT_TRUE(c.parse_snapshot_file_record(results.back(), 0, record.data(), 1024, 1024, false));
            results.push_back(fresh());
            EXPECT_TRUE(c.read_snapshot_attribute_list(results.back(), fixed.data() + list_at, 1024 - list_at, kBase,
                                                       0));
            results.push_back(fresh());
            EXPECT_TRUE(c.merge_snapshot_attribute_list_entries(results.back(), lc.list.data(),
                                                                int32_t(lc.list.size()), kBase, 0));

            // Names are matched to results by position, so a reader added above needs its name at
            // the same place here.
            const char* readers[] = {"volume walk",           "read_attribute_list_records",
                                     "merge_attribute_list_entries", "read_snapshot_inode",
                                     "parse_snapshot_file_record",   "read_snapshot_attribute_list",
                                     "merge_snapshot_attribute_list_entries"};
            for (size_t i = 0; i < results.size(); ++i) {
                SCOPED_TRACE(readers[i]);
                const _inode_attributes& e = results[i];
                EXPECT_EQ(e.related_records.get(), (std::set<uint64_t>{104, 105}));
                std::vector<std::pair<uint64_t, int64_t>> placed;
                for (const _cluster_run& run : e.data_runs) placed.emplace_back(run.vcn, run.lcn);
                // Readers may add runs in different orders, so the pairs are sorted by VCN first.
                // Comparing the whole vector also catches repeats: 104 merged twice would give
                // seven runs instead of four.
                std::sort(placed.begin(), placed.end());
                EXPECT_EQ(placed, (std::vector<std::pair<uint64_t, int64_t>>{{0, 0x40}, {1, 0x41}, {2, 0x42},
                                                                             {3, 0x43}}));
            }
        }
    }
}
