#include "ntfs/security/secure_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "ntfs/security/sd_text.h"
#include "ntfs/security_builders.h"
#include "support/test_support.h"

using namespace sd_test;

namespace {

const bytes owned = descriptor(sid(5, {32, 544}), sid(5, {18}), {}, acl({ace(0, 0, 0x10000000, sid(5, {18}))}));

// Appends an entry at the stream's end (16-byte aligned), its offset field
// naming `claimed` (its own position when ~0).
uint64_t add_entry(bytes& stream, uint32_t id, const bytes& d, uint64_t claimed = ~0ull) {
    stream.resize((stream.size() + 15) & ~size_t(15), 0);
    const uint64_t at = stream.size();
    const bytes e = sds_entry(0x1234, id, claimed == ~0ull ? at : claimed, d);
    stream.insert(stream.end(), e.begin(), e.end());
    return at;
}

// One $SII index entry: key and data as the index keeps them.
bytes sii_entry(uint32_t id, uint64_t sds_offset, uint32_t length, uint16_t entry_length = 40) {
    bytes e(40, 0);
    put16(e, 0, 0x14);
    put16(e, 2, 20);
    put16(e, 8, entry_length);
    put16(e, 10, 4);
    put32(e, 16, id);
    put32(e, 24, id);
    put64(e, 28, sds_offset);
    put32(e, 36, length);
    return e;
}

bytes indx_block(const std::vector<bytes>& entries) {
    bytes b(4096, 0);
    std::memcpy(b.data(), "INDX", 4);
    size_t at = 0x40;
    for (const auto& e : entries) {
        std::copy(e.begin(), e.end(), b.begin() + std::ptrdiff_t(at));
        at += e.size();
    }
    put32(b, 0x18, 0x28);
    put32(b, 0x1C, uint32_t(at - 0x18 + 16));
    put16(b, at + 8, 16);  // end entry
    put16(b, at + 12, 2);
    return b;
}

// What a walk of $SII reaches: $SDS offset by key, text block by offset.
struct sii_result {
    std::map<uint32_t, uint64_t> offsets;
    std::map<uint64_t, std::string> texts;
};

sii_result walk(const bytes& sii, bool root, const bytes& sds) {
    sii_result r;
    walk_sii(sii, root, [&](const uint8_t* e, uint32_t) {
        uint32_t key = 0;
        uint64_t offset = 0;
        std::memcpy(&key, e + 16, 4);
        std::memcpy(&offset, e + 28, 8);
        r.offsets.emplace(key, offset);
        uint32_t length = 0;
        if (sds_entry_accepted(sds.data(), sds.size(), offset, length))
            r.texts.emplace(offset, sds_entry_text(sds, offset, length));
    });
    return r;
}

}  // namespace

TEST(SecureStreams, SdsEntriesByTheirOffsetField) {
    bytes stream;
    const uint64_t first = add_entry(stream, 0x100, owned);
    add_entry(stream, 0x100, descriptor(sid(5, {19}), {}, {}, {}));     // same id later: not kept
    add_entry(stream, 0x101, owned, first);                              // a copy naming the first's place
    add_entry(stream, 0x102, descriptor({}, {}, {}, acl({})));           // neither owner nor group
    const uint64_t tail = add_entry(stream, 0x103, owned);
    security_cache cache;
    ASSERT_TRUE(sds_to_cache(stream, cache));
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.at(0x100).owner_sid, "S-1-5-32-544");
    EXPECT_EQ(cache.at(0x100).sds_offset, first);
    EXPECT_EQ(cache.at(0x103).sds_offset, tail);
    std::vector<std::vector<uint8_t>> entries;
    ASSERT_TRUE(sds_to_entries(stream, entries));
    EXPECT_EQ(entries.size(), 4u);  // the copy is not taken; the ownerless one is
    EXPECT_EQ(entries[0], bytes(stream.begin(), stream.begin() + std::ptrdiff_t(20 + owned.size())));
}

TEST(SecureStreams, AcceptanceRule) {
    bytes stream(64, 0);
    uint32_t length = 0;
    // Length exactly 40: not taken.
    const bytes small = sds_entry(0, 1, 0, bytes(20, 0));
    std::copy(small.begin(), small.end(), stream.begin());
    EXPECT_FALSE(sds_entry_accepted(stream.data(), stream.size(), 0, length));
    // 41 bytes: taken.
    put32(stream, 16, 41);
    EXPECT_TRUE(sds_entry_accepted(stream.data(), stream.size(), 0, length));
    EXPECT_EQ(length, 41u);
    // Past the stream's end, or a header cut by it: not taken.
    put32(stream, 16, 65);
    EXPECT_FALSE(sds_entry_accepted(stream.data(), stream.size(), 0, length));
    EXPECT_FALSE(sds_entry_accepted(stream.data(), stream.size(), 48, length));
    EXPECT_FALSE(sds_entry_accepted(stream.data(), stream.size(), 100, length));
    // The walk moves on by 16 past a position it does not take.
    bytes walked(32, 0);
    add_entry(walked, 0x100, owned);
    std::vector<uint64_t> seen;
    walk_sds(walked, [&](uint64_t p, uint32_t) { seen.push_back(p); });
    EXPECT_EQ(seen, std::vector<uint64_t>{32});
    security_cache cache;
    EXPECT_FALSE(sds_to_cache(bytes(100, 0), cache));
}

