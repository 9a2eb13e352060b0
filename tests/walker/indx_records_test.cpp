/*
 * Checks how parse_indx_records turns directory index entries into two results: one ordered by
 * time that lists entries singly, and one that holds a single entry per lower-case name and time
 * set. Each case builds live entries, keyed by parent and name, and slack entries, keyed by
 * parent, from small specs, runs the parser and reads the labels back. Labels and changed
 * references are also written into the slack input, so some cases inspect that container
 * afterwards. Results add up when the same containers are passed to another call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indx_fixtures.h"
#include "walker/indx_records.h"

namespace {

using idxb::ref;

// parent and record are bare record numbers; the sequences are fixed at 5 for the parent and 3 for
// the entry. Cases that need another sequence, such as 0, overwrite reference afterwards.
idxb::entry_spec spec(const std::u16string& name, uint64_t parent = 5, uint64_t record = 40)
{
    idxb::entry_spec s;
    s.reference = ref(record, 3);
    s.parent = ref(parent, 5);
    s.name = name;
    return s;
}

// Leaves allocated entries out, so a live entry shows up here only when its record is not in use.
// The order is that of the container, which lets a case check sorting and labels in one
// comparison.
std::vector<std::string> comments(const indx_entries_by_time& by_time)
{
    std::vector<std::string> out;
    for (const auto& [t, e] : by_time)
        if (!e.allocated) out.push_back(e.name + ": " + e.comment);
    return out;
}

}  // namespace

TEST(IndxEntry, DefaultsAndFields)
{
    // An entry with nothing filled in must still answer its accessors, and its source counts as
    // 0xA0 until it is set.
    const _NTFS_INDX_ENTRY_EXX none;
    EXPECT_EQ(none.source_attribute, 0xA0u);
    EXPECT_EQ(none.file_reference(), 0u);
    EXPECT_EQ(none.allocated, 0);
    EXPECT_EQ(none.offset, 0u);
    EXPECT_TRUE(none.name.empty() && none.comment.empty());

    auto s = spec(u"Dir");
    s.attributes = 0x10000000;
    // Four different values, so that swapped time fields cannot pass: the slots are creation,
    // modification, MFT change and access.
    s.times[0] = 1, s.times[1] = 2, s.times[2] = 3, s.times[3] = 4;
    const auto e = indxf::entry(s, true);
    EXPECT_EQ(e.creation_time(), 1u);
    EXPECT_EQ(e.modification_time(), 2u);
    EXPECT_EQ(e.mft_change_time(), 3u);
    EXPECT_EQ(e.access_time(), 4u);
    EXPECT_EQ(e.file_reference(), ref(40, 3));
    EXPECT_EQ(e.parent_reference(), ref(5, 5));
    EXPECT_EQ(e.name_length(), 3);
    EXPECT_EQ(e.is_directory, 1);
}

TEST(IndxEntry, Keys)
{
    auto s = spec(u"Notes.TXT");
    for (auto& t : s.times) t = 0;
    const auto e = indxf::entry(s, true);
    EXPECT_EQ(indx_entry_key(e), "notes.txt_0000000000_0000000000_0000000000_0000000000");
    EXPECT_EQ(indx_parent_name_key(5, e.name), "0000000005_notes.txt");
    // The key lists slot 1 first, then 3, 2 and 0. Ten digits is a minimum width: 12 becomes
    // 0000000012, while the 18-digit value stays whole.
    s.times[0] = 1, s.times[1] = 133540000000000000ull, s.times[2] = 12, s.times[3] = 9999999999ull;
    EXPECT_EQ(indx_entry_key(indxf::entry(s, true)), "notes.txt_133540000000000000_9999999999_0000000012_0000000001");
}

TEST(ParseIndxRecords, LabelsAgainstLiveEntries)
{
    live_entries live;
    slack_entries slack;
    const auto live_notes = indxf::entry(spec(u"Notes.TXT"), true, 0x40);
    live.emplace(indx_parent_name_key(5, live_notes.name), live_notes);
    // Same name and times as the slack entry "moved" below, but under parent 7 instead of 5. A
    // lookup by parent and name cannot connect the two; name and times can, which gives "exists
    // [deleted]".
    auto other = spec(u"other.txt", 7, 41);
    live.emplace(indx_parent_name_key(7, "other.txt"), indxf::entry(other, true, 0x98));

    auto same = spec(u"Notes.TXT");
    auto sized = spec(u"Notes.TXT");
    sized.real = 5;
    auto cased = spec(u"notes.txt");
    auto accessed = spec(u"Notes.TXT");
    accessed.times[3] += 1;
    auto mb = spec(u"Notes.TXT");
    // Later creation and modification times give [m..b] and also sort this entry last in by_time,
    // although it is emplaced fifth. The later access times of two other entries do not move them.
    mb.times[0] += 1, mb.times[1] += 1;
    // Three differences at once: the label puts the time letters first, then [size], then [name].
    auto all = spec(u"NOTES.txt");
    all.times[3] += 7, all.real = 1;
    auto gone = spec(u"gone.txt");
    auto moved = spec(u"other.txt", 5, 41);
    uint64_t at = 0x1000;
    // All eight share the slack key 5 and so keep the order of this list; the offsets run from
    // 0x1060 in steps of 0x60.
    for (const auto& s : {same, sized, cased, accessed, mb, all, gone, moved})
        slack.emplace(5, indxf::entry(s, false, at += 0x60));

    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    ASSERT_TRUE(parse_indx_records(by_time, by_key, live, slack, 0xA0, 1000));
    EXPECT_EQ(comments(by_time), (std::vector<std::string>{
                                     "Notes.TXT: exists [dup slack entry]",
                                     "Notes.TXT: exists [modified [size]]",
                                     "notes.txt: exists [modified [name]]",
                                     "Notes.TXT: modified [.a..]",
                                     "NOTES.txt: modified [.a..] [size] [name]",
                                     "gone.txt: deleted",
                                     "other.txt: exists [deleted]",
                                     "Notes.TXT: modified [m..b]",
                                 }));
    // Two live and eight slack entries: copies are not merged in this result.
    EXPECT_EQ(by_time.size(), 10u);
    // One per distinct lower-case name and time set.
    EXPECT_EQ(by_key.size(), 6u);
    for (const auto& [k, e] : by_time) EXPECT_EQ(e.source_attribute, 0xA0u);
    // The inputs carry the labels too.
    for (const auto& [k, e] : slack) EXPECT_FALSE(e.comment.empty());
    for (const auto& [k, e] : live) EXPECT_TRUE(e.comment.empty());
}

TEST(ParseIndxRecords, DirectoryNotInUseAndRepeatedCalls)
{
    // A live entry of a record not in use counts as slack: its slack copy is
    // a plain "dup slack entry".
    live_entries live;
    slack_entries slack;
    auto l = indxf::entry(spec(u"a.txt"), false, 0x40);
    live.emplace(indx_parent_name_key(5, "a.txt"), l);
    slack.emplace(5, indxf::entry(spec(u"a.txt"), false, 0x400));
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    ASSERT_TRUE(parse_indx_records(by_time, by_key, live, slack, 0x90, 1000));
    // The first line is the live entry itself, listed without a label; it passes the filter in
    // comments() because it is not allocated.
    EXPECT_EQ(comments(by_time), (std::vector<std::string>{"a.txt: ", "a.txt: dup slack entry"}));
    EXPECT_EQ(by_key.begin()->second.source_attribute, 0x90u);

    // A second call on the same results: a slack copy of the same key meets
    // the slack entry held from before.
    live_entries live2;
    slack_entries slack2;
    slack2.emplace(5, indxf::entry(spec(u"a.txt"), false, 0x2000));
    ASSERT_TRUE(parse_indx_records(by_time, by_key, live2, slack2, 0xA0, 1000));
    // Entries with equal times keep the order they came in, so the newest copy is last. by_key
    // does not grow, as the key is already taken.
    EXPECT_EQ(comments(by_time).back(), "a.txt: deleted");
    EXPECT_EQ(by_key.size(), 1u);

    live_entries empty_live;
    slack_entries empty_slack;
    // With nothing in either input the call returns false and leaves earlier results alone: the
    // three entries are two from the first call and one from the second.
    EXPECT_FALSE(parse_indx_records(by_time, by_key, empty_live, empty_slack, 0xA0, 1000));
    EXPECT_EQ(by_time.size(), 3u);
}

TEST(ParseIndxRecords, SlackCopiesOfOneKey)
{
    // Two deleted copies: both listed, the first (below parent 3) kept by
    // key; the directory being read is 5, so the copy below 5 lends the held
    // entry its reference, header and offset.
    live_entries live;
    slack_entries slack;
    live.emplace(indx_parent_name_key(5, "x.txt"), indxf::entry(spec(u"x.txt"), true, 0x40));
    auto stray = spec(u"d.txt", 3, 50);
    // Same name and times as stray, so both share one key, but record, parent and flags differ to
    // show which copy a value came from.
    auto home = spec(u"d.txt", 5, 51);
    home.flags = 1;
    slack.emplace(3, indxf::entry(stray, false, 0x700));
    slack.emplace(5, indxf::entry(home, false, 0x800));
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    ASSERT_TRUE(parse_indx_records(by_time, by_key, live, slack, 0xA0, 1000));
    EXPECT_EQ(comments(by_time), (std::vector<std::string>{"d.txt: deleted", "d.txt: deleted"}));
    // Only name and times make up the key, so an entry built afresh from home finds the held one.
    const auto& held = by_key.at(indx_entry_key(indxf::entry(home, false)));
    EXPECT_EQ(held.file_reference(), ref(51, 3));
    EXPECT_EQ(held.index_flags(), 1);
    EXPECT_EQ(held.offset, 0x800u);
    EXPECT_EQ(held.parent_reference(), ref(3, 5));  // the rest stays

    // An incomplete reference lends nothing.
    live_entries live2 = live;
    slack_entries slack2;
    // Sequence 0 makes the reference incomplete, so the held entry keeps offset 0x700 from the
    // first copy.
    home.reference = ref(51, 0);
    slack2.emplace(3, indxf::entry(stray, false, 0x700));
    slack2.emplace(5, indxf::entry(home, false, 0x800));
    indx_entries_by_time by_time2;
    indx_entries_by_key by_key2;
    ASSERT_TRUE(parse_indx_records(by_time2, by_key2, live2, slack2, 0xA0, 1000));
    EXPECT_EQ(by_key2.at(indx_entry_key(indxf::entry(home, false))).offset, 0x700u);
}

TEST(ParseIndxRecords, TimesAndReferences)
{
    live_entries live;
    slack_entries slack;
    auto unnamed = spec(u"");
    unnamed.times[1] = 5;  // not a valid time
    // The limit passed below is 1000. Record 2000 with sequence 0 lies above it and has its
    // reference cleared to 0. With sequence 3 the same record is kept, and so is record 1000 with
    // sequence 0, which equals the limit.
    auto beyond = spec(u"b.txt", 5, 2000);
    beyond.reference = ref(2000, 0);
    auto beyond_seq = spec(u"c.txt", 5, 2000);
    auto at_count = spec(u"e.txt", 5, 1000);
    at_count.reference = ref(1000, 0);
    auto bad = spec(u"f.txt");
    bad.times[1] = 0;
    for (const auto& s : {unnamed, beyond, beyond_seq, at_count, bad}) slack.emplace(5, indxf::entry(s, false));
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    ASSERT_TRUE(parse_indx_records(by_time, by_key, live, slack, 0xA0, 1000));
    // Five go in and four are listed: the entry with neither a name nor a valid time is left out
    // and gets no label, while f.txt has a bad time but a name and stays.
    EXPECT_EQ(by_time.size(), 4u);
    // The iterator walks the entries in the order of the list above, so the checks below must
    // follow that order.
    auto it = slack.begin();
    EXPECT_EQ(it->second.bad_time, 1);
    EXPECT_TRUE(it->second.comment.empty());
    EXPECT_EQ((++it)->second.file_reference(), 0u);
    EXPECT_EQ((++it)->second.file_reference(), ref(2000, 3));
    EXPECT_EQ((++it)->second.file_reference(), ref(1000, 0));
    EXPECT_EQ((++it)->second.bad_time, 1);
    EXPECT_EQ(it->second.comment, "deleted");
}

TEST(ParseIndxRecords, OnlyLiveEntries)
{
    live_entries live;
    slack_entries slack;
    live.emplace(indx_parent_name_key(5, "a"), indxf::entry(spec(u"a"), true));
    live.emplace(indx_parent_name_key(5, "b"), indxf::entry(spec(u"b"), true));
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    // Live entries alone are enough for a true result, even with a limit of 0.
    ASSERT_TRUE(parse_indx_records(by_time, by_key, live, slack, 0x90, 0));
    EXPECT_EQ(by_time.size(), 2u);
    for (const auto& [t, e] : by_time) {
        EXPECT_TRUE(e.comment.empty());
        EXPECT_EQ(e.source_attribute, 0x90u);
    }
}
