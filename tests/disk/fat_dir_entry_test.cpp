/*
 * Checks FAT directory handling at two levels. The first tests build 32-byte entries, boot sectors
 * and cluster tables by hand and compare names, times, plausibility, carving and file records with
 * worked-out values. The later ones open made FAT16 and FAT32 images: fat_walk reads the boot
 * sector, a table and then the directories, and its live entries and raw directory bytes are
 * compared with what fls and istat print. Tests that turn FAT fields into times set a time zone
 * first, because those fields are read as local time.
 */
#include "disk/fat_dir_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disk/boot_geometry.h"
#include "disk/fat_reader.h"
#include "disk/raw_disk_io.h"
#include "fs_images.h"
#include "support/test_support.h"
#include "time/qe_time.h"
#include "time/tz_scope.h"
#include "time/time_format.h"

namespace {

// The Unix epoch as a FILETIME, in 100 ns ticks since 1601; ft() scales seconds by ten million and
// adds it.
constexpr uint64_t k_unix_epoch = 116444736000000000ull;
uint64_t ft(uint64_t unix_seconds) { return unix_seconds * 10000000ull + k_unix_epoch; }

// Packs year, month and day without range checks, so the tests can also build impossible dates:
// month 13 still fits the four month bits. 2020-01-02 gives 40 << 9 | 1 << 5 | 2 = 0x5022.
uint16_t fat_date(int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); }
// Seconds are stored in steps of two, so an odd second is rounded down: 30 is kept as 15.
uint16_t fat_time(int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); }

using zone = vok_time_test::tz_scope;

// name11 must supply 11 characters, eight for the name and three for the extension, padded with
// spaces and without a dot. The three time stamps differ on purpose, so a mixed-up field shows in
// the record test.
FAT32_directory_entry_SFN short_entry(const char* name11, uint8_t attributes = 0x20) {
    FAT32_directory_entry_SFN e{};
    std::memcpy(e.name, name11, 8);
    std::memcpy(e.ext, name11 + 8, 3);
    e.attributes = attributes;
    e.create_tenths = 150;
    e.create_time = fat_time(10, 20, 30);
    e.create_date = fat_date(2020, 1, 2);
    e.access_date = fat_date(2020, 1, 3);
    e.write_time = fat_time(11, 0, 0);
    e.write_date = fat_date(2020, 1, 2);
    e.cluster_low = 5;
    e.file_size = 1000;
    return e;
}

// A long-name entry with the given characters (13 at most; NUL then 0xFFFF pad).
FAT32_directory_entry_SFN long_entry(uint8_t sequence, const std::u16string& chars, uint8_t checksum = 0) {
    FAT32_directory_entry_SFN e{};
    // Written by byte offset, because the structure names the fields of a short entry and a
    // long-name entry lays out the same 32 bytes differently.
    uint8_t* p = reinterpret_cast<uint8_t*>(&e);
    p[0] = sequence;
    p[11] = 0x0F;
    p[13] = checksum;
    // Offsets of the 13 UTF-16 units, in runs of 5, 6 and 2. The gaps hold the attribute byte
    // (11), the checksum (13) and the cluster word (26), which stays 0.
    static const int slots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) {
        // "abc" fills units 0 to 2, unit 3 gets the NUL and units 4 to 12 get 0xFFFF. A name of
        // exactly 13 characters has no terminator.
        uint16_t u = i < int(chars.size()) ? chars[i] : (i == int(chars.size()) ? 0 : 0xFFFF);
        p[slots[i]] = uint8_t(u);
        p[slots[i] + 1] = uint8_t(u >> 8);
    }
    return e;
}

