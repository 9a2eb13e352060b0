/*
 * Checks how binary SIDs are turned into display names, first on whole SIDs, then on the single
 * lookups for RIDs, sub-authorities and identifier authorities. Input comes from the shared sid
 * builder, and some cases patch its bytes or pass a shorter length than the vector holds. "unk" is
 * the answer for a SID with no name or one that cannot be read, while "null" is the real name of
 * S-1-0-0.
 */
#include "ntfs/security/sid_names.h"

#include <gtest/gtest.h>

#include "ntfs/security_builders.h"

using sd_test::sid;

TEST(SidNames, WellKnownSids) {
    // In the rows starting 21, 1, 2, 3 the middle numbers are arbitrary domain parts; the last
    // sub-authority, the RID, picks the name, and 1001 has none.
    struct row {
        sd_test::bytes s;
        const char* name;
    } rows[] = {
        {sid(5, {18}), "Local System"},
        {sid(5, {19}), "Local Service"},
        {sid(5, {20}), "Network Service"},
        {sid(5, {9}), "Server Logon [Domain Controllers]"},
        {sid(5, {11}), "Authenticated User"},
        {sid(5, {32}), "Builtin Domain"},
        {sid(5, {33}), "unk"},
        {sid(5, {0}), "unk"},
        {sid(5, {15}), "unk"},
        {sid(1, {0}), "World"},
        {sid(0, {0}), "null"},
        {sid(2, {0}), "Local"},
        {sid(3, {0}), "Owner"},
        {sid(3, {1}), "Group"},
        {sid(3, {3}), "Group Server"},
        {sid(3, {4}), "unk"},
        {sid(4, {0}), "unk"},
        {sid(16, {0x3000}), "unk"},                      // mandatory label authority
        {sid(5, {32, 544}), "Admins"},
        {sid(5, {32, 545}), "Users"},
        {sid(5, {32, 555}), "Remote Desktop Users"},
        {sid(5, {21, 1, 2, 3, 500}), "User Admin"},
        {sid(5, {21, 1, 2, 3, 502}), "KRBTGT [key distrib center]"},
        {sid(5, {21, 1, 2, 3, 512}), "Domain Admin"},
        {sid(5, {21, 1, 2, 3, 520}), "Domain Policy Creater/Owner"},
        {sid(5, {21, 1, 2, 3, 533}), "Domain RAS & IAS Servers"},
        {sid(5, {21, 1, 2, 3, 1001}), "unk"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(sid_name_text(r.s.data(), uint32_t(r.s.size())), r.name);
    }
}

TEST(SidNames, AuthorityIsItsLastByteAndSidsAreBounded) {
    auto s = sid(5, {18});
    s[2] = 0x12;  // other authority bytes are not looked at
    s[6] = 0x01;
    EXPECT_EQ(sid_name_text(s.data(), uint32_t(s.size())), "Local System");
    // No sub-authorities: the RID is read from the authority's bytes 4..7.
    auto bare = sid(0, {});
    // Those four bytes are still zero here, and RID 0 has no name.
    EXPECT_EQ(sid_name_text(bare.data(), 8), "unk");
    bare[4] = 0x20;
    bare[5] = 0x02;
    EXPECT_EQ(sid_name_text(bare.data(), 8), "Admins");  // 0x220 = 544
    // A count reaching past the bytes given: not read.
    const auto two = sid(5, {32, 544});
    // The SID takes 8 + 2 * 4 = 16 bytes, so 15 cuts its last sub-authority.
    EXPECT_EQ(sid_name_text(two.data(), 15), "unk");
    EXPECT_EQ(sid_name_text(nullptr, 0), "unk");
}

TEST(SidNames, RidTableAndSubAuthorityRule) {
    std::string out = "kept";
    // A miss leaves the caller's string as it was.
    EXPECT_FALSE(rid_name(1001, out));
    EXPECT_EQ(out, "kept");
    ASSERT_TRUE(rid_name(561, out));
    EXPECT_EQ(out, "Terminal Server License Servers");
    // The lookup above has already found a name, so this call must not add duplicates.
    init_rid_names();
    EXPECT_EQ(rid_names.size(), 31u);
    // The middle argument is the sub-authority's position: 32 has a name at position 0, but at
    // position 1 it is looked up as a RID and misses.
    EXPECT_EQ(sub_authority_name(5, 0, 32), "Builtin Domain");
    EXPECT_EQ(sub_authority_name(5, 1, 544), "Admins");
    EXPECT_EQ(sub_authority_name(5, 1, 32), "unk");
    EXPECT_EQ(identifier_authority_name(5), "NT Authority");
    EXPECT_EQ(identifier_authority_name(4), "Non Unique Authority");
    EXPECT_EQ(identifier_authority_name(6), "unk");
}
