// FILE records into inode entries: header facts, names, times, sizes, the
// parse flags, fix-up limits, attribute lists merged from extension records,
// mapping pairs, and directory paths after a walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "ntfs/collection/file_record_parse.h"
#include "ntfs/collection/mft_walks.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/record_builder.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/text/utf16_text.h"

using recb::record;

namespace {

constexpr uint64_t t0 = 0x01D5000000000000ull;

// A device over one scratch file of 1024-byte records, numbered from 0.
struct record_file {
    vok_test::temp_dir dir;
    std::string path;
    std::unique_ptr<RAW_DISK_IO> device;
    explicit record_file(const std::vector<std::vector<uint8_t>>& records) {
        std::vector<uint8_t> all;
        for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
        path = dir.write("mft.bin", all);
        device = std::make_unique<RAW_DISK_IO>(path);
    }
};

record named_file(uint32_t number, uint64_t parent, const std::u16string& name, uint16_t flags = 1) {
    record r(number, flags);
    r.resident(0x10, 0, u"", recb::std_info_value(t0, t0 + 10, t0 + 20, t0 + 30));
    r.resident(0x30, 1, u"", recb::fn_value(parent, name, 1, t0, 100));
    return r;
}

// The windows a raw walk offers its carver (the context is this object).
struct carve_windows {
    std::vector<std::pair<uint64_t, uint32_t>> windows;
    static int32_t record(scan_callback_data* d) {
        static_cast<carve_windows*>(d->context)->windows.emplace_back(d->offset, d->length);
        return 0;
    }
};

bool parse(_inode_attributes& e, record& r, RAW_DISK_IO* device, uint32_t flags = 0xDE, const std::string& tag = "") {
    e = _inode_attributes();
    e.parse_flags = flags;
    if (!tag.empty()) e.tag = tag;
    return parse_file_record(e, r.b.data(), uint32_t(r.b.size()), device, 0, 1024, false);
}

}  // namespace

TEST(FileRecordParse, HeaderNamesTimesAndSizes) {
    record_file f({});
    record r = named_file(40, (3ull << 48) | 36, u"report.txt", 3);
    r.resident(0x30, 2, u"", recb::fn_value(5, u"REPORT~1.TXT", 2, t0 + 100, 999));
    _inode_attributes e;
    ASSERT_TRUE(parse(e, r, f.device.get()));
    EXPECT_EQ(e.inode, 40u);
    EXPECT_EQ(e.sequence, 5u);
    EXPECT_EQ(e.lsn, 0x1234u);
    EXPECT_EQ(e.record_flags, 3u);
    EXPECT_EQ(e.in_use, 1);
    EXPECT_EQ(e.is_dir, 1);
    EXPECT_EQ(e.is_base, 1);
    EXPECT_EQ(e.name, "report.txt");  // the DOS alias names nothing
    // Nor does its parent count beside the long name's: a short name stands
    // in its long name's folder, so one elsewhere is damage.
    EXPECT_EQ(e.parents, (std::set<uint64_t>{(3ull << 48) | 36}));
    EXPECT_EQ(e.si_times.stamp_b, t0);
    EXPECT_EQ(e.si_times.stamp_m, t0 + 10);
    EXPECT_EQ(e.si_times.stamp_c, t0 + 20);
    EXPECT_EQ(e.si_times.stamp_a, t0 + 30);
    EXPECT_EQ(e.file_attributes, 0x20u);
    EXPECT_EQ(e.filename_times.stamp_b, t0);
    EXPECT_EQ(e.filename_times.stamp_m, t0 + 1);
    EXPECT_EQ(e.filename_times.stamp_c, t0 + 2);
    EXPECT_EQ(e.filename_times.stamp_a, t0 + 3);
    EXPECT_EQ(e.data_size, 100u);
    EXPECT_EQ(e.alloc_size, 4096u);
}

TEST(FileRecordParse, EdgesOfNamesAndParents) {
    record_file f({});
    _inode_attributes e;
    record dos_only(41);
    dos_only.resident(0x30, 0, u"", recb::fn_value(5, u"A~1", 2));
    EXPECT_TRUE(parse(e, dos_only, f.device.get()));
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.parents.size(), 1u);

    record nameless(42);
    nameless.resident(0x10, 0, u"", recb::std_info_value(t0, t0, t0, t0));
    EXPECT_FALSE(parse(e, nameless, f.device.get()));

    record extension(43, 1, (2ull << 48) | 40);
    EXPECT_TRUE(parse(e, extension, f.device.get()));
    EXPECT_EQ(e.is_base, 0);
    EXPECT_EQ(e.related_records.get(), (std::set<uint64_t>{40}));

    // A short alias whose value is said to start inside its header (at 1):
    // no value, so no parent is read from the header's bytes; the long
    // name gives the one parent.
    record alias_first(45);
    const uint32_t alias = alias_first.resident(0x30, 0, u"", recb::fn_value(0x10000000000042ull, u"S-1-5-~1", 2));
    alias_first.resident(0x30, 1, u"", recb::fn_value(0x10000000000042ull, u"S-1-5-21-1111-1001", 1));
    recb::put16(alias_first.b, alias + 20, 1);
    ASSERT_TRUE(parse(e, alias_first, f.device.get()));
    EXPECT_EQ(e.name, "S-1-5-21-1111-1001");
    EXPECT_EQ(e.parents, (std::set<NTFS_MFT_SEGMENT_REFERENCE>{0x10000000000042ull}));

    // The alias first, its parent damaged: the long name places the record.
    record alias_elsewhere(46);
    alias_elsewhere.resident(0x30, 0, u"", recb::fn_value(0x1000000000000ull, u"S-1-5-~1", 2));
    alias_elsewhere.resident(0x30, 1, u"", recb::fn_value(0x10000000000042ull, u"S-1-5-21-1111-1001", 1));
    ASSERT_TRUE(parse(e, alias_elsewhere, f.device.get()));
    EXPECT_EQ(e.parents, (std::set<NTFS_MFT_SEGMENT_REFERENCE>{0x10000000000042ull}));

    record two(44);
    two.resident(0x30, 0, u"", recb::fn_value(5, u"first", 1, t0, 10));
    two.resident(0x30, 1, u"", recb::fn_value(6, u"second", 1, t0, 20));
    ASSERT_TRUE(parse(e, two, f.device.get()));
    EXPECT_EQ(e.name, "second");
    EXPECT_EQ(e.parents.size(), 2u);
    EXPECT_EQ(e.data_size, 10u);
}

