// The join of base records with the extension records that name them, over
// a source that holds many copies of both (old copies of $MFT blocks): each
// copy of a base takes the copy of its extension record that lies in its own
// copy of the $MFT, one with none there the first copy met that names its
// sequence, and each copy of an extension record is read once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "ntfs/collection/extension_join.h"
#include "ntfs/collection/file_record_parse.h"
#include "ntfs/record_builder.h"
#include "ntfs/spread_records.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t rs = 1024;
constexpr uint16_t seq = 5;  // the made records' sequence

// Record 70 with its name in record 71, which its list names.
std::string base_record(bool in_use = true) {
    recb::record r(70, in_use ? 1 : 0);
    r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
    r.resident(0x20, 1, u"", spread::list_value({{0x10, u"", 0, 70, seq, 0}, {0x30, u"", 0, 71, seq, 0}}));
    return std::string(r.b.begin(), r.b.end());
}

std::string extension_record(const std::u16string& name, uint16_t base_sequence = seq) {
    recb::record r(71, 1, (uint64_t(base_sequence) << 48) | 70);
    r.resident(0x30, 0, u"", recb::fn_value(5, name, 1, 7, 0), 1);
    return std::string(r.b.begin(), r.b.end());
}

bool file_slot(const uint8_t* slot) { return slot[0] == 'F' && slot[1] == 'I' && slot[2] == 'L' && slot[3] == 'E'; }

// Notes every slot as a walk does.
void note_all(extension_join& join, const std::string& bytes) {
    for (size_t at = 0; at + rs <= bytes.size(); at += rs) {
        const auto* slot = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        if (file_slot(slot)) join.note(slot, rs, at);
    }
}

// The base copy at `offset`, parsed as the raw walk parses it, joined.
_inode_attributes joined(extension_join& join, RAW_DISK_IO& source, const std::string& bytes, uint64_t offset) {
    std::vector<uint8_t> record(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + rs));
    _inode_attributes e;
    e.parse_flags = parse_bits::no_extension_reads;
    parse_file_record(e, record.data(), rs, &source, 0, rs, false);
    std::vector<uint8_t> buffer;
    join.join(e, offset, source, rs, buffer);
    return e;
}

TEST(ExtensionJoin, EachCopyOfABaseTakesTheExtensionOfItsOwnCopy) {
    const std::string empty(rs, '\0');
    // Copy A and copy B of the $MFT's two records, whose names differ; a
    // copy of the base alone; a copy beside an extension record of the
    // base's earlier life (sequence 4).
    const std::string bytes = base_record() + extension_record(u"alpha.txt") + base_record() +
                              extension_record(u"beta.txt") + base_record() + empty + base_record() +
                              extension_record(u"older.txt", seq - 1);
    vok_test::temp_dir tmp;
    RAW_DISK_IO source(tmp.write("copies.img", bytes));
    ASSERT_TRUE(source.opened);
    extension_join join;
    note_all(join, bytes);
    EXPECT_EQ(join.set_aside(), (std::vector<uint64_t>{0, 2 * rs, 4 * rs, 6 * rs}));
    struct expectation {
        uint64_t base;
        const char* name;
        std::vector<uint64_t> extensions;
    };
    const expectation cases[] = {
        {0, "alpha.txt", {rs}},
        {2 * rs, "beta.txt", {3 * rs}},
        // None at its place: the first copy met that names it.
        {4 * rs, "alpha.txt", {rs}},
        // The one at its place names the record's earlier life.
        {6 * rs, "alpha.txt", {rs}},
    };
    std::vector<uint64_t> offsets;
    for (const expectation& c : cases) {
        SCOPED_TRACE(c.base);
        const _inode_attributes e = joined(join, source, bytes, c.base);
        EXPECT_EQ(e.name, c.name);
        join.extension_offsets(e, c.base, offsets);
        EXPECT_EQ(offsets, c.extensions);
    }
    // A base no longer in use (freed, its sequence one past the
    // extension's reference) takes the one at its place that names its
    // earlier life.
    const std::string freed = base_record(false);
    std::vector<uint8_t> record(freed.begin(), freed.end());
    _inode_attributes e;
    e.parse_flags = parse_bits::no_extension_reads;
    parse_file_record(e, record.data(), rs, &source, 0, rs, false);
    ASSERT_EQ(e.in_use, 0);
    join.extension_offsets(e, 6 * rs, offsets);
    EXPECT_EQ(offsets, std::vector<uint64_t>{7 * rs});
}

// Thousands of copies of one record and of its extension record, with a
// thousand copies of the base alone: every copy of the base is joined, and
// each copy of the extension record is read once.
TEST(ExtensionJoin, ThousandsOfCopiesReadEachCopyOnce) {
    constexpr int pairs = 3000, alone = 1000;
    std::string bytes;
    bytes.reserve(size_t(2 * pairs + alone) * rs);
    for (int i = 0; i < pairs; ++i) bytes += base_record() + extension_record(u"alpha.txt");
    for (int i = 0; i < alone; ++i) bytes += base_record();
    vok_test::temp_dir tmp;
    RAW_DISK_IO source(tmp.write("copies.img", bytes));
    ASSERT_TRUE(source.opened);
    extension_join join;
    note_all(join, bytes);
    ASSERT_EQ(join.set_aside().size(), size_t(pairs + alone));
    std::vector<uint8_t> buffer, record(rs);
    size_t named = 0;
    for (const uint64_t offset : join.set_aside()) {
        _inode_attributes e;
        e.parse_flags = parse_bits::no_extension_reads;
        std::copy(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + rs), record.begin());
        parse_file_record(e, record.data(), rs, &source, 0, rs, false);
        join.join(e, offset, source, rs, buffer);
        named += e.name == "alpha.txt" && e.parents.size() == 1;
    }
    EXPECT_EQ(named, size_t(pairs + alone));
    EXPECT_EQ(join.records_read(), uint64_t(pairs));
}

}  // namespace
