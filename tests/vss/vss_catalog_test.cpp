#include <gtest/gtest.h>

#include "vss/vss_catalog.h"
#include "vss_builders.h"

using namespace vss_test;

namespace {

const std::string kGuid1 = "11111111-1111-1111-1111-111111111111";
const std::string kGuid2 = "22222222-2222-2222-2222-222222222222";
const std::string kGuidA = "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa";

bool parse(const std::vector<uint8_t>& b, vss_header_map& h, vss_snapshot_map& s, uint32_t size = 0) {
    return parse_vss_catalog(h, s, b.data(), size ? size : uint32_t(b.size()));
}

}  // namespace

TEST(VssCatalog, IdentifierTextAndTest) {
    EXPECT_EQ(vss_identifier_text, "3808876b-c176-4e48-b7ae-04046e6cc752");
    EXPECT_TRUE(is_vss_identifier(vss_identifier));
    uint8_t other[16] = {};
    EXPECT_FALSE(is_vss_identifier(other));
    EXPECT_FALSE(is_vss_identifier(nullptr));
}

TEST(VssCatalog, SizeAndFirstHeaderRules) {
    vss_header_map h;
    vss_snapshot_map s;
    auto ok = empty_catalog(1024);
    EXPECT_TRUE(parse(ok, h, s));
    EXPECT_EQ(h.size(), 1u);
    EXPECT_TRUE(s.empty());

    auto short_one = empty_catalog(1023);
    put_type2(short_one, 128, 0x11, 1, 1, 1);
    EXPECT_FALSE(parse(short_one, h, s));
    EXPECT_TRUE(h.empty());
    EXPECT_TRUE(s.empty());

    auto wrong_type = empty_catalog();
    put32(wrong_type, 20, 3);
    EXPECT_FALSE(parse(wrong_type, h, s));
    auto wrong_id = empty_catalog();
    wrong_id[0] ^= 1;
    EXPECT_FALSE(parse(wrong_id, h, s));
    EXPECT_FALSE(parse_vss_catalog(h, s, nullptr, 4096));
    // A size that is negative as a signed number is refused too.
    EXPECT_FALSE(parse_vss_catalog(h, s, ok.data(), 0x80000000u));
}

