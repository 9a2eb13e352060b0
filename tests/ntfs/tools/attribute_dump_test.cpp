// The attribute detail dump, block by block, byte for byte.
#include "ntfs/tools/attribute_dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ntfs/paths/link_graph.h"
#include "ntfs/stream_images.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

// A count of 100 ns steps since 1601-01-01 UTC, the NTFS time unit. The value is a whole second,
// so the expected texts end in .000.
constexpr uint64_t k_t2024 = 133537680000000000ull;  // 2024-03-01 12:00:00 UTC

// Dumps with a null volume, so parent records print as bare numbers and the tests built on this
// need no image.
std::string dump(const _test_attribute_stats& a) {
    std::ostringstream out;
    dump_attribute_stats(a, out, nullptr);
    return out.str();
}

}  // namespace

TEST(AttributeDump, RecordEntry) {
    _test_attribute_stats a;
    a.head.key.type = 0x110;
    // A file reference holds the sequence number in its top 16 bits and the record number in the
    // low 48, so this one prints as entry 0x1234 and sequence 5.
    a.head.rec.file_reference = (5ull << 48) | 0x1234;
    // The link count sits in four bits from bit 3 up and is read as signed: 15 has all four set
    // and prints as -1.
    a.head.rec.record_flags = 0x04 | (15 << 3);
    EXPECT_EQ(dump(a), "File Record: \n"
                       "  MFT entry: 0x00001234 [4660]\n"
                       "  Seq Num:   0x0005 [5]\n"
                       "  Type:      file\n"
                       "  Ref Count: -1\n");
    // 16 << 3 is 0x80, one bit above the four-bit count, so the count comes out as 0. Bits 0x01
    // and 0x02 between them bring the directory type and the deleted line.
    a.head.rec.record_flags = 0x04 | 0x01 | 0x02 | 0x80;  // 16 links read as 0
    // A record number wider than 32 bits must print in full, hence the 12 digits. With the base
    // reference left unset, as in the first dump, this line is absent.
    a.head.rec.base_reference = (1ull << 32) | 0x20;
    EXPECT_EQ(dump(a), "File Record: \n"
                       "  MFT entry: 0x00001234 [4660]\n"
                       "  Seq Num:   0x0005 [5]\n"
                       "  Type:      directory\n"
                       "  deleted\n"
                       "  references mft entry: 0x000100000020\n"
                       "  Ref Count: 0\n");
}

TEST(AttributeDump, TimesAndNames) {
    _test_attribute_stats si;
    si.head.key.type = 0x10;
    // The third value is the access time, printed second. A zero time gives a blank in place of a
    // date in 1601.
    si.head.si = {k_t2024, k_t2024, 0, k_t2024, 0x20, 0x101};
    EXPECT_EQ(dump(si), "Standard Info Attrib: (ARCHIVE)\n"
                        "  modified:  2024-03-01 12:00:00.000\n"
                        "  accessed:   \n"
                        "  created:   2024-03-01 12:00:00.000\n"
                        "  mft mod:   2024-03-01 12:00:00.000\n"
                        "  secure id: 0x00000101\n");
    _test_attribute_stats fn;
    fn.head.key.type = 0x30;
    // Only the low 48 bits are shown for the parent: 0x23 is 35, and the sequence number 5 does
    // not appear.
    fn.head.fn.parent = (5ull << 48) | 0x23;
    fn.head.fn.created = fn.head.fn.modified = fn.head.fn.accessed = fn.head.fn.mft_changed = k_t2024;
    fn.file_name = "a.txt";
    // Only bit 0 marks the name as indexed, so 2 is non-zero yet must not add the suffix.
    for (uint8_t indexed : {2, 3}) {
        fn.head.fn.indexed = indexed;
        const std::string want = std::string("Filename Attrib: a.txt") + (indexed & 1 ? ", (indexed)" : "") +
                                 "\n  parnt mft: 0x00000023 [35]\n"
                                 "  modified:  2024-03-01 12:00:00.000\n"
                                 "  accessed:  2024-03-01 12:00:00.000\n"
                                 "  created:   2024-03-01 12:00:00.000\n"
                                 "  mft mod:   2024-03-01 12:00:00.000\n";
        EXPECT_EQ(dump(fn), want);
    }
}

