// Acceptance on the real samples, run as a user would: every accepted record
// gives one row whose deletion time, size and former path agree with the
// sample's own listing, and payloads present in a folder pair up.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <map>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;

namespace {

// Holds eight of the eleven columns of one report row, as the text the report prints. Columns 2 to
// 4, counted from 0, are not kept. Nothing is parsed to numbers, so a size can be compared with a
// listing as a string only because these runs pass "-base10".
struct row_fields {
    std::string deleted, modified, size, ver, file, sid, source, extra;
};

// Rows of a "-csv -no_whitespace -base10" run, keyed by the source text's
// "src" value (the index file's name); checks the banner and header.
// `err` is what standard error holds; a run that said a problem ends with
// status 1, one that said none with 0.
std::multimap<std::string, row_fields> rows_of(const vok_test::process_result& r, const std::vector<std::string>& args,
                                               const std::string& err = std::string()) {
    // A multimap keeps two rows of the same index file side by side, so a row given twice shows up
    // in rows.size() instead of being swallowed.
    std::multimap<std::string, row_fields> rows;
    EXPECT_EQ(r.status, err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, err);
    const std::vector<std::string> lines = lines_of(r.out);
    EXPECT_GE(lines.size(), 2u);
    // The EXPECT above reports a short output but does not stop the function, and an ASSERT cannot
    // be used where a value is returned; this return is what keeps lines[0] and lines[1] in range.
    if (lines.size() < 2) return rows;
    EXPECT_EQ(lines[0] + "\n", banner(args));
    EXPECT_EQ(lines[1] + "\n", csv_plain_header());
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::vector<std::string> f = split_fields(lines[i], ',');
        EXPECT_EQ(f.size(), 11u) << lines[i];
        // A row with the wrong number of columns is reported and left out, so f[10] is not read
        // past the end; the caller's row count then falls short too.
        if (f.size() != 11) continue;
        // The values follow the order in which row_fields declares its members; a member added or
        // moved there has to be matched here.
        row_fields row{f[0], f[1], f[5], f[6], f[7], f[8], f[9], f[10]};
        const size_t src = row.source.find("\"src\":\"");
        // The mark "src":" is 7 characters long, so the name starts at src + 7 and runs to the
        // next quote: "src":"$IUVFB0M.rtf" gives the key $IUVFB0M.rtf. A row without the mark is
        // filed under the empty key and still counts.
        const std::string key =
            src == std::string::npos ? std::string() : row.source.substr(src + 7, row.source.find('"', src + 7) - src - 7);
        rows.emplace(key, row);
    }
    return rows;
}

// One expected row. `file` is the name of the index file, the key under which rows_of files the
// row. An empty `size` turns off the size comparison in check_rows.
struct listing_row {
    std::string file;
    std::string time;  // UTC, whole seconds
    std::string size;  // decimal
    std::string path;
};

// Gives a name of exactly n characters by repeating 1234567890 and cutting the surplus:
// digits(222) grows to 230 characters, then keeps 22 full runs and "12".
std::string digits(size_t n) {
    std::string s;
    while (s.size() < n) s += "1234567890";
    return s.substr(0, n);
}

// Returns bare names, so callers put the folder in front. A folder that cannot be opened gives an
// empty list, not an error.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            // Leaves out "." and ".." together with any hidden file.
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    // readdir promises no order. The piped runs feed the names in this order, and the expected
    // standard error is one string compared whole, so the order must be the same on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// The equal counts and the lookup of each expected name work together: as the names in a listing
// differ, a missing, extra or doubled row fails one of the two. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void check_rows(const std::multimap<std::string, row_fields>& rows, const std::vector<listing_row>& expected,
                const std::string& sid) {
    EXPECT_EQ(rows.size(), expected.size());
    for (const listing_row& want : expected) {
        auto found = rows.find(want.file);
        ASSERT_NE(found, rows.end()) << want.file;
        const row_fields& got = found->second;
        // The report's time carries a fraction, the listing's does not; the first 19 characters
        // are the part up to the whole second, as in "2007-09-21 06:32:46".
        EXPECT_EQ(got.deleted.substr(0, 19), want.time) << want.file;
        EXPECT_EQ(got.file, want.path) << want.file;
        EXPECT_EQ(got.sid, sid) << want.file;
        if (!want.size.empty()) { EXPECT_EQ(got.size, want.size) << want.file; }
    }
}

