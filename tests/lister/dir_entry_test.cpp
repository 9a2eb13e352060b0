// Listing rows and the lister's option object.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "lister/dir_entry.h"
#include "lister/lister_options.h"

// Exercises listing rows and lister options as plain objects in memory, with no volume opened.
// Rows are ordered in a multiset by sort key, reset with clear, and given their file names in two
// ways: populate copies a keyed map, while keep_own_names picks from a list the names that belong
// to one of them. Raw name values are filled by hand at the $FILE_NAME offsets (times from byte 8,
// length at 64, namespace at 65), so these bytes must agree with the name and is_dos members set
// beside them. The last test reads the options a new object starts with.
TEST(dir_entry, rows_with_equal_keys_keep_their_insertion_order) {
    // A multiset keeps rows with equal keys and inserts each after its equals, so iteration gives
    // them back in insertion order. A set would drop the second and third "\docs\b".
    std::multiset<NTFS_DIR_TYPE> rows;
    const std::pair<const wchar_t*, const wchar_t*> inserted[] = {
        {L"\\docs\\b", L"dir"}, {L"\\docs\\a", L"file"}, {L"\\docs\\b", L"dir<dir data entry>"},
        {L"\\docs\\B", L"upper"}, {L"\\docs\\b", L"third"}};
    for (const auto& [key, name] : inserted) {
        NTFS_DIR_TYPE row;
        row.sort_key = key;
        row.name = name;
        rows.insert(row);
    }
    std::vector<std::wstring> names;
    for (const auto& row : rows) names.push_back(row.name);
    // Code point order: "B" (0x42) before "a" and "b".
    EXPECT_EQ(names, (std::vector<std::wstring>{L"upper", L"file", L"dir", L"dir<dir data entry>", L"third"}));
}

TEST(dir_entry, clear_keeps_the_file_names) {
    NTFS_DIR_TYPE row;
    // Two default names stand in for a filled vector: clear must leave their count alone.
    row.file_names.resize(2);
    row.path = L"\\x";
    row.type = 1;
    row.object_id[0] = 7;
    row.size = 9;
    row.symlink = L"t";
    row.mft_entry = row.parent_entry = 5;
    row.seq_num = row.record_flags = 3;
    row.name = row.sort_key = L"n";
    row.si_create_time = row.si_modify_time = row.si_mft_change_time = row.si_access_time = 1;
    row.si_attributes = 0x20;
    row.clear();
    EXPECT_EQ(row.file_names.size(), 2u);
    NTFS_DIR_TYPE fresh;
    fresh.file_names = row.file_names;
    EXPECT_TRUE(row.path.empty() && row.symlink.empty() && row.name.empty() && row.sort_key.empty());
    // Compared with a fresh row, so the test does not depend on which value type starts with.
    EXPECT_EQ(std::memcmp(&row.type, &fresh.type, sizeof row.type), 0);
    EXPECT_FALSE(row.has_object_id());
    // One sum checks five unsigned fields: they held 9, 5, 5, 3 and 3, so any left unreset makes
    // it nonzero.
    EXPECT_EQ(row.size + row.mft_entry + row.parent_entry + row.seq_num + row.record_flags, 0u);
    EXPECT_EQ(row.si_create_time + row.si_modify_time + row.si_mft_change_time + row.si_access_time, 0u);
    EXPECT_EQ(row.si_attributes, 0u);
}

TEST(dir_entry, populate_takes_the_names_in_key_order) {
    file_name_ptr_map names;
    const uint64_t created = 132224078456780000ull;
    // Inserted with "_b_" before "_a_", so the long name can come first below only through the
    // map's key order, not through insertion order.
    for (const auto& [key, name, dos] : {std::tuple{"00000005_b_00000010", L"LONGNA~1.TXT", 1},
                                        std::tuple{"00000005_a_00000010", L"LongName.txt", 0}}) {
        _NTFS_FILE_NAME_EX_PTR p;
        p.name = name;
        p.is_dos = static_cast<uint8_t>(dos);
        // The length is in characters, not bytes: 12 for either name here.
        p.value[64] = static_cast<uint8_t>(std::wcslen(name));
        // Namespace 2 is DOS and 1 is Win32, matching is_dos above.
        p.value[65] = dos ? 2 : 1;
        std::memcpy(p.value + 8, &created, 8);
        names[key] = p;
    }
    NTFS_DIR_TYPE row;
    // Five leftover names must be replaced, not added to: two come out, not seven.
    row.file_names.resize(5);
    row.populate(names);
    ASSERT_EQ(row.file_names.size(), 2u);
    EXPECT_EQ(row.file_names[0].name, L"LongName.txt");
    EXPECT_EQ(row.file_names[0].is_dos, 0);
    EXPECT_EQ(row.file_names[1].name, L"LONGNA~1.TXT");
    EXPECT_EQ(row.file_names[1].is_dos, 1);
    EXPECT_EQ(row.file_names[0].created(), created);
}

