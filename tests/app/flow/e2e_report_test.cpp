// One index file through "-file": the table, CSV and log2timeline forms,
// byte for byte, and "-out" writing the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;
using namespace app_test;

namespace {

const std::string when = "2019-05-01 12:34:56.789";

struct sample_file {
    vok_test::temp_dir tmp;
    std::string path;
    sample_file() {
        bytes b = make_i_v2("C:\\Users\\x\\report, final.docx", 1234, ft_2019);
        path = tmp.write("S-1-5-21-1/$IABC.txt", b);
    }
    std::string source() const { return "{\"trash_file\":\"" + path + "\";\"src\":\"$IABC.txt\"}"; }
};

info2_rec named_rec(const std::string& path) {
    info2_rec r;
    r.wide_path = path;
    return r;
}

}  // namespace

TEST(FileRoad, TextTable) {
    sample_file f;
    const std::vector<std::string> args = {"-file", f.path};
    const auto r = vok(args);
    const std::string d = " | ";
    const std::string row = pad(when, 23) + d + pad("", 23) + d + pad("", 23) + d + pad("", 23) + d + pad("", 23) + d +
                            pad("0x04d2", 8) + d + pad("Win10", 8) + d + "C:\\Users\\x\\report, final.docx" + d +
                            "S-1-5-21-1" + d + f.source() + d + pad("", 8) + "\n";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner(args) + table_header(23, d) + row);
}

TEST(FileRoad, Csv) {
    sample_file f;
    const std::vector<std::string> args = {"-file", f.path, "-csv"};
    const auto r = vok(args);
    const std::string row = " " + pad(when, 24) + "," + pad("", 24) + "," + pad("", 24) + "," + pad("", 24) + "," +
                            pad("", 24) + "," + pad("0x04d2", 8) + "," + pad("Win10", 8) + "," +
                            "C:\\Users\\x\\report  final.docx" + "," + "S-1-5-21-1" + "," + f.source() + "," +
                            pad("", 8) + "\n";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner(args) + table_header(24, ",") + row);
}

TEST(FileRoad, CsvWithoutWhitespace) {
    sample_file f;
    const std::vector<std::string> args = {"-file", f.path, "-csv", "-no_whitespace"};
    const auto r = vok(args);
    const std::string row =
        when + ",,,,,0x04d2,Win10,C:\\Users\\x\\report  final.docx,S-1-5-21-1," + f.source() + ",\n";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + row);
}

TEST(FileRoad, CsvDecimal) {
    sample_file f;
    const std::vector<std::string> args = {"-file", f.path, "-CSV", "-no_whitespace", "-base10"};
    const auto r = vok(args);
    const std::string row =
        when + ",,,,,1234,Win10,C:\\Users\\x\\report  final.docx,S-1-5-21-1," + f.source() + ",\n";
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + row);
}

TEST(FileRoad, Log2timeline) {
    sample_file f;
    const std::vector<std::string> args = {"-file", f.path, "-csvl2t"};
    const auto r = vok(args);
    const std::string line = "2019-05-01, 12:34:56.789,UTC,..C.,TRASH,RECYCLE_BIN,Deleted,,,"
                             "C:\\Users\\x\\report  final.docx,"
                             "C:\\Users\\x\\report  final.docx; size 0x04d2,2,$IABC.txt,0,"
                             "{\"trash_file\":\"" + f.path + "\"},vok (brevint),Win10\n";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner(args) + l2t_header + line);
}

TEST(FileRoad, ResultsFileHoldsTheSameBytes) {
    sample_file f;
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, {"-csv"}, {"-csv", "-no_whitespace"}, {"-csvl2t"}}) {
        std::vector<std::string> args = {"-file", f.path};
        args.insert(args.end(), form.begin(), form.end());
        const auto to_stdout = vok(args);
        const std::string out = f.tmp.file("results.txt");
        args.push_back("-out");
        args.push_back(out);
        const auto to_file = vok(args);
        EXPECT_EQ(to_file.status, 0);
        EXPECT_EQ(to_file.out, "");
        EXPECT_EQ(to_file.err, "");
        // The banner repeats the command line, which now names the file.
        const std::string expected = banner(args) + to_stdout.out.substr(to_stdout.out.find('\n') + 1);
        EXPECT_EQ(vok_test::read_file(out), expected);
    }
}

