// Body-file rows of decoded entries: names, notes and which times each line holds.
#include "walker/report/bodyfile_rows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report_fixture.h"
#include "walker/entry_dispatch.h"

namespace {

using namespace rowfx;

const char* const k_header = "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time\n";
// Unix seconds of k_t0.
const int64_t k_u0 = 1577836800;

// Builds the four time columns in header order: access, modify, mft, create. Each time has its own
// offset from the creation time, so swapped columns show up: for k_u0 the result is
// 1577836803|1577836801|1577836802|1577836800.
std::string stamps(int64_t created)
{
    return std::to_string(created + 3) + "|" + std::to_string(created + 1) + "|" + std::to_string(created + 2) + "|" +
           std::to_string(created);
}

// Record 0x1c: "Long Name.txt" under the root, the $FILE_NAME created at
// fn_base, $STANDARD_INFORMATION at k_t0; 2 bytes of unnamed data.
MFT_metadata one_file(uint64_t fn_base, uint16_t flags = 1)
{
    recb::record rec(0x1c, flags);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x80, 1, u"", {'h', 'i'});
    rec.resident(0x80, 4, u"ads", {'a', 'b', 'c'});
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"Long Name.txt", 1, fn_base));
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\");
    return m;
}

// Returns the first attribute with this name, or nullptr. The pointer refers into m, so m must
// outlive it.
const NTFS_ATTRIBUTE_HEADER_EX* named(const MFT_metadata& m, const std::wstring& name)
{
    for (const auto& [key, a] : m.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

}  // namespace

TEST(BodyfileRows, MatchingTimesGiveOneLine)
{
    // A new context has its header pending. Both calls share this one, so the header comes before
    // the first row only and header_pending ends at 0.
    mft_entries_ctx o;
    MFT_metadata m = one_file(k_t0);
    std::ostringstream out;
    write_entry_bodyfile(m, out, o, unnamed_data(m));
    write_entry_bodyfile(m, out, o, named(m, L"ads"));
    // Inode 0x1c is printed in decimal as 28. The size column is that of the attribute passed in:
    // 2 bytes for the unnamed data, 3 for "ads".
    EXPECT_EQ(out.str(), std::string(k_header) + "0|[root]\\Long Name.txt (file; SI & FN times match)|28||0|0|2|" +
                             stamps(k_u0) + "\n0|[root]\\Long Name.txt:ads (file; SI & FN times match)|28||0|0|3|" +
                             stamps(k_u0) + "\n");
    EXPECT_EQ(o.header_pending, 0);
}

// A line per attribute, but the plain name only for what fls gives it (the
// unnamed $DATA, a folder's $I30 index): a reader of the body file takes the
// size of a name's line for the file's, so every other line names its stream,
// index or attribute.
TEST(BodyfileRows, PlainNameOnlyForTheFilesContent)
{
    mft_entries_ctx o;
    // With the header marked as already written, the expected text starts directly with the first
    // row.
    o.header_pending = 0;
    recb::record file(0x1c);
    file.resident(0x10, 0, u"", si_bytes());
    file.resident(0x80, 1, u"", {'h', 'e', 'l', 'l', 'o'});
    file.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"f.bin", 1, k_t0));
    file.resident(0x50, 3, u"", std::vector<uint8_t>(20));
    file.resident(0x80, 4, u"ads", {'a', 'b', 'c'});
    file.resident(0xB0, 5, u"", std::vector<uint8_t>(8));
    file.resident(0x100, 6, u"$TXF_DATA", std::vector<uint8_t>(4));
    MFT_metadata m = decode(file, 0x1c);
    set_parent_paths(m, L"[root]\\");
    std::ostringstream out;
    output_entry_bodyfile(m, out, o);
    const std::string times = " (file; SI & FN times match)|28||0|0|";
    // Five rows come from seven attributes: $STANDARD_INFORMATION and $FILE_NAME supply the times
    // and the name but get no row. A named $DATA adds just its stream name, the unnamed $BITMAP
    // its type name, and the named $LOGGED_UTILITY_STREAM both.
    EXPECT_EQ(out.str(), "0|[root]\\f.bin" + times + "5|" + stamps(k_u0) +                          //
                             "\n0|[root]\\f.bin:$SECURITY_DESCRIPTOR" + times + "20|" + stamps(k_u0) +  //
                             "\n0|[root]\\f.bin:ads" + times + "3|" + stamps(k_u0) +                     //
                             "\n0|[root]\\f.bin:$BITMAP" + times + "8|" + stamps(k_u0) +                 //
                             "\n0|[root]\\f.bin:$TXF_DATA:$LOGGED_UTILITY_STREAM" + times + "4|" + stamps(k_u0) +
                             "\n");

    recb::record folder(0x1d, 3);
    folder.resident(0x10, 0, u"", si_bytes());
    folder.resident(0x90, 1, u"$I30", std::vector<uint8_t>(48));
    folder.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"d", 1, k_t0));
    folder.resident(0x90, 3, u"$SDH", std::vector<uint8_t>(32));
    folder.resident(0xB0, 4, u"$I30", std::vector<uint8_t>(8));
    MFT_metadata d = decode(folder, 0x1d);
    set_parent_paths(d, L"[root]\\");
    std::ostringstream lines;
    output_entry_bodyfile(d, lines, o);
    const std::string dir_times = " (dir; SI & FN times match)|29||0|0|";
    // For a folder the $I30 index takes the plain name, with its 48 bytes as the size. The $SDH
    // index is told apart by its name, and the bitmap of $I30 also needs its type name to differ
    // from the index it belongs to.
    EXPECT_EQ(lines.str(), "0|[root]\\d" + dir_times + "48|" + stamps(k_u0) +              //
                               "\n0|[root]\\d:$SDH" + dir_times + "32|" + stamps(k_u0) +    //
                               "\n0|[root]\\d:$I30:$BITMAP" + dir_times + "8|" + stamps(k_u0) + "\n");
}

