/*
 * Checks how the names of MFT records are keyed, chosen, converted and tested for odd times, and
 * how file references and record numbers are taken apart. The map tests build entries with
 * ptr_entry, pick names from them, and turn them into decoded entries with convert() to pick
 * again. The record tests build whole records in memory, with bytes overwritten where damage is
 * wanted, and walk their attributes. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "ntfs/record_builder.h"
#include "ntfs/records/file_names.h"

namespace {

// Makes an entry whose name member and value bytes disagree on purpose of the tests: the bytes
// hold the name "x", while name holds the text looked for. The 68 bytes copied are the 66 fixed
// bytes of a $FILE_NAME value and one 16-bit character.
_NTFS_FILE_NAME_EX_PTR ptr_entry(const std::wstring& name, uint64_t parent, uint8_t ns, uint64_t record,
                                 uint64_t t = 0x01D0000000000000ull)
{
    _NTFS_FILE_NAME_EX_PTR e;
    e.name = name;
    e.parent = parent;
    e.is_dos = ns == 2;
    e.record = record;
    auto v = recb::fn_value(parent, u"x", ns, t);
    std::memcpy(e.value, v.data(), 68);
    // Offset 0x0E of an attribute header is its instance number. ConvertName expects this 7 back
    // as out.instance.
    e.header[0x0E] = 7;
    return e;
}

}  // namespace

TEST(NameKey, MakeAndParse)
{
    // The arguments run own record, name, parent, but the key puts the parent first. The name has
    // an underscore of its own, so the numbers must be parsed from the key's two ends.
    const std::string key = make_name_key(0x2A, std::string("a_b.txt"), 5);
    EXPECT_EQ(key, "00000005_a_b.txt_0000002a");
    uint64_t parent = 9, own = 9;
    parse_name_key(parent, own, key);
    EXPECT_EQ(parent, 5u);
    EXPECT_EQ(own, 0x2Au);
    // Eight digits are a minimum, not a fixed width: 0xA1B2 is padded to 0000a1b2, while
    // 0x123456789 takes nine.
    EXPECT_EQ(make_name_key(0x123456789ull, std::wstring(L"Windows"), 0xA1B2), "0000a1b2_Windows_123456789");
    // Zero, all 64 bits, and a name that is not ASCII (its UTF-8 bytes).
    EXPECT_EQ(make_name_key(0, std::string(), 0), "00000000__00000000");
    EXPECT_EQ(make_name_key(~0ull, std::wstring(L"\u00e9t\u00e9"), 0xFEDCBA9876543210ull),
              "fedcba9876543210_\xc3\xa9t\xc3\xa9_ffffffffffffffff");
    // Wide names of numbers under 2^32, which take one pass: ASCII, none,
    // the largest such numbers, and one that turns out not ASCII at its end
    // or by a unit past 16 bits.
    EXPECT_EQ(make_name_key(0x1F, std::wstring(L"Report.docx"), 5), "00000005_Report.docx_0000001f");
    EXPECT_EQ(make_name_key(7, std::wstring(), 0x10), "00000010__00000007");
    EXPECT_EQ(make_name_key(0xFFFFFFFFull, std::wstring(L"a"), 0xFFFFFFFFull), "ffffffff_a_ffffffff");
    EXPECT_EQ(make_name_key(0x2A, std::wstring(L"caf\u00e9"), 5), "00000005_caf\xc3\xa9_0000002a");
    EXPECT_EQ(make_name_key(0x2A, std::wstring(L"x\U0001F600"), 5), "00000005_x\xf0\x9f\x98\x80_0000002a");
    std::string reused = "a key made before, longer than the next one";
    make_name_key(reused, 3, std::wstring(L"b"), 4);
    EXPECT_EQ(reused, "00000004_b_00000003");
    // Too short to hold two eight-digit numbers, so both outputs are set to 0 and do not keep the
    // values parsed before.
    parse_name_key(parent, own, "0123456789abcde");  // 15 characters
    EXPECT_EQ(parent, 0u);
    EXPECT_EQ(own, 0u);
    // The two numbers fail separately: the parent 0000000a is still read as 10 when the tail gives
    // 0.
    parse_name_key(parent, own, "0000000a_name_zz000000");  // tail not hexadecimal
    EXPECT_EQ(parent, 10u);
    EXPECT_EQ(own, 0u);
}

TEST(PickFileName, CollectionAndDecodedMaps)
{
    file_name_ptr_map names;
    names["a"] = ptr_entry(L"PROGRA~1", 5, 2, 7);
    names["b"] = ptr_entry(L"Program Files", 5, 1, 7);
    // No entry belongs to record ~0, yet a name comes back, and it is the long one, though the DOS
    // name comes first in the map.
    EXPECT_EQ(pick_file_name(names, ~0ull), L"Program Files");

    file_name_ptr_map dos_only;
    dos_only["a"] = ptr_entry(L"PROGRA~1", 5, 2, 7);
    EXPECT_EQ(pick_file_name(dos_only, 99), L"PROGRA~1");

    file_name_ptr_map two;
    two["a"] = ptr_entry(L"seven", 5, 1, 7);
    two["b"] = ptr_entry(L"nine", 6, 1, 9);
    EXPECT_EQ(pick_file_name(two, 9), L"nine");
    // With two entries and no match for the record, this map gives an empty name. The decoded map
    // below falls back to its first entry, "seven".
    EXPECT_EQ(pick_file_name(two, 11), L"");

    file_name_map decoded;
    for (const auto& [k, p] : two) {
        _NTFS_FILE_NAME_EX fn;
        p.convert(fn, 0);
        decoded[k] = fn;
    }
    EXPECT_EQ(pick_file_name(decoded, 9), L"nine");
    EXPECT_EQ(pick_file_name(decoded, 11), L"seven");
    EXPECT_EQ(pick_file_name(file_name_map(), 1), L"");

    const auto* under = find_name_under_parent(two, 6);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->name, L"nine");
    EXPECT_EQ(find_name_under_parent(two, 8), nullptr);
    EXPECT_EQ(find_name_under_parent(names, 5)->name, L"Program Files");
}

TEST(ConvertName, TimeMarks)
{
    // A limit of 0 turns the future check off: modified 200 passes in the first row. In the second
    // row created is 0 and modified is past 150, and only the future mark is said.
    struct row {
        uint64_t created, modified, limit;
        uint8_t ns;
        const char* warning;
    } rows[] = {
        {100, 200, 0, 1, ""},
        {0, 200, 150, 1, "fn:time future"},
        {0, 200, 0, 1, "fn:time null"},
        {100, 200, 300, 3, ""},
    };
    for (const auto& r : rows) {
        _NTFS_FILE_NAME_EX_PTR e = ptr_entry(L"n", 5, r.ns, 42);
        std::memcpy(e.value + 8, &r.created, 8);
        std::memcpy(e.value + 0x10, &r.modified, 8);
        uint64_t small = 100;
        std::memcpy(e.value + 0x18, &small, 8);
        std::memcpy(e.value + 0x20, &small, 8);
        _NTFS_FILE_NAME_EX out;
        e.convert(out, r.limit);
        EXPECT_EQ(out.warning, r.warning) << r.created << " " << r.limit;
        EXPECT_EQ(out.time_warning, r.warning[0] ? 1 : 0);
        EXPECT_EQ(out.tag, 42u);
        EXPECT_EQ(out.instance, 7u);
    }
    // Namespace 7 is outside the defined 0 to 3. The name and tag are kept, but the parent reads 0
    // instead of 5 and the zero times raise no mark.
    _NTFS_FILE_NAME_EX_PTR odd = ptr_entry(L"odd", 5, 7, 3, 0);
    _NTFS_FILE_NAME_EX out;
    odd.convert(out, 0);
    EXPECT_EQ(out.name, L"odd");
    EXPECT_EQ(out.time_warning, 0);
    EXPECT_EQ(out.parent(), 0u);
    EXPECT_EQ(out.tag, 3u);
}

TEST(ChooseRecordFileName, ByNamespace)
{
    struct name { std::u16string text; uint8_t ns; uint64_t parent; };
    // The long name beats the DOS one in either order, namespace 0 beats 1, and of two equal names
    // the later wins. parents counts distinct folders, so two names under folder 5 give 1.
    struct row {
        std::vector<name> names;
        bool found;
        const char* chosen;
        size_t parents;
    } rows[] = {
        {{{u"PROGRA~1", 2, 5}, {u"Program Files", 1, 5}}, true, "Program Files", 1},
        {{{u"Program Files", 1, 5}, {u"PROGRA~1", 2, 5}}, true, "Program Files", 1},
        {{{u"LONGNAME.TXT", 1, 5}, {u"longname.txt", 0, 5}}, true, "longname.txt", 1},
        {{{u"PROGRA~1", 2, 5}}, true, "PROGRA~1", 1},
        {{{u"a.txt", 1, 5}, {u"b.txt", 1, 0x1c}}, true, "b.txt", 2},
        {{}, false, "", 0},
    };
    for (const auto& r : rows) {
        recb::record rec(40);
        rec.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
        uint16_t id = 1;
        for (const auto& n : r.names) rec.resident(0x30, id++, u"", recb::fn_value(n.parent, n.text, n.ns));
        std::string chosen;
        std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
        const uint8_t* attr = nullptr;
        EXPECT_EQ(choose_record_file_name(rec.b.data(), uint32_t(rec.b.size()), chosen, parents, &attr, 1024),
                  r.found);
        EXPECT_EQ(chosen, r.chosen);
        EXPECT_EQ(parents.size(), r.parents);
        EXPECT_EQ(attr != nullptr, r.found);
    }
}

TEST(ChooseRecordFileName, NameOutsideItsValueIsNotRead)
{
    recb::record rec(40);
    const uint32_t at = rec.resident(0x30, 1, u"", recb::fn_value(5, u"abc", 1));
    // The value starts 0x18 bytes into the attribute and its name length is at 0x40. 200
    // characters need 400 bytes, but the value has 6 for its name. The parent is still collected,
    // as the next check shows.
    rec.b[at + 0x18 + 0x40] = 200;  // name length far beyond the value
    std::string chosen;
    std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
    EXPECT_FALSE(choose_record_file_name(rec.b.data(), uint32_t(rec.b.size()), chosen, parents, nullptr, 1024));
    EXPECT_EQ(parents.size(), 1u);
    // An attribute running past the record ends the walk.
    recb::put32(rec.b, at + 4, 4000);
    parents.clear();
    EXPECT_FALSE(choose_record_file_name(rec.b.data(), uint32_t(rec.b.size()), chosen, parents, nullptr, 8000));
    EXPECT_TRUE(parents.empty());
}

TEST(FileReference, SplitJoinAndRecordNumber)
{
    const uint64_t ref = (5ull << 48) | 0x10;
    uint16_t high = 9, low = 9;
    uint64_t rec = 0;
    split_file_reference(high, low, rec, ref);
    EXPECT_EQ(rec, 0x10u);
    EXPECT_EQ(low, 5);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(make_file_reference(0x10, 5, 0), ref);
    // The 16-bit sequence number is split as well: low takes its lowest 4 bits and high the rest,
    // so 0x123 gives 3 and 0x12.
    split_file_reference(high, low, rec, (0x123ull << 48) | 7);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 0x12);
    // Bit 50 lies above the 48 bits of a record number and must be masked off. Left in, it would
    // turn the sequence number 0x123 into 0x127.
    EXPECT_EQ(make_file_reference(7 | (1ull << 50), 3, 0x12), (0x123ull << 48) | 7);

    recb::record r(0x1234);
    uint64_t n = 0;
    EXPECT_TRUE(get_mft_record_number(n, r.b.data(), 1024));
    EXPECT_EQ(n, 0x1234u);
    // With the update sequence at 0x2A the header has no room for the record number at 0x2C, so
    // the call fails and leaves n as it was.
    recb::put16(r.b, 4, 0x2A);
    n = 77;
    EXPECT_FALSE(get_mft_record_number(n, r.b.data(), 1024));
    EXPECT_EQ(n, 77u);
    // The number's four bytes end at offset 48, so 47 bytes are one too few.
    EXPECT_FALSE(get_mft_record_number(n, r.b.data(), 47));
}

TEST(CheckTimeSkew, TenMinutes)
{
    // File times count units of 100 nanoseconds: 600 seconds times 10,000,000 is 6,000,000,000. A
    // difference of exactly that much is still accepted; one unit more gives the warning.
    const uint64_t t4 = 1000000000000ull, t5 = 2000000000000ull, ten = 6000000000ull;
    auto name_with = [](uint64_t created, uint64_t changed) {
        _NTFS_FILE_NAME_EX n;
        std::memcpy(n.value + 8, &created, 8);
        std::memcpy(n.value + 24, &changed, 8);
        return n;
    };
    _NTFS_FILE_NAME_EX late = name_with(t5 + ten + 1, t4 + ten + 1);
    EXPECT_TRUE(check_time_skew(late, 0, 0, 0, t4, t5));
    EXPECT_EQ(late.warning, "**:time warning");
    _NTFS_FILE_NAME_EX exact = name_with(t5 + ten, t4 + ten);
    EXPECT_FALSE(check_time_skew(exact, 0, 0, 0, t4, t5));
    EXPECT_EQ(exact.warning, "");
}