TEST(FatNames, ShortNames) {
    auto e = short_entry("README  TXT");
    // Both lower-case bits are set, 0x08 for the name and 0x10 for the extension; the stored bytes
    // stay upper case.
    e.case_flags = 0x18;
    EXPECT_EQ(sfn_to_text(e), "readme.txt");
    e.case_flags = 0;
    // 0xE5 overwrites the first character of a deleted entry, so that letter is lost and an
    // underscore stands in for it.
    e.name[0] = 0xE5;
    EXPECT_EQ(sfn_to_text(e), "_EADME.TXT");
    // Attribute 0x08 marks a volume label, whose eleven bytes are one text: the inner space is
    // dropped here, and further down no dot is put before ABC, except in the printable form.
    auto label = short_entry("MY DISK    ", 0x08);
    EXPECT_EQ(sfn_to_text(label), "MYDISK");
    EXPECT_EQ(sfn_to_text_printable(label), "MYDISK");
    auto noext = short_entry("DIR        ", 0x10);
    EXPECT_EQ(sfn_to_text(noext), "DIR");
    // The literal is split because \x81B would be read as one hexadecimal escape.
    auto odd = short_entry("A\x81" "B     TXT");
    EXPECT_EQ(sfn_to_text_printable(odd), "A?B.TXT");
    auto lbl_ext = short_entry("VOLUME  ABC", 0x08);
    EXPECT_EQ(sfn_to_text(lbl_ext), "VOLUMEABC");
    EXPECT_EQ(sfn_to_text_printable(lbl_ext), "VOLUME.ABC");

    // The checksum rotates right and adds over the eleven raw bytes, padding included: R gives 82,
    // E gives 41 + 69 = 110, A gives 55 + 65 = 120, and the last T ends at 115.
    EXPECT_EQ(short_entry("README  TXT").compute_checksum(), 115);
    EXPECT_EQ(short_entry("FRAGME~1DAT").compute_checksum(), 187);
}

TEST(FatNames, LongNamePieces) {
    std::string name;
    // Long-name entries lie on disk with the highest sequence first (0x42 is piece 2 with the
    // last-piece flag 0x40), so with true each further piece goes in front of the text gathered so
    // far. With false it is appended, as the "xabc" case shows.
    lfn_piece_to_text(name, long_entry(0x42, u"name.txt"), true);
    lfn_piece_to_text(name, long_entry(0x01, u"A long file "), true);
    EXPECT_EQ(name, "A long file name.txt");
    std::string tail = "x";
    lfn_piece_to_text(tail, long_entry(0x01, u"abc"), false);
    EXPECT_EQ(tail, "xabc");
    // A terminator at the start of the second piece skips the rest.
    auto cut = long_entry(0x01, u"12345");
    // Five characters fill the first run, so the NUL lands at offset 14. The Z planted at offset
    // 28, in the third run, must not reach the name.
    uint8_t* p = reinterpret_cast<uint8_t*>(&cut);
    p[28] = 'Z', p[29] = 0;
    std::string five;
    lfn_piece_to_text(five, cut, true);
    EXPECT_EQ(five, "12345");
    std::string latin;
    // Each U+00E9 becomes the two UTF-8 bytes C3 A9.
    lfn_piece_to_text(latin, long_entry(0x01, u"\u00e9t\u00e9"), true);
    EXPECT_EQ(latin, "\xc3\xa9t\xc3\xa9");
}

TEST(FatTimes, LocalTimesInUtcAndAFixedOffset) {
    const uint64_t utc = ft(1577960430);  // 2020-01-02 10:20:30 UTC
    {
        zone z("UTC");
        EXPECT_EQ(fat_datetime_to_filetime(fat_date(2020, 1, 2), fat_time(10, 20, 30), 0), utc);
        // The last argument counts hundredths of a second: 150 is 1.5 s, or 15000000 ticks. It can
        // exceed 99 because it also carries the odd second that the two-second time field drops.
        EXPECT_EQ(fat_datetime_to_filetime(fat_date(2020, 1, 2), fat_time(10, 20, 30), 150), utc + 15000000);
        std::string d, t;
        EXPECT_EQ(fat_datetime_text(d, t, fat_date(2020, 1, 2), fat_time(10, 20, 30)), "2020-01-02 10:20:30");
        EXPECT_EQ(d, "2020-01-02");
        EXPECT_EQ(t, "10:20:30");
    }
    {
        // FAT keeps no zone: the fields read as local time keep the value
        // they show, so an examiner sees what the volume holds in any zone.
        zone z("<+02>-2");  // two hours east of UTC, no daylight saving
        // The same value as under UTC; a conversion that applied the offset would come out two
        // hours earlier.
        EXPECT_EQ(fat_datetime_to_filetime(fat_date(2020, 1, 2), fat_time(10, 20, 30), 0), utc);
        // 2 July is 182 days after 2 January in the leap year 2020, and 20 hundredths add 2000000
        // ticks.
        EXPECT_EQ(fat_datetime_to_filetime(fat_date(2020, 7, 2), fat_time(10, 20, 30), 20),
                  ft(1577960430 + 182 * 86400) + 2000000);
        std::string d, t;
        EXPECT_EQ(fat_datetime_text(d, t, fat_date(2020, 1, 2), fat_time(10, 20, 30)), "2020-01-02 10:20:30");
    }
    // One bad field each: a zero date (month and day 0), month 13, month 0, a seconds field of 30
    // (meaning 60 s), minute 60 and hour 24. Each value still fits its bit field, so a range check
    // has to catch it.
    struct {
        uint16_t date, time;
    } invalid[] = {{0, 0}, {fat_date(2020, 13, 1), 0}, {fat_date(2020, 0, 1), 0}, {fat_date(2020, 1, 1), 30},
                   {fat_date(2020, 1, 1), 60 << 5}, {fat_date(2020, 1, 1), 24 << 11}};
    for (const auto& c : invalid) {
        EXPECT_EQ(fat_datetime_to_filetime(c.date, c.time, 0), 0u) << c.date << " " << c.time;
        std::string d = "keep", t = "keep";
        // On a bad date the returned text is empty and the date string passed in keeps its old
        // content, so a caller must not take that string as a result.
        EXPECT_EQ(fat_datetime_text(d, t, c.date, c.time), "");
        EXPECT_EQ(d, "keep");
    }
}