TEST(AttributeDump, StreamsValuesAndOthers) {
    _test_attribute_stats d;
    d.head.key.type = 0x80;
    d.head.key.flags = 0x8000;
    d.head.key.non_resident = 1;
    d.head.nr.allocated = 0x10000;
    d.head.nr.data_size = 0x9000;
    d.head.nr.valid_size = 0x9000;
    // The arguments that show are the first cluster, the count and the sparse flag. The printed
    // end is inclusive: 0x1000 + 16 - 1 = 0x100f, and 0x20 + 2 - 1 = 0x21 for the next run.
    d.runs.emplace_back(0x1000, 0, 16, true);
    d.runs.emplace_back(0x20, 16, 2, false);
    EXPECT_EQ(dump(d), "Data Attrib: (unnamed), sparse clusters\n"
                       "  allocated:  0x000000010000 [65536]\n"
                       "  file size:  0x000000009000 [36864]\n"
                       "  valid data: 0x000000009000 [36864]\n"
                       "  cluster runs\n"
                       "    0000000000001000 : 000000000000100f [sparsed]\n"
                       "    0000000000000020 : 0000000000000021\n");
    // The same item is reused, so the three sizes carry over. Compression adds the compressed size
    // line, and the emptied run list drops the "cluster runs" heading too.
    d.head.key.flags = 0x0001;
    d.head.nr.compression_unit = 4;
    d.head.nr.compressed = 0x3000;
    d.attribute_name = "s";
    d.runs.clear();
    EXPECT_EQ(dump(d), "Data Attrib: s, data compressed\n"
                       "  allocated:  0x000000010000 [65536]\n"
                       "  file size:  0x000000009000 [36864]\n"
                       "  valid data: 0x000000009000 [36864]\n"
                       "  compressed size: 0x000000003000\n");

    _test_attribute_stats r;
    r.head.key.type = 0x80;
    // Bytes print 16 to a row. 20 ends in a partial row of four, while 32 fills two rows exactly
    // and still starts a third, leaving a line with just the indent.
    for (size_t n : {20u, 32u}) {
        r.resident_value.assign(n, 0xAB);
        r.head.res.v.value_length = uint32_t(n);
        std::string want = "Data Attrib: (unnamed)\n  valid size:  0x" + std::string(n == 20 ? "0014 [20]" : "0020 [32]") +
                           "\n  ";
        for (size_t i = 0; i < n; ++i) {
            want += "ab ";
            if ((i + 1) % 16 == 0) want += "\n  ";
        }
        want += "\n";
        EXPECT_EQ(dump(r), want);
    }

    _test_attribute_stats vn;
    vn.head.key.type = 0x60;
    // An empty name prints as "none specified", not as a blank.
    EXPECT_EQ(dump(vn), "Volume Name Attrib: none specified\n");
    vn.file_name = "DATA";
    EXPECT_EQ(dump(vn), "Volume Name Attrib: DATA\n");

    _test_attribute_stats vi;
    vi.head.key.type = 0x70;
    vi.head.res.v.major = 3;
    vi.head.res.v.minor = 1;
    EXPECT_EQ(dump(vi), "Volume Info Attrib: major:minor ver = 3:1 (WinXP)\n");

    _test_attribute_stats oid;
    oid.head.key.type = 0x40;
    // The first group of a GUID is stored little-endian, so byte 0 becomes its last two digits.
    oid.head.res.object_id[0] = 0x11;
    EXPECT_EQ(dump(oid), "Object ID Attrib: { 00000011-0000-0000-0000-000000000000 }\n");

    _test_attribute_stats rp;
    rp.head.key.type = 0xC0;
    rp.file_name = "C:\\target";
    EXPECT_EQ(dump(rp), "Reparse Point Attrib: C:\\target\n");

    _test_attribute_stats list;
    // An attribute list produces no output at all, not even a heading.
    list.head.key.type = 0x20;
    EXPECT_EQ(dump(list), "");

    // The wide stream overload must give the same text as the narrow one for the same item.
    std::wostringstream wide;
    dump_attribute_stats(vi, wide, nullptr);
    EXPECT_EQ(wide.str(), L"Volume Info Attrib: major:minor ver = 3:1 (WinXP)\n");
}

TEST(AttributeDump, ParentPathsWithAVolume) {
    VOK_NEED_STREAM_VOLUME(image);
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    std::vector<_test_attribute_stats> items;
    ASSERT_TRUE(collect_attributes(v, 66, items, false));
    for (const auto& a : items) {
        if (a.head.key.type != 0x30) continue;
        std::vector<std::string> paths;
        // The mask strips the sequence number, since the path lookup takes a bare record number.
        ASSERT_TRUE(get_inode_paths_utf8(&v, a.head.fn.parent & 0xFFFFFFFFFFFFull, {}, paths));
        ASSERT_EQ(paths.size(), 1u);
        std::ostringstream out;
        dump_attribute_stats(a, out, &v);
        EXPECT_NE(out.str().find("  parnt mft: 0x00000040 [64] = " + paths[0] + "\n"), std::string::npos)
            << out.str();
        std::ostringstream without;
        dump_attribute_stats(a, without, nullptr);
        // The newline straight after the bracket shows that no path was appended without a volume.
        EXPECT_NE(without.str().find("  parnt mft: 0x00000040 [64]\n"), std::string::npos);
    }
}
