// A stream's sizes judged against its clusters, and the texts both drivers
// say them in: a size past the clusters, an allocated size below the data
// size or no whole number of clusters, a valid-data size past the data size;
// the sizes the volume fixes; the root's record not marked a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ntfs/records/damage_text.h"

// Judges each row as $DATA of record 91 with 4096-byte clusters and compares the whole result of
// lines(), so a missing line, an extra one or another order fails the row.
TEST(StreamSizes, EachFaultIsJudgedAndSaid)
{
    // held is the number of bytes in the stream's clusters, against which the three stored sizes
    // are judged. said lists the exact lines expected and is empty for a sound stream.
    struct size_case {
        const char* label;
        uint64_t allocated, data, valid, held;
        std::vector<std::string> said;
    };
    const std::string head = "stream $DATA of record 91: its ";
    const std::string tail = ": the rows show it as stored";
    // A size may break two rules and still give one line. An allocated size of 1 is below the data
    // size and no whole cluster, but only the first is said. Data of 8193 is past both the
    // clusters and the allocated 8192, and only the clusters are named.
    const std::vector<size_case> cases = {
        {"sound", 8192, 5000, 5000, 8192, {}},
        {"sound, none held (resident-sized)", 0, 0, 0, 0, {}},
        // Preallocated: the allocation past the data, still whole clusters.
        {"sound, allocated past the data", 12288, 5000, 4096, 12288, {}},
        {"data past the clusters", 8192, 8193, 5000, 8192,
         {head + "data size, 8193, runs past the 8192 bytes of its clusters" + tail}},
        {"all three past", 16384, 16384, 16384, 8192,
         {head + "allocated size, 16384, runs past the 8192 bytes of its clusters" + tail,
          head + "data size, 16384, runs past the 8192 bytes of its clusters" + tail,
          head + "valid-data size, 16384, runs past the 8192 bytes of its clusters" + tail}},
        {"allocated below the data", 1, 5000, 5000, 8192,
         {head + "allocated size, 1, is less than its data size, 5000" + tail}},
        {"allocated of no whole cluster", 4097, 4000, 4000, 8192,
         {head + "allocated size, 4097, is no whole number of its 4096-byte clusters" + tail}},
        // Written bytes end at the data's end at the latest.
        {"valid data past the data", 4096, 2560, 2677, 4096,
         {head + "valid-data size, 2677, is past its data size, 2560" + tail}},
        {"valid data at the data's end", 4096, 2560, 2560, 4096, {}},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new record_faults for each row, since judge_stream_sizes adds to the set it is given
        // and lines from one row would show up in the next.
        record_faults faults;
        judge_stream_sizes("$DATA", 91, c.allocated, c.data, c.valid, c.held, 4096, faults.stream_sizes);
        EXPECT_EQ(faults.lines(), c.said);
        EXPECT_EQ(faults.empty(), c.said.empty());
    }
}

TEST(StreamSizes, SizesTheVolumeFixesAndRecordsWithoutTimes)
{
    record_faults faults;
    // Record 6 goes in before record 0, but the text has record 0 first, so the output does not
    // follow the order of insertion. The record also picks the wording: record 0 is measured by
    // the records its bitmap calls in use, record 6 by the volume's clusters.
    faults.fixed_sizes_short.insert({"$DATA", 6, 1, 64, 256});
    faults.fixed_sizes_short.insert({"$DATA", 0, 1, 204800, 357376});
    faults.without_standard_info.insert(734);
    EXPECT_EQ(faults.lines(),
              (std::vector<std::string>{
                  "stream $DATA of record 0: its data size, 204800, is short of the 357376 bytes of the records its "
                  "bitmap calls in use: the rows show it as stored",
                  "stream $DATA of record 6: its data size, 64, is short of the 256 bytes the volume's clusters need: "
                  "the rows show it as stored",
                  "record 734 holds names but no $STANDARD_INFORMATION: its rows, which take their times from it, are "
                  "missing"}));
    // Starting from an empty object, equal lines show that add() carries over both kinds of fault
    // set above.
    record_faults more;
    more.add(faults);
    EXPECT_EQ(more.lines(), faults.lines());
    EXPECT_FALSE(more.empty());
}

