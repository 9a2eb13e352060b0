// The common option parser: argument vectors in, fields, leftover words,
// standard-error text and the result out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame/options/cmd_params.h"
#include "support/test_support.h"

namespace {

// What one parser run gives back. The leftover words are not here, because the parser edits the
// caller's vector in place and the tests read them from there.
struct parsed {
    bool result = false;
    std::string err;
};

// Brackets the call with googletest's stderr capture, so err holds exactly what was written during
// this one parse. The library allows one stderr capture at a time, so each start must be matched
// by the get before the next parse. After the call, args holds the words the parser did not take.
parsed parse(cmd_params& o, std::vector<std::string>& args) {
    parsed p;
    testing::internal::CaptureStderr();
    p.result = o.parse_common_options(args);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// FILETIMEs of whole UTC seconds since 1970.
constexpr uint64_t ft_of(uint64_t unix_seconds) {
    // FILETIME counts 100-nanosecond steps from 1601, so seconds are scaled by ten million and
    // shifted by the distance from 1601 to 1970. For 1433116800 this gives 14331168000000000 +
    // 116444736000000000 = 130775904000000000.
    return unix_seconds * 10000000ull + 116444736000000000ull;
}
constexpr uint64_t u2015_06_01 = 1433116800;            // 2015-06-01 00:00:00
// One second short of 30 full days after the constant above: 1433116800 + 30 * 86400 - 1. It is
// the stop expected when a bare date is typed, so that the whole last day falls inside the window.
constexpr uint64_t u2015_06_30_end = 1435708799;        // 2015-06-30 23:59:59

// One row of the table: the words to parse and everything expected afterwards. The name is shown
// in failure output, since the generated test names carry just an index.
struct parse_case {
    const char* name;
    std::vector<std::string> args;
    bool result;
    // Expected leftovers, in order and with the program name still at the front.
    std::vector<std::string> left;
    std::string err;
    // Optional look at the fields. It also runs for rows that expect failure, so it can pin what a
    // refused option leaves behind; null means result, leftovers and message are enough.
    std::function<void(const cmd_params&)> check;
};

// The table is a local static, built on the first call, so it is ready even when googletest asks
// for its size while registering tests. Rows are addressed by index: inserting one in the middle
// renumbers the tests after it.
const std::vector<parse_case>& cases() {
    static const std::vector<parse_case> table = {
        {"program only", {"prog"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.command_line, "prog");
             EXPECT_EQ(o.program_name, "prog");
             // The delimiter when no output option is given. Later rows show it being replaced,
             // emptied or stripped of its blanks.
             EXPECT_EQ(o.delimiter, " | ");
             EXPECT_EQ(o.csv, 0);
         }},
        {"program name from path without extension", {"/opt/tools/vok.bin", "x"}, true,
         {"/opt/tools/vok.bin", "x"}, "",
         [](const cmd_params& o) {
             // Both the directory and the extension are dropped: /opt/tools/vok.bin becomes vok.
             // The command line below keeps the path as typed.
             EXPECT_EQ(o.program_name, "vok");
             EXPECT_EQ(o.command_line, "/opt/tools/vok.bin x");
         }},
        {"word with a blank is quoted in the command line", {"prog", "a b"}, true, {"prog", "a b"}, "",
         [](const cmd_params& o) { EXPECT_EQ(o.command_line, "prog \"a b\""); }},
        {"capital CSV taken once", {"prog", "-CSV", "-csv"}, true, {"prog", "-csv"}, "",
         [](const cmd_params& o) {
             // Option words match without regard to case, and a single occurrence is removed: -CSV
             // is consumed, while the second word, -csv, stays in the leftovers.
             EXPECT_EQ(o.csv, 1);
             EXPECT_EQ(o.delimiter, ",");
             // The scrub pair goes with the delimiter: comma is the character to replace and a
             // blank is its substitute. The bodyfile row has the same arrangement with a bar and a
             // semicolon.
             EXPECT_EQ(o.scrub_char, ',');
             EXPECT_EQ(o.scrub_replacement, ' ');
             EXPECT_EQ(o.no_whitespace, 1);
         }},
        {"csv with pair_datetime keeps whitespace", {"prog", "-csv", "-pair_datetime"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.csv, 1);
             EXPECT_EQ(o.pair_datetime, 1);
             // Plain -csv sets this to 1, as the row above shows; adding -pair_datetime keeps it
             // at 0.
             EXPECT_EQ(o.no_whitespace, 0);
         }},
        {"xml wins over csv", {"prog", "-xml", "-csv"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.xml, 1);
             // Both words are consumed, yet csv ends at 0 and its delimiter and scrub character
             // are gone too. A change that merely skips setting the csv flag would still have to
             // clear these.
             EXPECT_EQ(o.csv, 0);
             EXPECT_EQ(o.delimiter, "");
             EXPECT_EQ(o.scrub_char, 0);
             EXPECT_EQ(o.header_pending, 0);
         }},
        {"csvgen and xml both stay", {"prog", "-csvgen", "-xml"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // Unlike -csv, -csvgen is not cancelled by -xml, and its no_whitespace setting
             // survives as well.
             EXPECT_EQ(o.csvgen, 1);
             EXPECT_EQ(o.xml, 1);
             EXPECT_EQ(o.no_whitespace, 1);
         }},
        {"csvl2t", {"prog", "-csvl2t"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.csvl2t, 1);
             // This format asks for a header, in contrast to the xml row, where the flag must be
             // 0.
             EXPECT_EQ(o.header_pending, 1);
             EXPECT_EQ(o.delimiter, ",");
         }},
        {"bodyfile", {"prog", "-bodyfile"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.bodyfile, 1);
             EXPECT_EQ(o.delimiter, "|");
             EXPECT_EQ(o.scrub_char, '|');
             EXPECT_EQ(o.scrub_replacement, ';');
         }},
        {"multiline", {"prog", "-csv", "-multiline"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.multiline, 1);
             // The -csv word is consumed but its whole effect is undone: flag, delimiter and both
             // halves of the scrub pair.
             EXPECT_EQ(o.csv, 0);
             EXPECT_EQ(o.delimiter, "");
             EXPECT_EQ(o.scrub_char, 0);
             EXPECT_EQ(o.scrub_replacement, 0);
         }},
        {"odd alias list is fatal", {"prog", "-alias", "a|b|c", "-csv"}, false, {"prog"},
         "imbalanced alias to true pathfiles, aborting\n", nullptr},
        {"empty alias list is fatal", {"prog", "-alias", " | "}, false, {"prog"},
         "imbalanced alias to true pathfiles, aborting\n", nullptr},
        {"first alias pair wins", {"prog", "-alias", "A|/x|a|/y"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // Keys are lowered before they are stored, so A and a are the same alias. The list
             // A|/x|a|/y therefore yields one entry, and the later /y does not replace /x.
             ASSERT_EQ(o.alias_map.size(), 1u);
             EXPECT_EQ(o.alias_map.at("a"), "/x");
         }},
        {"aliaspath trims slash and quotes", {"prog", "-aliaspath", "C:/|\"/mnt/c/\""}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // The alias C:/ is lowered and loses its trailing slash, giving c:. The target loses
             // its quotes first and then its slash: "/mnt/c/" becomes /mnt/c.
             ASSERT_EQ(o.alias_path_map.size(), 1u);
             EXPECT_EQ(o.alias_path_map.at("c:"), "/mnt/c");
         }},
        {"odd aliaspath list is fatal", {"prog", "-aliaspath", "c:"}, false, {"prog"},
         "imbalanced alias to true pathfiles, aborting\n", nullptr},
        {"sqlite is refused", {"prog", "-sqlite", "db"}, false, {"prog"},
         "This option is not offered in this build\n", nullptr},
        {"sqlite_log is refused", {"prog", "-sqlite_log", "db"}, false, {"prog"},
         "This option is not offered in this build\n", nullptr},
        {"out as the last word is left", {"prog", "-out"}, true, {"prog", "-out"}, "",
         [](const cmd_params& o) {
             // An option that needs a value but is the last word is not an error here. It stays in
             // the leftovers and both fields keep their unset state.
             EXPECT_EQ(o.results_path, "");
             EXPECT_EQ(o.results_path_given, 0);
         }},
        {"fixed order: csv is taken before signal looks for its value", {"prog", "-signal", "-csv"}, true,
         {"prog", "-signal"}, "",
         [](const cmd_params& o) {
             // Options are looked up in a fixed order, not in the order typed. Taking -csv first
             // shrinks the words to prog -signal, so -signal is then last and has no value to
             // take. Reordering the lookups would change this result.
             EXPECT_EQ(o.csv, 1);
             EXPECT_EQ(o.signal_text, "");
         }},
        {"a value may begin with a dash", {"prog", "-hostname", "-x", "-username", "u"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // The value is simply the next word, whatever its first character, so -x becomes the
             // host name rather than an unknown option.
             EXPECT_EQ(o.host_name, "-x");
             EXPECT_EQ(o.host_name_given, 1);
             EXPECT_EQ(o.user_name, "u");
             EXPECT_EQ(o.user_name_given, 1);
         }},
        {"numbers", {"prog", "-cpuinst", "0x10", "-cpu", "o17", "-threads", "7", "-fragment_files", "3",
                     "-num_subdirs", "2"},
         true, {"prog"}, "",
         [](const cmd_params& o) {
             // The prefix picks the base: 0x10 is hexadecimal and gives 16, while o17 below is
             // octal, 1 * 8 + 7 = 15.
             EXPECT_EQ(o.cpu_instance, 16);
             EXPECT_EQ(o.cpu_number, 15u);
             EXPECT_EQ(o.thread_count, 7u);
             EXPECT_EQ(o.fragment_count, 3u);
             // No -separate_files word is in this row, so the flag must come as a side effect of
             // the options given.
             EXPECT_EQ(o.separate_files, 1);
             EXPECT_EQ(o.num_subdirs, 2u);
         }},
        {"number that does not parse whole is fatal", {"prog", "-cpuinst", "zz"}, false, {"prog"},
         "invalid number for -cpuinst: zz\n", nullptr},
        {"number with a tail is fatal", {"prog", "-num_subdirs", "2x"}, false, {"prog"},
         "invalid number for -num_subdirs: 2x\n", nullptr},
        {"number beyond 32 bits is fatal", {"prog", "-threads", "4294967296"}, false, {"prog"},
         "invalid number for -threads: 4294967296\n", nullptr},
        {"switches", {"prog", "-gzip", "-zlibex", "9", "-profile", "-pipe", "-split_pathfile", "-separate_files",
                      "-signal", "stop", "-base10"},
         true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.compress, 1);
             EXPECT_EQ(o.compress_gzip, 1);
             // The zlibex option has a flag of its own and must not raise the plain zlib one,
             // though the general compress flag is set.
             EXPECT_EQ(o.compress_zlib, 0);
             EXPECT_EQ(o.compress_zlibex, 1);
             // The level is kept as text, not converted to a number.
             EXPECT_EQ(o.compress_params, "9");
             EXPECT_EQ(o.profile, 1);
             EXPECT_EQ(o.pipe, 1);
             EXPECT_EQ(o.split_pathfile, 1);
             EXPECT_EQ(o.separate_files, 1);
             EXPECT_EQ(o.signal_text, "stop");
             EXPECT_EQ(o.hexadecimal, 0);
         }},
        {"filter_path goes to the skip entries only",
         {"prog", "-filter_skip", "a", "-filter", "b", "-filter_path", "P"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             ASSERT_EQ(o.skip_filters.size(), 1u);
             // The path P is lowered to p, and path_len below counts that one character. With both
             // lists filled, a single -filter_path goes to the skip list, so the filter entry
             // further down keeps an empty path.
             EXPECT_EQ(o.skip_filters[0].path, L"p");
             EXPECT_EQ(o.skip_filters[0].path_len, 1u);
             ASSERT_EQ(o.filters.size(), 1u);
             EXPECT_EQ(o.filters[0].item, L"b");
             EXPECT_EQ(o.filters[0].path, L"");
         }},
        {"second filter_path reaches the filter list",
         {"prog", "-filter_skip", "a", "-filter", "b", "-filter_path", "p", "-filter_path", "q"}, true, {"prog"},
         "",
         [](const cmd_params& o) {
             ASSERT_EQ(o.filters.size(), 1u);
             // The first path is used up by the skip entry, so the second one, q, lands on the
             // filter entry. How many times the option is repeated thus decides which list it
             // reaches.
             EXPECT_EQ(o.filters[0].path, L"q");
         }},
        {"repeated filters append", {"prog", "-filter", "*.txt", "-filter", "a,b"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // The first value makes one entry and the comma in a,b splits the second into two, so
             // the total is three. The leading star is dropped from the first name, and b is last,
             // at index 2.
             ASSERT_EQ(o.filters.size(), 3u);
             EXPECT_EQ(o.filters[0].name, L".txt");
             EXPECT_EQ(o.filters[2].name, L"b");
         }},
        {"filter_sig with offset", {"prog", "-filter_sig", "4d 5a,0"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             ASSERT_EQ(o.filters.size(), 1u);
             // The text before the comma is read as hexadecimal bytes separated by blanks, and the
             // part after it is the offset.
             EXPECT_EQ(o.filters[0].signature, (std::vector<uint8_t>{0x4d, 0x5a}));
             EXPECT_EQ(o.filters[0].sig_offset, 0u);
         }},
        {"filter_sig without offset and with a bar", {"prog", "-filter_sig", "4d 5a", "-filter_sig", "ff|0x10"},
         true, {"prog"}, "",
         [](const cmd_params& o) {
             ASSERT_EQ(o.filters.size(), 2u);
             // A missing offset means 0. In the second entry a bar separates bytes from offset
             // just as a comma does, and 0x10 is read as 16.
             EXPECT_EQ(o.filters[0].sig_offset, 0u);
             EXPECT_EQ(o.filters[1].signature, (std::vector<uint8_t>{0xff}));
             EXPECT_EQ(o.filters[1].sig_offset, 16u);
         }},
        {"filter_sig without bytes adds nothing", {"prog", "-filter_sig", ","}, true, {"prog"}, "",
         [](const cmd_params& o) { EXPECT_TRUE(o.filters.empty()); }},
        {"start time presets an open stop", {"prog", "-cmd_start_time", "2015/06/01"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.start_set, 1);
             EXPECT_EQ(o.start_filetime, ft_of(u2015_06_01));
             EXPECT_EQ(o.start_unix, u2015_06_01);
             // Giving a start alone also marks the stop as set, with the largest value each form
             // can hold. The window is then open-ended, and later comparisons can treat it like
             // one with both ends.
             EXPECT_EQ(o.stop_set, 1);
             EXPECT_EQ(o.stop_filetime, UINT64_MAX);
             EXPECT_EQ(o.stop_unix, 0xFFFFFFFFu);
         }},
        {"start and stop", {"prog", "-cmd_stop_time", "2015/06/30", "-cmd_start_time", "2015/06/01"}, true,
         {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.start_set, 1);
             // The stop is typed first here. The open stop that a start presets must not overwrite
             // a typed one, whichever order the two words come in.
             EXPECT_EQ(o.stop_set, 1);
             // A bare stop date runs to 23:59:59 of that day, and the FILETIME is that whole
             // second with no fraction added.
             EXPECT_EQ(o.stop_filetime, ft_of(u2015_06_30_end));
             EXPECT_EQ(o.stop_unix, u2015_06_30_end);
         }},
        {"start with dashes and a time", {"prog", "-cmd_start_time", "2015-06-01 12:30:00"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.start_set, 1);
             // Dashes work as well as slashes, and the clock time is added to the day's midnight:
             // 12 * 3600 + 30 * 60 = 45000 seconds, giving 1433161800.
             EXPECT_EQ(o.start_unix, u2015_06_01 + 12 * 3600 + 30 * 60);
         }},
        {"start without a date separator is fatal", {"prog", "-cmd_start_time", "20150601"}, false,
         {"prog"}, "invalid date for -cmd_start_time: 20150601\n", nullptr},
        {"stop without a date separator is fatal", {"prog", "-cmd_stop_time", "yesterday"}, false,
         {"prog"}, "invalid date for -cmd_stop_time: yesterday\n", nullptr},
        // A window other than the one typed would pass the files it was
        // meant to hold back: every start or stop that names no time is fatal.
        {"unreadable start is fatal", {"prog", "-cmd_start_time", "ab/cd/ef", "-quiet"}, false,
         {"prog", "-quiet"}, "invalid date for -cmd_start_time: ab/cd/ef\n",
         [](const cmd_params& o) { EXPECT_EQ(o.start_set, 0); }},
        {"a day the month lacks is fatal", {"prog", "-cmd_start_time", "2020/02/30"}, false, {"prog"},
         "invalid date for -cmd_start_time: 2020/02/30\n", nullptr},
        {"an hour the day lacks is fatal", {"prog", "-cmd_stop_time", "2020/03/04 25:61:61"}, false, {"prog"},
         "invalid date for -cmd_stop_time: 2020/03/04 25:61:61\n", nullptr},
        {"a year out of the window's range is fatal", {"prog", "-cmd_start_time", "1601/01/01"}, false, {"prog"},
         "invalid date for -cmd_start_time: 1601/01/01\n", nullptr},
        {"the leap day of a leap year is taken", {"prog", "-cmd_start_time", "2020/02/29"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // Counterpart to the refused 2020/02/30 above: the day check has to know the length
             // of February in that very year.
             EXPECT_EQ(o.start_set, 1);
             EXPECT_EQ(o.start_unix, 1582934400u);  // 2020-02-29 00:00:00 UTC
         }},
        {"stop before start is fatal",
         {"prog", "-cmd_start_time", "2015/06/30", "-cmd_stop_time", "2015/06/01"}, false, {"prog"},
         "invalid time window: -cmd_stop_time 2015/06/01 lies before -cmd_start_time\n", nullptr},
        {"unreadable stop is fatal", {"prog", "-cmd_stop_time", "xx-yy"}, false, {"prog"},
         "invalid date for -cmd_stop_time: xx-yy\n", [](const cmd_params& o) { EXPECT_EQ(o.stop_set, 0); }},
        {"date format accepted", {"prog", "-dateformat", "MM/DD/YYYY"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // Formats are stored in lower case, whatever case was typed.
             EXPECT_EQ(o.date_format, "mm/dd/yyyy");
             // The mask limits the check to the low 16 bits, where the separator character fills
             // the lowest byte: 0x2f | 0x200 | 0x400 | 0x4000 = 0x462f. The bits above are left
             // out here; the default descriptor row checks the complete value.
             EXPECT_EQ(o.format_descriptor.flags & 0xFFFFu, uint32_t('/') | 0x200u | 0x400u | 0x4000u);
         }},
        // A format that cannot be used would write every date otherwise
        // than asked: fatal, by the option's name.
        {"short date format refused", {"prog", "-dateformat", "m/d/yy"}, false, {"prog"},
         "invalid format for -dateformat: m/d/yy\n",
         [](const cmd_params& o) { EXPECT_EQ(o.date_format, "yyyy-mm-dd"); }},
        {"date format of no date fields refused", {"prog", "-dateformat", "zzzzzzzz"}, false, {"prog"},
         "invalid format for -dateformat: zzzzzzzz\n", nullptr},
        {"time formats", {"prog", "-timeformat", "HH:MM:SS"}, true, {"prog"}, "",
         [](const cmd_params& o) { EXPECT_EQ(o.time_format, "hh:mm:ss"); }},
        {"long time format", {"prog", "-timeformat", "hh:mm:ss.xxxxxxx"}, true, {"prog"}, "",
         [](const cmd_params& o) { EXPECT_EQ(o.time_format, "hh:mm:ss.xxxxxxx"); }},
        {"time format without colon refused", {"prog", "-timeformat", "hhmmss.xxxxx"}, false, {"prog"},
         "invalid format for -timeformat: hhmmss.xxxxx\n",
         [](const cmd_params& o) { EXPECT_EQ(o.time_format, "hh:mm:ss.xxx"); }},
        {"default descriptor", {"prog"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // Built even when no format option is given. This compares all the bits, including
             // those from 17 up that the mask in the MM/DD/YYYY row leaves out.
             EXPECT_EQ(o.format_descriptor.flags,
                       uint32_t('-') | 0x200u | 0x400u | 0x8000u | (3u << 17));
             EXPECT_EQ(o.format_descriptor.lowest_year, 1900);
             EXPECT_EQ(o.format_descriptor.highest_year, 2600);
         }},
        {"verbose and v", {"prog", "-verbose", "-v"}, true, {"prog", "-v"}, "",
         [](const cmd_params& o) { EXPECT_EQ(o.verbose, 1); }},
        {"csv separator tab", {"prog", "-csv_separator", "TAB"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // The word TAB stands for the character itself. Three letters would otherwise break
             // the one-character rule that the refused rows below enforce.
             EXPECT_EQ(o.delimiter, "\t");
             // Choosing a separator this way, without -csv, sets no scrub character.
             EXPECT_EQ(o.scrub_char, 0);
         }},
        {"quoted fields keep a one-character separator", {"prog", "-csv_separator", ";", "-enable_quoted_csv_fields"},
         true, {"prog"}, "",
         [](const cmd_params& o) {
             EXPECT_EQ(o.quoted_fields, 1);
             // Quoting leaves the chosen separator alone, and no scrub character is expected
             // alongside it.
             EXPECT_EQ(o.delimiter, ";");
             EXPECT_EQ(o.blank_before_time, 0);
             EXPECT_EQ(o.scrub_char, 0);
         }},
        {"a blank separator survives no_whitespace and quoted fields",
         {"prog", "-csv_separator", " ", "-no_whitespace", "-enable_quoted_csv_fields"}, true, {"prog"}, "",
         [](const cmd_params& o) { EXPECT_EQ(o.delimiter, " "); }},
        {"a separator of one character of several bytes", {"prog", "-csv_separator", "\xc2\xa7"}, true, {"prog"}, "",
         [](const cmd_params& o) { EXPECT_EQ(o.delimiter, "\xc2\xa7"); }},
        {"a backslash and t name a TAB", {"prog", "-csv_separator", "\\t"}, true, {"prog"}, "",
         [](const cmd_params& o) { EXPECT_EQ(o.delimiter, "\t"); }},
        {"separator refused: empty", {"prog", "-csv_separator", "", "-csv"}, false, {"prog"},
         "invalid separator for -csv_separator: \"\", give one character other than a double quote, CR or LF\n",
         nullptr},
        {"separator refused: several characters", {"prog", "-csv_separator", " ; ", "-csv"}, false, {"prog"},
         "invalid separator for -csv_separator: \" ; \", give one character other than a double quote, CR or LF\n",
         nullptr},
        {"separator refused: two letters", {"prog", "-csv_separator", "ab", "-csv"}, false, {"prog"},
         "invalid separator for -csv_separator: \"ab\", give one character other than a double quote, CR or LF\n",
         nullptr},
        {"separator refused: a double quote", {"prog", "-csv_separator", "\"", "-csv"}, false, {"prog"},
         "invalid separator for -csv_separator: \"\"\", give one character other than a double quote, CR or LF\n",
         nullptr},
        {"separator refused: CR", {"prog", "-csv_separator", "\r", "-csv"}, false, {"prog"},
         "invalid separator for -csv_separator: \"[CR]\", give one character other than a double quote, CR or LF\n",
         nullptr},
        {"separator refused: LF", {"prog", "-csv_separator", "\n", "-csv"}, false, {"prog"},
         "invalid separator for -csv_separator: \"[LF]\", give one character other than a double quote, CR or LF\n",
         nullptr},
        {"separator refused: ESC", {"prog", "-csv_separator", "\x1b", "-csv"}, false, {"prog"},
         "invalid separator for -csv_separator: \"[ESC]\", give one character other than a double quote, CR or LF\n",
         nullptr},
        {"separator refused: a lone byte", {"prog", "-csv_separator", "\xe9", "-csv"}, false, {"prog"},
         "invalid separator for -csv_separator: \"[0xe9]\", give one character other than a double quote, CR or LF\n",
         nullptr},
        {"no_whitespace removes blanks from the delimiter", {"prog", "-no_whitespace"}, true, {"prog"}, "",
         [](const cmd_params& o) {
             // The blanks around the bar are removed from the default delimiter. A blank chosen
             // with -csv_separator is exempt, as an earlier row shows; stripping it would leave no
             // separator at all.
             EXPECT_EQ(o.delimiter, "|");
             EXPECT_EQ(o.no_whitespace, 1);
             EXPECT_EQ(o.blank_before_time, 0);
         }},
        {"unknown words stay in order", {"prog", "-file", "x", "-csv", "-image", "y"}, true,
         {"prog", "-file", "x", "-image", "y"}, "", nullptr},
    };
    return table;
}