namespace {

// A name of the given namespace whose four times are all `time`.
_NTFS_FILE_NAME_EX name_of(const wchar_t* text, uint8_t name_space, uint64_t time) {
    _NTFS_FILE_NAME_EX n;
    n.name = text;
    // Only the pure DOS namespace sets this. A name of namespace 3, Win32 and DOS at once, is a
    // long name too and keeps 0.
    n.is_dos = name_space == 2;
    n.value[64] = static_cast<uint8_t>(std::wcslen(text));
    n.value[65] = name_space;
    // Creation, modification, MFT change and access times, eight bytes each, one after the other.
    for (int at : {8, 16, 24, 32}) std::memcpy(n.value + at, &time, 8);
    return n;
}

}  // namespace

TEST(dir_entry, each_long_name_keeps_its_own_names) {
    // Two distinct times, about 417 days apart, that tell which long name a short one was made
    // with.
    const uint64_t day1 = 133540000000000000ull, day2 = 133900000000000000ull;
    struct case_ {
        const char* what;
        std::vector<_NTFS_FILE_NAME_EX> all;
        // Index in all of the name the row stands for; it must be below all.size().
        size_t at;
        std::vector<std::wstring> kept;
    };
    // The first two cases share one list and differ only in the index: 0 keeps the long name and
    // its short one, 2 keeps the link alone. The last two do the same for a short name holding
    // day2, which goes with index 1 and not with index 0.
    const std::vector<case_> cases = {
        {"a Win32 name keeps the short name made beside it",
         {name_of(L"Long name.txt", 1, day1), name_of(L"LONGNA~1.TXT", 2, day1), name_of(L"link.txt", 0, day2)},
         0,
         {L"Long name.txt", L"LONGNA~1.TXT"}},
        {"a POSIX link stands alone",
         {name_of(L"Long name.txt", 1, day1), name_of(L"LONGNA~1.TXT", 2, day1), name_of(L"link.txt", 0, day2)},
         2,
         {L"link.txt"}},
        {"a Win32-and-DOS name is its own short name",
         {name_of(L"A.TXT", 3, day1), name_of(L"b.txt", 0, day2)},
         0,
         {L"A.TXT"}},
        {"of two Win32 names, the short name goes with the one whose times it holds",
         {name_of(L"first name.txt", 1, day1), name_of(L"second name.txt", 1, day2),
          name_of(L"SECOND~1.TXT", 2, day2)},
         1,
         {L"second name.txt", L"SECOND~1.TXT"}},
        {"and not with the other",
         {name_of(L"first name.txt", 1, day1), name_of(L"second name.txt", 1, day2),
          name_of(L"SECOND~1.TXT", 2, day2)},
         0,
         {L"first name.txt"}},
    };
    for (const case_& c : cases) {
        NTFS_DIR_TYPE row;
        row.file_names.resize(4);
        row.keep_own_names(c.all, c.at);
        std::vector<std::wstring> kept;
        for (const auto& n : row.file_names) kept.push_back(n.name);
        EXPECT_EQ(kept, c.kept) << c.what;
        // The row's own name comes first, before any short name kept with it.
        EXPECT_EQ(row.file_names[0].created(), c.all[c.at].created()) << c.what;
    }
}

TEST(lister_options, defaults) {
    ostrel_opts opts;
    EXPECT_EQ(opts.out, nullptr);
    EXPECT_TRUE(opts.image_path.empty());
    EXPECT_TRUE(opts.start_path.empty());
    EXPECT_EQ(opts.drive_number, -1);
    EXPECT_EQ(opts.volume_offset, 0u);
    EXPECT_TRUE(opts.entries.empty());
    EXPECT_EQ(opts.start_entry, 0u);
    EXPECT_EQ(opts.depth, 1u);
    EXPECT_EQ(opts.follow_links, 1);
    EXPECT_EQ(opts.with_index_streams + opts.show_object_id + opts.show_fn_times + opts.path_list_form +
                  opts.no_listing + opts.last_level,
              0);
    // The common part is reset, with its in-memory output buffer and a start time.
    EXPECT_NE(opts.output_buffer, nullptr);
    EXPECT_NE(opts.start_time, 0u);
    EXPECT_EQ(opts.delimiter, " | ");
    EXPECT_EQ(opts.date_format, "yyyy-mm-dd");
    EXPECT_EQ(opts.time_format, "hh:mm:ss.xxx");
    EXPECT_EQ(opts.hexadecimal, 1);
    EXPECT_EQ(opts.header_pending, 1);
    // Destroyed through its base.
    cmd_params* base = new ostrel_opts;
    // This needs a virtual destructor in cmd_params; without one the delete is undefined behaviour
    // and the derived strings and containers might not be released.
    delete base;
}
