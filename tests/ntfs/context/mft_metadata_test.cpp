/*
 * Checks how the attributes of an MFT record are decoded into the maps of MFT_metadata. Records
 * are built byte by byte, passed through decode(), and the results are looked up by key:
 * attributes under their type with the attribute id shifted left by 48 bits, file names under
 * parent, name and record number. Some tests call parse_mft_attribute directly to watch its return
 * value and the attribute-list flag. Others change the context to see what it leaves out, or reuse
 * one entry to show that nothing is carried over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/record_builder.h"
#include "ntfs/security/sd_text.h"

namespace {

// Decodes every attribute of a byte-built record as record `number`.
MFT_metadata decode(const recb::record& rec, uint64_t number, mft_entries_ctx* ctx = nullptr, uint8_t keep = 0)
{
    // The bytes must be in m.record before the call, since the decoder is given no other source
    // for them. They are a copy, so one built record can be decoded repeatedly.
    MFT_metadata m;
    m.record = rec.b;
    decode_record_attributes(m, ctx, number, 1024, keep, nullptr);
    return m;
}

// As a FILETIME this falls in November 2014, an ordinary date for all four stamps.
const uint64_t k_t = 0x01D0000000000000ull;

}  // namespace

TEST(ParseMftAttribute, SiNamesAndUnnamedData)
{
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", recb::std_info_value(k_t, k_t, k_t, k_t));
    rec.resident(0x80, 1, u"", {'h', 'i'});
    // The parent reference packs sequence 2 above record 5, the root directory. The last argument
    // is the name space: 1 for a Win32 name, 2 for the DOS short name.
    rec.resident(0x30, 2, u"", recb::fn_value((2ull << 48) | 5, u"Long Name.txt", 1));
    rec.resident(0x30, 3, u"", recb::fn_value((2ull << 48) | 5, u"LONGNA~1.TXT", 2));
    // Both modes must give the same names and keys; only the treatment of the resident data
    // differs.
    for (uint8_t keep : {0, 1}) {
        MFT_metadata m = decode(rec, 0x1c, nullptr, keep);
        EXPECT_EQ(m.record_number, 0x1cu);
        EXPECT_EQ(m.sequence_number, 5u);
        EXPECT_TRUE(m.in_use());
        ASSERT_EQ(m.standard_info.size(), 1u);
        EXPECT_EQ(m.standard_info.begin()->second.created(), k_t);
        ASSERT_EQ(m.file_names.size(), 2u);
        // The key is the parent record in eight hex digits, the name, and the record number in
        // eight hex digits, so equal names in different directories stay apart.
        ASSERT_TRUE(m.file_names.count("00000005_Long Name.txt_0000001c"));
        ASSERT_TRUE(m.file_names.count("00000005_LONGNA~1.TXT_0000001c"));
        EXPECT_EQ(m.file_names["00000005_LONGNA~1.TXT_0000001c"].is_dos, 1);
        EXPECT_EQ(m.file_names["00000005_Long Name.txt_0000001c"].tag, 0x1cu);
        // Both names point to the same directory and make one parent entry, which carries the long
        // name rather than the short one.
        ASSERT_EQ(m.parents.size(), 1u);
        EXPECT_EQ(m.parents.begin()->second.name, L"Long Name.txt");
        EXPECT_EQ(m.parents.begin()->second.reference, (2ull << 48) | 5);
        // The DOS name is left out, and the long name is stored in lower case as its key.
        ASSERT_EQ(m.long_names.size(), 1u);
        EXPECT_EQ(m.long_names.begin()->first, L"long name.txt");
        const uint64_t key = 0x80 | (1ull << 48);
        ASSERT_TRUE(m.attributes.count(key));
        EXPECT_EQ(m.attributes[key].label, "unnamed data");
        EXPECT_EQ(m.attributes[key].is_data, 1);
        // With keep set, the two bytes "hi" stay in the entry; without it they are dropped and
        // has_unnamed_data is set instead.
        EXPECT_EQ(m.attributes[key].resident_value.size(), keep ? 2u : 0u);
        EXPECT_EQ(m.has_unnamed_data, keep ? 0 : 1);
    }
}

TEST(ParseMftAttribute, UnnamedDataPiecesMerge)
{
    recb::record base(40);
    // In the run list, 0x11 announces one length byte and one offset byte: 0x10 clusters from
    // cluster 0x20, covering VCN 0 to 15.
    base.non_resident(0x80, 4, u"", {0x11, 0x10, 0x20}, 0, 15, 64 * 4096, 64 * 4096);
    recb::record ext(41, 1, 40);
    // The header 0x21 means a two-byte offset, here 0x200 stored low byte first. This piece covers
    // VCN 32 to 47 and is added before the one for 16 to 31, so the merge has to sort by VCN
    // rather than keep the order of arrival.
    ext.non_resident(0x80, 0, u"", {0x21, 0x10, 0x00, 0x02}, 32, 47, 0, 0);
    ext.non_resident(0x80, 7, u"", {0x11, 0x10, 0x60}, 16, 31, 0, 0);
    MFT_metadata m = decode(base, 40);
    // Walks the extension by hand from 0x38, where the builder's first attribute lies. The same
    // variable holds first the type, to spot the end mark 0xFFFFFFFF, and then the length at
    // offset 4 that leads to the next attribute.
    for (uint32_t off = 0x38;;) {
        uint32_t alen = 0;
        std::memcpy(&alen, ext.b.data() + off, 4);
        if (alen == 0xFFFFFFFF) break;
        std::memcpy(&alen, ext.b.data() + off + 4, 4);
        uint8_t list = 0;
        // The pieces are parsed under number 40, the base record, into the entry that already
        // holds the first piece.
        ASSERT_TRUE(parse_mft_attribute(m, nullptr, 40, ext.b.data(), 1024, ext.b.data() + off, &list, 0));
        off += alen;
    }
    size_t unnamed = 0;
    for (const auto& [k, a] : m.attributes)
        if (a.label == "unnamed data") {
            ++unnamed;
            ASSERT_EQ(a.runs.size(), 3u);
            EXPECT_EQ(a.runs[0].vcn, 0u);
            EXPECT_EQ(a.runs[1].vcn, 16u);
            EXPECT_EQ(a.runs[1].lcn, 0x60u);
            EXPECT_EQ(a.runs[2].vcn, 32u);
            EXPECT_EQ(a.runs[2].lcn, 0x200u);
        }
    // Three attributes with ids 4, 0 and 7 must end up as a single entry.
    EXPECT_EQ(unnamed, 1u);
}

TEST(ParseMftAttribute, ZoneIdentifierAndSkips)
{
    mft_entries_ctx ctx;
    // Asks for the text of the Zone.Identifier stream to be split into its key and value pairs.
    ctx.include_zone_info = 1;
    recb::record rec(50);
    const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
    rec.resident(0x80, 1, u"Zone.Identifier", std::vector<uint8_t>(zone.begin(), zone.end()));
    rec.resident(0x90, 2, u"$I30", std::vector<uint8_t>(48, 0));
    rec.resident(0xB0, 3, u"$I30", {0xFF});
    rec.resident(0x100, 4, u"$TXF_DATA", std::vector<uint8_t>(56, 1));
    rec.resident(0xE0, 5, u"", {1, 2});
    MFT_metadata m = decode(rec, 50, &ctx);
    // Only the "ZoneId=3" line yields a pair; the section heading in brackets does not.
    ASSERT_EQ(m.zone_info.size(), 1u);
    EXPECT_EQ(m.zone_info["ZoneId"], "3");
    const uint64_t ads = 0x80 | (1ull << 48);
    ASSERT_TRUE(m.attributes.count(ads));
    EXPECT_EQ(m.attributes[ads].label, "ads");
    EXPECT_EQ(m.attributes[ads].named_stream, 1);
    EXPECT_EQ(m.attributes[ads].name, L"Zone.Identifier");
    EXPECT_TRUE(m.attributes.count(0x90 | (2ull << 48)));
    EXPECT_EQ(m.index_roots.size(), 1u);
    // The extended attributes are filed under 0xFFFFFFFF instead of their own type 0xE0, with the
    // id still in the upper bits.
    EXPECT_EQ(m.attributes[0xFFFFFFFFull | (5ull << 48)].label, "extended attribs");

    // With this switch on, the index root and the extended attributes are skipped, while the
    // bitmap and the logged utility stream, which belong to the same record, remain.
    ctx.attr_decode_switch_b = 1;
    MFT_metadata skipped = decode(rec, 50, &ctx);
    EXPECT_FALSE(skipped.attributes.count(0x90 | (2ull << 48)));
    EXPECT_FALSE(skipped.attributes.count(0xFFFFFFFFull | (5ull << 48)));
    EXPECT_TRUE(skipped.attributes.count(0xB0 | (3ull << 48)));
    EXPECT_TRUE(skipped.attributes.count(0x100 | (4ull << 48)));
    EXPECT_TRUE(skipped.index_roots.empty());
}

TEST(ParseMftAttribute, VolumeObjectAndReparse)
{
    struct { uint8_t major, minor; const char* text; } versions[] = {
        {3, 1, "ver: 3:1 (WinXP)"}, {1, 2, "ver: 1:2 (WinNT)"}, {1, 1, "ver: 1:1(Unk version)"},
        {3, 5, "ver: 3:5 (Windows)"}, {3, 0, "ver: 3:0 (Win2k)"}, {2, 0, "ver: 2:0(Unk version)"},
    };
    // Known pairs get a name in parentheses. 3:5 falls back to the general "Windows", and 1:1 and
    // 2:0 are reported as unknown.
    for (const auto& v : versions) EXPECT_EQ(volume_version_text(v.major, v.minor), v.text);

    recb::record rec(3);
    std::vector<uint8_t> vi(12, 0);
    // In a $VOLUME_INFORMATION value, byte 8 is the major and byte 9 the minor version.
    vi[8] = 3;
    vi[9] = 1;
    rec.resident(0x70, 1, u"", vi);
    std::vector<uint8_t> oid(16);
    // Sixteen distinct bytes make any swap visible in the text form of the id.
    for (int i = 0; i < 16; ++i) oid[i] = uint8_t(i + 1);
    rec.resident(0x40, 2, u"", oid);
    rec.resident(0x60, 3, u"", recb::utf16(u"DATA"));
    // Mount point: substitute "\??\C:\t" and an empty print name.
    std::vector<uint8_t> mp(8 + 8, 0);
    const auto sub = recb::utf16(u"\\??\\C:\\t");
    recb::put32(mp, 0, 0xA0000003);
    recb::put16(mp, 8, 0);
    recb::put16(mp, 10, uint16_t(sub.size()));
    // The print name starts after the 16 bytes of the substitute name and its two-byte terminator,
    // at 18. Its length of 0 leaves the substitute name as the only usable target.
    recb::put16(mp, 12, uint16_t(sub.size() + 2));
    recb::put16(mp, 14, 0);
    mp.insert(mp.end(), sub.begin(), sub.end());
    mp.insert(mp.end(), {0, 0, 0, 0});
    // The length excludes the eight-byte header, so it can be set only once the strings are in
    // place: 36 bytes in all give 28.
    recb::put16(mp, 4, uint16_t(mp.size() - 8));
    rec.resident(0xC0, 4, u"", mp);
    MFT_metadata m = decode(rec, 3);
    EXPECT_EQ(m.volume_info.begin()->second.version_text, "ver: 3:1 (WinXP)");
    EXPECT_EQ(m.attributes[0x70 | (1ull << 48)].detail, "ver: 3:1 (WinXP)");
    ASSERT_EQ(m.object_ids.size(), 1u);
    EXPECT_EQ(m.object_ids.begin()->second.length, 16u);
    EXPECT_EQ(m.object_ids.begin()->second.value[15], 16);
    // The byte behind the 16 stored ones must read as zero, so the unused part of the buffer holds
    // no leftovers.
    EXPECT_EQ(m.object_ids.begin()->second.value[16], 0);
    // The first three groups are little-endian numbers and appear reversed, 01 02 03 04 as
    // 04030201; the last eight bytes keep their order.
    EXPECT_EQ(m.attributes[0x40 | (2ull << 48)].detail, "04030201-0605-0807-090a-0b0c0d0e0f10");
    EXPECT_EQ(m.attributes[0x60 | (3ull << 48)].detail, "DATA");
    EXPECT_EQ(m.attributes[0x60 | (3ull << 48)].label, "vol name");
    EXPECT_EQ(m.reparse_targets[0xC0 | (4ull << 48)], L"\\??\\C:\\t");

    // Symbolic link: a flags word before the path buffer, print name "t".
    recb::record link(4);
    std::vector<uint8_t> sl(8 + 12, 0);
    const auto s = recb::utf16(u"\\??\\C:\\t"), p = recb::utf16(u"t");
    recb::put32(sl, 0, 0xA000000C);
    recb::put16(sl, 8, 0);
    recb::put16(sl, 10, uint16_t(s.size()));
    // Name offsets count from the start of the path buffer, which lies four bytes later than in a
    // mount point because of the flags word. The print name follows the substitute name directly,
    // with no terminator between them.
    recb::put16(sl, 12, uint16_t(s.size()));
    recb::put16(sl, 14, uint16_t(p.size()));
    recb::put32(sl, 16, 1);  // relative link flag
    sl.insert(sl.end(), s.begin(), s.end());
    sl.insert(sl.end(), p.begin(), p.end());
    recb::put16(sl, 4, uint16_t(sl.size() - 8));
    link.resident(0xC0, 1, u"", sl);
    // When a print name exists it is preferred to the substitute name.
    EXPECT_EQ(decode(link, 4).reparse_targets.begin()->second, L"t");
}

TEST(ParseMftAttribute, FaultTable)
{
    // Each row breaks one attribute of a record that also holds a sound
    // $STANDARD_INFORMATION and a sound $FILE_NAME; the broken attribute is
    // skipped and the others stay.
    struct row {
        const char* what;
        void (*damage)(recb::record&, uint32_t at);
        // Tells whether the length field can still lead to the next attribute, which is a separate
        // matter from whether this one could be decoded.
        bool walk_continues;
    } rows[] = {
        {"name outside the attribute",
         [](recb::record& r, uint32_t at) {
             // 100 UTF-16 characters from offset 0x18 would end at 24 + 200 = 224, beyond an
             // attribute that holds only a seven-letter file name.
             r.b[at + 9] = 100;
             recb::put16(r.b, at + 0x0A, 0x18);
         },
         true},
        {"value outside the attribute", [](recb::record& r, uint32_t at) { recb::put32(r.b, at + 0x10, 4000); }, true},
        {"value offset past the end", [](recb::record& r, uint32_t at) { recb::put16(r.b, at + 0x14, 0xFFF0); }, true},
        {"file name longer than its value", [](recb::record& r, uint32_t at) { r.b[at + 0x18 + 0x40] = 90; }, true},
        {"file name value too short", [](recb::record& r, uint32_t at) { recb::put32(r.b, at + 0x10, 0x20); }, true},
        {"attribute past the record", [](recb::record& r, uint32_t at) { recb::put32(r.b, at + 4, 2000); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        recb::record rec(9);
        rec.resident(0x10, 0, u"", recb::std_info_value(k_t, k_t, k_t, k_t));
        // resident() returns the offset of the attribute it wrote, which tells the damage function
        // where to strike.
        const uint32_t bad = rec.resident(0x30, 1, u"", recb::fn_value(5, u"bad.txt", 1));
        rec.resident(0x30, 2, u"", recb::fn_value(5, u"good.txt", 1));
        // Done after the third attribute is appended, so the builder lays out the record with
        // correct lengths first.
        r.damage(rec, bad);
        MFT_metadata m = decode(rec, 9);
        EXPECT_EQ(m.standard_info.size(), 1u);
        EXPECT_FALSE(m.file_names.count("00000005_bad.txt_00000009"));
        // The name behind the damaged one is found as long as the length is usable. A length of
        // 2000 in a 1024-byte record ends the walk, and good.txt is not reached.
        EXPECT_EQ(m.file_names.count("00000005_good.txt_00000009"), r.walk_continues ? 1u : 0u);
        // Starts at 1 so that the check below proves the call resets the flag.
        uint8_t list = 1;
        EXPECT_EQ(parse_mft_attribute(m, nullptr, 9, rec.b.data(), 1024, rec.b.data() + bad, &list, 0),
                  r.walk_continues);
        EXPECT_EQ(list, 0);
    }
    MFT_metadata m;
    uint8_t list = 0;
    recb::record rec;
    EXPECT_FALSE(parse_mft_attribute(m, nullptr, 0, nullptr, 1024, rec.b.data() + 0x38, &list, 0));
    EXPECT_FALSE(parse_mft_attribute(m, nullptr, 0, rec.b.data(), 0, rec.b.data() + 0x38, &list, 0));
    EXPECT_FALSE(parse_mft_attribute(m, nullptr, 0, rec.b.data(), 1024, nullptr, &list, 0));
    // Offset 1020 leaves four bytes, too few for the type and the length together.
    EXPECT_FALSE(parse_mft_attribute(m, nullptr, 0, rec.b.data(), 1024, rec.b.data() + 1020, &list, 0));
    // A 16-byte attribute has no room for a resident header: skipped, the walk goes on.
    recb::record tiny(9);
    recb::put32(tiny.b, 0x38, 0x80);
    recb::put32(tiny.b, 0x3C, 0x10);
    // The attribute was written by hand, so the builder's position is moved past its 16 bytes,
    // from 0x38 to 0x48, before the next one is added.
    tiny.pos = 0x48;
    tiny.resident(0x30, 2, u"", recb::fn_value(5, u"after.txt", 1));
    MFT_metadata t = decode(tiny, 9);
    EXPECT_TRUE(t.attributes.empty());
    EXPECT_EQ(t.file_names.size(), 1u);
    const uint32_t al = rec.resident(0x20, 1, u"", std::vector<uint8_t>(32, 0));
    EXPECT_TRUE(parse_mft_attribute(m, nullptr, 0, rec.b.data(), 1024, rec.b.data() + al, &list, 0));
    // The flag is how the caller learns that the attribute just read was an attribute list.
    EXPECT_EQ(list, 1);
}

// A resident security descriptor becomes text unless the context turns that
// off; its attribute entry is kept either way.
TEST(ParseMftAttribute, SecurityDescriptorTextOnRequest)
{
    // Revision 1, self-relative with an owner (S-1-5-18) and nothing else.
    const std::vector<uint8_t> sd = {1, 0, 0x04, 0x80, 0x14, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,
                                     0, 0, 0,    0,    1,    1, 0, 0, 0, 0, 0, 5, 0x12, 0, 0, 0};
    std::ostringstream expected;
    sd_to_text(expected, sd.data(), uint32_t(sd.size()), "  ");
    // The expected text comes from the same function the decoder's output is compared with, so
    // this makes sure it really names the owner and is not empty.
    ASSERT_NE(expected.str().find("S-1-5-18"), std::string::npos) << expected.str();

    recb::record rec(0x40);
    rec.resident(0x50, 2, u"", sd);
    mft_entries_ctx on;
    mft_entries_ctx off;
    off.describe_security = 0;
    const struct {
        mft_entries_ctx* ctx;
        std::string text;
    } cases[] = {{nullptr, expected.str()}, {&on, expected.str()}, {&off, ""}};
    // Decoding without a context must behave like a context with default settings, so the text is
    // produced in both cases.
    for (const auto& c : cases) {
        MFT_metadata m = decode(rec, 0x40, c.ctx);
        const uint64_t key = 0x50 | (2ull << 48);
        ASSERT_TRUE(m.attributes.count(key));
        EXPECT_EQ(m.attributes[key].label, "security descr");
        EXPECT_EQ(m.attributes[key].descriptor, c.text);
    }
}

// One entry decoding record after record (as a scan does, its map nodes used
// again) holds what a fresh entry holds for the last record, nothing of the
// records before; a name repeated in one record keeps its first value.
TEST(ParseMftAttribute, ReusedEntryHoldsOnlyTheLastRecord)
{
    recb::record many(0x1c);
    many.resident(0x10, 0, u"", recb::std_info_value(k_t, k_t, k_t, ~0ull));
    many.resident(0x30, 2, u"", recb::fn_value((2ull << 48) | 5, u"A rather long first name.txt", 1));
    many.resident(0x30, 3, u"", recb::fn_value((2ull << 48) | 5, u"ARATHE~1.TXT", 2));
    many.resident(0x30, 4, u"", recb::fn_value((3ull << 48) | 9, u"second link", 3));
    // Holds no standard information and fewer names than the other record, so anything left from
    // that one shows up as a wrong size. Its first two names differ only in the attribute id.
    recb::record twice(0x2d);
    twice.resident(0x30, 6, u"", recb::fn_value((1ull << 48) | 7, u"n", 1));
    twice.resident(0x30, 7, u"", recb::fn_value((1ull << 48) | 7, u"n", 1));
    twice.resident(0x30, 8, u"", recb::fn_value((1ull << 48) | 12, u"N2", 1));

    const auto same = [](const MFT_metadata& a, const MFT_metadata& b) {
        // Equal sizes are asserted before the parallel walk because only x is tested against its
        // end. The return caused by a failing ASSERT leaves just this lambda.
        ASSERT_EQ(a.file_names.size(), b.file_names.size());
        for (auto x = a.file_names.begin(), y = b.file_names.begin(); x != a.file_names.end(); ++x, ++y) {
            EXPECT_EQ(x->first, y->first);
            // Compares the whole buffer, including the bytes behind a short name, where the tail
            // of a longer earlier name would be found.
            EXPECT_EQ(std::memcmp(x->second.value, y->second.value, sizeof x->second.value), 0);
            EXPECT_EQ(x->second.name, y->second.name);
            EXPECT_EQ(x->second.is_dos, y->second.is_dos);
            EXPECT_EQ(x->second.time_warning, y->second.time_warning);
            EXPECT_EQ(x->second.warning, y->second.warning);
            EXPECT_EQ(x->second.instance, y->second.instance);
            EXPECT_EQ(x->second.tag, y->second.tag);
            EXPECT_EQ(x->second.count, y->second.count);
        }
        ASSERT_EQ(a.parents.size(), b.parents.size());
        for (auto x = a.parents.begin(), y = b.parents.begin(); x != a.parents.end(); ++x, ++y) {
            EXPECT_EQ(x->first.value, y->first.value);
            EXPECT_EQ(x->second.reference, y->second.reference);
            EXPECT_EQ(x->second.name, y->second.name);
            EXPECT_EQ(x->second.note, y->second.note);
        }
        EXPECT_EQ(a.long_names, b.long_names);
        ASSERT_EQ(a.standard_info.size(), b.standard_info.size());
        for (auto x = a.standard_info.begin(), y = b.standard_info.begin(); x != a.standard_info.end(); ++x, ++y) {
            EXPECT_EQ(x->first, y->first);
            EXPECT_EQ(std::memcmp(x->second.value, y->second.value, sizeof x->second.value), 0);
            EXPECT_EQ(x->second.time_warning, y->second.time_warning);
            EXPECT_EQ(x->second.warning, y->second.warning);
        }
    };
    MFT_metadata reused;
    // The alternation makes the entry shrink from three names to two, grow again and shrink once
    // more, so nodes are both given up and taken back.
    for (const recb::record* rec : {&many, &twice, &many, &twice}) {
        const uint64_t number = rec == &many ? 0x1c : 0x2d;
        // Must come before the new bytes are assigned and decoded, since decoding adds to whatever
        // the maps already hold.
        reused.clear();
        reused.record = rec->b;
        decode_record_attributes(reused, nullptr, number, 1024, 0, nullptr);
        same(reused, decode(*rec, number));
        // Notes written by a scan do not outlive their record.
        for (auto& [key, parent] : reused.parents) parent.note = L"[root]\\stale\\";
    }
    const MFT_metadata fresh = decode(twice, 0x2d);
    ASSERT_EQ(fresh.file_names.size(), 2u);
    // The repeated name arrives with ids 6 and 7 under one key, and the first one stays.
    EXPECT_EQ(fresh.file_names.at("00000007_n_0000002d").instance, 6u);
    ASSERT_EQ(fresh.parents.size(), 2u);
    EXPECT_EQ(fresh.parents.begin()->second.note, L"");
}

// A decode limited to some attribute types walks past the others unread.
TEST(ParseMftAttribute, DecodeTypesLimitTheDecode)
{
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", recb::std_info_value(k_t, k_t, k_t, k_t));
    rec.resident(0x80, 1, u"", {'h', 'i'});
    rec.resident(0x30, 2, u"", recb::fn_value((2ull << 48) | 5, u"Long Name.txt", 1));
    mft_entries_ctx ctx;
    // Selects attribute lists and file names, so the standard information and the data lie on the
    // way but must leave no trace.
    ctx.decode_types = attribute_type_bit(0x20) | attribute_type_bit(0x30);
    const MFT_metadata names = decode(rec, 0x1c, &ctx);
    EXPECT_TRUE(names.standard_info.empty());
    EXPECT_TRUE(names.attributes.empty());
    // The record does have unnamed data; the flag stays 0 because that attribute was not decoded.
    EXPECT_EQ(names.has_unnamed_data, 0);
    ASSERT_EQ(names.file_names.size(), 1u);
    EXPECT_EQ(names.parents.size(), 1u);
    ctx.decode_types = k_all_attribute_types;
    const MFT_metadata all = decode(rec, 0x1c, &ctx);
    EXPECT_EQ(all.standard_info.size(), 1u);
    // Only the data is counted here, as the standard information and the file name go to maps of
    // their own.
    EXPECT_EQ(all.attributes.size(), 1u);
    EXPECT_EQ(all.file_names.size(), 1u);
}
