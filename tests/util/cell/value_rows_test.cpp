/*
 * Checks two writers: one turns lists of numbers into words joined in a chosen style, the other
 * lays out table headings and reports where the columns start. A style word carries the value
 * count in its low bits and the separator, letter case and append choices in its high bits. For
 * tables, the caller's widths go in as minimums and come back as the widths used, next to the
 * start offsets and a map from name to width.
 */
#include "util/cell/value_rows.h"

#include <gtest/gtest.h>

namespace {

// Mixed case in the words lets the tests tell a case change from text passed through. The array is
// static, so the returned pointers stay valid.
const char* word_of(uint64_t v) {
    static const char* words[] = {"zero", "last", "write", "time", "ONE", "TWO", "a", "b"};
    return v < 8 ? words[v] : "many";
}

// A count of 0 in the style makes the writer read up to a zero value, so such lists need that
// closing zero.
std::string run(uint32_t style, std::vector<uint64_t> values) {
    std::ostringstream s;
    write_values(s, style, word_of, values.data());
    return s.str();
}

TEST(WriteValues, SeparatorsAndCase) {
    EXPECT_EQ(run(3 | 0x40000000 | 0x80000000, {1, 2, 3}), "Last write time");
    EXPECT_EQ(run(3 | 0x10000000 | 0x08000000, {1, 2, 3}), "LAST_WRITE_TIME");
    EXPECT_EQ(run(2, {6, 7}), "ab");
    // The first word only has its first letter raised, so "ONE" stays as it is; the other flag
    // lowers the words after it.
    EXPECT_EQ(run(2 | 0x40000000 | 0x00800000, {4, 5}), "ONEtwo");
    EXPECT_EQ(run(3 | 0x20000000 | 0x01000000, {1, 2, 3}), "Last.Write.Time");
    EXPECT_EQ(run(2 | 0x02000000, {1, 2}), "last/write");
    EXPECT_EQ(run(2 | 0x04000000, {1, 2}), "last\\write");
    EXPECT_EQ(run(2 | 0x00200000, {1, 2}), "last|write");
    // '_' wins over every other separator, then blank, '.', '/', backslash, bar.
    EXPECT_EQ(run(2 | 0x10000000 | 0x80000000 | 0x01000000 | 0x02000000 | 0x04000000 | 0x00200000, {1, 2}), "last_write");
    EXPECT_EQ(run(2 | 0x80000000 | 0x01000000 | 0x00200000, {1, 2}), "last write");
    EXPECT_EQ(run(2 | 0x01000000 | 0x02000000, {1, 2}), "last.write");
    EXPECT_EQ(run(2 | 0x04000000 | 0x00200000, {1, 2}), "last\\write");
}

TEST(WriteValues, Counts) {
    // A zero inside a counted list suppresses the whole output.
    EXPECT_EQ(run(2, {1, 0}), "");
    // Without a count, ten values are the limit: eleven before the zero give no text at all.
    std::vector<uint64_t> eleven(11, 6);
    eleven.push_back(0);
    EXPECT_EQ(run(0, eleven), "");
    std::vector<uint64_t> ten(10, 6);
    ten.push_back(0);
    EXPECT_EQ(run(0, ten), "aaaaaaaaaa");
    EXPECT_EQ(run(0, {0, 1}), "");
    EXPECT_EQ(run(0 | 0x80000000, {1, 2, 0, 3}), "last write");
    std::ostringstream s;
    write_values(s, 2, word_of, nullptr);
    EXPECT_EQ(s.str(), "");
}

TEST(WriteValues, AppendKeepsTheStream) {
    std::ostringstream s;
    s << "x:";
    const uint64_t v[] = {6, 7};
    write_values(s, 2 | 0x00400000, word_of, v);
    EXPECT_EQ(s.str(), "x:ab");
    // Without 0x00400000 the stream is emptied before writing, so "x:" is lost.
    write_values(s, 2, word_of, v);
    EXPECT_EQ(s.str(), "ab");
    EXPECT_EQ(join_values(2 | 0x00400000 | 0x80000000, word_of, v), "a b");
}

TEST(WriteValuesN, EmptiesFirstAndNeedsNonZeroValues) {
    std::ostringstream s;
    s << "old";
    // The append flag has no effect here; "old" is still removed.
    write_values_3(s, 0x80000000 | 0x40000000 | 0x00400000, word_of, 1, 2, 3);
    EXPECT_EQ(s.str(), "Last write time");
    write_values_2(s, 0, word_of, 1, 0);
    EXPECT_EQ(s.str(), "");
    write_values_7(s, 0x00200000, word_of, 6, 7, 6, 7, 6, 7, 6);
    EXPECT_EQ(s.str(), "a|b|a|b|a|b|a");
    write_values_4(s, 0, word_of, 6, 7, 6, 7);
    EXPECT_EQ(s.str(), "abab");
    write_values_5(s, 0, word_of, 6, 6, 6, 6, 6);
    EXPECT_EQ(s.str(), "aaaaa");
    write_values_6(s, 0, word_of, 7, 7, 7, 7, 7, 0);
    EXPECT_EQ(s.str(), "");
}

TEST(WriteTableHeader, LayoutAndWidths) {
    std::ostringstream s;
    std::vector<uint32_t> starts, widths = {10, 2};
    std::map<std::string, uint32_t> names;
    EXPECT_TRUE(write_table_header(s, starts, names, widths, {"Name", "Size"}, " | ", true));
    // "Name" is padded to 10, and "Size" raises its width from 2 to 4. The starts add width and
    // delimiter: 10 + 3 = 13, then 13 + 4 + 3 = 20, one entry more than there are columns.
    EXPECT_EQ(s.str(), "Name       | Size   \n");
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, 13, 20}));
    EXPECT_EQ(widths, (std::vector<uint32_t>{10, 4}));
    EXPECT_EQ(names, (std::map<std::string, uint32_t>{{"name", 10}, {"size", 4}}));

    std::ostringstream t;
    widths.clear();
    // Map keys are trimmed and lowercased, so both names share "id" and the later width, 4,
    // remains.
    EXPECT_TRUE(write_table_header(t, starts, names, widths, {"Id", " id "}, ",", false));
    EXPECT_EQ(t.str(), "Id, id    ");
    EXPECT_EQ(names, (std::map<std::string, uint32_t>{{"id", 4}}));

    // Widths that do not match the names are ignored.
    std::ostringstream u;
    // One width for two names is a mismatch, so the name lengths 1 and 2 are used instead.
    widths = {30};
    EXPECT_TRUE(write_table_header(u, starts, names, widths, {"a", "bb"}, "|", false));
    EXPECT_EQ(u.str(), "a|bb   ");
    EXPECT_EQ(widths, (std::vector<uint32_t>{1, 2}));

    std::ostringstream v;
    starts = {1};
    EXPECT_FALSE(write_table_header(v, starts, names, widths, {}, "|", true));
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(v.str(), "");
}

TEST(WriteTableHeaderWide, Utf8Output) {
    std::ostringstream s;
    std::vector<uint32_t> starts, widths = {4, 1};
    std::map<std::wstring, uint32_t> names;
    EXPECT_TRUE(write_table_header_wide(s, starts, names, widths, {L"\x00c9t", L"N"}, L" \x00b7 "));
    // "Ét" is 2 characters, padded to 4 bytes of UTF-8; the delimiter counts 4 bytes.
    EXPECT_EQ(s.str(), "\xC3\x89t  \xC2\xB7 N\n");
    // Offsets count UTF-8 bytes: 4 + 4 = 8, then 8 + 1 + 4 = 13.
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, 8, 13}));
    EXPECT_EQ(names, (std::map<std::wstring, uint32_t>{{L"\x00c9t", 4}, {L"n", 1}}));
}

}  // namespace