// Ends in a backslash, so a file name can be appended directly.
const std::string fau = "C:\\Users\\student\\Downloads\\fau-1.3.0.2355(rc3)\\fau\\FAU.x86\\";

// The 13 records of the version 1 folder that give a row; the two samples named in short_v1 are
// left out because they give none. Two rows test limits. The path ending in 1234567.txt is 25 +
// 222 + 12 = 259 characters, the longest that fits Windows' MAX_PATH of 260 with its terminator.
// The size 10737418240 (10 GiB) needs more than 32 bits: cut to 32 it would read 2147483648.
std::vector<listing_row> sample1_rows() {
    const std::string desk = "C:\\Users\\student\\Desktop\\";
    return {
        // Paired with $RUVFB0M.rtf: the payload's size.
        {"$IUVFB0M.rtf", "2007-09-21 06:32:46", "152", desk + "New Rich Text Document.rtf"},
        {"$I0JGHX7", "2007-09-21 06:47:49", "0", desk + "New Folder 1"},
        {"$I1IS2OK.txt", "2007-09-21 06:48:13", "0", desk + "New Text Document blah.txt"},
        {"$I95CUKU", "2007-09-21 08:02:59", "4096", fau + "sparsefile"},
        {"$IHMU3NR.zip", "2007-09-21 08:17:19", "5025829", "C:\\Users\\student\\Downloads\\fau-1.3.0.2355(rc3).zip"},
        {"$I7FV8IY.exe", "2007-09-21 08:23:18", "153478296",
         "C:\\Users\\student\\Downloads\\VMware-server-installer-1.0.4-56528.exe"},
        {"$IMG2SSB", "2007-09-21 08:28:57", "0", desk + digits(222)},
        {"$IZK01YL.txt", "2007-09-21 08:31:35", "11", desk + digits(222) + "\\1234567.txt"},
        {"$I1TDH1G.exe", "2007-09-21 08:38:30", "704512", fau + "nc.exe"},
        {"$IEQWWMF.exe", "2007-09-21 08:38:30", "679936", fau + "fmdata.exe"},
        {"$IFRN1CZ.exe", "2007-09-21 08:38:30", "110592", fau + "wipe.exe"},
        {"$IW527XU.exe", "2007-09-21 08:38:30", "331776", fau + "volume_dump.exe"},
        {"$IZUFRX4.vmdk", "2007-09-21 09:22:25", "10737418240",
         "C:\\Virtual Machines\\Windows XP Professional\\Windows XP Professional-flat.vmdk"},
    };
}

// The version 2 records. The path of $IBBFODN is spelled as UTF-8 bytes; its two sequences
// starting with F0 are characters beyond U+FFFF, which UTF-16 stores as surrogate pairs, so both
// halves must be joined on output. The size 12884901888 is three times 2^32 and would read 0 if
// cut to 32 bits.
std::vector<listing_row> win10_rows() {
    return {
        {"$IKEGS1G", "2015-04-04 17:19:52", "0", "C:\\Users\\tester\\" + digits(230)},
        {"$IQ7LAXT.png", "2015-04-04 17:20:01", "6455", "C:\\Users\\tester\\Pictures\\web-canvas.png"},
        {"$I7R52EG.txt", "2015-04-04 17:24:09", "14", "C:\\Temp\\foobat.txt.txt"},
        {"$IBBFODN", "2015-04-07 23:19:35", "7",
         "C:\\Temp\\\xF0\xA8\xB3\x8A\xF0\xA8\xB6\x99\xE9\x96\xAA\xE9\x82\xA8\xE9\xB0\x82"},
        {"$IHO61YT", "2015-04-07 23:32:07", "12884901888", "C:\\Temp\\largesparsefile"},
        {"$IROMPZ0.exe", "2015-04-19 10:49:59", "1761792", "C:\\Temp\\FAU\\FAU.x64\\dd.exe"},
        {"$IDNLPD4.exe", "2015-04-19 10:50:51", "872448", "C:\\Temp\\FAU\\FAU.x86\\dd.exe"},
    };
}

