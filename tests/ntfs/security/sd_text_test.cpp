/*
 * Checks how descriptors become readable text: names for ACE types and masks, ACL entries merged
 * by SID and type, the indented and compact forms, and the decoding of whole $SDS entries.
 * Builders make valid bytes, and the damage tests then overwrite single offset, size or count
 * fields. Expected strings are exact, including column padding and the notes for skipped parts.
 * ACL lines come out in the order of the merge key, not in ACE order, which the tests of both text
 * forms rely on.
 */
#include "ntfs/security/sd_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ntfs/security/security_descriptor.h"
#include "ntfs/security_builders.h"

using namespace sd_test;

namespace {

const bytes admins = sid(5, {32, 544});
const bytes system_sid = sid(5, {18});
const bytes world = sid(1, {0});

// owner Admins, group Local System; DACL with two ACEs for Admins that merge,
// one denial for World and a full-control grant for Local System.
bytes sample_descriptor() {
    // The parts lie in the order owner, group, SACL, DACL, and later tests compute offsets from
    // that. After the 20-byte header come 16 bytes of owner, 12 of group and a SACL of 8 + 20 =
    // 28, so the DACL starts at 76.
    return descriptor(admins, system_sid, acl({ace(2, 0xC0, 0x01000000, world)}),
                      acl({ace(0, 0, 0x10000, admins), ace(0, 0x10, 0x80000000, admins), ace(1, 0, 0x10000000, world),
                           ace(0, 0x13, 0x001F01FF, system_sid)}));
}

// The default size ~0u stands for the whole buffer; another value passes a shorter byte count with
// the same data.
std::string text(const bytes& d, const char* indent, uint32_t size = ~0u) {
    std::ostringstream os;
    sd_to_text(os, d.data(), size == ~0u ? uint32_t(d.size()) : size, indent);
    return os.str();
}

std::string compact(const bytes& d, bool braces, bool acls) {
    std::ostringstream os;
    sd_to_compact_text(os, d.data(), uint32_t(d.size()), braces, acls);
    return os.str();
}

}  // namespace

TEST(SecurityText, AceTypeNames) {
    const char* long_names[] = {"ACCESS_ALLOWED_ACE_TYPE", "ACCESS_DENIED_ACE_TYPE", "SYSTEM_AUDIT_ACE_TYPE",
                                "SYSTEM_ALARM_ACE_TYPE", "ACCESS_ALLOWED_COMPOUND_ACE_TYPE",
                                "ACCESS_ALLOWED_OBJECT_ACE_TYPE", "ACCESS_DENIED_OBJECT_ACE_TYPE",
                                "SYSTEM_AUDIT_OBJECT_ACE_TYPE", "SYSTEM_ALARM_OBJECT_ACE_TYPE", "unknown", "unknown"};
    // Several types share a short name, for example 0, 4 and 5 are all "access allowed", so the
    // short form can't be turned back into a type number.
    const char* short_names[] = {"access allowed", "access denied", "system audit", "system alarm",
                                 "access allowed", "access allowed", "access denied", "system audit",
                                 "system alarm", "unknown", "unknown"};
    for (uint8_t t = 0; t <= 10; ++t) {
        std::string s;
        // The last round tests 0xFF instead of 10, so both the first value after the known types
        // (9) and the largest byte give "unknown". The string is not cleared between the calls, so
        // each call has to replace it.
        ace_type_name(t == 10 ? 0xFF : t, s, false);
        EXPECT_EQ(s, long_names[t]);
        ace_type_name(t == 10 ? 0xFF : t, s, true);
        EXPECT_EQ(s, short_names[t]);
    }
}