// Attributes found where no writer puts them, in the order lines() gives
// them after the records without times, each kept by add().
TEST(MisplacedAttributes, EachIsSaidInItsOwnWords)
{
    // The sets are filled in another order than lines() prints them: record 1371 goes in first and
    // is said last, record 734 goes in last and is said first.
    record_faults faults;
    faults.without_file_name.insert(1371);
    // Keyed by record number, with the attribute's type code and name as the value. The type picks
    // the wording: 0xA0 is said as an $INDEX_ALLOCATION and 0xB0 as a $BITMAP.
    faults.indexes_without_root.emplace(9, std::make_pair(0xA0u, std::string("$")));
    faults.indexes_without_root.emplace(24, std::make_pair(0xB0u, std::string("$O")));
    faults.volume_types_elsewhere.emplace(1210, 0x70u);
    faults.volume_types_elsewhere.emplace(1364, 0x60u);
    faults.without_standard_info.insert(734);
    const std::vector<std::string> said = {
        "record 734 holds names but no $STANDARD_INFORMATION: its rows, which take their times from it, are missing",
        "record 1210 holds an attribute of type 0x70, which only the $Volume file, record 3, holds: its type code is "
        "damaged, and what it held is missing",
        "record 1364 holds an attribute of type 0x60, which only the $Volume file, record 3, holds: its type code is "
        "damaged, and what it held is missing",
        "record 9 holds an $INDEX_ALLOCATION named $ but no $INDEX_ROOT of that name: its name or type code is "
        "damaged, and the rows show it as stored",
        "record 24 holds a $BITMAP named $O but no $INDEX_ROOT of that name: its name or type code is damaged, and "
        "the rows show it as stored",
        "record 1371 is in use, yet holds no $FILE_NAME: its name and path are missing"};
    EXPECT_EQ(faults.lines(), said);
    record_faults more;
    // Checked before add(), so that what more says afterwards can only have come from faults.
    EXPECT_TRUE(more.empty());
    more.add(faults);
    EXPECT_EQ(more.lines(), said);
    // Each kind alone makes the faults say something.
    record_faults volume_type, index_part, nameless;
    // empty() has to look at each of these collections. If it passed one over, a volume with just
    // that kind of fault would count as having none.
    volume_type.volume_types_elsewhere.emplace(1210, 0x70u);
    index_part.indexes_without_root.emplace(9, std::make_pair(0xA0u, std::string("$")));
    nameless.without_file_name.insert(1371);
    for (const record_faults* one : {&volume_type, &index_part, &nameless}) EXPECT_FALSE(one->empty());
}

// The root flag is a plain bool, not a set keyed by record. It is set before the nameless record
// is added, but its line comes last.
TEST(RootRecord, NotMarkedAFolderIsSaidOnceAfterTheOthers)
{
    record_faults faults;
    EXPECT_TRUE(faults.empty());
    faults.root_not_folder = true;
    faults.without_file_name.insert(1371);
    record_faults more;
    // more starts with the flag false, so the root's line appears below only if add() carries the
    // flag over as well as the sets.
    more.add(faults);
    EXPECT_FALSE(more.empty());
    EXPECT_EQ(more.lines(), (std::vector<std::string>{
                                "record 1371 is in use, yet holds no $FILE_NAME: its name and path are missing",
                                "record 5, the root folder's, is not marked a folder"}));
}