// Builds one expected line of standard error. rows_of compares the whole stream, so wording,
// punctuation and newline must match exactly.
std::string skipped(const std::string& path, const std::string& why) {
    return "prob reading index file: " + path + ": " + why + ", skipped\n";
}

// Two version-1 samples are 543 bytes, one short of their format.
std::string short_v1(const std::string& dir) {
    // The two lines stand in name order, the order in which the folder run and the sorted piped
    // run both have to report them.
    return skipped(dir + "/$IC6GEAW.exe", "version 1 file of 543 bytes is shorter than 544") +
           skipped(dir + "/$IYAR1YY.exe", "version 1 file of 543 bytes is shorter than 544");
}

void expect_paired(const std::multimap<std::string, row_fields>& rows, const std::string& file, bool paired) {
    auto found = rows.find(file);
    ASSERT_NE(found, rows.end()) << file;
    // A paired row shows the payload's times; an unpaired one leaves them empty.
    EXPECT_EQ(!found->second.modified.empty(), paired) << file;
}

}  // namespace

// The folder has no SID in its name, and the sid column is expected to show the name of the folder
// that holds the index files.
TEST(FixtureRuns, Version1FolderEnumerated) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-sample1");
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace", "-base10"};
    const auto rows = rows_of(vok(args), args, short_v1(dir));
    check_rows(rows, sample1_rows(), "dir-sample1");
    expect_paired(rows, "$IUVFB0M.rtf", true);
    // The size column could not show this pairing, as the expected size is 0 either way; the
    // payload's modified time does.
    expect_paired(rows, "$I1IS2OK.txt", true);
    expect_paired(rows, "$I0JGHX7", false);
    // The row count already rules these two out; asking by name makes a failure say which one
    // slipped in.
    EXPECT_EQ(rows.count("$IYAR1YY.exe"), 0u);
    EXPECT_EQ(rows.count("$IC6GEAW.exe"), 0u);
}

// The same folder given as a list of paths on standard input must yield the same rows, messages
// and pairings as "-enumdir". All names are piped, payloads included, and the row count in
// check_rows shows that payload lines add no rows of their own.
TEST(FixtureRuns, Version1FolderPiped) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-sample1");
    std::string input;
    for (const std::string& name : files_in(dir)) input += dir + "/" + name + "\n";
    const std::vector<std::string> args = {"-pipe", "-csv", "-no_whitespace", "-base10"};
    const auto rows = rows_of(vok(args, input), args, short_v1(dir));
    check_rows(rows, sample1_rows(), "dir-sample1");
    expect_paired(rows, "$IUVFB0M.rtf", true);
    expect_paired(rows, "$I1IS2OK.txt", true);
}

// No expected error text is passed to rows_of, so both runs must end with status 0 and an empty
// standard error.
TEST(FixtureRuns, Version2FolderEnumeratedAndPiped) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-win10-01");
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace", "-base10"};
    const auto rows = rows_of(vok(args), args);
    check_rows(rows, win10_rows(), "dir-win10-01");
    for (const char* f : {"$IKEGS1G", "$IQ7LAXT.png", "$I7R52EG.txt"}) expect_paired(rows, f, true);
    for (const char* f : {"$IBBFODN", "$IHO61YT", "$IROMPZ0.exe", "$IDNLPD4.exe"}) expect_paired(rows, f, false);

    std::string input;
    for (const std::string& name : files_in(dir)) input += dir + "/" + name + "\n";
    const std::vector<std::string> pipe = {"-pipe", "-csv", "-no_whitespace", "-base10"};
    const auto piped = rows_of(vok(pipe, input), pipe);
    check_rows(piped, win10_rows(), "dir-win10-01");
    for (const char* f : {"$IKEGS1G", "$IQ7LAXT.png", "$I7R52EG.txt"}) expect_paired(piped, f, true);
}