TEST(SecureStreams, SiiEntriesReachTheirDescriptors) {
    bytes sds;
    const uint64_t a = add_entry(sds, 0x100, owned);
    const uint64_t b = add_entry(sds, 0x101, descriptor(sid(5, {32, 545}), {}, {}, {}));
    const bytes block = indx_block({sii_entry(0x100, a, 0), sii_entry(0x101, b, 0), sii_entry(0x102, 5000, 0)});
    sii_result r = walk(block, false, sds);
    EXPECT_EQ(r.offsets.size(), 3u);
    EXPECT_EQ(r.offsets.at(0x101), b);
    ASSERT_EQ(r.texts.size(), 2u);
    EXPECT_EQ(r.texts.at(a),
              "Security Identifiers\nowner sid [S-1-5-32-544]\ngroup sid [S-1-5-18]\n\n"
              "Discretionary Access Control List\naccess allowed  Local System    GENERIC_ALL\n");
    EXPECT_EQ(r.texts.at(b), "Security Identifiers\nowner sid [S-1-5-32-545]\n");
    // Blocks after the first are read; one that is not "INDX" ends the walk.
    bytes two = block;
    const bytes second = indx_block({sii_entry(0x200, a, 0)});
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(walk(two, false, sds).offsets.size(), 4u);
    bytes stopped = block;
    stopped.insert(stopped.end(), 4096, 0);
    stopped.insert(stopped.end(), second.begin(), second.end());
    EXPECT_EQ(walk(stopped, false, sds).offsets.size(), 3u);
    // The index root form: entries from byte 32.
    bytes root(32, 0);
    for (const auto& e : {sii_entry(0x100, a, 0), sii_entry(0x101, b, 0)}) root.insert(root.end(), e.begin(), e.end());
    root.resize(root.size() + 16, 0);
    r = walk(root, true, sds);
    EXPECT_EQ(r.offsets.size(), 2u);
    EXPECT_EQ(r.texts.size(), 2u);
}

TEST(SecureStreams, SiiWalkStopsAtZeroAndOverlongEntries) {
    bytes sds;
    const uint64_t a = add_entry(sds, 0x100, owned);
    // An entry of length 0 ends the block: the one after it is not read.
    EXPECT_EQ(walk(indx_block({sii_entry(0x100, a, 0), sii_entry(0x101, a, 0, 0), sii_entry(0x102, a, 0)}), false, sds)
                  .offsets.size(),
              1u);
    // An entry whose length passes the block.
    EXPECT_EQ(walk(indx_block({sii_entry(0x100, a, 0), sii_entry(0x101, a, 0, 0xF000)}), false, sds).offsets.size(),
              1u);
    // Entries too short for their key and data are stepped over.
    bytes short_entry = sii_entry(0x100, a, 0, 24);
    short_entry.resize(24);
    const sii_result r = walk(indx_block({short_entry, sii_entry(0x101, a, 0)}), false, sds);
    EXPECT_EQ(r.offsets.size(), 1u);
    EXPECT_TRUE(r.offsets.count(0x101));
    EXPECT_TRUE(walk(bytes(10, 0), false, sds).offsets.empty());
    EXPECT_TRUE(walk(bytes(40, 0), true, sds).offsets.empty());
}

// Every $SDS entry of a Windows volume renders; the $SDS stream is read with
// icat, independently of this library.
TEST(SecureStreams, VsstestDescriptorsRender) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    if (!vok_test::have_program("icat") || !vok_test::have_program("istat") || !vok_test::have_program("mmls"))
        VOK_SKIP() << "sleuthkit is not installed";
    // The NTFS volume: the image itself or its first NTFS partition.
    std::vector<std::string> offset_args;
    const auto mm = vok_test::run_process("mmls", {raw});
    if (mm.status == 0) {
        std::istringstream lines(mm.out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("NTFS") == std::string::npos) continue;
            std::istringstream f(line);
            std::string slot, id, start;
            f >> slot >> id >> start;
            offset_args = {"-o", std::to_string(std::stoull(start))};
            break;
        }
    }
    // The attribute of $Secure named $SDS, as istat lists it.
    std::vector<std::string> args = offset_args;
    args.push_back(raw);
    args.push_back("9");
    const auto st = vok_test::run_process("istat", args);
    ASSERT_EQ(st.status, 0) << st.err;
    const size_t named = st.out.find("Name: $SDS");
    ASSERT_NE(named, std::string::npos);
    const size_t open = st.out.rfind("(128-", named);
    ASSERT_NE(open, std::string::npos);
    args.back() = "9-" + st.out.substr(open + 1, st.out.find(')', open) - open - 1);
    const auto r = vok_test::run_process("icat", args);
    ASSERT_EQ(r.status, 0) << r.err;
    const bytes sds(r.out.begin(), r.out.end());
    size_t count = 0, owners = 0;
    walk_sds(sds, [&](uint64_t position, uint32_t length) {
        ++count;
        const std::string text = sds_entry_text(sds, position, length);
        EXPECT_EQ(text.rfind("Security Identifiers\n", 0), 0u);
        EXPECT_EQ(text.find("out of range"), std::string::npos) << text;
        std::ostringstream compact;
        sd_to_compact_text(compact, sds.data() + position + 20, length - 20, true, true);
        if (text.find("owner sid [S-1-") != std::string::npos) ++owners;
    });
    EXPECT_GE(count, 5u);
    EXPECT_EQ(owners, count);
    security_cache cache;
    ASSERT_TRUE(sds_to_cache(sds, cache));
    EXPECT_TRUE(cache.count(0x100));
}
