// MFT entry categories against istat, fls and Python on real volumes, the
// filtered scan and its tests, and the lookups over attribute items.
#include <gtest/gtest.h>

#include <cstring>

#include "lister/category_paths.h"
#include "lister/mft_categories.h"
#include "lister/mft_table.h"
#include "periphery_volume.h"

namespace {

using lister_test::open_volume;

// Writes two lowercase hex digits for each byte, so the bytes 0a ff become "0aff". Python's
// hexdigest has the same form, which lets the digests below be compared as text. The buffer holds
// two digits and the terminator.
std::string digest_hex(const uint8_t* bytes, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// Accepts whatever it is shown. A scan filtered with it should lose the unreadable records and
// nothing else, which the counts further down rely on.
bool always(const mft_attribute_test&, const uint8_t*, uint64_t) { return true; }

// Every comparison the issue asks of one volume: one entry per record of
// $MFT's size, istat's flags, links, sequence, parent and names, Python's
// MD5 of each name, fls's paths, Python's csv over the table and istat's
// clusters in the run column. A volume of many records shares its istat runs
// out between tests (share of shares, by record number); the first share
// makes the comparisons that need no istat.
void compare_with_readers(const std::string& image, size_t want_records, size_t share = 0, size_t shares = 1) {
    // An ASSERT that fails in this helper returns from the helper only, not from the test that
    // called it. The callers do nothing after the call, so nothing runs on a half-checked state.
    auto volume = open_volume(image);
    ASSERT_TRUE(volume) << image;
    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    ASSERT_TRUE(categorize_all_mft_entries(volume.get(), map));
    // Keys in a map are unique, so the right size together with a first key of 0 and a last key of
    // want_records - 1 proves that the record numbers run without a gap.
    ASSERT_EQ(map.size(), want_records);
    EXPECT_EQ(map.begin()->first, 0u);
    EXPECT_EQ(map.rbegin()->first, want_records - 1);

    const bool have_istat = vok_test::comparison_tool("istat");
    // The record numbers that this call hands to istat. With two shares, share 0 takes the even
    // numbers and share 1 the odd ones; share has to be below shares, or no record is chosen.
    std::vector<uint64_t> shared;
    for (const auto& [n, e] : map)
        if (have_istat && n % shares == share) shared.push_back(n);
    std::map<uint64_t, lister_test::istat_record> istat = lister_test::run_istats(image, shared);
    std::string names;
    for (const auto& [n, e] : map) {
        // One line per entry in map order, added before the skip below so that names covers
        // records of the other shares too. The MD5 check pairs lines with entries by position, so
        // a name must not contain a newline.
        names += e.name + "\n";
        if (!have_istat || n % shares != share) continue;
        // operator[] would insert a record for a missing number. Records of other shares have been
        // skipped by now, so this adds none of them, and istat.count(n) further down still tells
        // them apart.
        const auto& r = istat[n];
        // When istat could not read the record, the entry must carry the placeholder name, and
        // there is nothing to compare its other fields with.
        if (!r.read) {
            EXPECT_EQ(e.name, "<bad filerecord>") << n;
            continue;
        }
        EXPECT_EQ(reference_record(e.file_reference), n);
        EXPECT_EQ(reference_sequence(e.file_reference), r.sequence) << n;
        // The deleted state is held twice, in record_word and in summary, and both have to agree
        // with istat.
        EXPECT_EQ((e.record_word & MFT_CATEGORY_ENTRY::k_deleted) != 0, !r.allocated) << n;
        EXPECT_EQ((e.summary & MFT_CATEGORY_ENTRY::k_summary_deleted) != 0, !r.allocated) << n;
        EXPECT_EQ((e.record_word & MFT_CATEGORY_ENTRY::k_directory) != 0, r.directory) << n;
        // Only the low four bits of istat's count are compared: 17 links there would match a
        // link_count of 1.
        EXPECT_EQ(e.link_count(), r.links & 15) << n;
        // An entry without a name reports record 5, the NTFS root directory, as its parent.
        if (r.names.empty()) {
            EXPECT_EQ(e.name, "") << n;
            EXPECT_EQ(e.parent(), 5u) << n;
        } else {
            // A record can have several names. The entry keeps one, which may be any of istat's,
            // but name and parent must come from the same pair.
            EXPECT_TRUE(r.names.count({e.name, e.parent()})) << n << " " << e.name << " " << e.parent();
        }
    }

    if (share == 0 && vok_test::comparison_tool("python3")) {
        // The names end in a newline, so split leaves an empty last piece, which [:-1] drops. An
        // empty name gives 32 zeros instead of an MD5, so there is one line of output for each
        // entry.
        const auto md5 = vok_test::run_process(
            "python3",
            {"-c", "import sys,hashlib\nfor l in sys.stdin.buffer.read().split(b'\\n')[:-1]: "
                   "print(hashlib.md5(l).hexdigest() if l else '0'*32)"},
            names);
        std::istringstream digests(md5.out);
        for (const auto& [n, e] : map) {
            std::string want;
            // The line is read before the unreadable records are skipped; skipping first would
            // leave the digests one line behind for every later entry.
            ASSERT_TRUE(std::getline(digests, want)) << n;
            if (e.name == "<bad filerecord>") continue;
            // Two hex digits stand for a byte: digest_head is digits 0 to 15, bytes 0 to 7 of the
            // MD5, and digest_tail is digits 24 to 31, bytes 12 to 15. Bytes 8 to 11 are not
            // compared.
            EXPECT_EQ(digest_hex(e.digest_head, 8), want.substr(0, 16)) << n << " " << e.name;
            EXPECT_EQ(digest_hex(e.digest_tail, 4), want.substr(24, 8)) << n << " " << e.name;
        }
    }

    if (share == 0) {
        // The filtered scan: without tests it stores the unreadable records as
        // the plain scan does, with tests it stores none of them.
        size_t bad = 0;
        for (const auto& [n, e] : map) bad += e.name == "<bad filerecord>";
        std::vector<mft_attribute_test> none, every{{1, 0, 0, always, 1, nullptr}};
        std::map<uint64_t, MFT_CATEGORY_ENTRY> untested, tested;
        std::map<uint64_t, MFT_w_name> names_map;
        ASSERT_TRUE(categorize_mft_entries(volume.get(), untested, names_map, none, false));
        EXPECT_EQ(untested.size(), map.size());
        // Unreadable records get no name here even when the scan stores an entry for them, so this
        // map is smaller than untested by exactly the bad ones.
        EXPECT_EQ(names_map.size(), map.size() - bad);
        ASSERT_TRUE(categorize_mft_entries(volume.get(), tested, names_map, every, false));
        EXPECT_EQ(tested.size(), map.size() - bad);
        for (const auto& [n, e] : tested) EXPECT_NE(e.name, "<bad filerecord>") << n;

        // Paths of the records in use equal fls's (one of them for a hard link).
        std::map<uint64_t, MFT_CATEGORY_ENTRY> with_paths = map;
        // The paths are built in a copy, so the table written later still comes from the entries
        // as the scan left them.
        ASSERT_TRUE(build_paths_in_map(with_paths));
        if (vok_test::comparison_tool("fls")) {
            const auto fls = lister_test::fls_paths(image);
            ASSERT_FALSE(fls.empty());
            for (const auto& [n, paths] : fls) {
                const auto it = with_paths.find(n);
                ASSERT_NE(it, with_paths.end()) << n;
                const auto& c = it->second.path_components;
                ASSERT_FALSE(c.empty());
                // The components run from the nearest directory outwards and end with "[root]".
                // The loop below goes backwards and starts one past the root: {"b", "a", "[root]"}
                // with the name "f" becomes "a/b/f", which is how fls writes it.
                EXPECT_EQ(c.back(), "[root]") << n;
                std::string path;
                for (auto p = c.rbegin() + 1; p != c.rend(); ++p) path += *p + "/";
                path += it->second.name;
                EXPECT_TRUE(paths.count(path)) << n << " " << path << " vs " << *paths.begin();
            }
        }
    }

    // The table reads back in Python's csv with the header's column count.
    std::ostringstream table;
    ASSERT_TRUE(write_mft_table_for_categories(table, 0, map, ","));
    if (vok_test::comparison_tool("python3")) {
        // The first line printed holds the column count, the row count with the header, and the
        // number of rows whose width differs from the header's. After it comes one line per
        // unnamed data row: the record number, turned from hex to decimal, and the text of the run
        // column.
        const auto csv = vok_test::run_process(
            "python3",
            {"-c", "import csv,sys\nrows=[r for r in csv.reader(sys.stdin) if r]\n"
                   "bad=[r for r in rows if len(r)!=len(rows[0])]\n"
                   "print(len(rows[0]), len(rows), len(bad))\n"
                   "for r in rows[1:]:\n"
                   "  if r[10]=='unnamed data': print(int(r[0],16), r[11])"},
            table.str());
        std::istringstream lines(csv.out);
        // bad starts at 1 and columns at 0, so if Python prints nothing the extraction leaves them
        // alone and the checks fail.
        size_t columns = 0, rows = 0, bad = 1;
        lines >> columns >> rows >> bad;
        EXPECT_EQ(columns, 12u);
        // A lower bound only, since a record may take more than one row and the header is counted
        // as well.
        EXPECT_GE(rows, map.size());
        EXPECT_EQ(bad, 0u);
        // Cluster runs of every unnamed $DATA against istat's cluster list.
        std::string line;
        // Takes the rest of the line of counts, which >> left unread, so that the loop starts on
        // the first data row.
        std::getline(lines, line);
        size_t compared = 0;
        while (have_istat && std::getline(lines, line)) {
            std::istringstream fields(line);
            uint64_t n = 0;
            fields >> n;
            std::string runs;
            std::getline(fields, runs);
            // Text with a "<" is not a list of runs, and records outside this share have no istat
            // output to compare with.
            if (runs.find("<") != std::string::npos || !istat.count(n)) continue;
            std::vector<uint64_t> clusters;
            std::istringstream parts(runs);
            std::string part;
            // Runs are separated by ";", with hex numbers and both ends included: "10->12;20"
            // gives the clusters 16, 17, 18 and 32. stoull passes over the space left in front of
            // the first number and stops at the "-" of the arrow.
            while (std::getline(parts, part, ';')) {
                const size_t arrow = part.find("->");
                const uint64_t first = std::stoull(part, nullptr, 16);
                const uint64_t last =
                    arrow == std::string::npos ? first : std::stoull(part.substr(arrow + 2), nullptr, 16);
                for (uint64_t c = first; c <= last; ++c) clusters.push_back(c);
            }
            // istat writes 0 for clusters past the initialized size.
            const auto& want = istat[n].data_clusters;
            // istat may list one cluster more than the runs cover, but not two. The loop below
            // stops at the shorter list and passes over istat's zeros.
            ASSERT_LE(want.size(), clusters.size() + 1) << n;
            for (size_t i = 0; i < want.size() && i < clusters.size(); ++i)
                if (want[i]) {
                    EXPECT_EQ(clusters[i], want[i]) << n << " cluster " << i;
                }
            ++compared;
        }
        if (have_istat) {
            // Without this, a table whose data rows were all skipped would pass with no cluster
            // compared.
            EXPECT_GT(compared, 0u);
        }
    }
}

}  // namespace

TEST(mft_categories, periphery_volume_against_the_readers) {
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = lister_test::unpack_periphery(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    compare_with_readers(image, 87);
}

TEST(mft_categories, windows_volume_against_the_readers) {
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    compare_with_readers(image, 68);
}

TEST(mft_categories, vsstest_against_the_readers) {
    VOK_NEED_RAW_IMAGE(image, "vsstest");
    // The even half of the 256 records, along with the name digests, the filtered scan and the fls
    // paths, which run for share 0 only.
    compare_with_readers(image, 256, 0, 2);
}

TEST(mft_categories, vsstest_odd_records_against_istat) {
    VOK_NEED_RAW_IMAGE(image, "vsstest");
    // The odd half. Entry count and table width are checked again here, and the cluster runs are
    // compared for odd records.
    compare_with_readers(image, 256, 1, 2);
}

TEST(mft_categories, names_and_extensions) {
    LISTER_NEED_VOLUME(image, volume, unpack_periphery);
    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    ASSERT_TRUE(categorize_all_mft_entries(volume.get(), map));
    const struct {
        uint64_t record;
        const char* name;
        // Compared as exactly four bytes: longer extensions are cut ("jpeg2" to "jpeg") and
        // shorter ones filled with zeros. The strings with zeros inside need the explicit length
        // 4, since a plain literal would end at the first zero.
        std::string extension;  // the four bytes
    } cases[] = {
        {64, "data.old", std::string(4, '\0')},
        {69, "archive.tar.gzip", "gzip"},
        {70, "photo.jpeg2", "jpeg"},
        {71, "readme.", std::string(4, '\0')},
        {74, "comma,name.txt", std::string("txt\0", 4)},
        {76, "b.ex", std::string("ex\0\0", 4)},
        {83, "readme", std::string(4, '\0')},
        // The long name wins over the short one.
        {84, "longfilename.document", "docu"},
    };
    for (const auto& c : cases) {
        const MFT_CATEGORY_ENTRY& e = map.at(c.record);
        EXPECT_EQ(e.name, c.name) << c.record;
        // The length is given because an extension of four characters, such as "gzip", leaves no
        // room for a terminator.
        EXPECT_EQ(std::string(e.extension, 4), c.extension) << c.name;
    }
    EXPECT_EQ(map.at(79).link_count(), 2u);
    EXPECT_TRUE(map.at(86).record_word & MFT_CATEGORY_ENTRY::k_deleted);
    EXPECT_EQ(map.at(86).name, "gone.txt");
    // The runs flag: big.bin's data lies in clusters, a.gzip's in its record.
    EXPECT_TRUE(map.at(85).record_word & MFT_CATEGORY_ENTRY::k_has_runs);
    EXPECT_FALSE(map.at(72).record_word & MFT_CATEGORY_ENTRY::k_has_runs);

    // The map is added to, never cleared, and an entry there stays.
    map.at(72).name = "kept";
    // The second scan meets a map that already holds each record, so the changed name shows
    // whether it overwrites.
    ASSERT_TRUE(categorize_all_mft_entries(volume.get(), map));
    EXPECT_EQ(map.at(72).name, "kept");

    std::multimap<std::string, MFT_CATEGORY_ENTRY> groups;
    // An entry placed here beforehand shows that regrouping adds to the groups: the total must be
    // one more than the map.
    groups.emplace("gzip", map.at(0));
    ASSERT_TRUE(regroup_categories_by_extension(map, groups));
    EXPECT_EQ(groups.size(), map.size() + 1);
    std::vector<uint64_t> gzip;
    for (auto [it, end] = groups.equal_range("gzip"); it != end; ++it)
        gzip.push_back(reference_record(it->second.file_reference));
    // A multimap keeps equal keys in order of insertion, so the seeded record 0 comes first and
    // the others follow in the map's ascending order.
    EXPECT_EQ(gzip, (std::vector<uint64_t>{0, 69, 72, 73}));
    EXPECT_EQ(groups.count("jpeg"), 1u);
    EXPECT_GT(groups.count(""), 10u);
}

namespace {

// The test functions count their calls in their context.
struct call_counts {
    int entry = 0;
    int data = 0;
};

// An entry test is handed the entry object itself, not bytes from the volume, hence the length
// check and the cast. Used as a data test, this function would read file data as if it were an
// entry.
bool entry_is_file(const mft_attribute_test& t, const uint8_t* bytes, uint64_t length) {
    ++static_cast<call_counts*>(t.context)->entry;
    EXPECT_EQ(length, sizeof(MFT_CATEGORY_ENTRY));
    const auto* e = reinterpret_cast<const MFT_CATEGORY_ENTRY*>(bytes);
    return !(e->record_word & MFT_CATEGORY_ENTRY::k_directory) && !e->name.empty();
}

bool data_starts_with_b(const mft_attribute_test& t, const uint8_t* bytes, uint64_t length) {
    ++static_cast<call_counts*>(t.context)->data;
    // The length is tested first, so an empty window is rejected without touching bytes.
    return length >= 1 && bytes[0] == 'b';
}

bool never(const mft_attribute_test&, const uint8_t*, uint64_t) { return false; }

// Marks the window it is shown; the next test sees the mark only when the
// window was kept rather than read again.
bool mark_window(const mft_attribute_test&, const uint8_t* bytes, uint64_t length) {
    // Works only if the byte in the volume is not already 'Z'; otherwise a window that was read
    // again would look like one that was kept.
    if (length) const_cast<uint8_t*>(bytes)[0] = 'Z';
    return true;
}
bool sees_mark(const mft_attribute_test&, const uint8_t* bytes, uint64_t length) { return length && bytes[0] == 'Z'; }

}  // namespace

TEST(mft_categories, filtered_scan) {
    LISTER_NEED_VOLUME(image, volume, unpack_periphery);

    call_counts counts;
    // The initializer gives the test's number, the offset and length of its window, the function,
    // whether it is enabled, and the context. In this document 1 and 2 are used for tests on the
    // entry, and 30, 31 and 35 for tests on data.
    mft_attribute_test is_file{1, 0, 0, entry_is_file, 1, &counts};
    mft_attribute_test first_b{30, 0, 1, data_starts_with_b, 1, &counts};
    mft_attribute_test first_two_b{31, 0, 1, data_starts_with_b, 1, &counts};
    // Enabled, yet its function returns false for everything; the three records accepted below
    // have to come through in spite of it.
    mft_attribute_test ignored{7, 0, 0, never, 1, nullptr};
    std::vector<mft_attribute_test> tests{is_file, first_b, ignored, first_two_b};

    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    std::map<uint64_t, MFT_w_name> names;
    // A leftover from an earlier use. The scan must drop it, so names describes the latest scan
    // only.
    names.emplace(999, MFT_w_name{999, 5, "stale"});
    ASSERT_TRUE(categorize_mft_entries(volume.get(), map, names, tests, false));
    // b.gzip, b.ex and big.bin are files whose data begins with 'b'.
    std::vector<uint64_t> accepted;
    for (const auto& [n, e] : map) accepted.push_back(n);
    EXPECT_EQ(accepted, (std::vector<uint64_t>{73, 76, 85}));
    // The data windows read for the tests must be released from the accepted entries, or a large
    // scan would hold on to them.
    for (const auto& [n, e] : map)
        for (const auto& a : e.attributes) EXPECT_TRUE(a.window_bytes.empty()) << n;
    // With 87 records, more than 80 calls show that the entry test is put to nearly all of them
    // and not just to the three accepted.
    EXPECT_GT(counts.entry, 80);
    EXPECT_FALSE(names.count(999));
    // names covers the readable records whether or not they pass the tests: 87 names against 3
    // entries.
    EXPECT_EQ(names.size(), 87u);
    EXPECT_EQ(names.at(82).name, "g.exe");
    EXPECT_EQ(names.at(82).parent, 67u);
    // The root directory is its own parent, so a walk up the parents has to stop at record 5 or it
    // never ends.
    EXPECT_EQ(names.at(5).parent, 5u);

    // A disabled entry test accepts nothing, but every readable record is named.
    std::vector<mft_attribute_test> disabled{{1, 0, 0, entry_is_file, 0, &counts}};
    // The three accepted entries are removed so that the emptiness check speaks for this scan
    // alone.
    map.clear();
    // The scan returns false when no entry was accepted, although it has filled names.
    EXPECT_FALSE(categorize_mft_entries(volume.get(), map, names, disabled, false));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(names.size(), 87u);

    // Without tests it is the plain scan.
    std::vector<mft_attribute_test> none;
    std::map<uint64_t, MFT_CATEGORY_ENTRY> plain;
    ASSERT_TRUE(categorize_mft_entries(volume.get(), map, names, none, false));
    ASSERT_TRUE(categorize_all_mft_entries(volume.get(), plain));
    ASSERT_EQ(map.size(), plain.size());
    for (const auto& [n, e] : plain) {
        EXPECT_EQ(map.at(n).name, e.name);
        // The runs flag is masked out, so the two scans may differ in that bit; the rest of the
        // word has to be equal.
        EXPECT_EQ(map.at(n).record_word & ~MFT_CATEGORY_ENTRY::k_has_runs,
                  e.record_word & ~MFT_CATEGORY_ENTRY::k_has_runs);
    }
}

TEST(mft_categories, test_runner) {
    LISTER_NEED_VOLUME(image, volume, unpack_periphery);
    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    ASSERT_TRUE(categorize_all_mft_entries(volume.get(), map));
    // A reference into the map, so windows that the runner stores stay on this entry and can be
    // examined at the end.
    MFT_CATEGORY_ENTRY& big = map.at(85);
    int32_t data = -1;
    // Type 0x80 is $DATA, and an empty attribute name means the main stream rather than a named
    // one. data stays -1 if there is none, and the assertion below stops the test before it is
    // used as an index.
    for (size_t i = 0; i < big.attributes.size(); ++i)
        if (big.attributes[i].head.key.type == 0x80 && big.attributes[i].attribute_name.empty()) data = int32_t(i);
    ASSERT_GE(data, 0);

    call_counts counts;
    const mft_attribute_test pass_b{30, 100, 4, data_starts_with_b, 1, &counts};
    const mft_attribute_test disabled_b{30, 0, 4, data_starts_with_b, 0, &counts};
    const mft_attribute_test fails{30, 0, 4, never, 1, nullptr};
    // The offset is 1048576, which lies beyond the end of this file's data.
    const mft_attribute_test past_end{30, 1 << 20, 4, data_starts_with_b, 1, &counts};
    const mft_attribute_test entry_fails{2, 0, 0, never, 1, nullptr};
    // Reads bytes 8 to 11 and marks the first. mark_kept asks for 2 bytes at 8, which the window
    // covers, so it sees the mark. mark_read_again wants 8 bytes, more than the 4 held.
    // other_offset starts at 9, inside the window but not at its start, and that also causes a new
    // read.
    const mft_attribute_test mark{30, 8, 4, mark_window, 1, nullptr};
    const mft_attribute_test mark_kept{35, 8, 2, sees_mark, 1, nullptr};
    const mft_attribute_test mark_read_again{35, 8, 8, sees_mark, 1, nullptr};
    const mft_attribute_test other_offset{35, 9, 2, sees_mark, 1, nullptr};
    const struct {
        const char* what;
        std::vector<mft_attribute_test> tests;
        int32_t index;
        // With all set, every enabled test must pass, and an empty list passes. Without it one
        // passing test is enough, and an empty list fails. In that mode a false result lets the
        // run go on to the next test, but a read past the data ends it, so the pass_b behind
        // past_end never counts.
        bool all, want;
    } cases[] = {
        {"all pass", {pass_b}, data, true, true},
        {"an entry test fails", {entry_fails, pass_b}, data, true, false},
        {"a data test fails", {pass_b, fails}, data, true, false},
        {"no data record", {pass_b}, -1, true, false},
        {"disabled then passing, any", {disabled_b, pass_b}, data, false, true},
        {"failing entry test then passing data, any", {entry_fails, pass_b}, data, false, true},
        {"nothing passes, any", {fails, disabled_b}, data, false, false},
        {"read past the data ends the run, any", {past_end, pass_b}, data, false, false},
        {"no data record, any", {pass_b}, -1, false, false},
        {"no tests, all", {}, data, true, true},
        {"same offset within the window: one read", {mark, mark_kept}, data, true, true},
        {"same offset, longer: read again", {mark, mark_read_again}, data, true, false},
        {"other offset: read again", {mark, other_offset}, data, true, false},
        {"no tests, any", {}, data, false, false},
    };
    for (const auto& c : cases) {
        // The runner works on a copy of the tests, so the table of cases stays as written. big is
        // shared by all cases.
        std::vector<mft_attribute_test> tests = c.tests;
        EXPECT_EQ(apply_attribute_tests(volume.get(), &big, c.index, tests, c.all), c.want) << c.what;
    }
    // The runner keeps the window it read.
    EXPECT_FALSE(big.attributes[size_t(data)].window_bytes.empty());
}

TEST(mft_categories, lookups_over_attribute_items) {
    std::vector<_test_attribute_stats> items(4);
    items[0].head.key.type = 0x110;
    items[1].head.key.type = 0x10;
    // The values are creation, modification, access and record change time, in that order. The
    // lookup returns modification first, so the expected result is 2, 1, 3, 4.
    items[1].head.si = {1, 2, 3, 4, 0, 0};
    items[2].head.key.type = 0x30;  // created time zero: passed over
    // Set to 9 so that a lookup which wrongly took this item would return 9 instead of the 12 from
    // the next one.
    items[2].head.fn.modified = 9;
    items[3].head.key.type = 0x30;
    items[3].head.fn.created = 11;
    items[3].head.fn.modified = 12;
    items[3].head.fn.accessed = 13;
    items[3].head.fn.mft_changed = 14;

    uint64_t m = 0, c = 0, a = 0, x = 0;
    ASSERT_TRUE(get_si_times(items, &m, &c, &a, &x));
    EXPECT_EQ((std::vector<uint64_t>{m, c, a, x}), (std::vector<uint64_t>{2, 1, 3, 4}));
    ASSERT_TRUE(get_fn_times(items, &m, &c, &a, &x));
    EXPECT_EQ((std::vector<uint64_t>{m, c, a, x}), (std::vector<uint64_t>{12, 11, 13, 14}));

    uint64_t base = 77;
    // The item is there but its base reference is zero: the result is false, and 0 is still
    // written over the 77.
    EXPECT_FALSE(get_base_reference(items, &base));
    EXPECT_EQ(base, 0u);
    // Sequence number 1 in the upper 16 bits and record 40 in the lower 48. The whole value comes
    // back, not just the record number.
    items[0].head.rec.base_reference = (1ull << 48) | 40;
    EXPECT_TRUE(get_base_reference(items, &base));
    EXPECT_EQ(base, (1ull << 48) | 40);

    std::vector<_test_attribute_stats> empty;
    // With no items to search, the lookups must leave the outputs untouched. The 77s show this, in
    // contrast to the zero written above when an item was found.
    m = c = a = x = base = 77;
    EXPECT_FALSE(get_si_times(empty, &m, &c, &a, &x));
    EXPECT_FALSE(get_fn_times(empty, &m, &c, &a, &x));
    EXPECT_FALSE(get_base_reference(empty, &base));
    EXPECT_EQ((std::vector<uint64_t>{m, c, a, x, base}), (std::vector<uint64_t>(5, 77)));
}

TEST(mft_categories, clear_and_key_reset) {
    MFT_CATEGORY_ENTRY e;
    // A fresh entry does not start with a zero word: bits 56 and 60 are set, which makes
    // 0x1100000000000000.
    EXPECT_EQ(e.record_word, (1ull << 56) | (1ull << 60));
    e.summary = 1;
    std::memcpy(e.extension, "abcd", 4);
    e.name = "n";
    e.file_reference = 3;
    // Resets the summary and the extension but keeps what identifies the record, here its name and
    // file reference.
    e.clear_category_key();
    EXPECT_EQ(e.summary, 0u);
    EXPECT_EQ(std::string(e.extension, 4), std::string(4, '\0'));
    EXPECT_EQ(e.name, "n");
    EXPECT_EQ(e.file_reference, 3u);
    e.path_components = {"x"};
    e.references.insert(1);
    e.hash_text = "h";
    e.digest_head[0] = 1;
    // The full reset also empties the strings and containers, so an entry can be used again
    // without carrying over the paths, references or digest of the last record.
    e.clear();
    EXPECT_EQ(e.file_reference, 0u);
    EXPECT_TRUE(e.name.empty() && e.path_components.empty() && e.references.empty() && e.hash_text.empty());
    EXPECT_EQ(e.digest_head[0], 0);
}