TEST(FixtureRuns, MixedFolder) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-mixed");
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace", "-base10"};
    const auto rows = rows_of(vok(args), args);
    // One version 2 and one version 1 record in the same folder, with the values they have in
    // win10_rows and sample1_rows: the format has to be chosen for each file, not once for the
    // folder.
    check_rows(rows,
               {{"$IDNLPD4.exe", "2015-04-19 10:50:51", "872448", "C:\\Temp\\FAU\\FAU.x86\\dd.exe"},
                {"$IEQWWMF.exe", "2007-09-21 08:38:30", "679936", fau + "fmdata.exe"}},
               "dir-mixed");
    EXPECT_EQ(rows.find("$IDNLPD4.exe")->second.ver, "Win10");
    EXPECT_EQ(rows.find("$IEQWWMF.exe")->second.ver, "Win7 or 8");
}

TEST(FixtureRuns, DamagedFolder) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-badfiles");
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace", "-base10"};
    // A version 2 file has a 28-byte header before its path, so 28 bytes hold no path at all and
    // are skipped. A path of 40 two-byte units would need 28 + 80 = 108 bytes; the 91-byte file
    // has 63 left, or 31 whole units, which is enough for a partial row. Either message makes the
    // status 1.
    const auto rows = rows_of(vok(args), args,
                              skipped(dir + "/$IF47Q09", "version 2 file of 28 bytes is shorter than 30") +
                                  "prob reading index file: " + dir +
                                  "/$IX1JBL3.djvu: version 2 file of 91 bytes is cut inside its 40-unit path: its "
                                  "path may be partial\n");
    // Three whole or cut records of a network path; the 28-byte file gives
    // none, and the file cut inside its path gives what is there: vok says
    // both.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.count("$IF47Q09"), 0u);
    for (const char* f : {"$I4OZLXW.bmp", "$IW0RYW0.rtf", "$IX1JBL3.djvu"}) {
        auto found = rows.find(f);
        ASSERT_NE(found, rows.end()) << f;
        // The shared network prefix is 28 characters long. Only the prefix is compared, so the
        // record whose path is cut later on passes the same check as the whole ones.
        EXPECT_EQ(found->second.file.substr(0, 28), "\\\\WIN-163RLA0PH3N\\somewhere\\") << f;
    }
    EXPECT_EQ(rows.find("$IW0RYW0.rtf")->second.deleted.substr(0, 19), "1990-01-01 00:00:05");
}

TEST(FixtureRuns, IllFormedUnicodeFolder) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-bad-uni");
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace", "-base10"};
    // Ill-formed text in a path is not a reported problem: the run must end with status 0 and say
    // nothing. Only time and size are checked below, not how the paths are rendered.
    const auto rows = rows_of(vok(args), args);
    EXPECT_EQ(rows.size(), 4u);
    for (const auto& r : rows) {
        EXPECT_EQ(r.second.deleted.substr(0, 19), "2019-04-14 11:44:43") << r.first;
        EXPECT_EQ(r.second.size, "324") << r.first;
    }
}

