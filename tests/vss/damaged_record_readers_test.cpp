// One damaged FILE record read by every reader that walks its attributes:
// the record decoder of the collections, the shadow-copy parser, the fully
// decoded record, the name readers, the inode stats, the quick parse, the
// dumps and the path builder. Whatever stop rule each reader keeps, on each
// damage they must agree on what the record holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ntfs/collection/file_record_parse.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/record_builder.h"
#include "ntfs/records/file_names.h"
#include "ntfs/tools/record_dumps.h"
#include "ntfs/tools/volume_writes.h"
#include "ntfs/volume/inode_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "support/test_support.h"
#include "util/text/uni.h"
#include "vss/vss_container.h"

namespace {

constexpr uint32_t kRecord = 100;  // free on the test volume
constexpr uint32_t kListed = 104;  // the extension record a list names

// What a reader took from the record; a reader that does not read a part
// leaves it unknown.
struct taken {
    int si = -1;               // $STANDARD_INFORMATION times
    std::string name = "?";    // the $FILE_NAME name ("" for none)
    int data = -1;             // the unnamed resident $DATA
};

// The record: $STANDARD_INFORMATION, $FILE_NAME "alpha.txt" in the root,
// resident $DATA "hello"; with a list, a resident $ATTRIBUTE_LIST first.
struct layout {
    std::vector<uint8_t> bytes;  // fixed up
    uint32_t file_name = 0;      // offset of the $FILE_NAME attribute
    uint32_t list = 0;           // offset of the list value, 0 without one
};

layout build(bool with_list) {
    recb::record r(kRecord, 1, 0);
    layout out;
    r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
    if (with_list) {
        std::vector<uint8_t> entry(32, 0);
        recb::put32(entry, 0, 0x80);
        recb::put16(entry, 4, 32);
        recb::put64(entry, 16, kListed | (1ull << 48));
        std::vector<uint8_t> list = entry;
        list.insert(list.end(), entry.begin(), entry.end());
        const uint32_t at = r.resident(0x20, 3, u"", list);
        out.list = at + 0x18;  // the value of an unnamed resident attribute
    }
    out.file_name = r.resident(0x30, 1, u"", recb::fn_value(5 | (5ull << 48), u"alpha.txt", 1));
    r.resident(0x80, 2, u"", {'h', 'e', 'l', 'l', 'o'});
    recb::put16(r.b, 6, 3);
    recb::put16(r.b, 48, 1);
    out.bytes = r.b;
    return out;
}

// The same record as the volume holds it: update sequence applied.
std::vector<uint8_t> protect(std::vector<uint8_t> fixed) {
    EXPECT_TRUE(protect_update_sequence(fixed.data(), 1024, 512));
    return fixed;
}

struct reader {
    const char* what;
    taken (*read)(CNtfs& volume, const std::vector<uint8_t>& fixed, const std::vector<uint8_t>& on_disk);
};

constexpr uint32_t kFlags = parse_bits::resident_data | parse_bits::small_file_data | parse_bits::data_runs;

taken from_entry(const _inode_attributes& e) {
    return {e.si_times.stamp_b != 0, e.name, !e.file_data.empty()};
}

const reader kReaders[] = {
    {"record decoder",
     [](CNtfs& v, const std::vector<uint8_t>&, const std::vector<uint8_t>& disk) {
         std::vector<uint8_t> copy = disk;
         _inode_attributes e;
         e.parse_flags = kFlags;
         parse_file_record(e, copy.data(), 1024, v.get_disk(), uint64_t(v.m_mft_file_pos), 1024, false);
         return from_entry(e);
     }},
    {"shadow-copy parser",
     [](CNtfs&, const std::vector<uint8_t>&, const std::vector<uint8_t>& disk) {
         std::vector<uint8_t> copy = disk;
         vss_container c;
         _inode_attributes e;
         e.parse_flags = kFlags;
         c.parse_snapshot_file_record(e, 0, copy.data(), 1024, 1024, false);
         return from_entry(e);
     }},
    {"fully decoded record",
     [](CNtfs& v, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
         mft_entries_ctx ctx(&v, false);
         MFT_metadata m;
         taken t;
         if (!read_mft_entry(m, ctx, kRecord, 1)) return t;
         t.si = !m.standard_info.empty();
         t.name = m.file_names.empty() ? "" : uni::to_utf8(m.file_names.begin()->second.name);
         t.data = std::any_of(m.attributes.begin(), m.attributes.end(),
                              [](const auto& a) { return a.second.is_data && !a.second.named_stream; });
         return t;
     }},
    {"names",
     [](CNtfs& v, const std::vector<uint8_t>& fixed, const std::vector<uint8_t>&) {
         file_name_ptr_map names;
         get_file_names(names, &v, kRecord, fixed.data(), true, k_any_parent);
         taken t;
         t.name = names.empty() ? "" : uni::to_utf8(names.begin()->second.name);
         return t;
     }},
    {"chosen name",
     [](CNtfs&, const std::vector<uint8_t>& fixed, const std::vector<uint8_t>&) {
         std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
         taken t;
         t.name.clear();
         choose_record_file_name(fixed.data(), 1024, t.name, parents, nullptr, 1024);
         return t;
     }},
    {"inode stats",
     [](CNtfs& v, const std::vector<uint8_t>& fixed, const std::vector<uint8_t>&) {
         INODE_STATS s;
         parse_record_inode_stats(v, fixed.data(), 1024, s, kRecord, false);
         taken t;
         t.name = s.name;
         return t;
     }},
    {"quick parse",
     [](CNtfs&, const std::vector<uint8_t>&, const std::vector<uint8_t>& disk) {
         std::vector<uint8_t> copy = disk;
         taken t;
         uint64_t parent = 0;
         const uint8_t* data = nullptr;
         uint32_t length = 0;
         uint8_t si[72];
         t.name.clear();
         quick_parse_file_record(t.name, parent, data, length, si, copy.data(), 1024, false);
         t.si = std::any_of(si, si + 72, [](uint8_t b) { return b != 0; });
         t.data = data && length == 5 && std::equal(data, data + 5, "hello");
         return t;
     }},
    {"dumps",
     [](CNtfs&, const std::vector<uint8_t>&, const std::vector<uint8_t>& disk) {
         std::ostringstream out;
         dump_file_record(disk.data(), 1024, out, true);
         // The attributes walked, one heading each.
         size_t count = 0;
         for (size_t at = out.str().find("attribute num"); at != std::string::npos;
              at = out.str().find("attribute num", at + 1))
             ++count;
         taken t;
         t.si = count >= 1;
         return t;
     }},
    {"paths",
     [](CNtfs& v, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
         std::vector<std::string> paths;
         taken t;
         t.name.clear();
         if (!get_inode_paths_utf8(&v, kRecord, {}, paths) || paths.empty()) return t;
         // Each name of a path is followed by a backslash; the root has none.
         std::string path = paths.front();
         if (!path.empty() && path.back() == '\\') path.pop_back();
         t.name = path.substr(path.find_last_of('\\') + 1);
         return t;
     }},
};

}  // namespace