TEST(BodyfileRows, DeletedWithDifferentTimes)
{
    mft_entries_ctx o;
    o.header_pending = 0;
    // Flags of 0 leave the in-use bit clear, which gives the "deleted" note. The $FILE_NAME times
    // lie 10 seconds after the $STANDARD_INFORMATION ones, so they can't share a row.
    MFT_metadata m = one_file(k_t0 + 10 * k_sec, 0);
    std::ostringstream out;
    // With no attribute given the size column is 0, although the record holds 2 bytes of unnamed
    // data.
    write_entry_bodyfile(m, out, o, nullptr);
    EXPECT_EQ(out.str(), "0|[root]\\Long Name.txt ( deleted; SI times)|28||0|0|0|" + stamps(k_u0) +
                             "\n0|[root]\\Long Name.txt ( deleted; FN times)|28||0|0|0|" + stamps(k_u0 + 10) + "\n");
}

// The 8.3 name has lines of its own, before the long name in key order;
// "-hide_dos_fntimes" does not change that.
TEST(BodyfileRows, DosNamesAndDirectories)
{
    mft_entries_ctx o;
    o.header_pending = 0;
    o.hide_dos_fn_times = 1;
    recb::record rec(0x40, 3);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"Program Files", 1, k_t0));
    // The 8.3 name is added second but expected first, so rows don't follow attribute order. The
    // pair also brings no "multinames" note, unlike two long names.
    rec.resident(0x30, 3, u"", fn_bytes((2ull << 48) | 5, u"PROGRA~1", 2, k_t0));
    MFT_metadata m = decode(rec, 0x40);
    set_parent_paths(m, L"[root]\\");
    std::ostringstream out;
    write_entry_bodyfile(m, out, o, nullptr);
    EXPECT_EQ(out.str(), "0|[root]\\PROGRA~1 (dir; SI & FN times match)|64||0|0|0|" + stamps(k_u0) +
                             "\n0|[root]\\Program Files (dir; SI & FN times match)|64||0|0|0|" + stamps(k_u0) + "\n");
}

TEST(BodyfileRows, ParentNotInMapHasNoPath)
{
    mft_entries_ctx o;
    o.header_pending = 0;
    MFT_metadata m = one_file(k_t0);
    // The parent entry is copied before clear() destroys it, then stored under record 9, sequence
    // 1. The $FILE_NAME still refers to record 5, sequence 2, so the lookup finds no path and the
    // bare name is written.
    const auto parent = m.parents.begin()->second;
    m.parents.clear();
    m.parents.emplace(mft_inode_t((1ull << 48) | 9), parent);
    std::ostringstream out;
    write_entry_bodyfile(m, out, o, nullptr);
    EXPECT_EQ(out.str(), "0|Long Name.txt (file; SI & FN times match)|28||0|0|0|" + stamps(k_u0) + "\n");
}

TEST(BodyfileRows, EntryWithoutNamesIsAStub)
{
    mft_entries_ctx o;
    o.header_pending = 0;
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes());
    MFT_metadata m = decode(rec, 0x1c);
    std::ostringstream out;
    // Writing changes m: a placeholder name goes in under "stub" and a placeholder parent under
    // the all-ones reference. With no $FILE_NAME there are only SI times to print.
    write_entry_bodyfile(m, out, o, nullptr);
    EXPECT_EQ(out.str(), "0|<no filename attribute> (SI times)|28||0|0|0|" + stamps(k_u0) + "\n");
    ASSERT_EQ(m.file_names.count("stub"), 1u);
    EXPECT_EQ(m.file_names.at("stub").name, L"<no filename attribute>");
    ASSERT_EQ(m.parents.count(mft_inode_t(~0ull)), 1u);
    EXPECT_EQ(m.parents.at(mft_inode_t(~0ull)).note, L"<no path>");
    // Written again, the placeholder is not added twice.
    std::ostringstream again;
    write_entry_bodyfile(m, again, o, nullptr);
    EXPECT_EQ(again.str(), out.str());
}