// A long name's text: ASCII unit for byte, a NUL ending it, and every unit
// past ASCII decoded to UTF-8 (pairs joined, a lone half as the decoder
// keeps it), at the bounds of ASCII and of the longest name.
TEST(FileRecordParse, NameTextsAsTheDecoderGivesThem) {
    record_file f({});
    _inode_attributes e;
    const std::u16string longest(255, u'x');
    const struct {
        std::u16string units;
        std::string text;
    } cases[] = {
        {u"$IABC123.txt", "$IABC123.txt"},
        {u"a", "a"},
        {std::u16string(u"ab\0cd", 5), "ab"},
        {std::u16string(u"\0x", 2), ""},
        {u"\x7f", "\x7f"},
        {u"\x80", "\xc2\x80"},
        {u"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e"},
        {u"x\U0001F600", "x\xf0\x9f\x98\x80"},
        {longest, std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        record r = named_file(47, 5, c.units);
        ASSERT_TRUE(parse(e, r, f.device.get()));
        EXPECT_EQ(e.name, c.text);
    }
    // A lone surrogate, after ASCII and alone: as the library's decoder gives it.
    for (const std::u16string& units : {std::u16string(u"ab\xd800"), std::u16string(1, u'\xdc00')}) {
        record r = named_file(48, 5, units);
        ASSERT_TRUE(parse(e, r, f.device.get()));
        std::string text;
        utf16_to_string(units.data(), text, int32_t(2 * units.size()), false);
        EXPECT_EQ(e.name, text);
        EXPECT_FALSE(e.name.empty());
    }
}

// A walk that parses every record into one entry, cleared between records,
// gets what a fresh entry gets: no parent, name or data of an earlier record
// stays, whether the next has one parent, two, the same one twice, or none.
TEST(FileRecordParse, OneEntryReusedRecordAfterRecord) {
    record_file f({});
    std::vector<record> records;
    records.push_back(named_file(50, (7ull << 48) | 36, u"a.txt"));
    record two(51);
    two.resident(0x30, 0, u"", recb::fn_value(5, u"first", 1, t0, 10));
    two.resident(0x30, 1, u"", recb::fn_value((2ull << 48) | 9, u"second", 1, t0, 20));
    records.push_back(two);
    record same(52);
    same.resident(0x30, 0, u"", recb::fn_value(12, u"LONGNAME.TXT", 1, t0, 30));
    same.resident(0x30, 1, u"", recb::fn_value(12, u"LONGNA~1.TXT", 2, t0, 30));
    records.push_back(same);
    record nameless(53);
    nameless.resident(0x10, 0, u"", recb::std_info_value(t0, t0, t0, t0));
    records.push_back(nameless);
    record data = named_file(54, 40, u"small.bin");
    data.resident(0x80, 0, u"", std::vector<uint8_t>{1, 2, 3, 4, 5});
    records.push_back(data);
    records.push_back(named_file(55, 41, u"b"));
    _inode_attributes reused;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i) + ", round " + std::to_string(round));
            record copy = records[i];
            _inode_attributes fresh;
            fresh.parse_flags = parse_bits::small_file_data;
            const bool want = parse_file_record(fresh, copy.b.data(), uint32_t(copy.b.size()), f.device.get(), 0,
                                                1024, false);
            copy = records[i];
            clear_for_next_record(reused);
            reused.parse_flags = parse_bits::small_file_data;
            EXPECT_EQ(parse_file_record(reused, copy.b.data(), uint32_t(copy.b.size()), f.device.get(), 0, 1024,
                                        false),
                      want);
            EXPECT_EQ(reused.inode, fresh.inode);
            EXPECT_EQ(reused.parents, fresh.parents);
            EXPECT_EQ(reused.name, fresh.name);
            EXPECT_EQ(reused.file_data, fresh.file_data);
            EXPECT_EQ(reused.data_size, fresh.data_size);
        }
    }
}

TEST(FileRecordParse, DataAndStreamsByParseFlags) {
    record_file f({});
    record r = named_file(50, 5, u"INFO2");
    const std::vector<uint8_t> small = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> zone = {'Z', 'o', 'n', 'e'};
    r.resident(0x80, 2, u"", small);
    r.resident(0x80, 3, u"Zone.Identifier", zone);
    r.resident(0x80, 4, u"extra", {9, 9});
    _inode_attributes e;
    ASSERT_TRUE(parse(e, r, f.device.get(), 0x1E));
    EXPECT_EQ(e.file_data, small);
    EXPECT_EQ(e.zone_data.get(), zone);
    EXPECT_TRUE(e.stream_data.empty());
    e = _inode_attributes();
    e.parse_flags = 0x26;
    e.stream_name = "extra";
    ASSERT_TRUE(parse_file_record(e, r.b.data(), 1024, f.device.get(), 0, 1024, false));
    EXPECT_EQ(e.stream_data.get(), (std::vector<uint8_t>{9, 9}));
    EXPECT_TRUE(e.file_data.empty());
    EXPECT_TRUE(e.zone_data.empty());
    ASSERT_TRUE(parse(e, r, f.device.get(), 0x00));
    EXPECT_TRUE(e.file_data.empty());
    // The unnamed $DATA's size, not the one its $FILE_NAME holds (100),
    // which Windows does not keep current for a file's own record.
    EXPECT_EQ(e.data_size, 5u);

    record big = named_file(51, 5, u"INFO2");
    big.non_resident(0x80, 2, u"", {0x11, 0x03, 0x20, 0x11, 0x02, 0xF0}, 0, 4, 20480, 20000);
    ASSERT_TRUE(parse(e, big, f.device.get(), 0xDE, "info2"));
    ASSERT_EQ(e.data_runs.size(), 2u);
    EXPECT_EQ(e.data_runs[0].lcn, 0x20);
    EXPECT_EQ(e.data_runs[0].length, 3u);
    EXPECT_EQ(e.data_runs[1].lcn, 0x20 - 0x10);
    EXPECT_EQ(e.data_runs[1].negative, 1);
    EXPECT_EQ(e.data_runs[1].vcn, 3u);
    ASSERT_TRUE(parse(e, big, f.device.get(), 0x1E));
    EXPECT_TRUE(e.data_runs.empty());
    // A non-resident $DATA gives its sizes whether or not its runs are kept.
    EXPECT_EQ(e.alloc_size, 20480u);
    EXPECT_EQ(e.data_size, 20000u);

    // With a match name stamped, a record whose name is not known yet gives no runs.
    // A record without an unnamed $DATA keeps the sizes of its $FILE_NAME.
    record streams_only = named_file(53, 5, u"x");
    streams_only.resident(0x80, 2, u"Zone.Identifier", zone);
    ASSERT_TRUE(parse(e, streams_only, f.device.get(), 0x1E));
    EXPECT_EQ(e.data_size, 100u);

    record unnamed(52, 1, (1ull << 48) | 51);
    unnamed.non_resident(0x80, 2, u"", {0x11, 0x03, 0x20}, 0, 2, 12288, 12288);
    ASSERT_TRUE(parse(e, unnamed, f.device.get(), 0xDE, "info2"));
    EXPECT_TRUE(e.data_runs.empty());
    ASSERT_TRUE(parse(e, unnamed, f.device.get(), 0xDE));
    EXPECT_EQ(e.data_runs.size(), 1u);
}

// A Zone.Identifier stored non-resident (a long download URL) gives its runs
// and valid size, to be read from the volume; the unnamed $DATA and its runs
// stay its own, and a decoder asked for no zone keeps none.
TEST(FileRecordParse, ZoneIdentifierInClusters) {
    record_file f({});
    record r = named_file(70, 5, u"$RZL0001.exe");
    r.non_resident(0x80, 2, u"", {0x11, 0x02, 0x40}, 0, 1, 8192, 5000);
    const uint32_t zone = r.non_resident(0x80, 4, u"Zone.Identifier", {0x11, 0x01, 0x42}, 0, 0, 4096, 1322);
    recb::put64(r.b, zone + 0x38, 1300);  // valid size below the data size
    _inode_attributes e;
    ASSERT_TRUE(parse(e, r, f.device.get(), 0xDE));
    EXPECT_TRUE(e.zone_data.empty());
    ASSERT_EQ(e.zone_runs.size(), 1u);
    EXPECT_EQ(e.zone_runs.get()[0].lcn, 0x42);
    EXPECT_EQ(e.zone_runs.get()[0].length, 1u);
    EXPECT_EQ(e.zone_size, 1300u);
    EXPECT_EQ(e.zone_compressed, 0);
    ASSERT_EQ(e.data_runs.size(), 1u);
    EXPECT_EQ(e.data_runs[0].lcn, 0x40);
    EXPECT_EQ(e.data_size, 5000u);
    ASSERT_TRUE(parse(e, r, f.device.get(), 0xDE & ~parse_bits::zone_identifier));
    EXPECT_TRUE(e.zone_runs.empty());
    EXPECT_EQ(e.zone_size, 0u);
    // Compressed, it is said so for its reader.
    record packed = named_file(71, 5, u"$RZL0002.exe");
    packed.non_resident(0x80, 4, u"Zone.Identifier", {0x11, 0x10, 0x50}, 0, 15, 65536, 2000, 0x0001, 4);
    ASSERT_TRUE(parse(e, packed, f.device.get(), 0xDE));
    EXPECT_EQ(e.zone_compressed, 1);
    EXPECT_EQ(e.zone_size, 2000u);
}