// An INFO2 of 21,000 records is 16,800,020 bytes, past 16 MiB: every
// record is a row, and nothing is said.
TEST(FileRoad, InfoTwoOverSixteenMiBGivesEveryRow) {
    vok_test::temp_dir tmp;
    constexpr uint32_t count = 21000;
    std::vector<info2_rec> recs(count);
    for (uint32_t i = 0; i < count; ++i) {
        recs[i].wide_path = "C:\\f" + std::to_string(i) + ".txt";
        recs[i].rec_num = i + 1;
    }
    const bytes info2 = make_info2(recs);
    ASSERT_EQ(info2.size(), 16800020u);
    const std::string path = tmp.write("S-1-5-21-9/INFO2", info2);
    const std::vector<std::string> args = {"-file", path, "-csv", "-no_whitespace", "-base10"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u + count);
    // The report orders rows by their keys; the last record is among them.
    EXPECT_NE(r.out.find(",C:\\f20999.txt,"), std::string::npos);
}

// An INFO2 that reads cleanly and holds no record is an emptied bin: a note
// and status 0. One whose record cannot be read stays a problem.
TEST(FileRoad, EmptiedBinIsAFindingNotAFailure) {
    vok_test::temp_dir tmp;
    bytes padded = make_info2({});
    padded.resize(4096, 0);  // as a cluster holds it
    info2_rec unreadable;
    unreadable.wide_path = "";  // a record that names no path is skipped
    bytes cut_info2 = make_info2({named_rec("C:\\a.txt")});
    cut_info2.resize(20 + 500);
    bytes cut_header = make_info2({});
    cut_header.resize(19);
    const struct {
        const char* what;
        bytes data;
        int status;
        std::string err;
    } rows[] = {
        {"header-only", make_info2({}), 0, "note: @: an index file with no record in it (an emptied Recycle Bin)\n"},
        {"header-and-zeros", padded, 0, "note: @: an index file with no record in it (an emptied Recycle Bin)\n"},
        {"no-record-reads", make_info2({unreadable}), 1, "prob reading file: @: no record in it\n"},
        // A file cut short is no emptied bin.
        {"cut-in-header", cut_header, 1,
         "prob reading index file: @: INFO2 file of 19 bytes is cut inside its header, skipped\n"},
        {"cut-in-first-record", cut_info2, 1,
         "prob reading index file: @: record 1 is cut after 500 of its 800 bytes, skipped\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = tmp.write(std::string("S-1-5-21-9/") + r.what + "/INFO2", r.data);
        const std::vector<std::string> args = {"-file", path, "-csv", "-no_whitespace"};
        const auto got = vok(args);
        EXPECT_EQ(got.status, r.status);
        const size_t at = r.err.find('@');
        EXPECT_EQ(got.err, r.err.substr(0, at) + path + r.err.substr(at + 1));
        EXPECT_EQ(got.out, banner(args) + csv_plain_header());
    }
}

TEST(FileRoad, InfoTwoRecordsAddRecordAndVolumeNumbers) {
    vok_test::temp_dir tmp;
    info2_rec a;
    a.wide_path = "C:\\Docs\\Report.DOC";
    a.rec_num = 5;
    a.size = 255;
    info2_rec b;
    b.wide_path = "\\\\server\\share\\notes.txt";
    b.rec_num = 6;
    b.size = 254;
    const std::string path = tmp.write("S-1-5-21-9/INFO2", make_info2({a, b}));
    const std::vector<std::string> args = {"-file", path, "-csv", "-no_whitespace"};
    const auto r = vok(args);
    const std::string src = "{\"trash_file\":\"" + path + "\";\"rec#\":\"0x05\";\"vol#\":\"0x02\";\"src\":\"INFO2\"}";
    const std::string src6 = "{\"trash_file\":\"" + path + "\";\"rec#\":\"0x06\";\"vol#\":\"0x02\";\"src\":\"INFO2\"}";
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + when + ",,,,,0x00ff,WinXP,C:\\Docs\\Report.DOC,S-1-5-21-9," +
                         src + ",\n" + when + ",,,,,0xfe,WinXP,\\\\server\\share\\notes.txt,S-1-5-21-9," + src6 +
                         ",\n");

    const std::vector<std::string> l2t = {"-file", path, "-csvl2t"};
    const auto t = vok(l2t);
    const std::string notes = "{\"trash_file\":\"" + path + "\";\"rec#\":\"0x05\";\"vol#\":\"0x02\"}";
    const std::string notes6 = "{\"trash_file\":\"" + path + "\";\"rec#\":\"0x06\";\"vol#\":\"0x02\"}";
    EXPECT_EQ(t.out, banner(l2t) + l2t_header +
                         "2019-05-01, 12:34:56.789,UTC,..C.,TRASH,RECYCLE_BIN,Deleted,,,C:\\Docs\\Report.DOC,"
                         "C:\\Docs\\Report.DOC; rec# 0x05; vol# 0x02; size 0x00ff,2,INFO2,0," + notes +
                         ",vok (brevint),WinXP\n"
                         "2019-05-01, 12:34:56.789,UTC,..C.,TRASH,RECYCLE_BIN,Deleted,,,\\\\server\\share\\notes.txt,"
                         "\\\\server\\share\\notes.txt; rec# 0x06; vol# 0x02; size 0xfe,2,INFO2,0," + notes6 +
                         ",vok (brevint),WinXP\n");
}

