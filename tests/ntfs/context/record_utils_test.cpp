// Record utilities, pseudo-attributes, counts, run text and INDX block dumps.
#include "ntfs/context/record_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "ntfs/index_builder.h"
#include "ntfs/record_builder.h"

using recb::put16;
using recb::put32;
using recb::put64;

TEST(RecordUtils, FindAttributeByType) {
    recb::record r(30);
    r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
    // resident returns the offset of the new attribute's header within the record.
    const uint32_t data_at = r.resident(0x80, 1, u"", {1, 2, 3});
    const uint8_t* a = nullptr;
    ASSERT_TRUE(find_attribute_by_type(r.b.data(), 0x80, &a, 1024));
    EXPECT_EQ(a, r.b.data() + data_at);
    uint64_t size = 0;
    ASSERT_TRUE(get_attribute_size(a, 24, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(find_attribute_by_type(r.b.data(), 0x30, &a, 1024));
    // 0x38 is where the first attribute starts. The seek moves the caller's own pointer, and its
    // limit counts from that pointer, hence the subtraction.
    const uint8_t* cursor = r.b.data() + 0x38;
    EXPECT_TRUE(seek_attribute_by_type(&cursor, 0x80, 1024 - 0x38));
    EXPECT_EQ(cursor, r.b.data() + data_at);
    // A first attribute of length 0 fails at once; one reaching past the record too.
    recb::record z(31);
    z.resident(0x80, 0, u"", {1});
    // The damaged attribute has the very type searched for, so its length has to be checked before
    // the type is accepted. A length of 0 would also keep a walk on the same spot for good.
    put32(z.b, 0x38 + 4, 0);
    EXPECT_FALSE(find_attribute_by_type(z.b.data(), 0x80, &a, 1024));
    put32(z.b, 0x38 + 4, 4000);
    EXPECT_FALSE(find_attribute_by_type(z.b.data(), 0x80, &a, 1024));
}

// A failed search leaves the pointer on the header the walk stopped at: the
// end marker, or the damaged attribute.
TEST(RecordUtils, FailedTypeSearchLeavesPointerWhereItStopped) {
    recb::record r(32);
    const uint32_t data_at = r.resident(0x80, 0, u"", {1, 2, 3});
    // The end marker follows directly after the only attribute. Two bytes of its length field are
    // enough, since the length stays below 1024.
    const uint32_t end_at = data_at + uint32_t(r.b[data_at + 4]) + (uint32_t(r.b[data_at + 5]) << 8);
    const uint8_t* a = nullptr;
    EXPECT_FALSE(find_attribute_by_type(r.b.data(), 0x30, &a, 1024));
    EXPECT_EQ(a, r.b.data() + end_at);
    put32(r.b, data_at + 4, 0);
    a = nullptr;
    EXPECT_FALSE(find_attribute_by_type(r.b.data(), 0x30, &a, 1024));
    EXPECT_EQ(a, r.b.data() + data_at);
    // A limit leaving no room for a header there moves nothing.
    a = nullptr;
    // The type and length of a header fill 8 bytes, and this limit leaves 7.
    EXPECT_FALSE(find_attribute_by_type(r.b.data(), 0x30, &a, data_at + 7));
    EXPECT_EQ(a, nullptr);
}

TEST(RecordUtils, FileRecordPseudoAttributeAndCounts) {
    struct row {
        uint16_t flags, links;
        uint64_t base;
        uint8_t want;
    };
    // Comparing rows shows the bits of the wanted value: 0x01 for a record not in use, 0x02 for a
    // directory, 0x10 for the three links, 0x80 for a base reference other than 0. 0x0C is present
    // in each row.
    const row rows[] = {{0x0001, 3, 0, 0x1C}, {0x0003, 3, 0, 0x1E}, {0x0000, 1, 0, 0x0D}, {0x0001, 1, 0x99, 0x8C}};
    for (const auto& w : rows) {
        recb::record r(0x1234, w.flags, w.base);
        put16(r.b, 0x12, w.links);
        put16(r.b, 6, 3);
        _test_attribute_stats s;
        ASSERT_TRUE(make_file_record_attribute(s, 0x1234, r.b.data(), 1024));
        // 0x110 lies above the attribute types NTFS stores, so the pseudo-attribute cannot be
        // mistaken for a real one.
        EXPECT_EQ(+s.head.key.type, 0x110u);
        EXPECT_EQ(+s.head.rec.record_flags, w.want) << w.flags;
        // The sequence number, 5, goes in the top 16 bits above the record number.
        EXPECT_EQ(+s.head.rec.file_reference, (5ull << 48) | 0x1234);
        EXPECT_EQ(+s.head.rec.base_reference, w.base);
        EXPECT_EQ(s.record_size, 1024u);
        EXPECT_EQ(count_for_attribute_type(s, true), 21u);
        // Passing false adds 13 to the count, here from 21 to 34 and below from 44 to 57.
        EXPECT_EQ(count_for_attribute_type(s, false), 34u);
    }
    _test_attribute_stats si;
    si.head.key.type = 0x10;
    EXPECT_EQ(count_for_attribute_type(si, true), 44u);
    EXPECT_EQ(count_for_attribute_type(si, false), 57u);
    si.head.key.type = 0x80;
    si.head.key.non_resident = 1;
    EXPECT_EQ(count_for_attribute_type(si, true), 50u);
    EXPECT_FALSE(make_file_record_attribute(si, 1, nullptr, 1024));
    // A size of 0 is answered with the default of 1024.
    si.record_size = 0;
    EXPECT_EQ(get_attribute_stats_record_size(si), 1024u);
}

TEST(RecordUtils, RunsAndHexText) {
    _test_attribute_stats a;
    // The second number printed is the last cluster, not the length: 0x100 + 16 - 1 = 0x10f. The
    // sparse run has no place on disk, so it counts from 0 and ends at 3.
    a.runs.emplace_back(0x100, 0, 16, false);
    a.runs.emplace_back(0, 16, 4, true);
    std::ostringstream out;
    write_cluster_runs(a, out, "> ");
    EXPECT_EQ(out.str(),
              "> cluster runs:\n"
              ">                100 :              10f\n"
              ">                  0 :                3 [sparsed]\n");
    a.window_bytes = {0x00, 0xAB, 0x5};
    std::ostringstream hex;
    write_attribute_data_hex(a, hex);
    EXPECT_EQ(hex.str(), "00 ab 05 ");
    _test_attribute_stats empty;
    std::ostringstream none;
    // Without runs not even the heading is written, and a null prefix is accepted.
    write_cluster_runs(empty, none, nullptr);
    EXPECT_EQ(none.str(), "");
}

namespace {

// An INDX block of $SII entries (40 bytes each) and a last entry.
std::vector<uint8_t> sii_block(int entries) {
    // At most 100 entries fit: 0x40 + 100 * 40 + 16 = 4080 of the 4096 bytes.
    std::vector<uint8_t> b(4096, 0);
    std::memcpy(b.data(), "INDX", 4);
    put16(b, 4, 0x28);
    // Nine words are the sequence number plus one for each of the eight 512-byte strides. They end
    // at 0x3A, before the first entry.
    put16(b, 6, 9);
    put32(b, 24, 0x28);  // entries at 24 + 0x28 = 0x40
    uint32_t at = 0x40;
    for (int i = 0; i < entries; ++i) {
        // Data offset and data size are both 20: a 16-byte entry header and a 4-byte key come
        // first, then 20 bytes of data, 40 in all. The id is written twice, as the key at 16 and
        // inside the data at 24, after a hash left at 0.
        put16(b, at, 0x14);
        put16(b, at + 2, 0x14);
        put16(b, at + 8, 0x28);
        put16(b, at + 10, 4);
        put32(b, at + 16, 0x100 + i);
        put32(b, at + 24, 0x100 + i);
        at += 0x28;
    }
    // The last entry has only its 16-byte header and flag 2, which ends the walk.
    put16(b, at + 8, 0x10);
    put16(b, at + 12, 2);
    // The used size counts from the index header at 24, like the entries offset. Two entries give
    // 0x90 + 0x10 - 24 = 136.
    put32(b, 28, at + 0x10 - 24);
    return b;
}

}  // namespace

TEST(RecordUtils, IndxBlockDumps) {
    auto b = sii_block(2);
    std::ostringstream table;
    // A sector size of 0 reads the block as it stands, without restoring sector tails; the final
    // true asks for the heading line.
    ASSERT_TRUE(dump_indx_block_table("$SII", b.data(), 4096, 0, table, true));
    EXPECT_EQ(table.str(),
              "SD ID (key), SD hash (key), SD ID (data),    $SDS offset,     $SDS size\n\n"
              "0x00000100,  0x00000000,    0x00000100,   0x0000000000000000, 0x00000000, \n"
              "0x00000101,  0x00000000,    0x00000101,   0x0000000000000000, 0x00000000, \n");
    std::ostringstream labelled;
    ASSERT_TRUE(dump_indx_block("$SII", b.data(), 4096, 0, labelled, 0));
    const std::string text = labelled.str();
    EXPECT_EQ(text.find("keyword:                  INDX\n"), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '-') > 0, true);
    size_t entries = 0;
    // Stepping one past each match keeps the search from finding it again. The last entry carries
    // no data and adds none.
    for (size_t p = 0; (p = text.find("---- (index entry) data ----", p)) != std::string::npos; ++p) ++entries;
    EXPECT_EQ(entries, 2u);
    std::ostringstream shorter;
    // One byte short of a whole block is refused before anything is written, as is a negative
    // size.
    EXPECT_FALSE(dump_indx_block("$SII", b.data(), 4095, 0, shorter, 0));
    EXPECT_FALSE(dump_indx_block("$SII", b.data(), -1, 0, shorter, 0));
    EXPECT_EQ(shorter.str(), "");
}

TEST(RecordUtils, DamagedIndxBlocksEndCleanly) {
    struct row {
        const char* name;
        uint16_t first_length;
        uint32_t entries_offset;
        uint32_t used;
    };
    const row rows[] = {
        {"$SII", 0, 0x28, 0xFFFFFFFF},      // entry length 0
        {"$SII", 8, 0x28, 0xFFFFFFFF},      // below 16
        {"$SII", 0xFFFF, 0x28, 0xFFFFFFFF}, // past the block
        {"$SII", 0x28, 0xFFFFFFF0, 0xFFFFFFFF}, // entries offset past the block
        {"$I30", 0, 0x28, 0xFFFFFFFF},
        {"$I30", 0xFFFF, 0x28, 0xFFFFFFFF},
    };
    for (const auto& r : rows) {
        // With 100 entries the block is nearly full, so a walk that trusted the damaged fields
        // would have plenty to print.
        auto b = sii_block(100);
        put32(b, 28, r.used);
        // The offset 0xFFFFFFF0 plus 24 wraps to 8 in 32 bits, which would look like a place
        // inside the block.
        put32(b, 24, r.entries_offset);
        if (r.entries_offset == 0x28) {
            put64(b, 0x40, 1);  // a file reference for the $I30 walk
            put16(b, 0x40 + 8, r.first_length);
        }
        const auto start = std::chrono::steady_clock::now();
        std::ostringstream t, l;
        // Damage is not reported as a failure: both dumps stop at the bad entry and return true.
        EXPECT_TRUE(dump_indx_block_table(r.name, b.data(), 4096, 0, t, true));
        EXPECT_TRUE(dump_indx_block(r.name, b.data(), 4096, 0, l, 0));
        // The bound catches a walk that creeps through the block instead of stopping.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(t.str().find("0x00000100"), std::string::npos) << r.name << " " << r.first_length;
    }
}

// Index blocks are protected at 512-byte strides whatever the volume's sector
// size: a dump on a 4096-byte-sector volume restores the sector tails as on a
// 512-byte one (an entry's creation time crosses the first tail here).
TEST(RecordUtils, IndxBlockDumpsFixUpAt512ByteStrides) {
    std::vector<std::vector<uint8_t>> entries;
    for (int i = 0; i < 8; ++i) {
        idxb::entry_spec s;
        s.reference = idxb::ref(0x40 + uint64_t(i), 1);
        s.parent = idxb::ref(5, 5);
        s.name = u"f" + std::u16string(1, char16_t(u'0' + i));
        entries.push_back(idxb::entry(s));
    }
    std::vector<uint8_t> node = idxb::node(entries);
    // Entries from 24 + 0x68 = 128, clear of the update-sequence array at
    // 0x28: the fifth entry begins at 480, its creation time at 504.
    node.insert(node.begin() + 16, 0x68 - 16, 0);
    // The inserted padding moved the entries, so the header's entries offset and used size are
    // written again to match.
    put32(node, 0, 0x68);
    put32(node, 4, uint32_t(node.size()));
    const std::vector<uint8_t> sound = idxb::block(node);
    std::vector<uint8_t> stored = sound;
    // Protects the block as it would be on disk: each stride's last two bytes move into the array
    // and 0x4242 takes their place. The tail has to be saved before it is overwritten. Stride 1
    // keeps bytes 510 and 511 at 0x2A.
    put16(stored, 0x28, 0x4242);
    for (uint32_t s = 1; s <= 8; ++s) {
        put16(stored, 0x28 + 2 * s, uint16_t(stored[512 * s - 2] | stored[512 * s - 1] << 8));
        put16(stored, 512 * s - 2, 0x4242);
    }
    // The block is taken by value, so nothing done to it in one dump reaches the next.
    auto table = [](std::vector<uint8_t> b, uint32_t sector_size) {
        std::ostringstream out;
        EXPECT_TRUE(dump_indx_block_table("$I30", b.data(), 4096, sector_size, out, false));
        return out.str();
    };
    const std::string expected = table(sound, 0);
    // One line for each of the eight entries, as no heading was asked for.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 8);
    EXPECT_NE(table(stored, 0), expected);  // the tails as stored
    EXPECT_EQ(table(stored, 512), expected);
    // Strides of 4096 would restore only the block's last two bytes and leave 0x4242 in the fifth
    // entry's creation time.
    EXPECT_EQ(table(stored, 4096), expected);
}