TEST(FatEntryTests, Plausibility) {
    zone z("UTC");
    const uint64_t lo = ft(946684800), hi = ft(1893456000);  // 2000 .. 2030
    // Each row changes one thing in a good entry and lists the verdict expected from the four
    // tests, in the order of the bool fields.
    struct {
        const char* what;
        void (*change)(FAT32_directory_entry_SFN&);
        bool dir_entry, fat32, fat16, short_entry;
    } cases[] = {
        {"good", [](auto&) {}, true, true, true, true},
        {"deleted", [](auto& e) { e.name[0] = 0xE5; }, true, true, true, true},
        {"empty file", [](auto& e) { e.cluster_low = 0, e.file_size = 0; }, false, false, false, false},
        {"tenths 200", [](auto& e) { e.create_tenths = 200; }, false, false, false, false},
        {"write date 0", [](auto& e) { e.write_date = 0; }, false, false, false, false},
        {"bad creation", [](auto& e) { e.create_date = fat_date(2020, 13, 1); }, false, false, false, false},
        {"control byte", [](auto& e) { e.ext[1] = 0x01; }, false, false, false, false},
        {"cluster past limit", [](auto& e) { e.cluster_low = 5000; }, true, false, false, true},
        {"high cluster word", [](auto& e) { e.cluster_high = 1; }, true, false, true, true},
        {"before window", [](auto& e) { e.write_date = fat_date(1999, 12, 31); }, true, false, false, true},
        {"after window", [](auto& e) { e.create_date = fat_date(2031, 1, 1); }, true, false, false, true},
        {"attribute 64", [](auto& e) { e.attributes = 0x40; }, true, true, true, false},
    };
    for (const auto& c : cases) {
        auto e = short_entry("FILE    TXT");
        e.write_date = fat_date(2020, 1, 2);
        c.change(e);
        // This test and is_plausible_short_entry take no time window and no cluster limit, so
        // cluster 5000 and the years 1999 and 2031 fail just the two tests in between.
        EXPECT_EQ(is_plausible_dir_entry(e, false), c.dir_entry) << c.what;
        // The FAT32 test joins both cluster words: a high word of 1 makes cluster 0x10005, past
        // the limit of 4000. The FAT16 test accepts the same entry, as it goes by the low word.
        EXPECT_EQ(is_plausible_fat32_entry(e, false, lo, hi, 4000), c.fat32) << c.what;
        EXPECT_EQ(is_plausible_fat16_entry(e, false, lo, hi, 4000), c.fat16) << c.what;
        EXPECT_EQ(is_plausible_short_entry(e, false), c.short_entry) << c.what;
    }
    // Empty files pass when accepted.
    auto empty = short_entry("EMPTY   TXT");
    empty.cluster_low = 0, empty.file_size = 0;
    EXPECT_TRUE(is_plausible_dir_entry(empty, true));
    EXPECT_TRUE(is_plausible_short_entry(empty, true));
    // The FAT32 test skips a cluster limit of 0, the FAT16 test applies it.
    auto e = short_entry("FILE    TXT");
    EXPECT_TRUE(is_plausible_fat32_entry(e, false, lo, hi, 0));
    EXPECT_FALSE(is_plausible_fat16_entry(e, false, lo, hi, 0));

    // Volume labels: only the FAT16 test looks at the label bytes alone.
    auto label = short_entry("MY DISK    ", 0x08);
    // A label has no data, so cluster and size are 0; it passes below even where empty files are
    // not accepted.
    label.cluster_low = 0, label.file_size = 0;
    EXPECT_TRUE(is_plausible_dir_entry(label, false));
    EXPECT_FALSE(is_plausible_fat32_entry(label, true, lo, hi, 4000));
    EXPECT_TRUE(is_plausible_fat16_entry(label, true, lo, hi, 4000));
    EXPECT_TRUE(is_plausible_short_entry(label, false));
    // With a zero write date the label fails the tests that check its time stamps.
    label.write_date = 0;
    EXPECT_FALSE(is_plausible_dir_entry(label, false));
    EXPECT_TRUE(is_plausible_fat16_entry(label, true, lo, hi, 4000));
    EXPECT_FALSE(is_plausible_short_entry(label, false));

    // Long-name entries: plausible alone with cluster word 0 and sequence 1..20.
    EXPECT_TRUE(is_plausible_dir_entry(long_entry(0x41, u"abc"), false));
    EXPECT_TRUE(is_plausible_dir_entry(long_entry(20, u"abc"), false));
    EXPECT_FALSE(is_plausible_dir_entry(long_entry(21, u"abc"), false));
    EXPECT_FALSE(is_plausible_dir_entry(long_entry(0, u"abc"), false));
    auto clustered = long_entry(1, u"abc");
    clustered.cluster_low = 3;
    EXPECT_FALSE(is_plausible_dir_entry(clustered, false));
    // The two carving tests refuse a long-name entry on its own, although is_plausible_dir_entry
    // accepts the same kind of entry.
    EXPECT_FALSE(is_plausible_fat32_entry(long_entry(1, u"abc"), true, lo, hi, 4000));
    EXPECT_FALSE(is_plausible_fat16_entry(long_entry(1, u"abc"), true, lo, hi, 4000));
}