TEST(FileRecordParse, FixupAndRefusals) {
    record_file f({});
    record r = named_file(60, 5, u"fixed");
    // Count 3: the last u16 of each sector comes from the array.
    recb::put16(r.b, 6, 3);
    recb::put16(r.b, 0x30, 0xABCD);
    recb::put16(r.b, 0x32, 0x1111);
    recb::put16(r.b, 0x34, 0x2222);
    recb::put16(r.b, 510, 0xABCD);
    recb::put16(r.b, 1022, 0xABCD);
    // The attributes start after the array.
    _inode_attributes e;
    ASSERT_TRUE(parse(e, r, f.device.get()));
    EXPECT_EQ(r.b[510], 0x11);
    EXPECT_EQ(r.b[1022], 0x22);

    record nine = named_file(61, 5, u"nine");
    recb::put16(nine.b, 6, 9);  // 4096 bytes of sectors in a 1024-byte slot
    EXPECT_FALSE(parse(e, nine, f.device.get()));
    record baad = named_file(62, 5, u"bad");
    std::memcpy(baad.b.data(), "BAAD", 4);
    EXPECT_FALSE(parse(e, baad, f.device.get()));
    record offset = named_file(63, 5, u"off");
    recb::put16(offset.b, 4, 0x2A);
    EXPECT_FALSE(parse(e, offset, f.device.get()));
    EXPECT_FALSE(parse_file_record(e, r.b.data(), 512, f.device.get(), 0, 1024, false));

    // An attribute whose length passes the buffer ends the walk.
    record cut = named_file(64, 5, u"cut");
    recb::put32(cut.b, cut.pos, 0x80);  // in place of the end marker
    recb::put32(cut.b, cut.pos + 4, 0x7FFFFFF0);
    EXPECT_TRUE(parse(e, cut, f.device.get()));
    EXPECT_EQ(e.name, "cut");
}

TEST(FileRecordParse, AttributeListMergesItsOwnExtensionsOnly) {
    // Record 20 lists attributes in records 21 (its extension) and 22 (an
    // extension of another record); only 21 is merged.
    auto list_entry = [](uint32_t type, uint64_t ref) {
        std::vector<uint8_t> e(32, 0);
        recb::put32(e, 0, type);
        recb::put16(e, 4, 32);
        recb::put64(e, 16, ref);
        return e;
    };
    std::vector<uint8_t> list;
    for (auto [type, ref] : {std::pair<uint32_t, uint64_t>{0x10, 20}, {0x30, 20}, {0x80, 21}, {0x80, 22}}) {
        auto e = list_entry(type, ref);
        list.insert(list.end(), e.begin(), e.end());
    }
    record base = named_file(20, 5, u"listed");
    base.resident(0x20, 2, u"", list);
    record ext(21, 1, (5ull << 48) | 20);
    ext.non_resident(0x80, 0, u"", {0x11, 0x04, 0x30}, 0, 3, 16384, 16000);
    record foreign(22, 1, (5ull << 48) | 99);
    foreign.non_resident(0x80, 0, u"", {0x11, 0x02, 0x70}, 4, 5, 0, 0);
    std::vector<std::vector<uint8_t>> records(23, std::vector<uint8_t>(1024, 0));
    records[20] = base.b;
    records[21] = ext.b;
    records[22] = foreign.b;
    record_file f(records);
    _inode_attributes e;
    ASSERT_TRUE(parse(e, base, f.device.get(), 0xDE));
    EXPECT_EQ(e.related_records.get(), (std::set<uint64_t>{21}));
    ASSERT_EQ(e.data_runs.size(), 1u);
    EXPECT_EQ(e.data_runs[0].lcn, 0x30);

    // The raw walks do not read extension records by number.
    record again = base;
    ASSERT_TRUE(parse(e, again, f.device.get(), 0xDE | parse_bits::no_extension_reads));
    EXPECT_TRUE(e.related_records.empty());
}

