// Record and attribute text dumps, byte for byte, and damaged records.
#include "ntfs/tools/record_dumps.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ntfs/record_builder.h"

using recb::put16;
using recb::put32;

namespace {

constexpr uint64_t k_t2024 = 133537680000000000ull;  // 2024-03-01 12:00:00 UTC

// Hands over everything from the attribute to the end of the buffer, so the writer has to stop at
// the length in the attribute's own header and not at the size it is given.
std::string text_of(const recb::record& r, uint32_t at) {
    std::ostringstream out;
    write_attribute_text(out, r.b.data() + at, uint32_t(r.b.size() - at));
    return out.str();
}

}  // namespace

TEST(RecordDumps, AttributeText) {
    recb::record r(40);
    // Each builder call returns the offset of the attribute it added. Attributes added later do
    // not move it, so one record serves all the resident cases.
    const uint32_t si = r.resident(0x10, 0, u"", recb::std_info_value(k_t2024, k_t2024, k_t2024, k_t2024, 0x20));
    EXPECT_EQ(text_of(r, si), "Standard Info Attrib: ARCHIVE\n"
                              "  modified:  2024-03-01 12:00:00.000\n"
                              "  accessed:  2024-03-01 12:00:00.000\n"
                              "  created:   2024-03-01 12:00:00.000\n"
                              "  mft mod:   2024-03-01 12:00:00.000\n");
    const uint32_t si0 = r.resident(0x10, 1, u"", recb::std_info_value(k_t2024, k_t2024, k_t2024, k_t2024, 0));
    // 31 characters are just the first line with its newline; the time lines were compared above.
    EXPECT_EQ(text_of(r, si0).substr(0, 31), "Standard Info Attrib: none set\n");
    const std::vector<uint8_t> zone(26, 'z');
    const uint32_t ads = r.resident(0x80, 2, u"Zone.Identifier", zone);
    // 0x1a is 26, the size of the value alone, without header or stream name.
    EXPECT_EQ(text_of(r, ads), "Data Attrib: Zone.Identifier\n  used [resident data]:  0x001a (bytes)\n");
    std::vector<uint8_t> vi(12, 0);
    // Bytes 8 and 9 of the value are the major and minor version. 3:1 has a name in the output,
    // while 2:0 gets "unk version".
    vi[8] = 3;
    vi[9] = 1;
    const uint32_t v31 = r.resident(0x70, 3, u"", vi);
    EXPECT_EQ(text_of(r, v31), "Volume Info Attrib: \n  3:1 (WinXP)\n");
    vi[8] = 2;
    vi[9] = 0;
    const uint32_t v20 = r.resident(0x70, 4, u"", vi);
    EXPECT_EQ(text_of(r, v20), "Volume Info Attrib: \n  2:0 (unk version)\n");
    std::vector<uint8_t> bits(16);
    for (int i = 0; i < 16; ++i) bits[i] = uint8_t(i);
    const uint32_t bm = r.resident(0xB0, 5, u"", bits);
    // The line breaks after the 16th byte, and the indent of the next line is written even though
    // no bytes follow it.
    EXPECT_EQ(text_of(r, bm), "Bitmap Attrib: \n  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n  \n");
    const uint32_t list = r.resident(0x20, 6, u"", std::vector<uint8_t>(32, 1));
    const uint32_t root = r.resident(0x90, 7, u"$I30", std::vector<uint8_t>(48, 1));
    // Attribute lists and index roots have no text form here, so even complete ones write nothing.
    EXPECT_EQ(text_of(r, list), "");
    EXPECT_EQ(text_of(r, root), "");
    const uint32_t vn = r.resident(0x60, 8, u"", recb::utf16(u"DATA"));
    EXPECT_EQ(text_of(r, vn), "Volume name Attrib: ");

    recb::record c(41);
    // The run bytes mean 0x10 clusters starting at cluster 0x20. Sixteen clusters are VCN 0 to 15
    // and, at 4096 bytes each, 65536 or 0x10000 allocated; 40000 is 0x9c40.
    const uint32_t nr = c.non_resident(0x80, 0, u"", {0x11, 0x10, 0x20}, 0, 15, 65536, 40000, 0x0001, 4);
    EXPECT_EQ(text_of(c, nr), "Data Attrib: compressed, , (compressed)\n"
                              "  allocated:  0x000000010000\n"
                              "  file size:  0x000000009c40\n"
                              "  valid data: 0x000000009c40\n");
    // An attribute whose length reaches past the bytes writes nothing.
    std::ostringstream cut;
    // 40 bytes are fewer than the header of a non-resident attribute takes, so the text must not
    // be started at all.
    write_attribute_text(cut, c.b.data() + nr, 40);
    EXPECT_EQ(cut.str(), "");
}