// A FAT16 boot sector: 512-byte sectors, 4 a cluster, 1 reserved, 2 FATs of
// 32 sectors, 512 root entries, 40000 sectors (about 9950 clusters).
std::vector<uint8_t> fat16_boot(uint32_t total = 40000) {
    std::vector<uint8_t> bs(512, 0);
    // The 16-bit fields are little-endian and just their non-zero bytes are set: byte 12 = 2 makes
    // 0x0200, 512 bytes a sector, and byte 18 = 2 makes 512 root entries.
    bs[12] = 2, bs[13] = 4, bs[14] = 1, bs[16] = 2, bs[18] = 2, bs[22] = 32, bs[26] = 1;
    // The 32-bit sector total; the 16-bit one at offset 19 stays 0.
    std::memcpy(&bs[32], &total, 4);
    std::memcpy(&bs[54], "FAT16", 5);
    return bs;
}

template <class... E>
std::vector<uint8_t> slots(const E&... entries) {
    std::vector<uint8_t> out;
    // Lays the entries end to end as a directory would hold them. The braced list needs pointers
    // of one type, so the arguments must share a type and there must be at least one.
    for (const auto* e : {&entries...}) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(e);
        out.insert(out.end(), p, p + 32);
    }
    return out;
}

TEST(FatCarving, Fat16GroupsLongNamesWithTheirShortEntry) {
    zone z("UTC");
    const uint64_t lo = ft(315532800), hi = ft(1893456000);
    auto bs = fat16_boot();
    FAT32_directory_entry_SFN junk{};
    // Bytes of 0x01 are neither an end mark nor a plausible entry, so the carver has to step over
    // this slot and go on.
    std::memset(&junk, 0x01, 32);
    // Slots 1 to 3 form one file, slot 4 stands alone, and the long entry in slot 5 has no short
    // entry after it and is not reported. long_entry leaves the checksum at 0, which is not that
    // of ALONGF~1TXT, so the pieces are joined by their position.
    auto buf = slots(junk, long_entry(0x42, u"name.txt"), long_entry(0x01, u"A long file "),
                     short_entry("ALONGF~1TXT"), short_entry("SECOND  BIN"), long_entry(0x41, u"orphan"));
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> groups;
    std::vector<uint64_t> offsets;
    ASSERT_EQ(carve_fat16_dir_entries(names, groups, offsets, bs.data(), buf.data(), uint32_t(buf.size()), lo, hi,
                                      false, 0x10000),
              2);
    EXPECT_EQ(names, (std::vector<std::string>{"A long file name.txt", "SECOND.BIN"}));
    // A group's offset is that of its first long-name entry, slot 1 at 32, not of its short entry;
    // slot 4 is at 128. The base 0x10000 is added to both.
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0x10000 + 32, 0x10000 + 128}));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].size(), 96u);
    EXPECT_EQ(groups[1].size(), 32u);

    // Appending keeps what was there; a boot sector without a cluster size adds nothing.
    EXPECT_EQ(carve_fat16_dir_entries(names, groups, offsets, bs.data(), buf.data(), 32 * 4, lo, hi, true, 0), 1);
    EXPECT_EQ(groups.size(), 3u);
    auto no_cluster = bs;
    no_cluster[13] = 0;
    EXPECT_EQ(carve_fat16_dir_entries(names, groups, offsets, no_cluster.data(), buf.data(), uint32_t(buf.size()), lo,
                                      hi, false, 0),
              0);
    // Without the append flag the lists are emptied even when nothing can be carved.
    EXPECT_TRUE(groups.empty());
    // 31 bytes do not make one whole slot.
    EXPECT_EQ(carve_fat16_dir_entries(names, groups, offsets, bs.data(), buf.data(), 31, lo, hi, false, 0), 0);

    // The cluster limit comes from each call's boot sector.
    auto far = short_entry("FAR     BIN");
    // The default volume has 97 sectors before its data, so 39903 / 4 = 9975 clusters, and 20000
    // is out of range. With 120000 sectors there are 29975 and it is in range. The small volume is
    // tried again last, so that a limit remembered from the larger one would show.
    far.cluster_low = 20000;
    auto one = slots(far);
    EXPECT_EQ(carve_fat16_dir_entries(names, groups, offsets, bs.data(), one.data(), 32, lo, hi, false, 0), 0);
    auto larger = fat16_boot(120000);
    EXPECT_EQ(carve_fat16_dir_entries(names, groups, offsets, larger.data(), one.data(), 32, lo, hi, false, 0), 1);
    EXPECT_EQ(carve_fat16_dir_entries(names, groups, offsets, bs.data(), one.data(), 32, lo, hi, false, 0), 0);
}