TEST(FileRecordParse, MappingPairs) {
    auto attr = [](const std::vector<uint8_t>& pairs) {
        record r;
        const uint32_t at = r.non_resident(0x80, 0, u"", pairs, 7, 0, 0, 0);
        return std::vector<uint8_t>(r.b.begin() + at, r.b.end());
    };
    std::vector<_cluster_run> runs;
    auto a = attr({});
    EXPECT_TRUE(decode_cluster_runs(a.data(), uint32_t(a.size()), runs));
    EXPECT_TRUE(runs.empty());

    a = attr({0x21, 0x02, 0x00, 0x10, 0x01, 0x05, 0x11, 0x01, 0x7F});
    ASSERT_TRUE(decode_cluster_runs(a.data(), uint32_t(a.size()), runs));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].lcn, 0x1000);
    EXPECT_EQ(runs[0].vcn, 7u);
    EXPECT_EQ(runs[1].offset, 0u);  // sparse: keeps the LCN reached
    EXPECT_EQ(runs[1].lcn, 0x1000);
    EXPECT_EQ(runs[2].lcn, 0x107F);
    EXPECT_EQ(runs[2].vcn, 7u + 2 + 5);
    std::vector<LCN_RUN_EX> lcn;
    EXPECT_TRUE(_cluster_run::_generate_lcn_list(runs, lcn));
    ASSERT_EQ(lcn.size(), 3u);
    EXPECT_EQ(lcn[1].sparse, 1);
    EXPECT_EQ(lcn[1].lcn, 0u);
    EXPECT_EQ(lcn[2].lcn, 0x107Fu);

    // A field over 8 bytes ends the list.
    runs.clear();
    a = attr({0x11, 0x01, 0x05, 0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_TRUE(decode_cluster_runs(a.data(), uint32_t(a.size()), runs));
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_FALSE(decode_cluster_runs(a.data(), 40, runs));

    // Offsets whose sum leaves the signed LCN range end the list.
    runs.clear();
    a = attr({0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
              0xFF, 0xFF, 0x7F});
    ASSERT_TRUE(decode_cluster_runs(a.data(), uint32_t(a.size()), runs));
    EXPECT_EQ(runs.size(), 1u);

    // A run of 2^32 + 5 clusters keeps its length whole, and the runs after
    // it are placed behind all of it.
    runs.clear();
    a = attr({0x35, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x11, 0x02, 0x10});
    ASSERT_TRUE(decode_cluster_runs(a.data(), uint32_t(a.size()), runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].length, 0x100000005ull);
    EXPECT_EQ(runs[0].lcn, 0x1000);
    EXPECT_EQ(runs[1].vcn, 7 + 0x100000005ull);
    EXPECT_EQ(runs[1].lcn, 0x1010);
    lcn.clear();
    ASSERT_TRUE(_cluster_run::_generate_lcn_list(runs, lcn));
    EXPECT_EQ(lcn[0].count, 0x100000005ull);
    EXPECT_EQ(lcn_runs_total_bytes(lcn, 4096, true), (0x100000005ull + 2) * 4096);

    // A run that would carry the VCNs past 2^64 ends the list.
    runs.clear();
    a = attr({0x11, 0x01, 0x05, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x11, 0x01, 0x05});
    ASSERT_TRUE(decode_cluster_runs(a.data(), uint32_t(a.size()), runs));
    EXPECT_EQ(runs.size(), 1u);
}

// The record decoder and the run-list decoder of the disk library read one
// list the same: every LCN, length and VCN alike, in 64 bits.
TEST(FileRecordParse, MappingPairsAsTheRunListDecoderReadsThem) {
    const std::vector<std::vector<uint8_t>> lists = {
        {0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x01, 0x04},
        {0x15, 0, 0, 0, 0, 0x01, 0x11, 0x11, 0x02, 0x05},
        {0x16, 0x03, 0, 0, 0, 0, 0x01, 0x04, 0x11, 0x01, 0x01},
        {0x38, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x31, 0x02, 0x00, 0x00, 0xF0},
        {0x11, 0x01, 0x05, 0x21, 0x01, 0x05},
    };
    for (const auto& pairs : lists) {
        record r;
        const uint32_t at = r.non_resident(0x80, 0, u"", pairs, 3, 0, 0, 0);
        const std::vector<uint8_t> a(r.b.begin() + at, r.b.end());
        std::vector<_cluster_run> runs;
        std::vector<DATA_RUN> data_runs;
        ASSERT_TRUE(decode_cluster_runs(a.data(), uint32_t(a.size()), runs));
        ASSERT_TRUE(decode_data_runs(a.data(), uint32_t(a.size()), data_runs));
        ASSERT_EQ(runs.size(), data_runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(uint64_t(runs[i].lcn), data_runs[i].lcn);
            EXPECT_EQ(runs[i].offset, data_runs[i].lcn_offset);
            EXPECT_EQ(runs[i].length, data_runs[i].length);
            EXPECT_EQ(runs[i].vcn, data_runs[i].vcn);
            EXPECT_EQ(runs[i].negative, data_runs[i].offset_negative);
        }
    }
}

namespace {

struct dir_case {
    _inode_collection c;
    uint64_t add(uint64_t number, uint64_t parent, const std::string& name, uint8_t in_use = 1) {
        _inode_attributes e;
        e.inode = number;
        e.sequence = 1;
        e.is_dir = 1;
        e.in_use = in_use;
        e.name = name;
        if (parent != ~0ull) e.parents.insert(parent);
        c.m_entries.push_back(e);
        c.index_entry(c.m_entries.size() - 1);
        return c.m_entries.size() - 1;
    }
    const _inode_attributes& at(uint64_t number) { return c.m_entries[c.m_dir_map.at(number)]; }
};

}  // namespace

TEST(InodePaths, ChainsGapsAndLoops) {
    dir_case d;
    EXPECT_FALSE(get_inode_path(d.c));
    d.add(5, 5, ".");
    d.add(30, 5, "Users");
    d.add(31, 30, "bob");
    d.add(32, 42, "orphan");
    d.add(33, 31, "");
    d.add(34, 34, "self");
    d.add(35, 36, "a");
    d.add(36, 35, "b");
    d.add(37, (7ull << 48) | 30, "deleted", 0);
    ASSERT_TRUE(get_inode_path(d.c));
    EXPECT_EQ(d.at(5).full_path, "[root]/");
    EXPECT_EQ(d.at(31).full_path, "[root]\\Users\\bob\\");
    EXPECT_EQ(d.at(31).path_complete, 1);
    EXPECT_EQ(d.at(32).full_path, "[unk_inode_0x0000002a]\\orphan\\");
    EXPECT_EQ(d.at(32).path_complete, 0);
    EXPECT_EQ(d.at(33).full_path, "[root]\\Users\\bob\\[unk_inode_0x00000021]\\");
    // A folder that is its own parent, and two that name each other: each
    // name once, under the mark of a corrupted path.
    EXPECT_EQ(d.at(34).full_path, "<path corrupted>\\self\\");
    EXPECT_EQ(d.at(34).path_complete, 0);
    EXPECT_EQ(d.at(35).full_path, "<path corrupted>\\b\\a\\");
    EXPECT_EQ(d.at(36).full_path, "<path corrupted>\\b\\");
    EXPECT_EQ(d.at(35).path_complete, 0);
    EXPECT_EQ(d.at(36).path_complete, 0);
    EXPECT_EQ(d.at(37).full_path, "[root]\\Users\\deleted\\");
}

TEST(InodeIndexes, DirectoryInUseTakesTheSlot) {
    dir_case d;
    const uint64_t first = d.add(40, 5, "old", 0);
    const uint64_t second = d.add(40, 5, "new", 1);
    d.add(40, 5, "older", 0);
    EXPECT_EQ(d.c.m_dir_map.at(40), second);
    EXPECT_EQ(d.c.m_ref_map.at(mft_inode_t(1, 40)), first);
    EXPECT_EQ(d.c.m_inode_map.count(40), 3u);
}

// Entries filed against the order of their numbers (the set-aside records of
// a walk, additions after it) land as those filed in order do: each number's
// entries in the order they came, the first of a reference kept, a folder in
// use taking its number's slot.
TEST(InodeIndexes, EntriesOutOfOrderLandAsInOrder) {
    dir_case d;
    const uint64_t high = d.add(50, 5, "high", 0);
    const uint64_t low = d.add(20, 5, "low", 1);
    const uint64_t again = d.add(50, 5, "again", 1);
    const uint64_t middle = d.add(30, 5, "middle", 0);
    const uint64_t last = d.add(50, 5, "last", 0);
    EXPECT_EQ(d.c.m_dir_map, (std::map<uint64_t, uint64_t>{{20, low}, {30, middle}, {50, again}}));
    EXPECT_EQ(d.c.m_ref_map, (std::map<mft_inode_t, uint64_t>{
                                  {mft_inode_t(1, 20), low}, {mft_inode_t(1, 30), middle}, {mft_inode_t(1, 50), high}}));
    std::vector<std::pair<uint64_t, uint64_t>> filed(d.c.m_inode_map.begin(), d.c.m_inode_map.end());
    EXPECT_EQ(filed, (std::vector<std::pair<uint64_t, uint64_t>>{
                         {20, low}, {30, middle}, {50, high}, {50, again}, {50, last}}));
}

// Hard links of one reference: names and parents merge into the first entry;
// a third different name is flagged with bit 63 on the index.
TEST(InodeAdditions, HardLinksMergeAndAThirdNameIsFlagged) {
    struct link_case {
        const char* name;
        uint64_t parent;
        uint64_t index;
        uint8_t existed;
    };
    const link_case links[] = {
        {"a", 30, 0, 0},                  // the first entry
        {"a", 30, 0, 1},                  // nothing new
        {"b", 31, 0, 0},                  // second name, new parent
        {"c", 32, 0 | (1ull << 63), 1},   // third name: parent not taken
        {"b", 32, 0, 0},                  // a known name with a new parent
        {"", 31, 0, 1},                   // no name of its own: its wide name "a"
    };
    _inode_collection c;
    for (const link_case& k : links) {
        SCOPED_TRACE(k.name);
        _inode_attributes e;
        e.inode = 70;
        e.sequence = 3;
        e.record_flags = 1;
        e.name = k.name;
        if (!*k.name) e.wname = L"a";
        e.parents.insert(k.parent);
        uint8_t existed = 9;
        EXPECT_EQ(c.add_or_merge_inode(e, existed, false), k.index);
        EXPECT_EQ(existed, k.existed);
    }
    ASSERT_EQ(c.m_entries.size(), 1u);
    EXPECT_EQ(c.m_entries[0].name, "a");
    EXPECT_EQ(c.m_entries[0].alt_name.get(), "b");
    EXPECT_EQ(c.m_entries[0].parents, (std::set<NTFS_MFT_SEGMENT_REFERENCE>{30, 31, 32}));

    // A deleted entry is not added without the keep-deleted flag.
    _inode_attributes gone;
    gone.inode = 71;
    gone.sequence = 2;
    uint8_t existed = 9;
    EXPECT_EQ(c.add_or_merge_inode(gone, existed, false), ~0ull);
    EXPECT_EQ(c.m_entries.size(), 1u);
    EXPECT_EQ(c.add_or_merge_inode(gone, existed, true), 1u);
}

// A reference is found as stored, as the next sequence of a stored one
// (then marked in use), or read from the source, where another sequence
// fails with a reset entry.
TEST(InodeLookups, ByReferenceSequenceMinusOneAndMismatch) {
    std::vector<std::vector<uint8_t>> records(8, std::vector<uint8_t>(1024, 0));
    records[7] = named_file(7, 5, u"a.txt").b;  // sequence 5 on disk
    record_file f(records);
    _inode_collection c;
    c.m_source = f.device.get();
    _inode_attributes stored;
    stored.inode = 40;
    stored.sequence = 4;
    stored.record_flags = 0;
    stored.name = "old.txt";
    uint8_t existed = 0;
    ASSERT_EQ(c.add_inode(stored, existed), 0u);

    struct lookup_case {
        const char* what;
        uint64_t reference;
        bool found;
        uint16_t sequence;
        uint32_t flags;
        std::string name;
    };
    const lookup_case lookups[] = {
        {"stored", (4ull << 48) | 40, true, 4, 0, "old.txt"},
        {"sequence minus one stored", (5ull << 48) | 40, true, 5, 1, "old.txt"},
        {"two sequences on: read, record 40 is no record", (6ull << 48) | 40, false, 0, 0, ""},
        {"read with its sequence", (5ull << 48) | 7, true, 5, 1, "a.txt"},
        {"read with another sequence", (6ull << 48) | 7, false, 0, 0, ""},
    };
    for (const lookup_case& k : lookups) {
        SCOPED_TRACE(k.what);
        _inode_attributes out;
        out.name = "left over";
        EXPECT_EQ(c.get_inode_by_reference(out, k.reference), k.found);
        if (k.found || std::string(k.what) == "read with another sequence") {
            EXPECT_EQ(out.sequence, k.sequence);
            EXPECT_EQ(out.record_flags, k.flags);
            EXPECT_EQ(out.name, k.name);
        }
    }
    c.m_source = nullptr;
}

TEST(MftWalks, ExtractedMftFileAndItsRefusals) {
    std::vector<std::vector<uint8_t>> records;
    records.push_back(named_file(0, 5, u"$MFT").b);
    for (uint32_t n = 1; n < 5; ++n) records.push_back(std::vector<uint8_t>(1024, 0));
    records.push_back(named_file(5, 5, u".", 3).b);
    records.push_back(named_file(6, 5, u"docs", 3).b);
    records.push_back(named_file(7, 6, u"a.txt").b);
    records.push_back(named_file(8, 6, u"gone.txt", 0).b);
    // The walks read 1024-byte records (count 3) and fix them up.
    record_file g(records);
    // A first record with count 1 covers none of its sectors.
    std::vector<std::vector<uint8_t>> count_1 = records;
    recb::put16(count_1[0], 6, 1);
    record_file f(count_1);
    _inode_collection c;
    c.m_all_records = 1;
    ASSERT_TRUE(c.open_mft_file(g.path, false, nullptr, nullptr)) << c.walk_problem;
    EXPECT_EQ(c.m_record_size, 1024u);
    ASSERT_EQ(c.m_entries.size(), 5u);
    EXPECT_EQ(c.m_entries[c.m_dir_map.at(6)].full_path, "[root]\\docs\\");
    EXPECT_EQ(c.m_entries[c.m_inode_map.find(8)->second].in_use, 0);
    EXPECT_EQ(c.m_entries[c.m_inode_map.find(7)->second].record_offset, 7u * 1024);

    // Only directories without all_records.
    _inode_collection dirs;
    ASSERT_TRUE(dirs.open_mft_file(g.path, false, nullptr, nullptr));
    EXPECT_EQ(dirs.m_entries.size(), 2u);

    // A first record with count 1 gives no record size.
    _inode_collection refused;
    EXPECT_FALSE(refused.open_mft_file(f.path, false, nullptr, nullptr));
    EXPECT_EQ(refused.walk_problem, "first record is no FILE record");
    EXPECT_EQ(refused.m_source, nullptr);
    vok_test::temp_dir t;
    EXPECT_FALSE(refused.open_mft_file(t.write("small", std::string(100, 'x')), false, nullptr, nullptr));
    EXPECT_FALSE(refused.open_mft_file(t.file("absent"), false, nullptr, nullptr));
    EXPECT_EQ(refused.walk_problem, "cannot be opened: No such file or directory");
}

// A $MFT on a device that answers EIO to any read that meets one of its
// bad sectors, as a failing disk does; it counts the reads it failed.
class bad_sector_chain : public disk_chain {
public:
    bad_sector_chain(std::vector<uint8_t> bytes, std::vector<uint64_t> bad) : bytes_(std::move(bytes)), bad_(std::move(bad)) {}
    bool read(uint8_t* buffer, uint32_t& size, uint64_t offset) override {
        for (const uint64_t sector : bad_) {
            if (sector < offset + size && offset < sector + 512) {
                ++failed;
                return false;
            }
        }
        const uint64_t n = offset >= bytes_.size() ? 0 : std::min<uint64_t>(size, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, size_t(n));
        size = uint32_t(n);
        return n != 0;
    }
    bool write(const uint8_t*, uint32_t&, uint64_t) override { return false; }
    bool valid() const override { return true; }
    uint64_t failed = 0;

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> bad_;
};

// The walk reads many chunks of 16 records at once; where such a read
// fails, the chunks are read again one by one: only the records of a chunk
// with a bad sector are lost and counted, each of the others is kept, and a
// bad sector costs two failed reads, not one per record.
TEST(MftWalks, ABadSectorLosesOnlyItsChunkOfRecords) {
    constexpr uint32_t count = 700;
    std::vector<uint8_t> bytes;
    for (uint32_t n = 0; n < count; ++n) {
        std::vector<uint8_t> r(1024, 0);
        if (n == 0) r = named_file(0, 5, u"$MFT").b;
        if (n == 5) r = named_file(5, 5, u".", 3).b;
        if (n > 5) r = named_file(n, 5, u"f" + std::u16string(1, char16_t(u'a' + n % 26)) + u".txt").b;
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    struct bad_case {
        const char* what;
        std::vector<uint64_t> sectors;  // byte offsets of bad sectors
        std::vector<uint32_t> lost;     // first record of each chunk lost
        uint64_t most_failed;
    };
    const bad_case cases[] = {
        {"none", {}, {}, 0},
        {"one sector of record 100", {100 * 1024 + 512}, {96}, 2},
        {"the last sector of record 415 and the first of 416", {415 * 1024 + 512, 416 * 1024}, {400, 416}, 4},
        {"records 690 and 699, in the last block", {690 * 1024, 699 * 1024 + 512}, {688}, 2},
    };
    for (const bad_case& k : cases) {
        SCOPED_TRACE(k.what);
        RAW_DISK_IO device;
        auto chain = std::make_unique<bad_sector_chain>(bytes, k.sectors);
        bad_sector_chain* failing = chain.get();
        device.chain = std::move(chain);
        device.kind = RAW_DISK_IO::kind_vmware;
        device.opened = 1;
        device.size_bytes = bytes.size();
        _inode_collection c;
        c.m_all_records = 1;
        ASSERT_TRUE(c.open_mft_on_volume(&device, false, nullptr, nullptr, bytes.size(), 0)) << c.walk_problem;
        std::set<uint32_t> lost;
        for (const uint32_t first : k.lost)
            for (uint32_t n = first; n < std::min(first + 16, count); ++n) lost.insert(n);
        EXPECT_EQ(c.m_unread_records, lost.size());
        EXPECT_EQ(c.m_entries.size(), count - 4 - lost.size());
        for (uint32_t n = 5; n < count; ++n) EXPECT_EQ(c.m_inode_map.count(n), lost.count(n) ? 0u : 1u) << n;
        EXPECT_LE(failing->failed, k.most_failed);
        c.m_source = nullptr;
    }
}

TEST(MftWalks, RawWalkCarvesOtherSlotsAndKeepsNewerCopies) {
    std::vector<std::vector<uint8_t>> slots(16, std::vector<uint8_t>(1024, 0));
    slots[1] = named_file(5, 5, u".", 3).b;
    record older = named_file(40, 5, u"dir", 3);
    slots[4] = older.b;
    record newer(40, 3);
    newer.resident(0x10, 0, u"", recb::std_info_value(t0, t0, t0 + 99, t0));
    newer.resident(0x30, 1, u"", recb::fn_value(5, u"dir", 1));
    slots[9] = newer.b;
    record_file f(slots);
    _inode_collection c;
    struct seen {
        std::vector<uint64_t> offsets;
    } carved;
    auto carve = [](scan_callback_data* d) -> int32_t {
        static_cast<seen*>(d->context)->offsets.push_back(d->offset);
        return 0;
    };
    c.m_cluster_bytes = 4096;
    c.m_all_records = 1;
    ASSERT_TRUE(c.walk_mft_file(f.path, false, nullptr, carve, &carved));
    // Slots 0, 8 and 12 start a cluster and hold no record; slot 4 is a record.
    EXPECT_EQ(carved.offsets, (std::vector<uint64_t>{0, 8192, 12288}));
    EXPECT_EQ(c.m_entries.size(), 3u);

    _inode_collection k;
    k.m_cluster_bytes = 4096;
    k.m_all_records = 1;
    ASSERT_TRUE(k.walk_mft_file(f.path, false, keep_newer_inode, nullptr, &k));
    ASSERT_EQ(k.m_entries.size(), 2u);
    const _inode_attributes& kept = k.m_entries[k.m_dir_map.at(40)];
    EXPECT_EQ(kept.si_times.stamp_c, t0 + 99);
    EXPECT_EQ(kept.record_offset, 9u * 1024);
}

// An image of more than one read block: records on both sides of the block
// edge and in the short last chunk are found where they lie, and the last
// carve window is cut to the bytes of that chunk.
TEST(MftWalks, RawWalkAcrossReadBlocksAndAShortLastChunk) {
    const uint32_t per_block = records_per_chunk * raw_walk_chunks_per_read;
    std::vector<std::vector<uint8_t>> slots(per_block + 5, std::vector<uint8_t>(1024, 0));
    slots.push_back(std::vector<uint8_t>(512, 0));  // half a slot at the end
    slots[1] = named_file(5, 5, u".", 3).b;
    slots[per_block - 1] = named_file(40, 5, u"before", 3).b;
    slots[per_block] = named_file(41, 5, u"after", 3).b;
    slots[per_block + 2] = named_file(42, 41, u"last.txt").b;
    record_file f(slots);
    carve_windows carved;
    const scan_carve_callback carve = carve_windows::record;
    _inode_collection c;
    c.m_cluster_bytes = 4096;
    c.m_all_records = 1;
    ASSERT_TRUE(c.walk_mft_file(f.path, false, nullptr, carve, &carved));
    ASSERT_EQ(c.m_entries.size(), 4u);
    for (const auto& [number, slot] : std::vector<std::pair<uint64_t, uint64_t>>{
             {5, 1}, {40, per_block - 1}, {41, per_block}, {42, per_block + 2}}) {
        EXPECT_EQ(c.m_entries[c.m_inode_map.find(number)->second].record_offset, slot * 1024) << number;
    }
    EXPECT_EQ(c.m_entries[c.m_dir_map.at(41)].full_path, "[root]\\after\\");
    // Every cluster start without a record is offered; the last one has the
    // rest of its chunk only: one whole slot and the half one.
    ASSERT_EQ(carved.windows.size(), per_block / 4 + 1);
    EXPECT_EQ(carved.windows[0], (std::pair<uint64_t, uint32_t>{0, 4096}));
    EXPECT_EQ(carved.windows.back(), (std::pair<uint64_t, uint32_t>{uint64_t(per_block + 4) * 1024, 1536}));
}

TEST(MftRegeneration, RebuiltImageHoldsEveryRecordOfTheVolume) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "plain", 4096);
    RAW_DISK_IO device(image);
    ASSERT_TRUE(device.opened);
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(collect_volume_inodes(rebuilt, &device, 4096, nullptr));
    CNtfs volume(image, 4096, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    const uint32_t rs = volume.get_mft_record_size();
    ASSERT_EQ(rebuilt.size() % rs, 0u);
    size_t compared = 0;
    for (uint64_t n = 0; n < rebuilt.size() / rs; ++n) {
        std::vector<uint8_t> stored;
        uint64_t position = 0;
        if (!volume.read_record_vector(stored, &position, n) || std::memcmp(stored.data(), "FILE", 4) != 0) continue;
        if (!(stored[22] & 1)) continue;
        // The reserved records 12 to 15 carry no name and no parent: they are kept all the same.
        EXPECT_EQ(0, std::memcmp(stored.data(), rebuilt.data() + n * rs, rs)) << n;
        ++compared;
    }
    EXPECT_GT(compared, 16u);
    EXPECT_EQ(device.mapping.cluster_size, 0u);  // the caller's mapping is given back
    std::vector<uint8_t> none;
    RAW_DISK_IO closed;
    EXPECT_FALSE(collect_volume_inodes(none, &closed, 0, nullptr));
    EXPECT_FALSE(collect_volume_inodes(none, &device, 0, nullptr));  // no boot sector at 0
}

// Records on both sides of every chunk and read-block edge, and records that
// start half a slot before an edge (slots of 512 bytes, as on volumes with
// small clusters) and so lie in two chunks or two read blocks: each is found
// whole at its own offset, and every cluster start without a record goes to
// the carver with a whole cluster. Both ways of reading: the image file
// mapped, and read block by block (a walk that reaches past the file's end
// cannot be mapped; its blocks come back short and are read chunk by chunk).
TEST(MftWalks, RawWalkFindsRecordsOnAndAcrossEveryPieceEdge) {
    const uint64_t chunk = uint64_t(records_per_chunk) * 1024;
    const uint64_t block = chunk * raw_walk_chunks_per_read;
    const uint64_t size = 2 * block + 3 * chunk;
    for (const bool mapped : {true, false})
    for (const uint32_t step : {1024u, 512u}) {
        SCOPED_TRACE(std::string(mapped ? "mapped" : "read") + ", slot step " + std::to_string(step));
        std::vector<uint8_t> image(size, 0);
        std::vector<std::pair<uint32_t, uint64_t>> placed;  // record number, offset
        auto place = [&](uint64_t at, uint32_t number, uint64_t parent, const std::u16string& name, uint16_t flags) {
            const record r = named_file(number, parent, name, flags);
            std::copy(r.b.begin(), r.b.end(), image.begin() + std::ptrdiff_t(at));
            placed.emplace_back(number, at);
        };
        place(1024, 5, 5, u".", 3);
        uint32_t number = 100;
        for (uint64_t edge = chunk; edge < size; edge += chunk) {
            if (step == 1024) {
                place(edge - 1024, number++, 5, u"before", 1);
                place(edge, number++, 5, u"after", 1);
            } else {
                place(edge - 512, number++, 5, u"across", 1);
            }
        }
        vok_test::temp_dir dir;
        const std::string path = dir.write("image.bin", image);
        carve_windows carved;
        const scan_carve_callback carver = step == 1024 ? carve_windows::record : nullptr;
        _inode_collection c;
        RAW_DISK_IO device(path);
        if (mapped) {
            c.m_cluster_bytes = 4096;
            c.m_all_records = 1;
            c.m_slot_step = step == 1024 ? 0 : step;
            ASSERT_TRUE(c.walk_mft_file(path, false, nullptr, carver, &carved));
        } else {
            ASSERT_TRUE(c.walk_device_range(&device, true, 0, size + chunk, 4096, nullptr, carver, &carved,
                                            _inode_collection().m_parse_flags));
            c.m_slot_step = step == 1024 ? 0 : step;
            ASSERT_TRUE(walk_mft_records(c, nullptr, carver, &carved));
        }
        ASSERT_EQ(c.m_entries.size(), placed.size());
        for (const auto& [n, at] : placed) {
            auto found = c.m_inode_map.find(n);
            ASSERT_NE(found, c.m_inode_map.end()) << n;
            EXPECT_EQ(c.m_entries[found->second].record_offset, at) << n;
            EXPECT_EQ(c.m_entries[found->second].name, n == 5 ? "." : step == 1024 ? (at % chunk ? "before" : "after")
                                                                                     : "across")
                << n;
        }
        if (step != 1024) continue;
        // Every cluster start but the chunk starts that hold an "after" record.
        std::vector<std::pair<uint64_t, uint32_t>> want;
        for (uint64_t at = 0; at < size; at += 4096)
            if (at == 0 || at % chunk != 0) want.emplace_back(at, 4096);
        EXPECT_EQ(carved.windows, want);
    }
}

namespace {

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// One $ATTRIBUTE_LIST entry: type, no name, starting VCN, member reference.
std::vector<uint8_t> list_member(uint32_t type, uint64_t record, uint64_t vcn = 0) {
    std::vector<uint8_t> e(32, 0);
    recb::put32(e, 0, type);
    recb::put16(e, 4, 32);
    recb::put64(e, 8, vcn);
    recb::put64(e, 16, record | (5ull << 48));
    return e;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A non-resident $ATTRIBUTE_LIST attribute alone, with its mapping pairs and
// valid size, as the list readers take it.
std::vector<uint8_t> nonresident_list_attribute(const std::vector<uint8_t>& pairs, uint64_t valid) {
    record r(1);
    const uint32_t at = r.non_resident(0x20, 1, u"", pairs, 0, 0, valid, valid);
    return std::vector<uint8_t>(r.b.begin() + at, r.b.begin() + at + get32(r.b, at + 4));
}

// Cluster reads of a list answered from memory: each cluster holds its own
// number in every byte; one cluster can be made unreadable or short.
struct cluster_reads final : extension_records {
    uint64_t failing = ~0ull;
    uint32_t failing_gives = 0;
    std::vector<uint64_t> asked;
    read_result read_record(const _inode_attributes&, uint64_t, std::vector<uint8_t>&, uint32_t&,
                            uint32_t&) override {
        return read_result::skip;
    }
    void follow_list(_inode_attributes&, const uint8_t*, uint32_t, uint64_t) override {}
    uint32_t read_list_cluster(uint64_t lcn, uint8_t* out, uint32_t want) override {
        asked.push_back(lcn);
        const uint32_t n = lcn == failing ? std::min(failing_gives, want) : want;
        std::memset(out, int(lcn & 0xFF), n);
        return n;
    }
};

}  // namespace

TEST(AttributeListReaders, NonResidentListIsReadClusterByCluster) {
    // 64-byte clusters; runs: 2 clusters at 0x10, 1 sparse, 3 at 0x20, 1 at 0x30.
    const std::vector<uint8_t> pairs = {0x11, 0x02, 0x10, 0x01, 0x01, 0x11, 0x03, 0x10, 0x11, 0x01, 0x10};
    struct read_case {
        const char* what;
        uint64_t valid;
        uint64_t failing;
        uint32_t failing_gives;
        std::vector<uint64_t> asked;
        // Byte of each 64-byte slot of the list (the last one may be cut).
        std::vector<uint8_t> slots;
    };
    const read_case cases[] = {
        {"every cluster read, the sparse one left zero", 7 * 64, ~0ull, 0,
         {0x10, 0x11, 0x20, 0x21, 0x22, 0x30}, {0x10, 0x11, 0, 0x20, 0x21, 0x22, 0x30}},
        {"valid data ends inside the last cluster", 6 * 64 + 8, ~0ull, 0,
         {0x10, 0x11, 0x20, 0x21, 0x22, 0x30}, {0x10, 0x11, 0, 0x20, 0x21, 0x22, 0x30}},
        {"valid data ends inside the third run", 4 * 64, ~0ull, 0, {0x10, 0x11, 0x20}, {0x10, 0x11, 0, 0x20}},
        {"a read failing part-way ends its run; the next run keeps its place", 7 * 64, 0x21, 0,
         {0x10, 0x11, 0x20, 0x21, 0x30}, {0x10, 0x11, 0, 0x20, 0, 0, 0x30}},
        {"a failing first cluster leaves its whole run zero", 7 * 64, 0x10, 0, {0x10, 0x20, 0x21, 0x22, 0x30},
         {0, 0, 0, 0x20, 0x21, 0x22, 0x30}},
        {"valid data beyond the runs: the list ends with them", 64 * 64, ~0ull, 0,
         {0x10, 0x11, 0x20, 0x21, 0x22, 0x30}, {0x10, 0x11, 0, 0x20, 0x21, 0x22, 0x30}},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> attribute = nonresident_list_attribute(pairs, c.valid);
        cluster_reads source;
        source.failing = c.failing;
        source.failing_gives = c.failing_gives;
        std::vector<uint8_t> list;
        ASSERT_TRUE(read_nonresident_list(attribute_view(byte_view(attribute.data(), attribute.size())), 64, source,
                                          list));
        EXPECT_EQ(source.asked, c.asked);
        std::vector<uint8_t> expected;
        for (uint8_t slot : c.slots) expected.insert(expected.end(), 64, slot);
        expected.resize(std::min<uint64_t>(c.valid, expected.size()));
        EXPECT_EQ(list, expected);
    }

    // A cluster read that delivers part of a cluster: that part stays, the
    // rest of the run is zero.
    cluster_reads shorter;
    shorter.failing = 0x20;
    shorter.failing_gives = 10;
    const std::vector<uint8_t> attribute = nonresident_list_attribute(pairs, 7 * 64);
    std::vector<uint8_t> list;
    ASSERT_TRUE(read_nonresident_list(attribute_view(byte_view(attribute.data(), attribute.size())), 64, shorter,
                                      list));
    EXPECT_EQ(shorter.asked, (std::vector<uint64_t>{0x10, 0x11, 0x20, 0x30}));
    ASSERT_EQ(list.size(), 7u * 64);
    EXPECT_EQ(std::count(list.begin() + 192, list.begin() + 202, 0x20), 10);
    EXPECT_EQ(std::count(list.begin() + 202, list.begin() + 384, 0), 384 - 202);
    EXPECT_EQ(list[384], 0x30);

    // Nothing to follow: no valid data, no cluster size, no runs.
    cluster_reads none;
    const std::vector<uint8_t> empty = nonresident_list_attribute(pairs, 0);
    EXPECT_FALSE(read_nonresident_list(attribute_view(byte_view(empty.data(), empty.size())), 64, none, list));
    EXPECT_FALSE(read_nonresident_list(attribute_view(byte_view(attribute.data(), attribute.size())), 0, none, list));
    const std::vector<uint8_t> no_runs = nonresident_list_attribute({}, 64);
    EXPECT_FALSE(read_nonresident_list(attribute_view(byte_view(no_runs.data(), no_runs.size())), 64, none, list));
    EXPECT_TRUE(none.asked.empty());
}

TEST(AttributeListReaders, EachExtensionRecordMergesOncePerEntry) {
    // Record 20 keeps its $DATA in three extents of record 21 (VCN 0, 4, 8),
    // each named by its own list entry, as NTFS writes them; record 22 holds
    // one more extent (VCN 12).
    record ext(21, 1, (5ull << 48) | 20);
    ext.non_resident(0x80, 0, u"", {0x11, 0x04, 0x30}, 0, 3, 65536, 60000);
    ext.non_resident(0x80, 1, u"", {0x11, 0x04, 0x40}, 4, 7, 0, 0);
    ext.non_resident(0x80, 2, u"", {0x11, 0x04, 0x50}, 8, 11, 0, 0);
    record ext22(22, 1, (5ull << 48) | 20);
    ext22.non_resident(0x80, 0, u"", {0x11, 0x04, 0x60}, 12, 15, 0, 0);
    const std::vector<uint8_t> head = joined({list_member(0x10, 20), list_member(0x30, 20)});
    // The non-resident list lies in two 128-byte clusters apart: 0xC0 and 0xD0.
    const std::vector<uint8_t> two_clusters = {0x21, 0x01, 0xC0, 0x00, 0x11, 0x01, 0x10};
    struct list_case {
        const char* what;
        std::vector<uint8_t> list;
        std::vector<int64_t> lcns;
    };
    const list_case cases[] = {
        {"record 21 named three times", joined({head, list_member(0x80, 21, 0), list_member(0x80, 21, 4),
                                                list_member(0x80, 21, 8), list_member(0x80, 22, 12)}),
         {0x30, 0x40, 0x50, 0x60}},
        {"record 21 named once", joined({head, list_member(0x80, 21, 0), list_member(0x80, 22, 12)}),
         {0x30, 0x40, 0x50, 0x60}},
        {"record 21 named again after record 22",
         joined({head, list_member(0x80, 21, 0), list_member(0x80, 22, 12), list_member(0x80, 21, 4)}),
         {0x30, 0x40, 0x50, 0x60}},
    };
    for (const list_case& c : cases) {
        for (bool resident : {true, false}) {
            SCOPED_TRACE(std::string(resident ? "resident: " : "non-resident: ") + c.what);
            record base = named_file(20, 5, u"listed");
            const uint32_t list_at = resident ? base.resident(0x20, 2, u"", c.list)
                                              : base.non_resident(0x20, 2, u"", two_clusters, 0, 1, 256,
                                                                  c.list.size());
            std::vector<std::vector<uint8_t>> records(32, std::vector<uint8_t>(1024, 0));
            records[20] = base.b;
            records[21] = ext.b;
            records[22] = ext22.b;
            // Clusters 0xC0 and 0xD0 of 128 bytes: records 24 and 26.
            std::copy(c.list.begin(), c.list.begin() + std::min<size_t>(128, c.list.size()), records[24].begin());
            if (c.list.size() > 128) std::copy(c.list.begin() + 128, c.list.end(), records[26].begin());
            record_file f(records);
            f.device->mapping.cluster_size = 128;

            // The parser's own road, then each list reader called by itself.
            _inode_attributes parsed;
            record copy = base;
            ASSERT_TRUE(parse(parsed, copy, f.device.get()));
            auto fresh = [] {
                _inode_attributes e;
                e.parse_flags = 0xDE;
                e.inode = 20;
                return e;
            };
            _inode_attributes followed = fresh(), merged = fresh();
            EXPECT_TRUE(read_attribute_list_records(followed, base.b.data() + list_at, 1024 - list_at, 20,
                                                    f.device.get(), 0, 1024));
            EXPECT_TRUE(merge_attribute_list_entries(merged, c.list.data(), uint32_t(c.list.size()), 20,
                                                     f.device.get(), 0, 1024));
            for (const _inode_attributes* e : {&parsed, &followed, &merged}) {
                EXPECT_EQ(e->related_records.get(), (std::set<uint64_t>{21, 22}));
                std::vector<int64_t> lcns;
                for (const _cluster_run& run : e->data_runs) lcns.push_back(run.lcn);
                EXPECT_EQ(lcns, c.lcns);
            }
        }
    }
}

TEST(AttributeListReaders, RefusalsAndEmptyLists) {
    record base = named_file(20, 5, u"listed");
    const std::vector<uint8_t> list = joined({list_member(0x10, 20), list_member(0x80, 21)});
    const uint32_t at = base.resident(0x20, 2, u"", list);
    record_file f({std::vector<uint8_t>(1024, 0)});
    _inode_attributes e;
    const uint8_t* attribute = base.b.data() + at;
    const uint32_t length = get32(base.b, at + 4);
    EXPECT_FALSE(read_attribute_list_records(e, nullptr, 1024, 20, f.device.get(), 0, 1024));
    // Fewer bytes given than the attribute's own length.
    EXPECT_FALSE(read_attribute_list_records(e, attribute, length - 1, 20, f.device.get(), 0, 1024));
    EXPECT_TRUE(read_attribute_list_records(e, attribute, length, 20, f.device.get(), 0, 1024));
    // A first entry that is no entry (type not a multiple of 16).
    record odd = named_file(20, 5, u"listed");
    std::vector<uint8_t> bad = list;
    recb::put32(bad, 0, 0x11);
    const uint32_t odd_at = odd.resident(0x20, 2, u"", bad);
    EXPECT_FALSE(read_attribute_list_records(e, odd.b.data() + odd_at, 1024 - odd_at, 20, f.device.get(), 0, 1024));
    // An empty resident list has nothing to follow.
    record empty = named_file(20, 5, u"listed");
    const uint32_t empty_at = empty.resident(0x20, 2, u"", {});
    EXPECT_TRUE(read_attribute_list_records(e, empty.b.data() + empty_at, 1024 - empty_at, 20, f.device.get(), 0,
                                            1024));

    EXPECT_FALSE(merge_attribute_list_entries(e, nullptr, 64, 20, f.device.get(), 0, 1024));
    EXPECT_FALSE(merge_attribute_list_entries(e, list.data(), 64, 20, nullptr, 0, 1024));
    // Shorter than its first entry.
    EXPECT_FALSE(merge_attribute_list_entries(e, list.data(), 31, 20, f.device.get(), 0, 1024));
    EXPECT_TRUE(merge_attribute_list_entries(e, list.data(), 64, 20, f.device.get(), 0, 1024));
    EXPECT_TRUE(e.related_records.empty());
}