TEST(SecurityText, AccessMaskNames) {
    struct row {
        uint32_t mask;
        const char* text;
    } rows[] = {
        {0x001F01FF, "DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE"},
        {0x10000000, "GENERIC_ALL"},
        {0x0000FFFF, ""},
        {0x00E00000, ""},
        {0xFFFFFFFF, "GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | DELETE | READ_CONTROL | "
                     "WRITE_DAC | WRITE_OWNER | SYNCHRONIZE | ACCESS_SYSTEM_SECURITY | MAXIMUM_ALLOWED"},
    };
    for (const auto& r : rows) {
        // The old content must vanish even when no bit of the mask has a name, as with 0x0000FFFF,
        // whose result is an empty string.
        std::string s = "old";
        access_mask_text(r.mask, s);
        EXPECT_EQ(s, r.text);
    }
}

TEST(SecurityText, AclEntriesMergeBySidAndType) {
    const bytes d = sample_descriptor();
    acl_entries entries;
    acl_damage damage;
    // The sum is the DACL's offset, 20 + 16 + 12 + 28 = 76. The next argument is the size of the
    // whole descriptor, not of the ACL.
    EXPECT_TRUE(parse_acl(entries, d.data(), 20 + 16 + 12 + 28, uint32_t(d.size()), &damage));
    EXPECT_FALSE(damage.any());
    ASSERT_EQ(entries.size(), 3u);
    auto it = entries.begin();
    // The key is the SID text followed directly by the short type name. Entries are visited in
    // text order, so "S-1-1-0" comes before "S-1-5-18", and that before "S-1-5-32-544".
    EXPECT_EQ(it->first, "S-1-1-0access denied");
    EXPECT_EQ(it->second.account_name, "World");
    ++it;
    EXPECT_EQ(it->first, "S-1-5-18access allowed");
    ++it;
    EXPECT_EQ(it->first, "S-1-5-32-544access allowed");
    EXPECT_EQ(it->second.sid, "S-1-5-32-544");
    // Merging joins the two mask texts in ACE order. Naming the combined mask in one call would
    // put GENERIC_READ before DELETE.
    EXPECT_EQ(it->second.access_mask, "DELETE | GENERIC_READ");
    EXPECT_EQ(it->second.account_name, "Admins");
    // An empty mask text still adds the separator when it merges.
    const bytes d2 = descriptor({}, {}, {}, acl({ace(0, 0, 0x10000, world), ace(0, 0, 0x1, world)}));
    entries.clear();
    // With no owner, group or SACL the DACL follows the header at 20. The damage argument is
    // optional and left out here.
    parse_acl(entries, d2.data(), 20, uint32_t(d2.size()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->second.access_mask, "DELETE | ");
}

TEST(SecurityText, DescriptorTextWithIndent) {
    // The type and the account name each fill a 16-character column. The indent goes before each
    // line of text but not before the empty lines. World's denial is the third ACE in the DACL yet
    // prints first, because its key sorts first.
    EXPECT_EQ(text(sample_descriptor(), "  "),
              "  Security Identifiers\n"
              "  owner sid [S-1-5-32-544]\n"
              "  group sid [S-1-5-18]\n"
              "\n"
              "  System Access Control List\n"
              "  system audit    World           ACCESS_SYSTEM_SECURITY\n"
              "\n"
              "  Discretionary Access Control List\n"
              "  access denied   World           GENERIC_ALL\n"
              "  access allowed  Local System    DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE\n"
              "  access allowed  Admins          DELETE | GENERIC_READ\n");
}

TEST(SecurityText, PartsThatAreAbsentOrEmpty) {
    // Only a DACL: the heading line, an empty line and the block.
    EXPECT_EQ(text(descriptor({}, {}, {}, acl({ace(0, 0, 0x10000000, admins)})), nullptr),
              "Security Identifiers\n"
              "\n"
              "Discretionary Access Control List\n"
              "access allowed  Admins          GENERIC_ALL\n");
    // An ACL without ACEs writes no heading; a SID without sub-authorities is empty text.
    EXPECT_EQ(text(descriptor(sid(5, {}), {}, acl({}), {}), nullptr), "Security Identifiers\nowner sid []\n");
    // Texts longer than the field push the line on.
    const bytes long_name = descriptor({}, {}, {}, acl({ace(0, 0, 0, sid(5, {32, 560}))}));
    EXPECT_EQ(text(long_name, nullptr),
              "Security Identifiers\n\nDiscretionary Access Control List\n"
              "access allowed  Windows Authorization Access Group \n");
    // The stream is left right-adjusted with a blank fill.
    std::ostringstream os;
    sd_to_text(os, long_name.data(), uint32_t(long_name.size()), nullptr);
    // Fill and adjustment outlast the call, unlike the width. With left adjustment still set, this
    // would give "7   ".
    os << std::setw(4) << 7;
    EXPECT_EQ(os.str().substr(os.str().size() - 4), "   7");
}

TEST(SecurityText, PartsOutOfRangeAreSkippedAndSaidSo) {
    bytes d = sample_descriptor();
    const uint32_t dacl_at = 20 + 16 + 12 + 28;
    struct row {
        const char* what;
        bytes desc;
        std::string expected;
    };
    std::vector<row> rows;
    {
        bytes b = descriptor(admins, {}, {}, {});
        // Byte 4 holds the owner offset. The group offset is 0, so no group line follows the note.
        put32(b, 4, 0x1000);
        rows.push_back({"owner offset past the end", b, "Security Identifiers\nowner sid [] (out of range)\n"});
    }
    {
        bytes b = descriptor(admins, {}, {}, {});
        // The owner SID starts at 20 and its count is the second byte. 200 sub-authorities would
        // need 8 + 800 bytes, but the descriptor has 36.
        b[21] = 200;  // sub-authority count past the descriptor
        rows.push_back({"owner count past the end", b, "Security Identifiers\nowner sid [] (out of range)\n"});
    }
    {
        bytes b = descriptor({}, {}, {}, acl({ace(0, 0, 0x10000000, admins)}));
        // Byte 16 holds the DACL offset. The new value leaves 4 bytes, half of the 8-byte ACL
        // header, so no ACE count can be read and the note goes on the heading line.
        put32(b, 16, uint32_t(b.size()) - 4);
        rows.push_back({"ACL header past the end", b,
                        "Security Identifiers\n\nDiscretionary Access Control List (out of range)\n"});
    }
    {
        bytes b = descriptor({}, {}, {}, acl({ace(0, 0, 0x10000000, admins), ace(0, 0, 0x10000000, world)}));
        // The first ACE starts at 20 + 8 = 28 and its size is 2 bytes in. A wrong size gives no
        // way to find the next ACE, so both are counted as lost.
        put16(b, 20 + 8 + 2, 4);  // first ACE smaller than its header
        rows.push_back({"ACE size below 8", b,
                        "Security Identifiers\n\nDiscretionary Access Control List\n(2 of 2 ACEs out of range)\n"});
    }
    {
        bytes b = descriptor({}, {}, {}, acl({ace(0, 0, 0x10000000, admins), ace(0, 0, 0x10000000, world)}));
        // The second ACE starts at 28 + 24 = 52, and 52 + 40 = 92 passes the ACL's end at 72. The
        // first was already read and keeps its line.
        put16(b, 20 + 8 + 24 + 2, 40);  // second ACE passes the end of its ACL
        rows.push_back({"ACE past its ACL", b,
                        "Security Identifiers\n\nDiscretionary Access Control List\n"
                        "access allowed  Admins          GENERIC_ALL\n(1 of 2 ACEs out of range)\n"});
    }
    {
        bytes b = descriptor({}, {}, {}, acl({ace(0, 0, 0x10000000, admins), ace(0, 0, 0x10000000, world)}));
        // The SID starts 8 bytes into the ACE, so its count is at 37. Nine sub-authorities need 44
        // bytes where the ACE has 16 left. The ACE's own size is still good, so the walk reaches
        // the next one.
        b[20 + 8 + 9] = 9;  // first ACE's SID count passes the ACE; the next is still read
        rows.push_back({"SID past its ACE", b,
                        "Security Identifiers\n\nDiscretionary Access Control List\n"
                        "access allowed  World           GENERIC_ALL\n(1 of 2 ACEs out of range)\n"});
    }
    {
        bytes b = descriptor({}, {}, {}, acl({ace(0, 0, 0x10000000, admins)}));
        // 0x400 is far more than the 32 bytes the ACL has in this descriptor. The size is reported
        // on its own and no ACE counts as lost.
        put16(b, 20 + 2, 0x400);  // ACL size past the descriptor: the ACEs inside are read
        rows.push_back({"ACL size past the end", b,
                        "Security Identifiers\n\nDiscretionary Access Control List\n"
                        "access allowed  Admins          GENERIC_ALL\n(ACL size out of range)\n"});
    }
    {
        bytes b = descriptor({}, {}, {}, acl({ace(0, 0, 0x10000000, admins)}));
        // The count is 4 bytes into the ACL. One ACE is read, and the two announced beyond the end
        // make "2 of 3".
        put16(b, 20 + 4, 3);  // more ACEs announced than the ACL holds
        rows.push_back({"ACE count past the ACL", b,
                        "Security Identifiers\n\nDiscretionary Access Control List\n"
                        "access allowed  Admins          GENERIC_ALL\n(2 of 3 ACEs out of range)\n"});
    }
    rows.push_back({"descriptor shorter than its header", bytes(12, 0),
                    "Security Identifiers\n(descriptor header out of range)\n"});
    for (const auto& r : rows) {
        // Names the row in a failure message, since all rows share one check.
        SCOPED_TRACE(r.what);
        EXPECT_EQ(text(r.desc, nullptr), r.expected);
    }
    // The bytes given bound the read, not the buffer: cut the sample inside its DACL.
    const std::string cut = text(d, nullptr, dacl_at + 8 + 24);
    EXPECT_NE(cut.find("(ACL size out of range)\n(3 of 4 ACEs out of range)\n"), std::string::npos) << cut;
}

TEST(SecurityText, ObjectAcesCarryTheirSidAfterTheGuids) {
    // Object ACE: mask, flags (both GUIDs present), two GUIDs, then the SID.
    bytes body(4 + 4 + 32, 0xAB);
    put32(body, 0, 0x10000000);
    // Both flag bits are set, so both GUIDs count and the SID starts at 4 + 40 = 44 in the ACE.
    // Clearing a bit without removing its 16 bytes would make the reader look in the wrong place.
    put32(body, 4, 3);
    bytes a(4 + body.size(), 0);
    a[0] = 5;
    std::copy(body.begin(), body.end(), a.begin() + 4);
    a.insert(a.end(), admins.begin(), admins.end());
    // The size is written after the SID is appended, so it covers all 44 + 16 = 60 bytes.
    put16(a, 2, uint32_t(a.size()));
    const bytes d = descriptor({}, {}, {}, acl({a}));
    EXPECT_EQ(text(d, nullptr),
              "Security Identifiers\n\nDiscretionary Access Control List\n"
              "access allowed  Admins          GENERIC_ALL\n");
}

TEST(SecurityText, CompactForm) {
    // The group SID has no name in the output, while the owner gets "(Admins)". The ACL list is
    // joined with "=" instead of ":" and ends in "];". As in the long form, World's entry comes
    // first although its ACE is second.
    const bytes d = descriptor(admins, sid(5, {21, 1, 2, 3, 1001}), {},
                               acl({ace(0, 0, 0x10000000, admins), ace(1, 0, 0x10000, world)}));
    EXPECT_EQ(compact(d, true, true),
              "{\"owner_sid\":\"S-1-5-32-544 (Admins)\";\"group_sid\":\"S-1-5-21-1-2-3-1001\";"
              "\"dacl\"=[\"access denied|World|DELETE\";\"access allowed|Admins|GENERIC_ALL\"];}");
    EXPECT_EQ(compact(d, false, false), "\"owner_sid\":\"S-1-5-32-544 (Admins)\";\"group_sid\":\"S-1-5-21-1-2-3-1001\"");
    // Without an owner the line starts with the group's ";".
    EXPECT_EQ(compact(descriptor({}, system_sid, {}, {}), true, true), "{;\"group_sid\":\"S-1-5-18\"}");
    bytes bad = descriptor(admins, {}, {}, {});
    put32(bad, 4, 0x999);
    // The note takes the place of the SID inside the quotes, so the field itself stays in the
    // line.
    EXPECT_EQ(compact(bad, false, true), "\"owner_sid\":\"(out of range)\"");
}

TEST(SecurityIdentifier, DecodesEntries) {
    // One object serves all the calls below, so each init must also remove what the previous one
    // left.
    _SECURITY_IDENTIFIER si;
    // Owner and group, no ACLs.
    bytes e = sds_entry(0x1234, 0x100, 0x40, descriptor(admins, system_sid, {}, {}));
    ASSERT_TRUE(si.init(e.data(), uint32_t(e.size())));
    EXPECT_EQ(si.security_id, 0x100u);
    EXPECT_EQ(si.sds_offset, 0x40u);
    EXPECT_EQ(si.owner_sid, "S-1-5-32-544");
    EXPECT_EQ(si.group_sid, "S-1-5-18");
    EXPECT_TRUE(si.sacl_lines.empty());
    EXPECT_TRUE(si.dacl_lines.empty());
    // Neither owner nor group: false, the DACL lines are still filled.
    e = sds_entry(1, 0x101, 0, descriptor({}, {}, {}, acl({ace(0, 0, 0x10000000, admins)})));
    EXPECT_FALSE(si.init(e.data(), uint32_t(e.size())));
    ASSERT_EQ(si.dacl_lines.size(), 1u);
    EXPECT_EQ(si.dacl_lines[0], "access allowed  Admins          GENERIC_ALL");
    // The whole sample.
    e = sds_entry(1, 0x102, 0x80, sample_descriptor());
    ASSERT_TRUE(si.init(reinterpret_cast<const SDS_RECORD_HEADER*>(e.data()), uint32_t(e.size())));
    EXPECT_EQ(si.sacl_lines, std::vector<std::string>{"system audit    World           ACCESS_SYSTEM_SECURITY"});
    // Four ACEs give three lines because the two for Admins merge.
    EXPECT_EQ(si.dacl_lines.size(), 3u);
    // An entry longer than the bytes available: false, everything empty.
    EXPECT_FALSE(si.init(e.data(), uint32_t(e.size()) - 1));
    EXPECT_EQ(si.security_id, 0u);
    EXPECT_TRUE(si.owner_sid.empty());
    EXPECT_TRUE(si.dacl_lines.empty());
    // Length fields below the header and null entries.
    put32(e, 16, 10);
    EXPECT_FALSE(si.init(e.data(), uint32_t(e.size())));
    // The size is not zero, so the null pointer alone has to cause the failure. The cast gives it
    // the same pointer type as the data passed above.
    EXPECT_FALSE(si.init(static_cast<const uint8_t*>(nullptr), 100));
    // An owner whose SID passes the entry: empty text, the entry still names an owner.
    bytes d = descriptor(admins, {}, {}, {});
    // 50 sub-authorities would need 8 + 200 bytes. The owner offset stays valid, and the result is
    // true even though no SID text can be made, so a caller can't take true to mean that owner_sid
    // is filled.
    d[21] = 50;
    e = sds_entry(1, 0x103, 0, d);
    EXPECT_TRUE(si.init(e.data(), uint32_t(e.size())));
    EXPECT_TRUE(si.owner_sid.empty());
}