TEST(FatCarving, Fat32EverySlot) {
    zone z("UTC");
    const uint64_t lo = ft(315532800), hi = ft(1893456000);
    std::vector<uint8_t> bs(512, 0);
    // With 800 sectors a table the data starts at sector 32 + 1600, leaving 98368 clusters of one
    // sector.
    bs[12] = 2, bs[13] = 1, bs[14] = 32, bs[16] = 2, bs[26] = 1;
    uint32_t total = 100000, fat = 800;
    std::memcpy(&bs[32], &total, 4);
    std::memcpy(&bs[36], &fat, 4);
    auto high = short_entry("HIGH    BIN");
    high.cluster_high = 2;  // cluster 0x20005: past this volume
    auto del = short_entry("GONE    TXT");
    del.name[0] = 0xE5;
    auto buf = slots(long_entry(0x41, u"x"), short_entry("ONE     TXT"), high, del);
    std::vector<FAT32_directory_entry_SFN> entries;
    std::vector<uint64_t> offsets;
    // Long-name entries are not reported or joined here: slots 1 and 3 come back as bare short
    // entries at 100 + 32 and 100 + 96, and the deleted one is kept.
    ASSERT_EQ(carve_fat32_dir_entries(entries, offsets, bs.data(), buf.data(), uint32_t(buf.size()), lo, hi, false, 100),
              2);
    EXPECT_EQ(sfn_to_text(entries[0]), "ONE.TXT");
    EXPECT_EQ(sfn_to_text(entries[1]), "_ONE.TXT");
    EXPECT_EQ(offsets, (std::vector<uint64_t>{132, 196}));
}