// The parameter is a row index instead of the row itself, which keeps the generated names short
// and avoids copying rows.
class ParseTable : public testing::TestWithParam<size_t> {};

// Runs one row: parse a copy of its words, compare the three visible results, then look at the
// fields. The checks do not stop at the first mismatch, so one failing row shows all its
// differences together.
TEST_P(ParseTable, FieldsLeftoversMessagesResult) {
    const parse_case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    // A fresh object for each row, so no option set by one row can leak into the next.
    cmd_params o(0, true);
    // The table is constant and shared, while the parser removes words from its argument, so it
    // has to work on a copy.
    std::vector<std::string> args = c.args;
    const parsed p = parse(o, args);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(args, c.left);
    EXPECT_EQ(p.err, c.err);
    if (c.check) c.check(o);
}

// The range excludes its end, so the indices run from 0 to size - 1, one test per row.
INSTANTIATE_TEST_SUITE_P(Cases, ParseTable, testing::Range<size_t>(0, cases().size()));

// Not even a program name is present. The parser must report failure rather than read a first word
// that does not exist.
TEST(ParseCommon, EmptyVectorFails) {
    cmd_params o(0, true);
    std::vector<std::string> args;
    EXPECT_FALSE(o.parse_common_options(args));
}

// A lone alias has no partner, which ends parsing at that step. The words after it are valid, so
// untouched fields prove that the later steps did not run.
TEST(ParseCommon, AliasFailureStopsLaterSteps) {
    cmd_params o(0, true);
    std::vector<std::string> args = {"prog", "-alias", "a", "-pipe", "-cmd_start_time", "2015/06/01"};
    parse(o, args);
    EXPECT_EQ(o.pipe, 0);
    EXPECT_EQ(o.start_set, 0);
    // A completed parse leaves a nonzero value here, as the default descriptor row shows, so 0
    // means the descriptor was never built.
    EXPECT_EQ(o.format_descriptor.flags, 0u);
}