TEST(BodyfileRows, ZoneLinksAndPipes)
{
    mft_entries_ctx o;
    o.header_pending = 0;
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes());
    // The name contains the body file's field separator, which must come out as ';' or the row
    // would gain a column. The two names have different parents, 0x40 and 0x41, hence both
    // "multinames [2]" and "multiroots [2]".
    rec.resident(0x30, 2, u"", fn_bytes((1ull << 48) | 0x40, u"a|b.exe", 1, k_t0 + 5 * k_sec));
    rec.resident(0x30, 3, u"", fn_bytes((1ull << 48) | 0x41, u"c.exe", 1, k_t0 + 5 * k_sec));
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\d\\");
    // ZoneId is set first but HostUrl is printed first, so the note follows key order, not the
    // order of assignment.
    m.zone_info["ZoneId"] = "3";
    m.zone_info["HostUrl"] = "http://x/";
    std::ostringstream out;
    write_entry_bodyfile(m, out, o, nullptr);
    const std::string note = "(file; multinames [2]; multiroots [2]; ZoneInfo {'HostUrl':'http://x/';'ZoneId':'3 [internet]'}";
    // Two names with two differing sets of times give four rows, the SI row before the FN row for
    // each name.
    EXPECT_EQ(out.str(), "0|[root]\\d\\a;b.exe " + note + "SI times)|28||0|0|0|" + stamps(k_u0) +
                             "\n0|[root]\\d\\a;b.exe " + note + "FN times)|28||0|0|0|" + stamps(k_u0 + 5) +
                             "\n0|[root]\\d\\c.exe " + note + "SI times)|28||0|0|0|" + stamps(k_u0) +
                             "\n0|[root]\\d\\c.exe " + note + "FN times)|28||0|0|0|" + stamps(k_u0 + 5) + "\n");
}

TEST(BodyfileRows, StampsBefore1970AreNegative)
{
    mft_entries_ctx o;
    o.header_pending = 0;
    // The large constant is 1970-01-01 as a FILETIME. Creation is 100 seconds earlier, and the
    // offsets of 3, 1 and 2 seconds make the columns -97, -99, -98 and -100. An unsigned
    // conversion would wrap these to huge values.
    const uint64_t before = 116444736000000000ull - 100 * k_sec;  // 1969-12-31 23:58:20
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes(before));
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"old", 1, before));
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\");
    std::ostringstream out;
    write_entry_bodyfile(m, out, o, nullptr);
    EXPECT_EQ(out.str(), "0|[root]\\old (file; SI & FN times match)|28||0|0|0|-97|-99|-98|-100\n");
}

TEST(BodyfileRows, NothingForExtensionRecordsOrWithoutSi)
{
    mft_entries_ctx o;
    // The third argument is the base record. Because it is set, the entry decodes as an extension
    // and gets no rows of its own, even though it has both times and a name.
    recb::record ext(0x2b, 1, 0x2a);
    ext.resident(0x10, 0, u"", si_bytes());
    ext.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"x", 1, k_t0));
    MFT_metadata e = decode(ext, 0x2b);
    ASSERT_EQ(e.is_extension, 1);
    MFT_metadata no_si = one_file(k_t0);
    no_si.standard_info.clear();
    std::ostringstream out;
    write_entry_bodyfile(e, out, o, nullptr);
    write_entry_bodyfile(no_si, out, o, nullptr);
    EXPECT_EQ(out.str(), "");
    // The header is still pending, so calls that write no row must not use it up.
    EXPECT_EQ(o.header_pending, 1);
}

// Names held by extension record 0x2b of base 0x2a, read back from an $MFT
// file source; a name in a record that cannot be read is skipped.
TEST(BodyfileRows, NamesInAnExtensionRecord)
{
    const extension_source source({u"far.txt", u"far2.txt"}, k_t0 + 7 * k_sec);
    // Both number formats are tried because the setting affects only the "refinode" note, 0x2a or
    // 42. The inode column stays decimal: 43, the extension record 0x2b that holds the name.
    for (uint8_t hex : {1, 0}) {
        mft_entries_ctx o;
        source.attach(o);
        o.header_pending = 0;
        o.hexadecimal = hex;
        MFT_metadata m = source.base();
        recb::record gone(0x50, 1, 0x2a);
        // resident() returns the attribute's offset in the record buffer, which is how the
        // attribute is handed to the parser. Parsing it into m as part of record 0x50 gives the
        // base a name whose record the writer can't read back.
        const uint32_t at = gone.resident(0x30, 0, u"", fn_bytes((1ull << 48) | 5, u"gone.txt", 1, k_t0));
        uint8_t list = 0;
        ASSERT_TRUE(parse_mft_attribute(m, nullptr, 0x50, gone.b.data(), 1024, gone.b.data() + at, &list, 0));
        set_parent_paths(m, L"[root]\\");
        std::ostringstream out;
        write_entry_bodyfile(m, out, o, nullptr);
        // The row carries FN times alone, and gone.txt must leave no trace in the output.
        EXPECT_EQ(out.str(), std::string("0|[root]\\far.txt (file; multinames [2]; refinode [") +
                                 (hex ? "0x2a" : "42") + "]; FN times)|43||0|0|0|" + stamps(k_u0 + 7) + "\n");
    }
}