TEST(FatRecords, FromEntriesAndPaths) {
    zone z("UTC");
    std::vector<uint16_t> t16(256, 0);
    // The chain is 5, 6, 9, with a gap that must split it into two ranges.
    t16[5] = 6, t16[6] = 9, t16[9] = 0xFFFF;
    auto e = short_entry("FILE    TXT");
    e.name[0] = 0xE5;
    fat_file_record r;
    // The record brings its own geometry: the address of cluster 0 and the cluster size, from
    // which the first cluster's offset is worked out as 0x8000 + 5 * 2048. The old name and the
    // short hash are there to be replaced.
    r.m_clusters = cluster_range_list(0x8000, 2048, 512);
    r.m_name = "old";
    r.m_sha1.assign(3, 1);
    // The table size is given in bytes: 256 entries of two. The chain is followed to its end mark,
    // so three clusters are recorded although 1000 bytes would fit in one.
    ASSERT_TRUE(fat_record_from_entry16(r, e, "dir/file.txt", t16.data(), 512));
    EXPECT_EQ(r.m_name, "dir/file.txt");
    EXPECT_EQ(r.m_file_size, 1000u);
    EXPECT_EQ(r.m_flags, 0x8);
    EXPECT_EQ(r.m_attributes, 0x20);
    EXPECT_EQ(r.m_created, ft(1577960430) + 15000000);
    EXPECT_EQ(r.m_modified, ft(1577962800));
    // FAT stores no time of day for the last access, so this is midnight of 3 January.
    EXPECT_EQ(r.m_accessed, ft(1578009600));
    EXPECT_EQ(r.m_sha1, std::vector<uint8_t>(20, 0));
    EXPECT_EQ(r.m_raw_entry.size(), 32u);
    EXPECT_EQ(r.m_first_cluster_offset, 0x8000u + 5 * 2048);
    std::vector<uint32_t> starts, counts, clusters;
    ASSERT_TRUE(fat_record_range_lists(r, starts, counts));
    EXPECT_EQ(starts, (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1}));
    ASSERT_TRUE(fat_record_clusters(r, clusters));
    EXPECT_EQ(clusters, (std::vector<uint32_t>{5, 6, 9}));
    EXPECT_EQ(fat_record_cluster_count(r), 3u);
    EXPECT_EQ(fat_record_first_cluster(r), 5u);

    // Without a table the first cluster stands alone; a label is no file.
    ASSERT_TRUE(fat_record_from_entry16(r, e, "x", nullptr, 0));
    // The count drops from 3 to 1, so a second call replaces the clusters rather than adding to
    // them.
    EXPECT_EQ(fat_record_cluster_count(r), 1u);
    EXPECT_FALSE(fat_record_from_entry16(r, short_entry("LABEL      ", 0x08), "x", t16.data(), 512));

    std::vector<uint32_t> t32(256, 0);
    t32[5] = 7, t32[7] = 0x0FFFFFFF;
    auto e32 = short_entry("FILE    TXT");
    ASSERT_TRUE(fat_record_from_entry32(r, e32, "f", t32.data(), 1024));
    ASSERT_TRUE(fat_record_clusters(r, clusters));
    EXPECT_EQ(clusters, (std::vector<uint32_t>{5, 7}));
    // The FAT32 variant does not record the attribute byte (0x20 in this entry) or the raw bytes,
    // unlike the FAT16 one.
    EXPECT_EQ(r.m_attributes, 0);
    EXPECT_TRUE(r.m_raw_entry.empty());

    // With true the cluster joins the two already there; with false, below, the new list replaces
    // them.
    EXPECT_TRUE(fat_record_add_cluster(r, 40, true));
    EXPECT_EQ(fat_record_cluster_count(r), 3u);
    EXPECT_TRUE(fat_record_add_clusters(r, {50, 51}, false));
    EXPECT_EQ(fat_record_cluster_count(r), 2u);
    r.m_clusters.ranges.clear();
    EXPECT_FALSE(fat_record_clusters(r, clusters));
    // All bits set means that there is no first cluster; 0 is not used for it.
    EXPECT_EQ(fat_record_first_cluster(r), ~0ull);

    std::string d, n;
    // A trailing slash marks a folder: the whole path becomes the directory and the name is a dot.
    r.m_name = "Documents/Sub/";
    r.m_attributes = 0x10;
    fat_record_split_path(r, d, n, false);
    EXPECT_EQ(d, "Documents/Sub");
    EXPECT_EQ(n, ".");
    r.m_name = "Documents/file.txt";
    fat_record_split_path(r, d, n, true);
    EXPECT_EQ(d, "Documents");
    EXPECT_EQ(n, "file.txt");
    r.m_name.clear();
    fat_record_split_path(r, d, n, true);
    // d still held "Documents", so this shows that it is reset.
    EXPECT_EQ(d, "");
}

// ------------------------------------------------------------ made volumes

struct found {
    std::string path;
    FAT32_directory_entry_SFN entry;
};

