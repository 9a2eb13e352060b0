// The directory index readers on real volumes: the directory volume of
// scripts/make_ntfs_dir_images.sh and the Windows-made fixture images, with
// sleuthkit's fls as the independent reader of the live entries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "disk/file_reference.h"
#include "util/text/case_trim.h"
#include "walker/indx_readers.h"
#include "walker_volumes.h"
#include "support/test_support.h"

namespace {

using walker_test::opened_volume;

uint32_t flags_of(mft_entries_ctx& ctx, uint64_t record)
{
    uint32_t flags = 0;
    EXPECT_TRUE(mft_record_flags(ctx, &flags, record)) << record;
    return flags;
}

// The live entries of a directory as (name, record), DOS-only names aside.
std::set<std::pair<std::string, uint64_t>> live_names(mft_entries_ctx& ctx, uint64_t directory)
{
    std::vector<uint8_t> allocation, root;
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    // The record's real flags go in: with 0, as RecordNotInUseMakesLiveEntriesSlack shows, live
    // entries would come back as slack and fail the check below. The last argument, false, leaves
    // slack entries out.
    read_dir_index_attributes(allocation, root, by_time, by_key, ctx, directory, flags_of(ctx, directory), false);
    std::set<std::pair<std::string, uint64_t>> out;
    for (const auto& [t, e] : by_time) {
        EXPECT_EQ(e.allocated, 1) << e.name;
        // The root's entry for itself is no name of fls.
        if (e.name_namespace() != 2 && e.name != ".") out.emplace(e.name, reference_record(e.file_reference()));
    }
    return out;
}

std::set<std::string> lower_names(const std::set<std::pair<std::string, uint64_t>>& entries)
{
    std::set<std::string> out;
    for (auto [name, record] : entries) out.insert(to_lower(name));
    return out;
}

// Names that differ in letter case only share one live key, so of such
// twins one comes back: the names agree without regard to case, and every
// entry given is one that fls lists.
void expect_live_entries_as_fls(const std::string& image)
{
    // A skip or a failed ASSERT returns from this helper only, so the callers do nothing after it.
    if (!vok_test::have_program("fls")) VOK_SKIP() << "fls (sleuthkit) is not installed";
    opened_volume v;
    ASSERT_TRUE(v.open(image));
    const auto directories = walker_test::allocated_directories(image);
    ASSERT_GT(directories.size(), 1u);
    for (const uint64_t d : directories) {
        const auto got = live_names(*v.ctx, d);
        const auto expected = walker_test::fls_names(image, d);
        // The folded sets catch an entry that is missing. The exact lookup after them catches a
        // wrong record number or a letter case that fls does not list.
        EXPECT_EQ(lower_names(got), lower_names(expected)) << d;
        for (const auto& e : got) EXPECT_TRUE(expected.count(e)) << d << " " << e.first;
    }
}

std::vector<std::string> deleted_names()
{
    std::vector<std::string> out;
    std::ifstream f(vok_test::source_path("tests/data/ntfs_dirs/deleted.txt"));
    for (std::string line; std::getline(f, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

struct dirs_test : ::testing::Test {
    // Declared before v and so destroyed after it: the folder of the image file outlives the
    // opened volume.
    vok_test::temp_dir dir;
    std::string image;
    opened_volume v;
    uint64_t many = 0;
    uint64_t temp = 0;  // small enough for its $INDEX_ROOT

    void SetUp() override
    {
        std::string why;
        image = walker_test::unpack_xz(dir, "tests/data/ntfs_dirs/dirs.img.xz", &why);
        if (image.empty()) VOK_SKIP() << why;
        ASSERT_TRUE(v.open(image));
        // Record 5 is the root directory of an NTFS volume. Its index supplies the record numbers
        // of many and Temp, so the tests need no fixed numbers.
        MFT_metadata root;
        ASSERT_TRUE(read_mft_entry(root, *v.ctx, 5, 0));
        std::vector<uint8_t> a, r;
        indx_entries_by_time by_time;
        indx_entries_by_key by_key;
        ASSERT_TRUE(read_dir_index_attributes(a, r, by_time, by_key, *v.ctx, 5, 1, false));
        for (const auto& [t, e] : by_time)
            if (e.name == "many")
                many = reference_record(e.file_reference());
            else if (e.name == "Temp")
                temp = reference_record(e.file_reference());
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests may take
        // both numbers as found.
        ASSERT_NE(many, 0u);
        ASSERT_NE(temp, 0u);
    }
};

}  // namespace

TEST_F(dirs_test, LiveEntriesEqualFls) { expect_live_entries_as_fls(image); }

TEST(IndxReadersFixtures, WindowsVolumeLiveEntriesEqualFls)
{
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    expect_live_entries_as_fls(image);
}

TEST(IndxReadersFixtures, ShadowCopyVolumeLiveEntriesEqualFls)
{
    VOK_NEED_RAW_IMAGE(image, "vsstest");
    expect_live_entries_as_fls(image);
}

TEST_F(dirs_test, DeletedNamesAreSlackOfMany)
{
    std::vector<uint8_t> allocation, root;
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    ASSERT_TRUE(read_dir_index_attributes(allocation, root, by_time, by_key, *v.ctx, many, 1, true));
    std::set<std::string> deleted, live;
    for (const auto& [t, e] : by_time) {
        if (e.allocated)
            live.insert(e.name);
        else if (e.comment == "deleted")
            deleted.insert(e.name);
        EXPECT_TRUE(e.source_attribute == 0x90 || e.source_attribute == 0xA0);
    }
    const auto names = deleted_names();
    ASSERT_EQ(names.size(), 100u);
    // A name whose index bytes were written over is gone for every reader:
    // each one still held whole by an INDX block of the image is found.
    const std::string bytes = vok_test::read_file(image);
    size_t still_there = 0;
    for (const auto& n : names) {
        EXPECT_FALSE(live.count(n)) << n;
        std::string utf16;
        // Right for ASCII names, where UTF-16LE puts a zero byte after the character.
        for (char c : n) utf16 += std::string{c, '\0'};
        // The raw image is searched block by block while its sector ends still hold sequence
        // numbers, so a name that crosses one is not found here and is not demanded of the reader.
        // still_there is thus a lower bound, and deleted may be larger.
        bool held = false;
        for (size_t at = 0; !held && at + 4096 <= bytes.size(); at += 4096)
            held = bytes.compare(at, 4, "INDX") == 0 &&
                   std::string_view(bytes).substr(at, 4096).find(utf16) != std::string_view::npos;
        if (!held) continue;
        ++still_there;
        EXPECT_TRUE(deleted.count(n)) << n;
    }
    EXPECT_GE(still_there, 80u);
    EXPECT_GE(deleted.size(), still_there);
    EXPECT_EQ(live.size(), 200u);
    EXPECT_TRUE(root.size() > 16 && allocation.empty());  // chunked reading keeps no allocation bytes
}

namespace {

// Offsets and names of a directory's entries, read in chunks or (hexdump)
// whole; with hexdump each allocation entry's offset must point at its own
// bytes. *blocks receives the number of INDX blocks read whole.
std::multiset<std::tuple<uint64_t, std::string, std::string>> entries_read(mft_entries_ctx& ctx, uint64_t directory,
                                                                           bool hexdump, size_t* blocks = nullptr)
{
    // Set on each call and put back to 0 at the end, as the callers use one context for both
    // modes.
    ctx.hexdump = hexdump ? 1 : 0;
    std::vector<uint8_t> allocation, root;
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    EXPECT_TRUE(read_dir_index_attributes(allocation, root, by_time, by_key, ctx, directory, 1, true));
    std::multiset<std::tuple<uint64_t, std::string, std::string>> out;
    for (const auto& [t, e] : by_time) {
        out.emplace(e.offset, e.name, e.comment);
        if (hexdump && e.source_attribute == 0xA0) {
            // EXPECT does not stop the test, so the bound is tested again before memcmp reads the
            // 16 bytes.
            EXPECT_LT(e.offset + 16, allocation.size());
            if (e.offset + 16 < allocation.size()) {
                EXPECT_EQ(std::memcmp(allocation.data() + e.offset, e.raw, 16), 0) << e.name;
            }
        }
    }
    EXPECT_EQ(allocation.size() % 4096, 0u);
    // The allocation bytes are kept just in hexdump mode, so *blocks would be 0 for a chunked
    // read.
    EXPECT_EQ(allocation.empty(), !hexdump);
    if (blocks) *blocks = allocation.size() / 4096;
    ctx.hexdump = 0;
    return out;
}

}  // namespace

TEST_F(dirs_test, HexdumpModeGivesTheSameOffsets)
{
    // The two calls may run in either order, which is fine because entries_read sets the mode
    // itself and resets it.
    EXPECT_EQ(entries_read(*v.ctx, many, false), entries_read(*v.ctx, many, true));
}

// A directory of 1,500 files whose allocation takes several chunks of 32
// blocks (scripts/make_walker_images.sh).
TEST(IndxReadersBigDirectory, ChunkedAndWholeReadsAgree)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/walker/bigdir.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    opened_volume v;
    ASSERT_TRUE(v.open(image));
    uint64_t big = 0;
    {
        std::vector<uint8_t> a, r;
        indx_entries_by_time by_time;
        indx_entries_by_key by_key;
        ASSERT_TRUE(read_dir_index_attributes(a, r, by_time, by_key, *v.ctx, 5, 1, false));
        for (const auto& [t, e] : by_time)
            if (e.name == "big") big = reference_record(e.file_reference());
    }
    ASSERT_NE(big, 0u);
    size_t blocks = 0;
    const auto whole = entries_read(*v.ctx, big, true, &blocks);
    // More than 64 blocks means that a third chunk of 32 is needed. An offset counted from the
    // chunk's start instead of the allocation's would differ from the whole read from block 32 on.
    EXPECT_GT(blocks, 64u);
    EXPECT_EQ(entries_read(*v.ctx, big, false), whole);
    size_t beyond_two_chunks = 0, live = 0, deleted = 0;
    for (const auto& [offset, name, comment] : whole) {
        if (offset >= 64 * 4096) ++beyond_two_chunks;
        if (comment.empty()) ++live;
        if (comment == "deleted") ++deleted;
    }
    EXPECT_GT(beyond_two_chunks, 100u);
    EXPECT_EQ(live, 1500u - 214u);
    EXPECT_GE(deleted, 150u);
    // Tested here too, so that a missing fls does not bring up the helper's skip after the checks
    // above have run.
    if (vok_test::have_program("fls")) expect_live_entries_as_fls(image);
}

TEST_F(dirs_test, RecordNotInUseMakesLiveEntriesSlack)
{
    std::vector<uint8_t> allocation, root;
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    ASSERT_TRUE(read_dir_index_attributes(allocation, root, by_time, by_key, *v.ctx, many, 0, true));
    std::map<std::string, int> labels;
    for (const auto& [t, e] : by_time) {
        EXPECT_EQ(e.allocated, 0);
        // The first six characters serve as the label, so "deleted" counts as "delete" and a
        // shorter comment as itself.
        ++labels[e.comment.substr(0, 6)];
    }
    EXPECT_EQ(labels.count("exists"), 0u);
    // Entries that would be live in a directory in use keep an empty comment, and the 200 of them
    // account for the minimum.
    EXPECT_GE(labels[""], 200);
}

namespace {

struct event_log {
    std::vector<std::string> paths;
    std::vector<log_record> records;
    std::vector<uint64_t> values;
    uint64_t* counter = nullptr;
};

// counter and record arrive as integers that hold addresses. The record is copied, so the checks
// do not depend on what the caller does with it later. The counter is raised here, by the
// callback, and must be the same object in each call.
int on_event(void* context, const std::string* message, uintptr_t value, uintptr_t counter, uintptr_t record, int* kind)
{
    auto* log = static_cast<event_log*>(context);
    log->paths.push_back(*message);
    log->records.push_back(*reinterpret_cast<const log_record*>(record));
    log->values.push_back(value);
    auto* c = reinterpret_cast<uint64_t*>(counter);
    if (log->counter) {
        EXPECT_EQ(c, log->counter);
    }
    log->counter = c;
    ++*c;
    EXPECT_EQ(kind, nullptr);
    return 0;
}

}  // namespace

TEST_F(dirs_test, ReportsEachEntryToTheCallback)
{
    event_log log;
    // The context keeps the address of log, so log must outlive the report call.
    v.ctx->event_callback = on_event;
    v.ctx->event_callback_ctx = &log;
    ASSERT_TRUE(report_dir_index_entries(77, *v.ctx, "\\many", many, 1, true));
    ASSERT_GE(log.records.size(), 300u);
    // Holds when the counter starts at 0 and the callback alone raises it. It is read after the
    // report has returned, so it must outlive that call.
    EXPECT_EQ(*log.counter, log.records.size());
    size_t slack = 0;
    for (size_t i = 0; i < log.records.size(); ++i) {
        const log_record& r = log.records[i];
        EXPECT_EQ(log.values[i], 77u);
        EXPECT_EQ(log.paths[i], r.path);
        EXPECT_EQ(r.path.rfind("\\many/", 0), 0u) << r.path;
        EXPECT_EQ(r.time_type, 1u);
        EXPECT_EQ(r.flag2, 1);
        EXPECT_EQ(r.flag3, 1);
        EXPECT_NE(r.position, 0u);
        // A slack entry's kind is 0x40 above a live one's: 0x4D against 0x0D. The 0x20 is added
        // for an entry that is no directory, as the hand-made record below shows: 0x4D + 0x20 =
        // 0x6D.
        if (r.note.rfind("slack", 0) == 0) {
            ++slack;
            EXPECT_TRUE(r.kind == 0x4D + 0x10 || r.kind == 0x4D + 0x20) << r.kind;
        } else {
            EXPECT_EQ(r.note, "");
            EXPECT_TRUE(r.kind == 0x0D + 0x10 || r.kind == 0x0D + 0x20) << r.kind;
            EXPECT_NE(r.inode, 0u);
            EXPECT_NE(r.sequence, 0u);
        }
    }
    EXPECT_GE(slack, 100u);
    EXPECT_EQ(v.ctx->tree_root_path_utf8, log.paths.back());

    // The filled record of one entry, field by field.
    _NTFS_INDX_ENTRY_EXX e;
    // A file reference holds the record number in its low 48 bits and the sequence number in the
    // top 16, so 90 and 7 must come back apart.
    const uint64_t ref = (uint64_t(7) << 48) | 90;
    std::memcpy(e.raw, &ref, 8);
    const uint64_t size = 4096, times[4] = {11, 22, 33, 44};  // B, M, C, A
    std::memcpy(e.raw + 24, times, 32);
    std::memcpy(e.raw + 56, &size, 8);
    e.raw[72] = 0x20;
    e.name = "n.txt";
    e.offset = 0x1234;
    // e.allocated is not set and keeps its starting value; the note and kind expected below are
    // those of a slack entry.
    e.comment = "deleted";
    e.source_attribute = 0x90;
    set_current_item_from_indx(*v.ctx, e, "C:\\d");
    const log_record& r = v.ctx->log_rec;
    EXPECT_EQ(r.path, "C:\\d/n.txt");
    EXPECT_EQ(r.inode, 90u);
    EXPECT_EQ(r.sequence, 7u);
    EXPECT_EQ(r.size, 4096u);
    EXPECT_EQ(r.btime, 11u);
    EXPECT_EQ(r.mtime, 22u);
    EXPECT_EQ(r.ctime, 33u);
    EXPECT_EQ(r.atime, 44u);
    EXPECT_EQ(r.mode, 0x20u);
    EXPECT_EQ(r.is_dir, 0);
    EXPECT_EQ(r.position, 0x1234u);
    EXPECT_EQ(r.note, "slack, deleted");
    EXPECT_EQ(r.kind, 0x4Du + 0x20u);
    // r is a reference to this same record in the context, so its values must be compared before
    // the reset.
    v.ctx->log_rec.reset();
    EXPECT_EQ(v.ctx->log_rec.sequence, 0u);
    EXPECT_EQ(v.ctx->log_rec.position, 0u);
}

TEST_F(dirs_test, CollectsByReference)
{
    std::multimap<mft_inode_t, _NTFS_INDX_ENTRY_EXX> live, slack;
    std::map<mft_inode_t, MFT_parents_w_name> directories;
    uint32_t flags = 0;
    // 0 goes in for a number not yet known, and the call replaces it with the record's own. Later
    // calls pass that number and must agree with it, as the last check shows.
    uint16_t sequence = 0;
    ASSERT_TRUE(collect_dir_index_entries(live, slack, directories, flags, *v.ctx, many, sequence, true, true));
    EXPECT_NE(sequence, 0);
    EXPECT_EQ(flags & 3, 3u);
    EXPECT_EQ(live.size(), 200u);
    EXPECT_GE(slack.size(), 100u);
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_EQ(directories.begin()->second.name, "many");
    EXPECT_EQ(directories.begin()->first.record(), many);
    for (const auto& [key, e] : live) EXPECT_EQ(key.value, e.file_reference());

    // Again: no second registration; only slack wanted: every entry is slack.
    std::multimap<mft_inode_t, _NTFS_INDX_ENTRY_EXX> live2, slack2;
    // The two booleans ask for live and for slack entries. With live declined, live entries move
    // to slack rather than vanish, so the count is the sum of both lists of the first call.
    ASSERT_TRUE(collect_dir_index_entries(live2, slack2, directories, flags, *v.ctx, many, sequence, false, true));
    EXPECT_EQ(directories.size(), 1u);
    EXPECT_TRUE(live2.empty());
    EXPECT_EQ(slack2.size(), live.size() + slack.size());

    // Neither: the registration only.
    std::map<mft_inode_t, MFT_parents_w_name> fresh;
    ASSERT_TRUE(collect_dir_index_entries(live2, slack2, fresh, flags, *v.ctx, many, sequence, false, false));
    EXPECT_EQ(fresh.size(), 1u);

    uint16_t wrong = uint16_t(sequence + 1);
    EXPECT_FALSE(collect_dir_index_entries(live2, slack2, fresh, flags, *v.ctx, many, wrong, true, true));
}

TEST_F(dirs_test, RawDumps)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    vok_test::temp_dir work;
    // The dumps are written to the current folder, so the test moves into a temporary one. Until
    // the chdir back no ASSERT may return early, or the process would stay there for the tests
    // that follow; the result is therefore kept in read and asserted afterwards.
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    v.ctx->indx_dump_raw = 1;
    v.ctx->tree_root_path_utf8 = "C:\\dir name\\x,y/../z";
    std::vector<uint8_t> allocation, root;
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    const bool read = read_dir_index_attributes(allocation, root, by_time, by_key, *v.ctx, many, 1, true);
    // Colon, comma and both slashes become dots and the blank becomes an underscore, so /../ gives
    // four dots. No separator is left, and the name cannot lead out of the folder.
    const std::string base = "C..dir_name.x.y....z";
    const std::string root_dump = vok_test::read_file(work.file(base + ".indx.root.bin"));
    const std::string alloc_dump = vok_test::read_file(work.file(base + ".indx.alloc.bin"));
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(root_dump, std::string(root.begin(), root.end()));
    // allocation stays empty in this mode, so the dump is checked by its size and signature and
    // not against the vector.
    EXPECT_GE(alloc_dump.size(), 4096u);
    EXPECT_EQ(alloc_dump.size() % 4096, 0u);
    EXPECT_EQ(alloc_dump.substr(0, 4), "INDX");
}

TEST_F(dirs_test, UnusableIndexAttributes)
{
    MFT_metadata record;
    ASSERT_TRUE(read_mft_entry(record, *v.ctx, temp, 0));
    // Points into record, which must stay alive and unchanged while root is used.
    const NTFS_ATTRIBUTE_HEADER_EX* root = nullptr;
    for (const auto& [key, a] : record.attributes)
        if (a.type() == 0x90) root = &a;
    ASSERT_NE(root, nullptr);
    struct row {
        const char* what;
        std::vector<uint8_t> raw;
        uint32_t type;
    };
    std::vector<uint8_t> far_value = root->raw;
    // Bytes 20 and 21 are the little-endian value offset: F0 0F is 0x0FF0 = 4080.
    far_value[20] = 0xF0, far_value[21] = 0x0F;  // value offset past the attribute
    const std::vector<row> rows = {
        {"root shorter than 72 bytes", std::vector<uint8_t>(root->raw.begin(), root->raw.begin() + 71), 0x90},
        {"root value past its end", far_value, 0x90},
        {"allocation without runs", root->raw, 0xA0},
        {"another type", root->raw, 0x80},
    };
    for (const auto& r : rows) {
        NTFS_ATTRIBUTE_HEADER_EX attribute;
        attribute.raw = r.raw;
        std::vector<uint8_t> data = {1, 2, 3};
        indx_entries_by_time by_time;
        indx_entries_by_key by_key;
        EXPECT_FALSE(parse_dir_index(data, by_time, by_key, temp, *v.ctx, attribute, r.type, 1, true)) << r.what;
        EXPECT_TRUE(by_time.empty()) << r.what;
        EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3})) << r.what;
    }
    // Entries held from before make the result true all the same.
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    std::vector<uint8_t> data;
    // Fills by_time with the entries of Temp. The later call with an empty attribute returns true
    // just because these are held; the unusable attributes in the rows above met empty maps and
    // gave false.
    ASSERT_TRUE(parse_dir_index(data, by_time, by_key, temp, *v.ctx, *root, 0x90, 1, true));
    EXPECT_EQ(data.size() + 16 + root->raw[20], root->raw.size());  // the node from the value's byte 16 on
    NTFS_ATTRIBUTE_HEADER_EX empty;
    EXPECT_TRUE(parse_dir_index(data, by_time, by_key, temp, *v.ctx, empty, 0xA0, 1, true));
}

TEST(IndxReaders, RefusesWithoutVolume)
{
    // A fresh context has no volume opened, and the readers must return false rather than read
    // through it.
    mft_entries_ctx ctx;
    std::vector<uint8_t> a, r;
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    EXPECT_FALSE(read_dir_index_attributes(a, r, by_time, by_key, ctx, 5, 1, true));
    EXPECT_FALSE(report_dir_index_entries(0, ctx, "", 5, 1, true));
    NTFS_ATTRIBUTE_HEADER_EX attribute;
    EXPECT_FALSE(parse_dir_index(a, by_time, by_key, 5, ctx, attribute, 0x90, 1, true));
}