// The table of catalog shapes the parse must take apart.
TEST(VssCatalog, ByteBuiltTable) {
    vss_header_map h;
    vss_snapshot_map s;

    // Type 3 then type 2 of one GUID, then type 2 of another: one entry each,
    // both flags, time from type 2 and reference from type 3; map order by text.
    {
        auto b = empty_catalog(2048);
        put_type2(b, 128, 0x22, 0x40000000, 2, 0x01CEEFF22EF402B7ULL);
        put_type3(b, 256, 0x11, 0x6e44000, 0x6e30000, 0x6e48000, 0x6e50000, 0x0001000000000028ULL);
        put_type2(b, 384, 0x11, 0x40000000, 1, 0x01CEEFF1D012A94BULL);
        ASSERT_TRUE(parse(b, h, s));
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s.begin()->first, kGuid1);
        const auto& e1 = s.at(kGuid1);
        EXPECT_TRUE(e1.has_type2 && e1.has_type3 && !e1.has_type1);
        EXPECT_EQ(e1.creation_time, 0x01CEEFF1D012A94BULL);
        EXPECT_EQ(e1.store_file_reference, 0x0001000000000028ULL);
        EXPECT_EQ(e1.store_index, 1u);
        EXPECT_EQ(e1.info.type3_offset, 256u);
        EXPECT_EQ(e1.info.type2_offset, 384u);
        const auto& e2 = s.at(kGuid2);
        EXPECT_EQ(e2.store_file_reference, 0u);
        EXPECT_EQ(e2.store_header_offset, 0u);
        EXPECT_EQ(e2.volume_size, 0x40000000u);
    }
    // Duplicate GUID of one type: the later record's values win.
    {
        auto b = empty_catalog();
        put_type2(b, 128, 0x11, 100, 1, 5);
        put_type2(b, 256, 0x11, 200, 3, 6);
        ASSERT_TRUE(parse(b, h, s));
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s.at(kGuid1).volume_size, 200u);
        EXPECT_EQ(s.at(kGuid1).store_index, 3u);
        EXPECT_EQ(s.at(kGuid1).info.type2_offset, 256u);
    }
    // Entry types 4 and 0 leave no trace; type-1 records of the zero GUID gather.
    {
        auto b = empty_catalog();
        put_record(b, 128, 4, 0x11);
        put_record(b, 256, 0, 0x22);
        put_record(b, 384, 1, 0x00);
        put_record(b, 512, 1, 0x00);
        ASSERT_TRUE(parse(b, h, s));
        ASSERT_EQ(s.size(), 1u);
        const auto& e = s.at("00000000-0000-0000-0000-000000000000");
        EXPECT_TRUE(e.has_type1 && !e.has_type2 && !e.has_type3);
        EXPECT_EQ(e.info.type1_offset, 512u);
    }
    // A block header in mid-file: kept under its offset, later records carry it.
    {
        auto b = empty_catalog(2048);
        put_type2(b, 128, 0x11, 1, 1, 1);
        put_header(b, 640, 2);
        put_type3(b, 768, 0x11, 1, 2, 3, 4, 5);
        put_type3(b, 896, 0x22, 1, 2, 3, 4, 5);
        ASSERT_TRUE(parse(b, h, s));
        ASSERT_EQ(h.size(), 2u);
        EXPECT_TRUE(h.count(640));
        EXPECT_EQ(s.at(kGuid1).info.block_offset, 640u);
        EXPECT_EQ(s.at(kGuid2).info.block_offset, 640u);
        // A new entry made by a type-3 record has no type-1/2 positions.
        EXPECT_EQ(s.at(kGuid2).info.type2_offset, 0u);
        EXPECT_EQ(s.at(kGuid2).info.type1_offset, 0u);
    }
    // A size that is not a multiple of 128: the incomplete last slot is not read.
    {
        auto b = empty_catalog(1024 + 128);
        put_type2(b, 1024, 0xaa, 1, 1, 1);
        ASSERT_TRUE(parse(b, h, s, 1024 + 127));
        EXPECT_TRUE(s.empty());
        ASSERT_TRUE(parse(b, h, s, 1024 + 128));
        EXPECT_TRUE(s.count(kGuidA));
    }
}

TEST(VssCatalog, StoreFileName) {
    vss_snap_catalog_entry e;
    std::memset(e.store_guid, 0x11, 16);
    EXPECT_EQ(make_store_file_name(e),
              "{11111111-1111-1111-1111-111111111111}{3808876b-c176-4e48-b7ae-04046e6cc752}");
}

namespace {

std::vector<uint8_t> store_info_block(const std::u16string& os_name, const std::u16string& service) {
    std::vector<uint8_t> b(16384, 0);
    put_header(b, 0, 4);
    std::memset(b.data() + 128, 0xa1, 16);
    std::memset(b.data() + 144, 0xb2, 16);
    std::memset(b.data() + 160, 0xc3, 16);
    put32(b, 176, 0x19);
    put32(b, 180, 0x7);
    put32(b, 184, 0x00420009);
    size_t at = 192;
    put16(b, at, uint16_t(os_name.size() * 2));
    for (size_t i = 0; i < os_name.size(); ++i) put16(b, at + 2 + 2 * i, uint16_t(os_name[i]));
    at += 2 + os_name.size() * 2;
    put16(b, at, uint16_t(service.size() * 2));
    for (size_t i = 0; i < service.size(); ++i) put16(b, at + 2 + 2 * i, uint16_t(service[i]));
    return b;
}

}  // namespace