TEST(FileRoad, NamesThatAreNotIndexFiles) {
    vok_test::temp_dir tmp;
    bytes b = make_i_v2("C:\\a");
    const std::string other = tmp.write("S-1-5-21-1/$Xabc.txt", b);
    const auto r = vok({"-file", other, "-csv", "-no_whitespace"});
    EXPECT_EQ(r.out, banner({"-file", other, "-csv", "-no_whitespace"}) + csv_plain_header());
    // A name that contains INFO2 anywhere is read as an index file.
    const std::string named = tmp.write("S-1-5-21-1/oldINFO2.bak", make_info2({named_rec("C:\\x.txt")}));
    const auto s = vok({"-file", named, "-csv", "-no_whitespace"});
    EXPECT_EQ(lines_of(s.out).size(), 3u);
}

TEST(FileRoad, IndexFilesNamedInLowerCase) {
    // An export whose short names were folded to lower case ("$IABC.TXT"
    // shown as "$iabc.txt", "INFO2" as "info2"): the same records.
    vok_test::temp_dir tmp;
    const std::string lower = tmp.write("S-1-5-21-1/$iabc.txt", make_i_v2("C:\\a"));
    const std::vector<std::string> args = {"-file", lower, "-csv", "-no_whitespace"};
    const auto r = vok(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + when + ",,,,,0x04d2,Win10,C:\\a,S-1-5-21-1,{\"trash_file\":\"" +
                         lower + "\";\"src\":\"$iabc.txt\"},\n");
    const std::string info2 = tmp.write("S-1-5-21-2/info2", make_info2({named_rec("C:\\x.txt")}));
    const auto s = vok({"-file", info2, "-csv", "-no_whitespace"});
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(lines_of(s.out).size(), 3u);
}

TEST(FileRoad, IndexFileInTheCurrentFolder) {
    // No parent folder in the path: the row is kept, with an empty user_sid.
    vok_test::temp_dir tmp;
    tmp.write("$IABC.txt", make_i_v2("C:\\a.txt"));
    const std::vector<std::string> args = {"-file", "$IABC.txt", "-csv", "-no_whitespace"};
    const auto r = vok(args, "", tmp.path());
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + when +
                         ",,,,,0x04d2,Win10,C:\\a.txt,,{\"trash_file\":\"$IABC.txt\";\"src\":\"$IABC.txt\"},\n");
    // One separator: the folder is the text before it.
    const std::vector<std::string> sub = {"-file", "./$IABC.txt", "-csv", "-no_whitespace"};
    const auto s = vok(sub, "", tmp.path());
    EXPECT_EQ(s.out, banner(sub) + csv_plain_header() + when +
                         ",,,,,0x04d2,Win10,C:\\a.txt,.,{\"trash_file\":\"./$IABC.txt\";\"src\":\"$IABC.txt\"},\n");
}

TEST(FileRoad, ShortAndDamagedFilesGiveNoRow) {
    vok_test::temp_dir tmp;
    bytes full = make_i_v2("C:\\a.txt");
    // Each one is said with its reason; one file named and no row is status 1.
    for (size_t n = 0; n < 16; ++n) {
        const std::string path = tmp.write("S-1-5-21-1/$ISHORT" + std::to_string(n), bytes(full.begin(), full.begin() + n));
        const std::vector<std::string> args = {"-file", path, "-csv", "-no_whitespace"};
        const auto r = vok(args);
        const std::string why = n == 0  ? "empty file"
                                : n < 8 ? "$I file of " + std::to_string(n) + " bytes is shorter than its version"
                                        : "version 2 file of " + std::to_string(n) + " bytes is shorter than 30";
        EXPECT_EQ(r.status, 1) << n;
        EXPECT_EQ(r.err, "prob reading index file: " + path + ": " + why + ", skipped\n") << n;
        EXPECT_EQ(r.out, banner(args) + csv_plain_header()) << n;
    }
    // A file that is not there is said, and nothing is reported.
    const std::string absent = tmp.file("S-1-5-21-1/$IMISSING");
    const auto missing = vok({"-file", absent, "-csv", "-no_whitespace"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "prob opening file: " + absent + ": No such file or directory\n");
}

TEST(FileRoad, DevicesAndPipesAreNotRead) {
    // A named pipe would block a reader and a device never ends: neither is
    // read; the run says so and ends with status 1.
    vok_test::temp_dir tmp;
    tmp.write("S-1-5-21-1/keep", "");
    const std::string fifo = tmp.file("S-1-5-21-1/$IFIFO.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = tmp.file("S-1-5-21-1/$IZERO.txt");
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& path : {fifo, zero}) {
        const std::vector<std::string> args = {"-file", path, "-csv", "-no_whitespace", "-quiet"};
        const auto r = vok(args);
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(r.err, "prob reading file: " + path + ": not a regular file\n") << path;
        EXPECT_EQ(r.out, banner(args) + csv_plain_header()) << path;
    }
}

// A path holding escape sequences and a bell must not reach the terminal:
// every form shows its control bytes by name, and nothing else changes.
TEST(FileRoad, ControlBytesOfAPathShowByName) {
    vok_test::temp_dir tmp;
    const std::string path = tmp.write("S-1-5-21-1/$IESC.txt", make_i_v2("C:\\\x1b[2Jx\x1b]0;t\x07\x7f.txt", 1234, ft_2019));
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, {"-csv"}, {"-csv", "-no_whitespace"}, {"-csvl2t"}}) {
        std::vector<std::string> args = {"-file", path};
        args.insert(args.end(), form.begin(), form.end());
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("C:\\[ESC][2Jx[ESC]]0;t[BEL][DEL].txt"), std::string::npos) << r.out;
        for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    }
}