// Walks a FAT volume's directories through the library: every live entry
// with its path, and the bytes of every directory.
struct fat_walk {
    // The constructor does the whole walk, so files and dirs are complete once the object exists.
    // It uses EXPECT because a fatal assertion cannot be used in a constructor.
    fat_walk(const std::string& path, bool is32) : dev(path), is32(is32) {
        EXPECT_TRUE(is32 ? read_fat32_boot_sector(bs, &dev, 0) : read_fat16_boot_sector(bs, &dev, 0));
        EXPECT_TRUE(is32 ? read_fat32_fat(bs, fat, &dev, 0, 1) : read_fat16_fat(bs, fat, &dev, 0, 1));
        std::vector<uint8_t> root;
        if (is32) {
            // A FAT32 root directory is an ordinary chain whose first cluster is at offset 44. On
            // FAT16 it is a fixed area outside the clusters, sized by the entry count at offset 17
            // times 32 bytes.
            uint32_t first;
            std::memcpy(&first, bs + 44, 4);
            root = directory(first);
        } else {
            uint16_t entries;
            std::memcpy(&entries, bs + 17, 2);
            root.resize(entries * 32);
            uint32_t n = uint32_t(root.size());
            EXPECT_TRUE(dev.read_checked(root.data(), n, fat16_root_dir_offset(bs)));
        }
        walk(root, "");
    }
    // Reads a directory by its chain alone: FAT stores a size of 0 for directories, so length 0 is
    // passed and the whole list is read.
    std::vector<uint8_t> directory(uint32_t first) {
        cluster_range_list l;
        bool ok = is32 ? fat32_chain_to_ranges(bs, l, first, 0, reinterpret_cast<const uint32_t*>(fat.data()),
                                               uint32_t(fat.size()), 0)
                       : fat16_chain_to_ranges(bs, l, first, 0, reinterpret_cast<const uint16_t*>(fat.data()),
                                               uint32_t(fat.size()), 0);
        std::vector<uint8_t> out;
        EXPECT_TRUE(ok && read_cluster_range_to_buffer(l, out, &dev, 0, k_whole_list));
        return out;
    }
    void walk(const std::vector<uint8_t>& bytes, const std::string& prefix) {
        // Kept raw, deleted entries included, because the carving test needs just what this loop
        // skips.
        dirs.push_back(bytes);
        std::string long_name;
        for (size_t off = 0; off + 32 <= bytes.size(); off += 32) {
            FAT32_directory_entry_SFN e;
            std::memcpy(&e, &bytes[off], 32);
            // A first byte of 0 marks the end of the directory; what follows is unused.
            if (e.name[0] == 0) break;
            if (e.name[0] == 0xE5) {
                // Drops pieces gathered before a deleted entry, which would otherwise name the
                // next live file.
                long_name.clear();
                continue;
            }
            // Must come before the label test below, because 0x0F contains the label bit 0x08.
            if (e.attributes == 0x0F) {
                lfn_piece_to_text(long_name, e, true);
                continue;
            }
            std::string name = long_name.empty() ? sfn_to_text(e) : long_name;
            long_name.clear();
            // The dot entries lead back to this folder and its parent, so following them would
            // recurse without end.
            if (e.attributes & 0x08 || name == "." || name == "..") continue;
            files.push_back({prefix + name, e});
            if (e.attributes & 0x10)
                walk(directory(uint32_t(e.cluster_high) << 16 | e.cluster_low), prefix + name + "/");
        }
    }
    RAW_DISK_IO dev;
    bool is32;
    uint8_t bs[512];
    std::vector<uint8_t> fat;
    std::vector<found> files;
    std::vector<std::vector<uint8_t>> dirs;
};

// fls -r -p lines as path -> entry number, live or deleted.
std::map<std::string, std::string> fls_paths(const std::string& image, bool deleted) {
    std::map<std::string, std::string> out;
    std::istringstream in(fs_images::text("fls", {"-r", "-p", image}));
    std::string line;
    while (std::getline(in, line)) {
        // Lines for entries begin with a type pair such as r/r or d/d; the v and V types dropped
        // next are the virtual files that the tool adds.
        if (line.size() < 5 || line[1] != '/' || line.find("Volume Label") != std::string::npos) continue;
        if (line[0] == 'v' || line[0] == 'V') continue;
        bool is_deleted = line.find(" * ") != std::string::npos;
        if (is_deleted != deleted) continue;
        size_t colon = line.find(':');
        // For "r/r * 7:" plus a tab and the path, the last space before the colon is at 5, so the
        // number is the text from 6 up to the colon. The path follows the tab.
        size_t num = line.find_last_of(' ', colon) + 1;
        out[line.substr(line.find('\t') + 1)] = line.substr(num, colon - num);
    }
    return out;
}

// Formats a FILETIME as istat prints it. The fraction is dropped because creation times carry
// hundredths, and "(UTC)" is fixed text that matches istat run with -z UTC.
std::string seconds_text(uint64_t filetime) {
    qe::time t(filetime, 1u);
    std::string d, tm;
    format_custom_date_time_whole_seconds(d, tm, t, "yyyy-mm-dd", "hh:mm:ss");
    return d + " " + tm + " (UTC)";
}

std::string istat_line(const std::string& istat, const std::string& label) {
    size_t p = istat.find(label + ":\t");
    if (p == std::string::npos) return "";
    // Skips the label, its colon and the tab. A missing label gives an empty text, which then
    // fails the comparison.
    p += label.size() + 2;
    return istat.substr(p, istat.find('\n', p) - p);
}

