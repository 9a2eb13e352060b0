/*
 * Checks parse_indx_file, which reads 4096-byte INDX blocks from memory and prints the directory
 * entries it finds. The first tests build blocks by hand with indxf::protected_block, and
 * parse_file turns the printed body-file lines back into sorted rows of name, offset and slack
 * mark. They cover where reading stops, how sector ends are restored and which entries the
 * context's options select. The last test takes index streams of a real image from icat and
 * expects the same rows as the volume reader gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "indx_fixtures.h"
#include "disk/file_reference.h"
#include "walker/indx_file.h"
#include "walker/indx_readers.h"
#include "walker_volumes.h"
#include "support/test_support.h"

namespace {

using idxb::ref;

idxb::entry_spec spec(const std::u16string& name, uint64_t record)
{
    idxb::entry_spec s;
    s.reference = ref(record, 1);
    s.parent = ref(5, 5);
    s.name = name;
    return s;
}

// Six entries of 152 bytes: the name of the third crosses the end of the first sector.
std::vector<std::vector<uint8_t>> entries(const std::u16string& prefix, uint64_t first_record)
{
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < 6; ++i)
        out.push_back(idxb::entry(spec(prefix + char16_t(u'a' + i) + u"_name_of_thirty_five_chars_xy.txt", first_record + i)));
    return out;
}

struct written {
    std::string name;
    uint64_t offset;
    bool slack;
    // Order goes by offset first, so front() is the entry nearest the start; equality also
    // compares the slack mark.
    bool operator<(const written& o) const { return std::tie(offset, name) < std::tie(o.offset, o.name); }
    bool operator==(const written& o) const { return name == o.name && offset == o.offset && slack == o.slack; }
};

// The body-file lines of parse_indx_file as (name, offset, slack).
std::vector<written> parse_file(std::vector<uint8_t> data, mft_entries_ctx& ctx, bool* result = nullptr,
                                bool scan_slack = true, uint32_t* blocks_read = nullptr)
{
    // Sets the output format and leaves the selection options as the caller set them. Offsets must
    // come out in decimal, since stoull below reads base 10.
    ctx.bodyfile = 1;
    ctx.header_pending = 0;
    ctx.hexadecimal = 0;
    ctx.indx_file_path = "x.indx";
    std::ostringstream out;
    const bool r = parse_indx_file(out, 0, ctx, data.data(), uint32_t(data.size()), scan_slack, blocks_read);
    if (result) *result = r;
    std::vector<written> rows;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        // Two characters stand before the name, which runs to the next bar. The marker "; indx
        // offset: " is 15 characters long, and stoull stops at the first non-digit, so a following
        // " (slack)" does no harm.
        const std::string name = line.substr(2, line.find('|', 2) - 2);
        const auto at = name.find("; indx offset: ");
        written w{name.substr(0, at), std::stoull(name.substr(at + 15)), name.find(" (slack)") != std::string::npos};
        rows.push_back(w);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<uint8_t> join(const std::vector<std::vector<uint8_t>>& blocks)
{
    std::vector<uint8_t> out;
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::set<std::string> names(const std::vector<written>& rows)
{
    std::set<std::string> out;
    for (const auto& w : rows) out.insert(w.name);
    return out;
}

}  // namespace

TEST(IndxFile, BlocksRead)
{
    const auto a = indxf::protected_block(entries(u"a", 100));
    const auto b = indxf::protected_block(entries(u"b", 200));
    const auto c = indxf::protected_block(entries(u"c", 300));
    const auto d = indxf::protected_block(entries(u"d", 400));
    const std::vector<uint8_t> zeros(4096, 0);
    struct row {
        const char* what;
        std::vector<uint8_t> data;
        size_t names;
        bool result;
        uint32_t blocks_read;  // from the start, before the block that ended the reading
    };
    std::vector<uint8_t> cut = a;
    // Block a and 3904 zero bytes, too few for a second block.
    cut.resize(8000);
    // The zero block has no signature and ends the reading, so block d is not reached: three
    // blocks of six names give 18.
    const std::vector<row> rows = {
        {"three blocks, zeros, one more", join({a, b, c, zeros, d}), 18, true, 3},
        {"8000 bytes hold one block", cut, 6, true, 1},
        {"4095 bytes hold none", std::vector<uint8_t>(a.begin(), a.begin() + 4095), 0, false, 0},
        {"15 bytes", std::vector<uint8_t>(a.begin(), a.begin() + 15), 0, false, 0},
        {"no INDX signature", zeros, 0, false, 0},
    };
    for (const auto& r : rows) {
        mft_entries_ctx ctx;
        // Both results start with values that no row expects, so a call that leaves them unset
        // fails.
        bool result = !r.result;
        uint32_t blocks_read = 99;
        const auto out = parse_file(r.data, ctx, &result, true, &blocks_read);
        EXPECT_EQ(result, r.result) << r.what;
        EXPECT_EQ(blocks_read, r.blocks_read) << r.what;
        EXPECT_EQ(names(out).size(), r.names) << r.what;
        for (const auto& w : out) EXPECT_NE(w.name[0], 'd') << r.what;
    }
}

TEST(IndxFile, FixupCounts)
{
    const std::set<std::string> whole = [] {
        std::set<std::string> s;
        for (int i = 0; i < 6; ++i) s.insert(std::string("a") + char('a' + i) + "_name_of_thirty_five_chars_xy.txt");
        return s;
    }();
    struct row {
        const char* what;
        uint16_t count, array;
    };
    // protected_block swaps sector ends only for a count of 2 or more and an array that fits: 4090
    // + 18 is past 4096, so that block keeps its true bytes. With count 2 just the first sector is
    // protected, which is enough here, since the entries stop before byte 992.
    const std::vector<row> rows = {
        {"count 0: as read", 0, 0x28},
        {"count 1: as read", 1, 0x28},
        {"count 9: eight sectors", 9, 0x28},
        {"count 10: still eight sectors", 10, 0x28},
        {"count 2: one sector", 2, 0x28},
        {"array past the block: as read", 9, 4090},
    };
    for (const auto& r : rows) {
        mft_entries_ctx ctx;
        auto block = indxf::protected_block(entries(u"a", 100), {}, r.count, r.array);
        // If applied, the ninth entry would write at byte 9 * 512 - 2 = 4606, beyond the 4096-byte
        // block.
        if (r.count == 10) idxb::put16(block, 0x28 + 18, 0x4141);  // an array entry for a ninth sector
        EXPECT_EQ(names(parse_file(block, ctx)), whole) << r.what;
    }
    // Without the fix-up the entry across the first sector end would be damaged.
    auto block = indxf::protected_block(entries(u"a", 100));
    // Count 1 turns the fix-up off while the sector ends still hold 0x0707. The third entry starts
    // at 64 + 2 * 152 = 368 and its name at 450, so bytes 510 and 511 are the y of "xy".
    idxb::put16(block, 6, 1);
    mft_entries_ctx ctx;
    EXPECT_NE(names(parse_file(block, ctx)), whole);
}

TEST(IndxFile, SelectionOffsetsAndDirectory)
{
    auto stale = idxb::entry(spec(u"gone.txt", 77));
    const auto a = indxf::protected_block(entries(u"a", 100), stale);
    auto b_entries = entries(u"b", 200);
    const auto b = indxf::protected_block(b_entries, stale);
    const auto data = join({a, b});

    auto node_end = [](const std::vector<std::vector<uint8_t>>& e) {
        // Gives the first byte after the end entry, where protected_block puts the stale entry: 64
        // + 6 * 152 + 16 = 992.
        size_t at = 0x40;
        for (const auto& x : e) at += x.size();
        return at + 16;
    };
    mft_entries_ctx ctx;
    const auto live = parse_file(data, ctx);
    EXPECT_EQ(live.size(), 12u);
    for (const auto& w : live) EXPECT_FALSE(w.slack);
    EXPECT_EQ(live.front().name, "aa_name_of_thirty_five_chars_xy.txt");
    EXPECT_EQ(live.front().offset, 0x40u);  // 24 + node position 0x28

    // indx_live_only keeps its starting value here, so the slack option alone is enough to turn
    // the selection round.
    ctx.indx_slack_only = 1;
    const auto slack = parse_file(data, ctx);
    ASSERT_EQ(slack.size(), 2u);
    EXPECT_EQ(slack[0].name, "gone.txt");
    EXPECT_EQ(slack[0].offset, node_end(entries(u"a", 100)));
    EXPECT_EQ(slack[1].offset, 4096 + node_end(b_entries));
    EXPECT_TRUE(slack[0].slack && slack[1].slack);

    ctx.indx_slack_only = 0;
    ctx.indx_live_only = 0;
    EXPECT_EQ(parse_file(data, ctx).size(), 14u);
    ctx.indx_by_key = 1;  // the two copies of gone.txt have one name and time set
    EXPECT_EQ(parse_file(data, ctx).size(), 13u);

    ctx.indx_by_key = 0;
    // Without the slack scan the 6 + 6 live entries remain, though the options still admit both
    // kinds.
    EXPECT_EQ(parse_file(data, ctx, nullptr, false).size(), 12u);  // no carving
}

TEST(IndxFile, SameEntriesAsTheVolumeReader)
{
    if (!vok_test::have_program("icat")) VOK_SKIP() << "icat (sleuthkit) is not installed";
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_dirs/dirs.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    uint64_t many = 0;
    for (const auto& l : walker_test::fls({image, "5"}))
        if (l.name == "many") many = l.record;
    ASSERT_NE(many, 0u);
    for (const uint64_t directory : {uint64_t(5), many}) {
        // Attribute 160 is 0xA0, the index allocation, so entries from the index root are left out
        // of the volume's list below.
        const auto stream = vok_test::run_process("icat", {image, std::to_string(directory) + "-160"});
        ASSERT_EQ(stream.status, 0) << stream.err;
        ASSERT_GE(stream.out.size(), 4096u);
        mft_entries_ctx file_ctx;
        file_ctx.indx_live_only = 0;
        file_ctx.record_count = v.ctx->record_count;
        const auto from_file = parse_file(std::vector<uint8_t>(stream.out.begin(), stream.out.end()), file_ctx);

        std::vector<uint8_t> allocation, root;
        indx_entries_by_time by_time;
        indx_entries_by_key by_key;
        ASSERT_TRUE(read_dir_index_attributes(allocation, root, by_time, by_key, *v.ctx, directory, 1, true));
        std::vector<written> from_volume;
        for (const auto& [t, e] : by_time)
            if (e.source_attribute == 0xA0) from_volume.push_back({e.name, e.offset, e.allocated == 0});
        std::sort(from_volume.begin(), from_volume.end());
        EXPECT_EQ(from_file, from_volume) << directory;
        // Two empty lists would be equal too, so each directory must give a minimum.
        EXPECT_GE(from_volume.size(), directory == 5 ? 10u : 300u);
    }
}