// The output path is tried out while parsing, so a bad one is reported before any work starts.
TEST(ParseCommon, OutInMissingDirectoryIsFatal) {
    vok_test::temp_dir dir;
    const std::string path = dir.path() + "/missing/r.txt";
    cmd_params o(0, true);
    std::vector<std::string> args = {"prog", "-out", path};
    const parsed p = parse(o, args);
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.err, "prob opening file " + path + " for output: No such file or directory, aborting\n");
    // The path is stored before it is tried, so it remains set even though the parse failed.
    EXPECT_EQ(o.results_path, path);
}

TEST(ParseCommon, OutProbeLeavesNoFileBehind) {
    vok_test::temp_dir dir;
    cmd_params o(0, true);
    // Covers three things at once: the longer spelling, upper case, and a backslash that must
    // become a slash in the stored path.
    std::vector<std::string> args = {"prog", "-OUTFILE", dir.path() + "\\r.txt"};
    const parsed p = parse(o, args);
    EXPECT_TRUE(p.result);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(o.results_path, dir.path() + "/r.txt");
    EXPECT_EQ(o.results_path_given, 1);
    struct stat st;
    // A nonzero result means stat found nothing: trying the path must not leave an empty results
    // file.
    EXPECT_NE(::stat((dir.path() + "/r.txt").c_str(), &st), 0);
}