TEST(FatImages, NamesAndTimesEqualFlsAndIstat) {
    VOK_NEED_FS_IMAGES(dir);
    VOK_NEED_PROGRAM("fls");
    zone z("UTC");
    for (const char* name : {"fat16.img", "fat32.img"}) {
        SCOPED_TRACE(name);
        const std::string image = dir + "/" + name;
        fat_walk w(image, std::string(name) == "fat32.img");
        auto want = fls_paths(image, false);
        // Sets compared both ways, so a missing path and an extra one both fail.
        std::set<std::string> got_names, want_names;
        for (const auto& f : w.files) got_names.insert(f.path);
        for (const auto& [p, n] : want) want_names.insert(p);
        EXPECT_EQ(got_names, want_names);
        // Keeps two empty listings from passing as equal.
        EXPECT_GE(got_names.size(), 14u);

        std::vector<std::vector<std::string>> reads;
        // One istat command for each file, in the order of w.files; the loop below takes the
        // answers in that same order through at.
        for (const auto& f : w.files) reads.push_back({"istat", "-z", "UTC", image, want[f.path]});
        const auto views = fs_images::runs(reads, image);
        size_t at = 0;
        for (const auto& f : w.files) {
            SCOPED_TRACE(f.path);
            fat_file_record r;
            if (w.is32)
                fat_record_from_entry32(r, f.entry, f.path, nullptr, 0);
            else
                fat_record_from_entry16(r, f.entry, f.path, nullptr, 0);
            const std::string ist = fs_images::text(views[at++]);
            EXPECT_EQ(seconds_text(r.m_modified), istat_line(ist, "Written"));
            EXPECT_EQ(seconds_text(r.m_accessed), istat_line(ist, "Accessed"));
            EXPECT_EQ(seconds_text(r.m_created), istat_line(ist, "Created"));
        }
    }
}

TEST(FatImages, CarvedDeletedEntriesMatchFls) {
    VOK_NEED_FS_IMAGES(dir);
    VOK_NEED_PROGRAM("fls");
    zone z("UTC");
    const uint64_t lo = ft(315532800), hi = ft(4102444800);  // 1980 .. 2100
    for (const char* name : {"fat16.img", "fat32.img"}) {
        SCOPED_TRACE(name);
        const std::string image = dir + "/" + name;
        fat_walk w(image, std::string(name) == "fat32.img");
        // Base names of the deleted entries, as fls gives them and as istat
        // gives their short names.
        std::multiset<std::string> want_names, want_short;
        for (const auto& [p, n] : fls_paths(image, true)) {
            want_names.insert(p.substr(p.rfind('/') + 1));
            std::string ist = fs_images::text("istat", {image, n});
            size_t at = ist.find("Name: ");
            want_short.insert(ist.substr(at + 6, ist.find('\n', at) - at - 6));
        }
        EXPECT_EQ(want_names.size(), 4u);
        std::multiset<std::string> got_names, got_short;
        for (const auto& d : w.dirs) {
            if (w.is32) {
                std::vector<FAT32_directory_entry_SFN> entries;
                std::vector<uint64_t> offsets;
                // The FAT32 carver returns short entries without long names, so for that image
                // just the short names can be compared.
                carve_fat32_dir_entries(entries, offsets, w.bs, d.data(), uint32_t(d.size()), lo, hi, false, 0);
                for (const auto& e : entries)
                    if (e.name[0] == 0xE5) got_short.insert(sfn_to_text(e));
            } else {
                std::vector<std::string> names;
                std::vector<std::vector<uint8_t>> groups;
                std::vector<uint64_t> offsets;
                carve_fat16_dir_entries(names, groups, offsets, w.bs, d.data(), uint32_t(d.size()), lo, hi, false, 0);
                for (size_t k = 0; k < groups.size(); ++k) {
                    // The short entry is the last 32 bytes of a group, at 64 in a group of 96, and
                    // its first byte tells whether the file is deleted.
                    if (groups[k][groups[k].size() - 32] != 0xE5) continue;
                    got_names.insert(names[k]);
                    FAT32_directory_entry_SFN e;
                    std::memcpy(&e, &groups[k][groups[k].size() - 32], 32);
                    got_short.insert(sfn_to_text(e));
                }
            }
        }
        EXPECT_EQ(got_short, want_short);
        if (!w.is32) {
            EXPECT_EQ(got_names, want_names);
        }
    }
}

}  // namespace