TEST(RecordDumps, FileRecordsAndRuns) {
    recb::record r(42);
    r.resident(0x10, 0, u"", recb::std_info_value(k_t2024, k_t2024, k_t2024, k_t2024));
    r.non_resident(0x80, 1, u"", {0x11, 0x04, 0x20}, 0, 3, 4 * 4096, 4 * 4096);
    r.resident(0x80, 2, u"s", {1, 2});
    std::ostringstream out;
    dump_file_record(r.b.data(), 1024, out, true);
    const std::string text = out.str();
    // Position 0 shows that nothing precedes the first heading. Headings count attributes from 1
    // in record order and do not show the ids, which here are 0, 1 and 2.
    EXPECT_EQ(text.find("\n    ------- attribute num 1 ------ \n\n"), 0u);
    EXPECT_NE(text.find("\n    ------- attribute num 2 ------ \n\n"), std::string::npos);
    EXPECT_NE(text.find("\n    ------- attribute num 3 ------ \n\n"), std::string::npos);
    EXPECT_EQ(text.find("attribute num 4"), std::string::npos);

    // Offset 6 holds the update sequence count and 0x14 the offset of the first attribute. The
    // value 80 points inside the first attribute, which starts at 0x38. With either field wrong
    // nothing is written, although the attributes themselves are intact.
    for (auto bad : {std::pair<int, uint16_t>{6, 10}, std::pair<int, uint16_t>{0x14, 80}}) {
        auto copy = r.b;
        put16(copy, size_t(bad.first), bad.second);
        std::ostringstream none;
        dump_file_record(copy.data(), 1024, none, false);
        EXPECT_EQ(none.str(), "") << bad.first;
    }
    std::ostringstream too_short;
    // 40 bytes end before 0x38, where the first attribute starts.
    dump_file_record(r.b.data(), 40, too_short, false);
    EXPECT_EQ(too_short.str(), "");
    // A length field past the record ends the walk.
    auto damaged = r.b;
    // The first attribute is at 0x38 and its length 4 bytes further on. The walk checks that
    // length before writing the heading, so the output is empty.
    put32(damaged, 0x38 + 4, 0x7FFFFFFF);
    std::ostringstream d;
    dump_file_record(damaged.data(), 1024, d, false);
    EXPECT_EQ(d.str(), "");
}

TEST(RecordDumps, StandardInformationTimeLines) {
    recb::record none(43);
    // A record without standard information writes no lines at all, not lines with zero times.
    none.resident(0x80, 0, u"", {1});
    std::ostringstream empty;
    write_si_time_lines(none.b.data(), 1024, empty);
    EXPECT_EQ(empty.str(), "");
    recb::record r(44);
    // The third time is the one shown as "meta". Zero prints as a fixed placeholder with a
    // four-digit year and no fraction, unlike the two-digit years of real times, and the last line
    // has no newline.
    r.resident(0x10, 0, u"", recb::std_info_value(k_t2024, k_t2024, 0, k_t2024));
    std::ostringstream out;
    write_si_time_lines(r.b.data(), 1024, out);
    EXPECT_EQ(out.str(), "create: 24-03-01 12:00:00.000\n"
                         "mod:    24-03-01 12:00:00.000\n"
                         "access: 24-03-01 12:00:00.000\n"
                         "meta:   0000-00-00 00:00:00");
}
