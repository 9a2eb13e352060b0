/*
 * Compares the text dumps of security descriptors, ACLs, ACEs and SIDs with exact expected
 * strings. Builders from sd_test make the raw bytes, and each dump function gets a pointer, a byte
 * count and a string stream to write to. Passing a smaller count than the buffer holds tests the
 * bounds: the dump prints what fits and marks the rest with "(out of range)". Labels, padding and
 * line ends are part of the checks, so a layout change breaks these tests.
 */
#include "ntfs/security/sd_dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ntfs/security_builders.h"
#include "util/hexview/hex_view.h"

using namespace sd_test;

TEST(SecurityDump, DescriptorAndAclHeaders) {
    const bytes dacl = acl({ace(0, 0, 0x10000000, sid(5, {18})), ace(1, 0, 0x10000, sid(1, {0}))});
    // The offsets follow from the sizes: the header takes 20 bytes, so the owner starts at 0x14.
    // Its SID has 8 + 2 * 4 = 16 bytes, putting the group at 0x24, and the group's 12 bytes put
    // the DACL at 0x30. The empty SACL leaves its offset at 0.
    const bytes d = descriptor(sid(5, {32, 544}), sid(5, {18}), {}, dacl);
    std::ostringstream os;
    dump_sd_header(os, d.data(), uint32_t(d.size()));
    EXPECT_EQ(os.str(),
              "- Security Descriptor -\n"
              "rev:                0x01\n"
              "pad:                0x00\n"
              "control:            0x8004 [ SE_DACL_PRESENT | SE_SELF_RELATIVE ] \n"
              "owner:              0x00000014\n"
              "group:              0x00000024\n"
              "sacl:               0x00000000\n"
              "dacl:               0x00000030\n");
    std::ostringstream acl_os;
    dump_acl_header(acl_os, dacl.data(), uint32_t(dacl.size()));
    EXPECT_EQ(acl_os.str(),
              "rev:                0x02\n"
              "pad:                0x00\n"
              "size:               0x0030\n"
              "count:              0x0002\n"
              "unk:                0x0000\n");
    // The stream is left in hex with '0' fill.
    acl_os << std::setw(3) << 10;
    // Base and fill persist on a stream while the width lasts for one insertion, so 10 comes out
    // as "a" padded to "00a".
    EXPECT_EQ(acl_os.str().substr(acl_os.str().size() - 3), "00a");
    std::ostringstream short_os;
    // One byte less than each header needs, 19 of 20 and 7 of 8. The descriptor title is written
    // before the size check, the ACL dump writes only the note.
    dump_sd_header(short_os, d.data(), 19);
    dump_acl_header(short_os, dacl.data(), 7);
    EXPECT_EQ(short_os.str(), "- Security Descriptor -\n(out of range)\n(out of range)\n");
}

TEST(SecurityDump, NameLists) {
    std::string s;
    sd_control_text(0x8004, s);
    EXPECT_EQ(s, "SE_DACL_PRESENT | SE_SELF_RELATIVE");
    s.clear();
    sd_control_text(0x00C0, s);  // bits 6 and 7 have no name
    EXPECT_EQ(s, "");
    ace_flags_text(0x13, s);
    EXPECT_EQ(s, "OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE");
    // The string still holds the names from 0x13, so this also shows that the text is replaced,
    // not appended to. Bit 0x20 adds no name, which leaves seven names for eight bits.
    ace_flags_text(0xFF, s);
    EXPECT_EQ(s, "OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | FAILED_ACCESS_ACE_FLAG | "
                 "INHERIT_ONLY_ACE | INHERITED_ACE | SUCCESSFUL_ACCESS_ACE_FLAG");
}

TEST(SecurityDump, AceWithSid) {
    // Size 0x14 is 4 bytes of header, 4 of mask and a 12-byte SID. The low nine bits of the mask
    // (0x1FF) add no names to the dump.
    const bytes a = ace(0, 0x13, 0x001F01FF, sid(5, {18}));
    std::ostringstream os;
    dump_ace(os, a.data(), uint32_t(a.size()));
    EXPECT_EQ(os.str(),
              "- ACE -\n"
              "type:               0x00 (access allowed)\n"
              "flags:              0x13 ( OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE )\n"
              "size:               0x0014\n"
              "access_mask:        0x001f01ff ( DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE) \n"
              "sid [S-1-5-18]\n"
              "SID rev:            0x01\n"
              "subauthority count: 0x01\n"
              "ident authority:    0x000000000005: NT Authority\n"
              "sub_authority[0]:   0x00000012: Local System\n"
              "\n");
}