TEST(ParseCommon, OutProbeKeepsAnExistingFile) {
    vok_test::temp_dir dir;
    const std::string path = dir.write("r.txt", "evidence notes");
    // Both modes must keep the content at this stage. Even without -append, the parse itself may
    // not truncate the file. The empty string stands for no extra word and is not pushed.
    for (const char* extra : {"", "-append"}) {
        cmd_params o(0, true);
        std::vector<std::string> args = {"prog", "-out", path};
        if (*extra) args.push_back(extra);
        const parsed p = parse(o, args);
        EXPECT_TRUE(p.result);
        EXPECT_EQ(vok_test::read_file(path), "evidence notes");
    }
}

// A FIFO is the examiner's own reader (as `-out >(cat > f)` gives): taken,
// and the probe does not open it.
TEST(ParseCommon, OutOnAFifoIsTaken) {
    vok_test::temp_dir dir;
    const std::string path = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    cmd_params o(0, true);
    std::vector<std::string> args = {"prog", "-out", path};
    // Nothing reads this FIFO. A blocking open for writing would hang the test here, and a
    // non-blocking one would fail with ENXIO, so success shows that the probe keeps away from it.
    const parsed p = parse(o, args);
    EXPECT_TRUE(p.result);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(o.results_path, path);
}

TEST(ParseCommon, OutExpandsEnvironment) {
    vok_test::temp_dir dir;
    ::setenv("VOK_H3_OUTDIR", dir.path().c_str(), 1);
    cmd_params o(0, true);
    // Three options take a name between percent signs and replace it from the environment. The
    // variable has to be set before the parse, because that is when the values are expanded.
    std::vector<std::string> args = {"prog", "-out", "%VOK_H3_OUTDIR%/r.csv", "-enumdir", "%VOK_H3_OUTDIR%/e",
                                     "-outdir", "%VOK_H3_OUTDIR%"};
    EXPECT_TRUE(parse(o, args).result);
    EXPECT_EQ(o.results_path, dir.path() + "/r.csv");
    EXPECT_EQ(o.enum_dir, dir.path() + "/e");
    EXPECT_EQ(o.enum_dir_given, 1);
    EXPECT_EQ(o.results_dir, dir.path());
    EXPECT_EQ(o.results_dir_given, 1);
    ::unsetenv("VOK_H3_OUTDIR");
}

