// Path-only lines: one full path per name of a file entry.
#include "walker/report/path_only_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "walker/report/entry_text.h"

namespace {

using namespace rowfx;

// The context is fresh on each call, so no state passes from one call to the next and two results
// can be compared directly. A null stream adds no suffix to the lines.
std::string paths(const MFT_metadata& m, const std::wstring* stream = nullptr)
{
    mft_entries_ctx o;
    std::ostringstream out;
    write_entry_path_only(m, out, o, stream);
    return out.str();
}

}  // namespace

TEST(PathOnlyLine, NamesLinksAndStreams)
{
    recb::record rec(0x30);
    rec.resident(0x10, 0, u"", si_bytes());
    // The parent reference holds the sequence number in its top 16 bits and the record number
    // below, here sequence 1 of record 5. Name space 1 is a Win32 name, 2 a DOS name.
    rec.resident(0x30, 2, u"", fn_bytes((1ull << 48) | 5, u"Long Name.txt", 1, k_t0));
    rec.resident(0x30, 3, u"", fn_bytes((1ull << 48) | 5, u"LONGNA~1.TXT", 2, k_t0));
    rec.resident(0x30, 4, u"", fn_bytes((1ull << 48) | 0x40, u"two\nlines", 1, k_t0));
    rec.resident(0x30, 5, u"", fn_bytes((1ull << 48) | 0x41, u"lost.txt", 1, k_t0));
    MFT_metadata m = decode(rec, 0x30);
    // Parents are keyed by the full reference, sequence included; at() throws if decoding did not
    // register that parent. Both names under record 5 share this one note. The output drops
    // "[root]" but keeps "<path corrupted>".
    m.parents.at(mft_inode_t((1ull << 48) | 5)).note = L"[root]\\";
    m.parents.at(mft_inode_t((1ull << 48) | 0x40)).note = L"[root]\\docs\\";
    m.parents.at(mft_inode_t((1ull << 48) | 0x41)).note = L"<path corrupted>\\x\\";
    // A name whose parent chain broke is listed under the path it was given.
    EXPECT_EQ(paths(m), "\\LONGNA~1.TXT\n\\Long Name.txt\n\\docs\\two[LF]lines\n<path corrupted>\\x\\lost.txt\n");
    const std::wstring ads = L"ads";
    EXPECT_EQ(paths(m, &ads), "\\LONGNA~1.TXT:ads\n\\Long Name.txt:ads\n\\docs\\two[LF]lines:ads\n"
                              "<path corrupted>\\x\\lost.txt:ads\n");
    // An empty stream name must act like a null one: no trailing colon.
    const std::wstring none;
    EXPECT_EQ(paths(m, &none), paths(m));
}

TEST(PathOnlyLine, NothingForDirectoriesExtensionsAndNamelessEntries)
{
    recb::record dir(0x40, 3);
    dir.resident(0x10, 0, u"", si_bytes());
    dir.resident(0x30, 2, u"", fn_bytes((1ull << 48) | 5, u"docs", 1, k_t0));
    MFT_metadata d = decode(dir, 0x40);
    set_parent_paths(d, L"[root]\\");
    EXPECT_EQ(paths(d), "");

    // An extension record of base 0x2a: it holds a name, yet prints nothing for itself. The
    // attribute's offset is kept to merge the same name into the base further down.
    recb::record ext(0x2b, 1, 0x2a);
    const uint32_t at = ext.resident(0x30, 2, u"", fn_bytes((1ull << 48) | 5, u"far.txt", 1, k_t0));
    MFT_metadata e = decode(ext, 0x2b);
    set_parent_paths(e, L"[root]\\");
    EXPECT_EQ(paths(e), "");

    recb::record bare(0x1c);
    bare.resident(0x10, 0, u"", si_bytes());
    EXPECT_EQ(paths(decode(bare, 0x1c)), "");

    // A name held by a record that cannot be read (no source) is left out.
    recb::record base(0x2a);
    base.resident(0x10, 0, u"", si_bytes());
    MFT_metadata b = decode(base, 0x2a);
    uint8_t list = 0;
    ASSERT_TRUE(parse_mft_attribute(b, nullptr, 0x2b, ext.b.data(), 1024, ext.b.data() + at, &list, 0));
    set_parent_paths(b, L"[root]\\");
    // Proves the name was merged, so the empty output below comes from its unreadable holder and
    // not from a missing name.
    ASSERT_EQ(b.file_names.size(), 1u);
    EXPECT_EQ(paths(b), "");
}

// Names come by the record holding each, those of one record in the order of
// the name map; the kept list is emptied before it is filled.
TEST(PathOnlyLine, NamesByRecordOrder)
{
    recb::record rec(0x30);
    rec.resident(0x10, 0, u"", si_bytes());
    for (const char16_t* name : {u"a", u"b", u"c", u"d"})
        rec.resident(0x30, uint16_t(2 + (name[0] - u'a')), u"", fn_bytes((1ull << 48) | 5, name, 1, k_t0));
    MFT_metadata m = decode(rec, 0x30);
    ASSERT_EQ(m.file_names.size(), 4u);
    const auto order = [&](const std::vector<const _NTFS_FILE_NAME_EX*>& names) {
        std::wstring text;
        for (const _NTFS_FILE_NAME_EX* name : names) text += name->name;
        return text;
    };
    EXPECT_EQ(order(names_by_record(m)), L"abcd");

    // Tags go to a, b, c, d in map order. In the first case b and d carry 0x30, a and c 0x31,
    // which gives "bdac": equal tags must keep their map order.
    const struct {
        uint64_t tags[4];
        std::wstring expected;
    } cases[] = {
        {{0x31, 0x30, 0x31, 0x30}, L"bdac"},
        {{0x30, 0x32, 0x31, 0x30}, L"adcb"},
        {{0x35, 0x35, 0x35, 0x35}, L"abcd"},
    };
    // Five null entries for four names: if the list were not emptied first, a leftover null would
    // be dereferenced in order().
    std::vector<const _NTFS_FILE_NAME_EX*> kept = {nullptr, nullptr, nullptr, nullptr, nullptr};
    for (const auto& c : cases) {
        size_t at = 0;
        for (auto& [key, name] : m.file_names) name.tag = c.tags[at++];
        EXPECT_EQ(order(names_by_record(m)), c.expected);
        names_by_record(m, kept);
        EXPECT_EQ(order(kept), c.expected);
    }
}