TEST(FixtureRuns, Info2Files) {
    // `rows` is the number of data rows expected; the three first_ values describe the first of
    // them only. An empty first_path is not compared, as with INFO2-trunc.
    struct sample {
        const char* file;
        size_t rows;
        std::string first_time, first_size, first_path;
    } samples[] = {
        {"recycle/INFO2-sample1", 16, "2008-10-28 15:53:42", "4096",
         "C:\\Documents and Settings\\All Users\\Desktop\\\xE6\x9C\x89\xE9\x81\x93\xE6\xA1\x8C\xE9\x9D\xA2\xE8\xAF\x8D\xE5\x85\xB8.lnk"},
        {"recycle/INFO-NT-en-1", 6, "2015-05-23 01:50:28", "89355264",
         "C:\\WINNT\\Profiles\\Administrator\\Desktop\\IE 5.5 SP2 Full"},
        {"recycle/INFO2-trunc", 5, "2019-03-31 18:27:32", "4096", ""},
        {"recycle/INFO2-empty", 0, "", "", ""},
        {"recycle/INFO2-ME-en-1", 0, "", "", ""},
    };
    // One file named and no row from it is no answer: status 1, and why.
    // An emptied bin read cleanly is a finding: status 0 and a note. A last
    // record the file cuts is kept and said, status 1.
    const std::map<std::string, std::string> no_row = {
        {"recycle/INFO2-empty", "note: @: an index file with no record in it (an emptied Recycle Bin)\n"},
        {"recycle/INFO2-ME-en-1", "prob reading index file: @: INFO2 record size 280 is not 800, skipped\n"},
        {"recycle/INFO2-trunc",
         "prob reading index file: @: record 5 is cut after 795 of its 800 bytes: its path may be partial\n"},
    };
    for (const sample& s : samples) {
        const std::string fixture = vok_test::fixture_path(s.file);
        if (fixture.empty()) VOK_SKIP_FIXTURE() << "fixture folder absent: " << s.file;
        // Windows names the file INFO2; a name that holds neither "$I" nor
        // "INFO2" is not taken for an index file, so that sample runs under
        // its Windows name.
        vok_test::temp_dir tmp;
        std::string path = fixture;
        if (fixture.find("INFO2") == std::string::npos) {
            // The copy is put in a folder named "recycle" as well, because the sid column checked
            // below shows the name of the parent folder.
            path = tmp.write("recycle/INFO2", vok_test::read_file(fixture));
        }
        const std::vector<std::string> args = {"-file", path, "-csv", "-no_whitespace", "-base10"};
        const auto r = vok(args);
        const auto reason = no_row.find(s.file);
        std::string err;
        if (reason != no_row.end()) {
            const std::string& text = reason->second;
            // The path is known only at run time, so the table marks its place with "@", which is
            // replaced here. A sample missing from the table keeps err empty and must say nothing.
            err = text.substr(0, text.find('@')) + path + text.substr(text.find('@') + 1);
        }
        // Testing for end() first keeps reason from being dereferenced when there is no entry.
        // rfind("note", 0) == 0 means "starts with note": INFO2-empty gives 0, while INFO2-trunc,
        // whose text starts with "prob", gives 1 although it has 5 rows.
        EXPECT_EQ(r.status, reason == no_row.end() || reason->second.rfind("note", 0) == 0 ? 0 : 1) << s.file;
        EXPECT_EQ(r.err, err) << s.file;
        const std::vector<std::string> lines = lines_of(r.out);
        // Two lines more than the rows, for the banner and the header. Being an ASSERT, it also
        // guarantees that lines[2] exists once the samples without rows have been passed over.
        ASSERT_EQ(lines.size(), 2 + s.rows) << s.file;
        if (s.rows == 0) continue;
        const std::vector<std::string> f = split_fields(lines[2], ',');
        ASSERT_EQ(f.size(), 11u);
        EXPECT_EQ(f[0].substr(0, 19), s.first_time) << s.file;
        EXPECT_EQ(f[5], s.first_size) << s.file;
        EXPECT_EQ(f[6], "WinXP") << s.file;
        if (!s.first_path.empty()) { EXPECT_EQ(f[7], s.first_path) << s.file; }
        EXPECT_EQ(f[8], "recycle") << s.file;
        EXPECT_NE(f[9].find("\"rec#\":\""), std::string::npos) << s.file;
    }
}

// The counterpart of Info2Files, where the same bytes under the name INFO2 give six rows. Here the
// name alone decides: the banner and header are still printed, no row follows, and the status is
// 1.
TEST(FixtureRuns, NameWithoutIndexMarkIsNotRead) {
    VOK_NEED_FIXTURE(path, "recycle/INFO-NT-en-1");
    const std::vector<std::string> args = {"-file", path, "-csv", "-no_whitespace"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner(args) + csv_plain_header());
    EXPECT_EQ(r.err, "prob reading file: " + path + ": not an index file by its name ($I... or INFO2)\n");
}