// Unlike a bad -out, a log that cannot be opened does not fail the parse and prints nothing. The
// path is left empty too, so no field suggests that a log exists.
TEST(ParseCommon, DiagsInMissingDirectoryStaysOff) {
    vok_test::temp_dir dir;
    cmd_params o(0, true);
    std::vector<std::string> args = {"prog", "-diags", dir.path() + "/no/log.txt", "-l2"};
    const parsed p = parse(o, args);
    EXPECT_TRUE(p.result);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(o.debug_log_on, 0);
    EXPECT_EQ(o.debug_stream, nullptr);
    EXPECT_EQ(o.debug_log_path, "");
    // With the log off, the level word is not consumed. The next test, with the log on, sees -l2
    // taken.
    EXPECT_EQ(args, (std::vector<std::string>{"prog", "-l2"}));
}

TEST(ParseCommon, DiagsOpensTheLogWithTheCommandLine) {
    vok_test::temp_dir dir;
    const std::string log = dir.path() + "/log.txt";
    {
        cmd_params o(0, true);
        std::vector<std::string> args = {"prog", "-diags", log, "-l3", "-l2"};
        EXPECT_TRUE(parse(o, args).result);
        EXPECT_EQ(o.debug_log_on, 1);
        // The levels are not taken in typing order: -l2 is consumed although -l3 comes first, and
        // -l3 stays behind as an unknown word.
        EXPECT_EQ(o.debug_level, 2u);
        EXPECT_EQ(args, (std::vector<std::string>{"prog", "-l3"}));
    }
    // The log opens with the command line as typed, including words that parsing later removes,
    // after an arrow and before a newline.
    EXPECT_EQ(vok_test::read_file(log), "->prog -diags " + log + " -l3 -l2\n");
    struct stat st;
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);  // nobody else may write it
}

}  // namespace