TEST(VssCatalog, StoreInformationCopy) {
    {
        auto b = store_info_block(u"HOST", u"SRV");
        vss_snap_catalog_entry e;
        copy_store_information(e, b.data(), uint32_t(b.size()));
        EXPECT_TRUE(e.store_info_loaded);
        EXPECT_EQ(e.info.snapshot_id[0], 0xb2);
        EXPECT_EQ(e.info.snapshot_context, 0x19u);
        EXPECT_EQ(e.info.attribute_flags, 0x00420009u);
        EXPECT_EQ(e.info.operating_machine, "HOST");
        EXPECT_EQ(e.info.service_machine, "SRV");
    }
    {
        // L1 = 0: empty operating name, L2 read at 194.
        auto b = store_info_block(u"", u"SRV");
        vss_snap_catalog_entry e;
        copy_store_information(e, b.data(), uint32_t(b.size()));
        EXPECT_EQ(e.info.operating_machine, "");
        EXPECT_EQ(e.info.service_machine, "SRV");
    }
    {
        // A name is cut at its first NUL unit.
        auto b = store_info_block(std::u16string(u"AB\0CD", 5), u"S");
        vss_snap_catalog_entry e;
        copy_store_information(e, b.data(), uint32_t(b.size()));
        EXPECT_EQ(e.info.operating_machine, "AB");
        EXPECT_EQ(e.info.service_machine, "S");
    }
    {
        // L1 past the bytes read: name left empty; service length outside: not taken.
        auto b = store_info_block(u"HOSTNAME", u"SRV");
        vss_snap_catalog_entry e;
        copy_store_information(e, b.data(), 200);
        EXPECT_TRUE(e.store_info_loaded);
        EXPECT_EQ(e.info.operating_machine, "");
        EXPECT_EQ(e.info.service_machine, "");
        // Service name wholly inside the bytes read is taken.
        vss_snap_catalog_entry f;
        copy_store_information(f, b.data(), 194 + 16 + 2 + 6);
        EXPECT_EQ(f.info.operating_machine, "HOSTNAME");
        EXPECT_EQ(f.info.service_machine, "SRV");
        vss_snap_catalog_entry g;
        copy_store_information(g, b.data(), 194 + 16 + 2 + 5);
        EXPECT_EQ(g.info.service_machine, "");
    }
    {
        // A short store-information block (below the fixed 196 bytes) is not
        // read at all: no underflow, no flag.
        auto b = store_info_block(u"HOST", u"SRV");
        for (uint32_t len : {0u, 100u, 193u, 195u}) {
            vss_snap_catalog_entry e;
            copy_store_information(e, b.data(), len);
            EXPECT_FALSE(e.store_info_loaded) << len;
            EXPECT_EQ(e.info.snapshot_context, 0u);
        }
        vss_snap_catalog_entry e;
        copy_store_information(e, nullptr, 16384);
        EXPECT_FALSE(e.store_info_loaded);
    }
}

// A slot that is no block header and holds a type outside 0 to 3 is a damaged
// entry: named by its offset, type and store GUID; free slots and known
// records are not.
TEST(VssCatalog, DamagedSlotsAreNamed) {
    auto b = empty_catalog(1024);
    put_type2(b, 128, 0x11, 1, 1, 1);
    put_record(b, 256, 0xFFFFFFFF, 0x11);
    put_record(b, 384, 4, 0x22);
    put_record(b, 512, 1, 0xaa);
    const auto damaged = damaged_catalog_slots(b.data(), uint32_t(b.size()));
    ASSERT_EQ(damaged.size(), 2u);
    EXPECT_EQ(damaged[0].offset, 256u);
    EXPECT_EQ(damaged[0].type, 0xFFFFFFFFull);
    EXPECT_EQ(damaged[0].key, kGuid1);
    EXPECT_EQ(damaged[1].offset, 384u);
    EXPECT_EQ(damaged[1].type, 4u);
    EXPECT_EQ(damaged[1].key, kGuid2);
    put_record(b, 256, 3, 0x11);
    put_record(b, 384, 0, 0);
    EXPECT_TRUE(damaged_catalog_slots(b.data(), uint32_t(b.size())).empty());
    EXPECT_TRUE(damaged_catalog_slots(nullptr, 4096).empty());
}