TEST(SecurityDump, OtherAceTypesShowTheirBytes) {
    bytes a = ace(5, 0, 0x10000000, sid(5, {32, 544}));
    std::ostringstream os;
    dump_ace(os, a.data(), uint32_t(a.size()), 0x100);
    std::ostringstream view;
    // The view starts after the 4-byte ACE header, so its first address is the base 0x100 plus 4.
    // Using the hex viewer for the expected text keeps its layout out of this test.
    hex_view_buffer(a.data() + 4, uint32_t(a.size()) - 4, view, 0, 0x104);
    EXPECT_EQ(os.str(),
              "- ACE -\n"
              "type:               0x05 (access allowed)\n"
              "flags:              0x00 (  )\n"
              "size:               0x0018\n" +
                  view.str() + "\n");
    // An ACE whose size passes the bytes given shows what is there.
    std::ostringstream cut;
    // Of the 10 bytes, 4 are the header and 6 are left to view, although the size field still
    // prints as 0x0018.
    dump_ace(cut, a.data(), 10, 0);
    std::ostringstream cut_view;
    hex_view_buffer(a.data() + 4, 6, cut_view, 0, 4);
    EXPECT_EQ(cut.str(),
              "- ACE -\n"
              "type:               0x05 (access allowed)\n"
              "flags:              0x00 (  )\n"
              "size:               0x0018\n" +
                  cut_view.str() + "(out of range)\n\n");
}

TEST(SecurityDump, SidsWithManySubAuthorities) {
    // Eleven sub-authorities take the index past 9, which shows that it prints in hex: the last
    // one is [a].
    const bytes s = sid(5, {21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 500});
    std::ostringstream os;
    dump_sid(os, s.data(), uint32_t(s.size()));
    EXPECT_EQ(os.str(),
              "sid [S-1-5-21-1-2-3-4-5-6-7-8-9-500]\n"
              "SID rev:            0x01\n"
              "subauthority count: 0x0b\n"
              "ident authority:    0x000000000005: NT Authority\n"
              "sub_authority[0]:   0x00000015: NT Non Unique\n"
              "sub_authority[1]:   0x00000001: unk\n"
              "sub_authority[2]:   0x00000002: unk\n"
              "sub_authority[3]:   0x00000003: unk\n"
              "sub_authority[4]:   0x00000004: unk\n"
              "sub_authority[5]:   0x00000005: unk\n"
              "sub_authority[6]:   0x00000006: unk\n"
              "sub_authority[7]:   0x00000007: unk\n"
              "sub_authority[8]:   0x00000008: unk\n"
              "sub_authority[9]:   0x00000009: unk\n"
              "sub_authority[a]:   0x000001f4: User Admin\n");
    // A count past the bytes given: the sub-authorities that fit, then the note.
    std::ostringstream cut;
    // 16 bytes hold the 8-byte SID start and two sub-authorities. The bracketed text stays empty
    // because it needs the whole SID of 8 + 11 * 4 = 52 bytes.
    dump_sid(cut, s.data(), 16);
    EXPECT_EQ(cut.str(),
              "sid []\n"
              "SID rev:            0x01\n"
              "subauthority count: 0x0b\n"
              "ident authority:    0x000000000005: NT Authority\n"
              "sub_authority[0]:   0x00000015: NT Non Unique\n"
              "sub_authority[1]:   0x00000001: unk\n"
              "(out of range)\n");
}

TEST(SecurityDump, SidText) {
    const bytes s = sid(5, {32, 544});
    std::ostringstream os;
    sid_to_text(os, s.data(), uint32_t(s.size()), true);
    EXPECT_EQ(os.str(), "sid [S-1-5-32-544] : Builtin Domain, Admins");
    std::ostringstream plain;
    sid_to_text(plain, s.data(), uint32_t(s.size()), false);
    EXPECT_EQ(plain.str(), "sid [S-1-5-32-544]");
    std::ostringstream cut;
    // The SID needs 16 bytes, so with 12 the second sub-authority is missing. Neither a partial
    // SID nor names are written, even with names asked for.
    sid_to_text(cut, s.data(), 12, true);
    EXPECT_EQ(cut.str(), "sid [] (out of range)");
}