namespace {

TEST(ParseCommon, DiagsOnAFifoStaysOffWithoutWaiting) {
    vok_test::temp_dir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cmd_params o(0, true);
    std::vector<std::string> args = {"prog", "-diags", fifo};
    // Without a reader, a blocking open for writing would never return. The parse has to come back
    // and succeed with the log simply off.
    EXPECT_TRUE(parse(o, args).result);
    EXPECT_EQ(o.debug_log_on, 0);
    EXPECT_EQ(o.debug_stream, nullptr);
}

// One with its reader there takes the log, every line of it: the writes
// wait for the reader rather than being lost.
TEST(ParseCommon, DiagsOnAFifoWithItsReaderTakesTheLog) {
    vok_test::temp_dir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader must exist before the parse, or the log would stay off as in the test above.
    // O_NONBLOCK lets this open return at once although there is no writer yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(reader, -1);
    std::string got;
    {
        cmd_params o(0, true);
        std::vector<std::string> args = {"prog", "-diags", fifo};
        EXPECT_TRUE(parse(o, args).result);
        // Checked before the thread starts: a fatal assertion returns from the test, and leaving
        // with a joinable thread would terminate the program.
        ASSERT_EQ(o.debug_log_on, 1);
        // More than a pipe holds, read as it comes.
        std::thread drain([&] {
            ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
            // Blocking mode was restored just above because a non-blocking read of an empty pipe
            // returns -1 and would end the loop early. Now the loop ends at 0, once the writing
            // end is closed.
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(reader, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
        });
        const std::string line(1000, 'x');
        for (int i = 0; i < 200; ++i) o.debug_log(line);
        // Has to come before the join. The reader sees end of file when the writing end closes,
        // and the object outlives the join, so without this call the thread would wait forever.
        o.stop_debug_log();
        drain.join();
    }
    ::close(reader);
    // Each line costs 1003 bytes: the arrow, 1000 characters and a newline. With a FIFO path of 20
    // characters the first line is 14 + 20 + 1 = 35 bytes, so the total is 35 + 200600 = 200635.
    // Reading the string without a lock is fine because the thread has been joined.
    EXPECT_EQ(got.size(), std::string("->prog -diags " + fifo + "\n").size() + 200 * 1003);
}

}  // namespace