TEST(DamagedRecordReaders, EveryReaderTakesTheSameAttributes) {
    if (!vok_test::have_program("xz")) VOK_SKIP() << "xz absent";
    const auto unpacked = vok_test::run_process("xz", {"-dc", vok_test::source_path("tests/data/ntfs/plain.img.xz")});
    if (unpacked.status != 0 || unpacked.out.size() != 4u << 20) VOK_SKIP() << "plain.img.xz could not be unpacked";
    const std::vector<uint8_t> plain(unpacked.out.begin(), unpacked.out.end());
    vok_test::temp_dir dir;
    uint64_t mft = 0;
    {
        CNtfs probe(dir.write("probe.img", plain), 0, false, false, ntfs_source_path);
        ASSERT_TRUE(probe.is_valid());
        ASSERT_EQ(probe.get_mft_record_size(), 1024u);
        mft = uint64_t(probe.m_mft_file_pos);
    }

    const taken whole{1, "alpha.txt", 1}, first_only{1, "", 0}, no_name{1, "", 1};
    struct damage_case {
        const char* what;
        bool with_list;
        void (*damage)(layout& r);
        taken expected;
    };
    const damage_case cases[] = {
        {"sound record", false, [](layout&) {}, whole},
        {"$FILE_NAME length 0", false, [](layout& r) { recb::put32(r.bytes, r.file_name + 4, 0); }, first_only},
        {"$FILE_NAME length 8", false, [](layout& r) { recb::put32(r.bytes, r.file_name + 4, 8); }, first_only},
        {"$FILE_NAME length past the record", false,
         [](layout& r) { recb::put32(r.bytes, r.file_name + 4, 0x10000); }, first_only},
        {"$FILE_NAME value past the attribute", false,
         [](layout& r) { recb::put32(r.bytes, r.file_name + 16, 0x1000); }, no_name},
        {"$FILE_NAME name past the attribute", false,
         [](layout& r) {
             r.bytes[r.file_name + 9] = 200;
             recb::put16(r.bytes, r.file_name + 10, 24);
         },
         // An attribute whose name reaches past it is passed over.
         no_name},
        {"list entry of length 0", true, [](layout& r) { recb::put16(r.bytes, r.list + 4, 0); }, whole},
    };
    for (const damage_case& c : cases) {
        layout r = build(c.with_list);
        c.damage(r);
        const std::vector<uint8_t> disk = protect(r.bytes);
        std::vector<uint8_t> volume = plain;
        std::copy(disk.begin(), disk.end(), volume.begin() + mft + kRecord * 1024ull);
        CNtfs v(dir.write("volume.img", volume), 0, false, false, ntfs_source_path);
        ASSERT_TRUE(v.is_valid());
        for (const reader& rd : kReaders) {
            SCOPED_TRACE(std::string(c.what) + " / " + rd.what);
            const taken t = rd.read(v, r.bytes, disk);
            if (t.si >= 0) {
                EXPECT_EQ(t.si, c.expected.si);
            }
            if (t.name != "?") {
                EXPECT_EQ(t.name, c.expected.name);
            }
            if (t.data >= 0) {
                EXPECT_EQ(t.data, c.expected.data);
            }
        }
    }
}