// Slots of the $MFT's data without a record header are said by number on
// one line: up to the bound listed, then counted.
TEST(TornRecords, OneLineNumbersAndSectorsThenACount)
{
    torn_records none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.text(), "");
    torn_records one;
    // The arguments are the record number and the sector within that record, counted from 0:
    // sector 1 is the second 512 bytes.
    one.add(112, 1);
    one.add(112, 1);  // met again by the same pass: one record
    EXPECT_EQ(one.count(), 1u);
    EXPECT_EQ(one.text(), "record 112 does not end its sector 1 with its update sequence number: that sector is not "
                          "as the record was written (lost, or written apart from the rest)");
    // With more than one record the text switches to the plural, puts the count first and gives
    // each record its own sector, with "and" before the last.
    torn_records three;
    three.add(76, 1);
    three.add(82, 1);
    three.add(90, 0);
    EXPECT_EQ(three.text(), "3 records do not end every sector with their update sequence number: 76 (sector 1), 82 "
                            "(sector 1) and 90 (sector 0): those sectors are not as the records were written (lost, "
                            "or written apart from the rest)");
    // One past the bound would do, but 20 gives a remainder that can be checked: 16 records are
    // listed and 20 - 16 = 4 are counted.
    torn_records many;
    for (uint64_t n = 1; n <= 20; ++n) many.add(n, 3);
    EXPECT_EQ(many.count(), 20u);
    const std::string line = many.text();
    // The first 71 characters end right after the first digit of the list, which pins the count,
    // the wording and that the list starts at record 1.
    EXPECT_EQ(line.substr(0, 71), "20 records do not end every sector with their update sequence number: 1");
    EXPECT_NE(line.find("16 (sector 3) and 4 more: those sectors"), std::string::npos) << line;
    // Noted from the stored bytes: a record whose sectors all end with the
    // number is not noted, one with a zeroed sector past its bytes in use is.
    std::vector<uint8_t> record(1024, 0);
    std::memcpy(record.data(), "FILE", 4);
    // Three entries are the update sequence number itself and one saved word for each of the
    // record's two 512-byte sectors.
    record[4] = 48;  // update sequence at 48, 3 entries
    record[6] = 3;
    record[48] = 0x07;
    // The last two bytes of a sector start at 510 and 1022. With 0x07 there, both sectors end with
    // the number stored at 48.
    for (size_t end : {510u, 1022u}) record[end] = 0x07;
    torn_records noted;
    noted.note(5, record.data(), 1024);
    EXPECT_TRUE(noted.empty());
    // Zeroing the second sector also clears its last word at 1022, which then reads 0 instead of
    // 7. The first sector still matches, so sector 1 is the one noted.
    std::fill(record.begin() + 512, record.end(), 0);
    noted.note(6, record.data(), 1024);
    EXPECT_EQ(noted.count(), 1u);
    EXPECT_EQ(noted.text().substr(0, 35), "record 6 does not end its sector 1 ");
}

TEST(HeaderlessSlots, OneLineNumbersThenACount)
{
    // Fills a new collection with count consecutive slots from first and returns its text. A count
    // of 0 adds nothing, which gives the empty text.
    const auto line = [](uint64_t first, uint64_t count) {
        headerless_slots slots;
        for (uint64_t n = first; n < first + count; ++n) slots.add(n);
        return slots.text();
    };
    EXPECT_EQ(line(0, 0), "");
    EXPECT_EQ(line(76, 1), "slot 76 of the $MFT's data holds no record header: what it held is missing");
    EXPECT_EQ(line(76, 2), "2 slots of the $MFT's data hold no record header: 76 and 77: what they held is missing");
    EXPECT_EQ(line(90, 3),
              "3 slots of the $MFT's data hold no record header: 90, 91 and 92: what they held is missing");
    // Exactly at the bound: all 16 numbers are listed and nothing is counted as "more". With 40
    // slots below, 16 are listed and 24 counted.
    EXPECT_EQ(line(1, 16),
              "16 slots of the $MFT's data hold no record header: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 "
              "and 16: what they held is missing");
    EXPECT_EQ(line(1, 40),
              "40 slots of the $MFT's data hold no record header: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "
              "16 and 24 more: what they held is missing");
    // BAAD counts as a signature too, as it marks a record that was found damaged but is still a
    // record. Zeros and a fill pattern do not count.
    const uint8_t file[4] = {'F', 'I', 'L', 'E'}, baad[4] = {'B', 'A', 'A', 'D'}, zero[4] = {}, pattern[4] = {0xde, 0xad, 0xbe, 0xef};
    EXPECT_TRUE(holds_record_signature(file, 4));
    EXPECT_TRUE(holds_record_signature(baad, 4));
    EXPECT_FALSE(holds_record_signature(zero, 4));
    EXPECT_FALSE(holds_record_signature(pattern, 4));
    // The bytes are right but the length given is 3, less than the four bytes of a signature, so
    // the answer has to be no.
    EXPECT_FALSE(holds_record_signature(file, 3));
}