namespace {

// Every byte of `text` belongs to a well-formed UTF-8 sequence (no encoded
// surrogate) and no control byte but a line's own LF is there.
bool clean_utf8_lines(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = p[i];
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0) || (c == 0xF0 && p[i + 1] < 0x90) ||
            (c == 0xF4 && p[i + 1] > 0x8F))
            return false;
        if (c == 0xC2 && p[i + 1] <= 0x9F) return false;  // a C1 control
        i += n;
    }
    return true;
}

}  // namespace

// The banner repeats the command line: a name given there that holds a line
// feed, an escape sequence, a C1 control or a byte of no UTF-8 sequence is
// marked as the rows mark it, in every form, so that it forges no row.
TEST(FileRoad, BannerMarksTheCommandLine) {
    vok_test::temp_dir tmp;
    const std::string name = "$Ia\nb\x1b[2Jc\xe9\xc2\x9b\r.txt";
    const std::string path = tmp.write("S-1-5-21-1/" + name, make_i_v2("C:\\a.txt", 1234, ft_2019));
    const std::string marked = tmp.path() + "/S-1-5-21-1/$Ia[LF]b[ESC][2Jc[0xe9][CSI][CR].txt";
    for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"-csv"}, {"-csvl2t"}}) {
        std::vector<std::string> args = {"-file", path};
        args.insert(args.end(), form.begin(), form.end());
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0);
        std::string want = std::string("vok ver: 0.37 ") + VOK_EXE + " -file " + marked;
        for (const std::string& f : form) want += " " + f;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), want + "\n");
        // The banner, the header and the one row.
        EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out;
        EXPECT_TRUE(clean_utf8_lines(r.out)) << r.out;
        // The row names its index file the same way.
        EXPECT_NE(lines_of(r.out).back().find(marked), std::string::npos) << r.out;
    }
    // A folder named to -enumdir the same way.
    const std::string folder = tmp.path() + "/bin\n\x1b]0;x\x07";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::vector<std::string> args = {"-enumdir", folder, "-csv"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("vok ver: 0.37 ") + VOK_EXE + " -enumdir " + tmp.path() + "/bin[LF][ESC]]0;x[BEL] -csv\n" +
                         table_header(24, ","));
}

// A lone UTF-16 surrogate of a path shows its unit in every form; what is
// written stays UTF-8.
TEST(FileRoad, LoneSurrogatesShowTheirUnit) {
    vok_test::temp_dir tmp;
    bytes v2 = make_i_v2("C:\\aXbY.txt", 1234, ft_2019);
    put16(v2, 28 + 2 * 4, 0xD800);
    put16(v2, 28 + 2 * 6, 0xDFFF);
    const std::string i_path = tmp.write("S-1-5-21-1/$ISUR.txt", v2);
    info2_rec rec = named_rec("C:\\dXe.txt");
    bytes info2 = make_info2({rec});
    put16(info2, 20 + 280 + 2 * 4, 0xDC00);
    const std::string info2_path = tmp.write("S-1-5-21-2/INFO2", info2);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {i_path, "C:\\a[U+D800]b[U+DFFF].txt"}, {info2_path, "C:\\d[U+DC00]e.txt"}};
    for (const auto& [path, shown] : cases) {
        for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"-csv"}, {"-csvl2t"}}) {
            std::vector<std::string> args = {"-file", path};
            args.insert(args.end(), form.begin(), form.end());
            const auto r = vok(args);
            EXPECT_EQ(r.status, 0) << path;
            EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
            EXPECT_TRUE(clean_utf8_lines(r.out)) << r.out;
        }
    }
}
