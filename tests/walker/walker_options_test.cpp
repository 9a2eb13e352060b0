// The walker's command line: what each option sets, what is left over, the
// result codes and the messages, as a table of command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "ntfs/context/mft_entries_ctx.h"
#include "support/test_support.h"
#include "util/text/uni.h"
#include "walker/walker_options.h"
#include "walker/byte_signatures.h"

namespace {

using args_t = std::vector<std::string>;

// The outcome of one parse: the result code, the words that were not taken and the messages
// written to stderr.
struct parsed {
    int rc = 0;
    args_t left;
    std::string err;
};

// args is a copy, so the caller's list stays whole while parse_options removes the words it takes;
// what remains, the program name included, becomes left. Stderr is captured around that one call,
// so err holds nothing printed before or after it.
parsed parse(mft_entries_ctx& c, args_t args, const std::string& label = "")
{
    parsed p;
    testing::internal::CaptureStderr();
    p.rc = c.parse_options(args, "1.0", label);
    p.err = testing::internal::GetCapturedStderr();
    p.left = args;
    return p;
}

bool has_word(const args_t& args, const std::string& word)
{
    return std::find(args.begin(), args.end(), word) != args.end();
}

// The small volume of tests/data/ntfs, unpacked; "" when xz is missing.
std::string volume_image(const vok_test::temp_dir& dir, std::string* why)
{
    // A missing tool and a failed unpacking both return "" with the reason in why, which lets the
    // caller skip its test and not fail it.
    if (!vok_test::have_program("xz")) {
        *why = "xz is not installed";
        return "";
    }
    auto r = vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/ntfs/plain.img.xz")});
    if (r.status != 0 || r.out.empty()) {
        *why = "cannot unpack plain.img.xz";
        return "";
    }
    return dir.write("plain.img", r.out);
}

// One command line with its expected result code. The check runs on refused lines too, because the
// state left behind by a refusal is part of what is tested.
struct option_case {
    const char* name;
    args_t args;
    int rc;
    std::function<void(const mft_entries_ctx&, const parsed&)> check;
};

// Windows file times: units of 100 ns since 1601-01-01 UTC. A day is 864000000000 units, and this
// value is 153099 whole days.
constexpr uint64_t k_2020_03_04 = 132277536000000000ull;        // 2020-03-04 00:00:00 UTC
constexpr uint64_t k_2020_03_04_end = 132278399990000000ull;    // 23:59:59
// Midnight plus 13 h 5 min, which is 47100 s or 471000000000 units.
constexpr uint64_t k_2020_03_04_1305 = 132278007000000000ull;   // 13:05:00

}  // namespace

TEST(WalkerOptions, TableOfCommandLines)
{
    const std::vector<option_case> cases = {
        {"digests from -hashfile, any case",
         {"w", "-mftfile", "m", "-hashfile", "sha1,SHA256"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // Only the digests named in the list are switched on. The hash list separates its
             // fields with '|', and the same character is the one set to be scrubbed, with ';' in
             // its place.
             EXPECT_EQ(c.want_md5, 0);
             EXPECT_EQ(c.want_sha1, 1);
             EXPECT_EQ(c.want_sha256, 1);
             EXPECT_EQ(c.hash_list_output, 1);
             EXPECT_EQ(c.delimiter_w, L"|");
             EXPECT_EQ(c.scrub_char, '|');
             EXPECT_EQ(c.scrub_replacement, ';');
             EXPECT_FALSE(has_word(p.left, "-hashfile"));
         }},
        {"-hashfile without a known digest is refused",
         {"w", "-mftfile", "m", "-hashfile", "crc32"},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // The refused value must not leave the hash list form switched on.
             EXPECT_EQ(c.hash_list_output, 0);
             EXPECT_EQ(p.err, "prob using -hashfile \"crc32\": crc32 is no digest (md5, sha1 or sha256), aborting...\n");
         }},
        {"-csv clears the hash list again",
         {"w", "-mftfile", "m", "-hashfile", "md5", "-csv"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // Only the output form gives way to -csv; the digest that -hashfile asked for is
             // still wanted.
             EXPECT_EQ(c.want_md5, 1);
             EXPECT_EQ(c.hash_list_output, 0);
             EXPECT_EQ(c.csv, 1);
         }},
        {"digest switches",
         {"w", "-mftfile", "m", "-MD5", "-sha256"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // The switch is matched in either case, and naming two digests leaves the third off.
             EXPECT_EQ(c.want_md5, 1);
             EXPECT_EQ(c.want_sha1, 0);
             EXPECT_EQ(c.want_sha256, 1);
             EXPECT_EQ(p.left, args_t{"w"});
         }},
        {"extensions lose their dots",
         {"w", "-mftfile", "m", "-filter_ext", ".JPG|.Png"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // The list is cut at '|', then each item loses its dot and is lowercased.
             EXPECT_EQ(c.filter_exts, (std::vector<std::wstring>{L"jpg", L"png"}));
         }},
        {"a dotted extension is one item",
         {"w", "-mftfile", "m", "-filter_ext", "tar.gz"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // A dot does not separate items: it is dropped wherever it stands, so "tar.gz"
             // becomes the single item "targz".
             EXPECT_EQ(c.filter_exts, (std::vector<std::wstring>{L"targz"}));
         }},
        {"each name pattern, lowercased, is one more",
         {"w", "-mftfile", "m", "-filter_wildcard", "A?C", "-filter_wildcard", "x"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // Must hold before the lambda below reads element 0.
             ASSERT_EQ(c.wildcard_filters.size(), 2u);
             EXPECT_EQ(p.left, args_t{"w"});
             // "abc" and "xabcx" as UTF-16LE hold it, "ac" and "ABC" do not.
             const auto hit = [&](const std::u16string& name) {
                 uint32_t offset = 0;
                 // The search takes a length in bytes, hence twice the number of 16-bit units. The
                 // pattern for "a?c" needs 6 bytes, so "ac" with its 4 is too short. "ABC" fails
                 // because the search compares bytes exactly: the pattern was lowercased, and the
                 // name has to be lowercased before it is searched.
                 return find_pattern(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size() * 2),
                                     c.wildcard_filters[0], offset);
             };
             EXPECT_TRUE(hit(u"abc"));
             EXPECT_TRUE(hit(u"xabcx"));
             EXPECT_FALSE(hit(u"ac"));
             EXPECT_FALSE(hit(u"ABC"));
         }},
        {"a wildcard of only \"?\" is refused, not dropped",
         {"w", "-mftfile", "m", "-filter_wildcard", "a", "-filter_wildcard", "???"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             // The valid pattern "a" before it does not save the run: dropping one of several
             // patterns would change which names are selected.
             EXPECT_EQ(p.err, "prob using -filter_wildcard \"???\": it names no character to match, aborting...\n");
         }},
        {"an empty wildcard is refused",
         {"w", "-mftfile", "m", "-filter_wildcard", ""},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             EXPECT_EQ(p.err, "prob using -filter_wildcard \"\": it names no character to match, aborting...\n");
         }},
        {"the first delimiter found cuts the list",
         {"w", "-mftfile", "m", "-filter_name", "A,b|c"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // '|' is looked for before ',', although the comma stands first in the text. The list
             // is therefore cut once, into "a,b" and "c", and the comma stays part of the first
             // name.
             ASSERT_EQ(c.name_filters.size(), 2u);
             EXPECT_EQ(c.name_filters.count(L"a,b"), 1u);
             EXPECT_EQ(c.name_filters.count(L"c"), 1u);
             const auto& f = c.name_filters.find(L"c")->second;
             // A name from -filter_name is a partial one, so both substring flags are set; a full
             // name leaves the first flag at 0, as the next case shows.
             EXPECT_EQ(f.kind, uint32_t(filter_metadata::kind_partial_name));
             EXPECT_EQ(f.substring_match_a, 1);
             EXPECT_EQ(f.substring_match_b, 1);
         }},
        {"a text given to both name options gives two filters, full name first",
         {"w", "-mftfile", "m", "-filter_name", "x", "-filter_fullname", "X"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // The container keeps two entries under one key, side by side, so std::next reaches
             // the second. The full name comes first although its option stands last on the
             // command line.
             ASSERT_EQ(c.name_filters.count(L"x"), 2u);
             auto it = c.name_filters.find(L"x");
             EXPECT_EQ(it->second.kind, uint32_t(filter_metadata::kind_name));
             EXPECT_EQ(it->second.substring_match_a, 0);
             EXPECT_EQ(std::next(it)->second.kind, uint32_t(filter_metadata::kind_partial_name));
         }},
        {"a start time that does not parse is refused",
         {"w", "-mftfile", "m", "-filter_start_time", "yesterday"},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // The start time keeps its default of 0, so the result code is what tells a bad date
             // from no filter.
             EXPECT_EQ(c.filter_start_time, 0u);
             EXPECT_EQ(p.err, "invalid date and time for -filter_start_time: yesterday (m/d/yyyy [h:mm:ss])\n");
         }},
        {"a start time of 0 is said and kept",
         {"w", "-mftfile", "m", "-filter_start_time", "1/1/1601"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // 1601-01-01 is the zero point of the file time scale, so this valid date gives the
             // same value as no start time. It is reported but not refused, and the stop time
             // becomes the largest value, which leaves the window open at its end.
             EXPECT_EQ(c.filter_start_time, 0u);
             EXPECT_EQ(c.filter_stop_time, ~0ull);
             EXPECT_EQ(p.err, "Error: invalid filter start time, defaulting to 0\n");
         }},
        {"dates alone: start at midnight, stop at 23:59:59",
         {"w", "-mftfile", "m", "-filter_stop_time", "3/4/2020", "-filter_start_time", "3/4/2020"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // The same date for both ends covers the day up to its last second: the two values
             // lie 86399 s, or 863990000000 units, apart. The stop option stands first here, so
             // the order of the two does not matter.
             EXPECT_EQ(c.filter_start_time, k_2020_03_04);
             EXPECT_EQ(c.filter_stop_time, k_2020_03_04_end);
             EXPECT_EQ(p.err, "");
         }},
        {"a start time with its time of day",
         {"w", "-mftfile", "m", "-filter_start_time", "3/4/2020 13:05"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // Seconds may be left out and count as 0. Without a stop option the window has no
             // upper end.
             EXPECT_EQ(c.filter_start_time, k_2020_03_04_1305);
             EXPECT_EQ(c.filter_stop_time, ~0ull);
             EXPECT_EQ(p.err, "");
         }},
        {"a stop time that does not parse is refused",
         {"w", "-mftfile", "m", "-filter_start_time", "3/4/2020 13:05", "-filter_stop_time", "never"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             // The message repeats the option, the rejected text and the accepted form. A valid
             // start time beside it does not let the run go on.
             EXPECT_EQ(p.err, "invalid date and time for -filter_stop_time: never (m/d/yyyy [h:mm:ss])\n");
         }},
        {"a day the month lacks is refused",
         {"w", "-mftfile", "m", "-filter_start_time", "2/30/2020"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             // The date is not carried over into March: a day outside its month is an error.
             EXPECT_EQ(p.err, "invalid date and time for -filter_start_time: 2/30/2020 (m/d/yyyy [h:mm:ss])\n");
         }},
        {"an hour the day lacks is refused",
         {"w", "-mftfile", "m", "-filter_stop_time", "3/4/2020 25:61:61"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             EXPECT_EQ(p.err,
                       "invalid date and time for -filter_stop_time: 3/4/2020 25:61:61 (m/d/yyyy [h:mm:ss])\n");
         }},
        {"the leap day of a leap year is taken",
         {"w", "-mftfile", "m", "-filter_start_time", "2/29/2020 23:59:59"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // One second before 2020-03-01 00:00:00, so both the leap day and the last second of
             // a day are accepted.
             EXPECT_EQ(c.filter_start_time, 132274943990000000ull);  // 2020-02-29 23:59:59 UTC
             EXPECT_EQ(p.err, "");
         }},
        {"a window that closes before it opens is refused",
         {"w", "-mftfile", "m", "-filter_start_time", "3/5/2020", "-filter_stop_time", "3/4/2020"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             // The stop date already counts to 23:59:59 of March 4, yet the start at midnight of
             // March 5 is still one second later.
             EXPECT_EQ(p.err, "invalid time window: -filter_stop_time 3/4/2020 lies before -filter_start_time\n");
         }},
        {"an extension list that names none is refused",
         {"w", "-mftfile", "m", "-filter_ext", ""},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // An empty list would filter nothing, so it is an error and not the same as leaving
             // the option out.
             EXPECT_TRUE(c.filter_exts.empty());
             EXPECT_EQ(p.err, "prob using -filter_ext \"\": it names no extension, aborting...\n");
         }},
        {"an extension list of dots and separators names none",
         {"w", "-mftfile", "m", "-filter_ext", ". , ."},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             // Cutting at ',' leaves two items made of a dot and blanks, and nothing remains of
             // either once those are removed.
             EXPECT_EQ(p.err, "prob using -filter_ext \". , .\": it names no extension, aborting...\n");
         }},
        {"a name list that names none is refused",
         {"w", "-mftfile", "m", "-filter_name", "|"},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // The text is not empty, but cutting it at '|' gives only empty items, and none of
             // them becomes a filter.
             EXPECT_TRUE(c.name_filters.empty());
             EXPECT_EQ(p.err, "prob using -filter_name \"|\": it names no name, aborting...\n");
         }},
        {"a full-name list that names none is refused",
         {"w", "-mftfile", "m", "-filter_fullname", ""},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             EXPECT_EQ(p.err, "prob using -filter_fullname \"\": it names no name, aborting...\n");
         }},
        {"an empty $MFT file path is refused",
         {"w", "-mftfile", ""},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // An empty path is reported as such, with -1, and not as a command line without a
             // source, which gives -3.
             EXPECT_TRUE(c.mft_file_path.empty());
             EXPECT_EQ(p.err, "prob using -mftfile \"\": it names no source, aborting...\n");
         }},
        {"an empty INDX file path is refused",
         {"w", "-indxfile", ""},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             EXPECT_EQ(p.err, "prob using -indxfile \"\": it names no source, aborting...\n");
         }},
        {"an image beside a $MFT file is refused",
         {"w", "-image", "/e/img", "-mftfile", "/e/$MFT"},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // Neither path is stored: the clash is found before one of the two sources is taken.
             EXPECT_TRUE(c.image_path.empty());
             EXPECT_TRUE(c.mft_file_path.empty());
             EXPECT_EQ(p.err, "prob using -image: -mftfile names the source already, give one, aborting...\n");
         }},
        {"a partition beside a $MFT file is refused",
         {"w", "-mftfile", "/e/$MFT", "-partition", "/e/part"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             // The option named first in the message is not always the one given last. Here it is
             // the earlier one, while for -image with -drivenum it is the later one.
             EXPECT_EQ(p.err, "prob using -mftfile: -partition names the source already, give one, aborting...\n");
         }},
        {"a partition beside an image is refused",
         {"w", "-image", "/e/img", "-partition", "/e/part"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             EXPECT_EQ(p.err, "prob using -image: -partition names the source already, give one, aborting...\n");
         }},
        {"an INDX file beside a $MFT file is refused",
         {"w", "-indxfile", "/e/INDX", "-mftfile", "/e/$MFT"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             EXPECT_EQ(p.err, "prob using -indxfile: -mftfile names the source already, give one, aborting...\n");
         }},
        {"-mftstart with an INDX file is refused",
         {"w", "-indxfile", "/e/INDX", "-mftstart", "5"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             // Options that choose records, digests or names have nothing to act on when the
             // entries are written whole, so they are refused and not silently ignored.
             EXPECT_EQ(p.err, "option not used with -indxfile: -mftstart (an INDX file's entries are written whole)\n");
         }},
        {"-md5 with an INDX file is refused",
         {"w", "-md5", "-indxfile", "/e/INDX"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             // The option stands before -indxfile here and after it in the case above: the check
             // does not depend on their order.
             EXPECT_EQ(p.err, "option not used with -indxfile: -md5 (an INDX file's entries are written whole)\n");
         }},
        {"a hash list with an INDX file is refused",
         {"w", "-hashfile", "sha1", "-indxfile", "/e/INDX"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             EXPECT_EQ(p.err,
                       "option not used with -indxfile: -hashfile (an INDX file's entries are written whole)\n");
         }},
        {"a filter with an INDX file is refused",
         {"w", "-indxfile", "/e/INDX", "-filter_name", "a"},
         -1,
         [](const mft_entries_ctx&, const parsed& p) {
             EXPECT_EQ(p.err,
                       "option not used with -indxfile: -filter_name (an INDX file's entries are written whole)\n");
         }},
        {"the forms an INDX file is written in are taken with it",
         {"w", "-indxfile", "/e/INDX", "-csv", "-hexdump"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // Options that shape the output, unlike those that select entries, do go with an INDX
             // file.
             EXPECT_EQ(c.csv, 1);
             EXPECT_EQ(c.hexdump, 1);
             EXPECT_EQ(p.err, "");
         }},
        {"-mftstart alone is one record",
         {"w", "-mftfile", "m", "-mftstart", "5"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // A start record without a range sets the range to 1.
             EXPECT_EQ(c.mft_start, 5u);
             EXPECT_EQ(c.mft_range, 1u);
         }},
        {"the range replaces the one of -mftstart",
         {"w", "-mftrange", "0x10", "-mftfile", "m", "-mftstart", "100"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // The range is kept although it stands before -mftstart, whose implied range of 1
             // would otherwise replace it. "0x10" is read as hex, so the range is 16, while "100"
             // is decimal.
             EXPECT_EQ(c.mft_start, 100u);
             EXPECT_EQ(c.mft_range, 16u);
         }},
        {"an extracted $MFT",
         {"w", "-mftfile", "/e/$MFT"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // The file name alone fixes the source kind, the way attribute lists are followed and
             // the tool name. The parse succeeds without checking that "/e/$MFT" is there.
             EXPECT_EQ(c.source_kind, uint32_t(mft_entries_ctx::source_mft_file));
             EXPECT_EQ(c.mft_file_path, L"/e/$MFT");
             EXPECT_EQ(c.attr_list_by_extension, 1);
             EXPECT_EQ(c.tool_id, "NTFS$MFT");
         }},
        {"a device name that is no volume",
         {"w", "-partition", "\\\\.\\nosuchdevice_i37"},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // The leading "\\.\" makes this a device path. The kind is stored before the volume
             // is checked, so it can still be read after the refusal.
             EXPECT_EQ(c.source_kind, uint32_t(mft_entries_ctx::source_device_path));
             EXPECT_EQ(p.err, "prob validating volume \\\\.\\nosuchdevice_i37 as a NTFS partition, aborting...\n");
         }},
        {"a host path that is no volume",
         {"w", "-partition", "/nonexistent_i37"},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // Without the device prefix the same option gives the other source kind, though the
             // message has the same form.
             EXPECT_EQ(c.source_kind, uint32_t(mft_entries_ctx::source_partition));
             EXPECT_EQ(p.err, "prob validating volume /nonexistent_i37 as a NTFS partition, aborting...\n");
         }},
        {"an INDX file needs no volume",
         {"w", "-indxfile", "/e/INDX"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             EXPECT_EQ(c.indx_file_path, "/e/INDX");
             EXPECT_EQ(p.err, "");
         }},
        {"the signature filter comes back at the end",
         {"w", "-filter_sig", "exe", "-mftfile", "m", "-zzz"},
         0,
         [](const mft_entries_ctx&, const parsed& p) {
             // The filter stood first on the command line but comes back behind "-zzz", together
             // with its value, so a later step can still read it from the arguments.
             EXPECT_EQ(p.left, (args_t{"w", "-zzz", "-filter_sig", "exe"}));
         }},
        {"the program name alone",
         {"w"},
         -2,
         [](const mft_entries_ctx& c, const parsed& p) {
             // No message is written for this case; the code -2 alone tells the caller. The tool
             // name is already set by then.
             EXPECT_EQ(p.err, "");
             EXPECT_EQ(c.tool_id, "NTFS$MFT");
         }},
        {"no input source",
         {"w", "-csv"},
         -3,
         [](const mft_entries_ctx&, const parsed& p) {
             // There were options but nothing to read from, which has its own code, apart from the
             // -2 of an empty command line.
             EXPECT_EQ(p.err,
                       "error: need to specify at least an input source [-mftfile, -image, -drivenum, -partition, "
                       "-vmdk]\n");
         }},
        {"an image that does not exist",
         {"w", "-image", "/nonexistent_i37.img"},
         -1,
         [](const mft_entries_ctx& c, const parsed& p) {
             // The path is recorded before the image is tried. The wording of the message is left
             // open, and only its presence and its final line end are checked.
             EXPECT_EQ(c.image_path, L"/nonexistent_i37.img");
             EXPECT_FALSE(p.err.empty());
             EXPECT_EQ(p.err.back(), '\n');
         }},
        {"forms: -filepath_only clears the others and scrubs nothing",
         {"w", "-mftfile", "m", "-default_output", "-filepath_only", "-hide_dos_fntimes"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // -filepath_only wins over -default_output given before it. A scrub character of 0
             // means that no character is replaced, although the delimiter is still '|'.
             EXPECT_EQ(c.filepath_only_output, 1);
             EXPECT_EQ(c.default_output, 0);
             EXPECT_EQ(c.scrub_char, 0);
             EXPECT_EQ(c.scrub_replacement, 0);
             EXPECT_EQ(c.delimiter_w, L"|");
             EXPECT_EQ(c.hide_dos_fn_times, 1);
         }},
        {"forms: the body file clears the row forms",
         {"w", "-mftfile", "m", "-bodyfile", "-default_output"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // Of these two forms -default_output stays on and the body file is off, so one form
             // at most is left for the writer.
             EXPECT_EQ(c.default_output, 1);
             EXPECT_EQ(c.bodyfile, 0);
         }},
        {"forms: l2t after -default_output",
         {"w", "-mftfile", "m", "-csvl2t"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // This form also changes spacing: whitespace is left out and no blank goes before the
             // time.
             EXPECT_EQ(c.csvl2t, 1);
             EXPECT_EQ(c.no_whitespace, 1);
             EXPECT_EQ(c.blank_before_time, 0);
         }},
        {"display actions",
         {"w", "-mftfile", "m", "-action_include_header", "-action_include_zoneinfo", "-action_include_ownersid",
          "-hexdump", "-raw", "-skip_sparse_clusters", "-regen_mft", "-filter_deleted_files", "-use_orig_ext",
          "-offset", "x200"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // Including the header asks for its first 32 bytes and switches off the entry level
             // output.
             EXPECT_EQ(c.header_bytes, 32u);
             EXPECT_EQ(c.include_header, 1);
             EXPECT_EQ(c.entry_level_output, 0);
             EXPECT_EQ(c.include_zone_info, 1);
             EXPECT_EQ(c.include_owner_sid, 1);
             EXPECT_EQ(c.hexdump, 1);
             EXPECT_EQ(c.raw_data, 1);
             EXPECT_EQ(c.skip_sparse, 1);
             EXPECT_EQ(c.regen_mft, 1);
             // A single option sets both flags: the filter and the restriction to deleted entries.
             EXPECT_EQ(c.filter_deleted, 1);
             EXPECT_EQ(c.deleted_only, 1);
             EXPECT_EQ(c.use_orig_ext, 1);
             // "x200" is read as hex, 512 in decimal, and the one option fills the offsets for a
             // raw volume and for a VMDK alike.
             EXPECT_EQ(c.volume_offset, 0x200u);
             EXPECT_EQ(c.vmdk_offset, 0x200u);
             EXPECT_EQ(p.left, args_t{"w"});
         }},
        {"strings in headers, then cluster information",
         {"w", "-mftfile", "m", "-action_find_strings_in_hdr", "-action_include_clusterinfo"},
         0,
         [](const mft_entries_ctx& c, const parsed&) {
             // Searching for strings asks for 256 header bytes, against the 32 of
             // -action_include_header.
             EXPECT_EQ(c.header_bytes, 256u);
             EXPECT_EQ(c.find_strings_in_header, 1);
             EXPECT_EQ(c.include_cluster_info, 1);
         }},
        {"an option without its value stays",
         {"w", "-mftfile", "m", "-mftstart"},
         0,
         [](const mft_entries_ctx& c, const parsed& p) {
             // As the last word, -mftstart has no value to take. It stays in the arguments, and
             // the range keeps its 0, so no record is chosen by accident.
             EXPECT_EQ(c.mft_range, 0u);
             EXPECT_EQ(p.left, (args_t{"w", "-mftstart"}));
         }},
    };
    // A fresh context for each row keeps one command line from affecting the next. A wrong result
    // code does not stop the row, so its check still reports what else differs.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        mft_entries_ctx c;
        const parsed p = parse(c, k.args);
        EXPECT_EQ(p.rc, k.rc);
        k.check(c, p);
    }
}

TEST(WalkerOptions, ScriptWordsFollowTheCommandLine)
{
    vok_test::temp_dir dir;
    // A line that starts with "//" is dropped whole, so its -csv does not count. After an option
    // "//" is an ordinary word, which is why it and "kept" turn up among the words left over.
    // Quotes keep "two words" together as one value.
    const std::string script =
        dir.write("cmd.txt", "// a comment line -csv\r\n-mftstart 5\r\n  \r\n-filter_name \"two words\" // kept\r\n");
    mft_entries_ctx c;
    const parsed p = parse(c, {"w", "-script", script, "-mftfile", "m", "-mftstart", "9"});
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(c.mft_start, 9u);
    EXPECT_EQ(c.csv, 0);
    EXPECT_EQ(c.name_filters.count(L"two words"), 1u);
    // The script's -mftstart 5 was not taken: the command line came first.
    EXPECT_EQ(p.left, (args_t{"w", "-mftstart", "5", "//", "kept"}));
}

// A script that cannot be read is refused: the options it holds would be
// missing from the run. An empty one adds nothing; one line without a line
// end is a script of one line.
TEST(WalkerOptions, ScriptThatCannotBeReadIsRefused)
{
    vok_test::temp_dir dir;
    const std::string folder = dir.path();
    const std::string empty = dir.write("empty.txt", "");
    const std::string one_line = dir.write("one.txt", "-mftstart 7 -csv");
    // One line ends in "\r\n", the next in "\n" alone: the mixture is what gets this script
    // refused.
    const std::string mixed = dir.write("mixed.txt", "-mftstart 7\r\n-csv\n-md5\r\n");
    // Refused scripts carry an empty left, because the leftover words are compared only when the
    // parse succeeds.
    struct script_case {
        std::string path;
        int rc;
        std::string err;
        args_t left;
    };
    const std::vector<script_case> cases = {
        {"/nonexistent_i37/cmd.txt", -1, "prob reading script file: /nonexistent_i37/cmd.txt: no such file\n", {}},
        {folder, -1, "prob reading script file: " + folder + ": it is a folder\n", {}},
        {mixed, -1, "prob reading script file: " + mixed + ": its lines end in more than one way\n", {}},
        {empty, 0, "", {"w"}},
        {one_line, 0, "", {"w", "-mftstart", "7"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        mft_entries_ctx c;
        const parsed p = parse(c, {"w", "-script", k.path, "-mftfile", "m", "-mftstart", "9"});
        EXPECT_EQ(p.rc, k.rc);
        EXPECT_EQ(p.err, k.err);
        // With -mftstart 9 on the command line, the script's 7 stays unread. The -csv of the
        // one-line script is taken, so it is not among the words left.
        if (k.rc == 0) {
            EXPECT_EQ(p.left, k.left);
            EXPECT_EQ(c.mft_start, 9u);
        }
    }
    // The same script without -mftstart on the command line: now its own value 7 is used, which
    // shows that the script is read even without a line end.
    mft_entries_ctx c;
    ASSERT_EQ(parse(c, {"w", "-script", one_line, "-mftfile", "m"}).rc, 0);
    EXPECT_EQ(c.mft_start, 7u);
    EXPECT_EQ(c.csv, 1);
}

TEST(WalkerOptions, CopyActionChoosesPerPathRowsAndStreams)
{
    vok_test::temp_dir dir;
    struct copy_case {
        args_t extra;
        args_t left;
        uint8_t all, named, unnamed;
        std::wstring delimiter;
        char scrub, replacement;
    };
    // Each row gives the extra words, the words left over, the three stream flags and the
    // delimiter with its scrubbing pair. Without a stream option the unnamed stream alone is
    // copied.
    const std::vector<copy_case> cases = {
        {{}, {"w"}, 0, 0, 1, L",", ',', ' '},
        {{"-csv"}, {"w"}, 0, 0, 1, L",", ',', ' '},
        // One stream choice is taken; the others stay unread.
        {{"-all", "-named_data"}, {"w", "-named_data"}, 1, 0, 0, L",", ',', ' '},
        {{"-named_data", "-normal_data"}, {"w", "-normal_data"}, 0, 1, 0, L",", ',', ' '},
        {{"-csvperpath", "-normal_data"}, {"w"}, 0, 0, 1, L"|", '|', ';'},
    };
    for (const auto& k : cases) {
        mft_entries_ctx c;
        args_t args = {"w", "-mftfile", "m", "-action_copy_files", " " + dir.file("out/a") + " "};
        // The folder is given with a blank on each side, and the check on copy_dir below expects
        // it without them.
        args.insert(args.end(), k.extra.begin(), k.extra.end());
        const parsed p = parse(c, args);
        SCOPED_TRACE(args.size());
        ASSERT_EQ(p.rc, 0);
        EXPECT_EQ(c.copy_dir, uni::to_wide(dir.file("out/a")));
        // Only recorded: nothing is made while parsing.
        EXPECT_NE(vok_test::run_process("test", {"-e", dir.file("out")}).status, 0);
        EXPECT_EQ(c.copy_files, 1);
        EXPECT_EQ(c.copy_data, 1);
        // Copying turns on the rows per path by itself. An explicit -csv does not replace that
        // form: its row expects csv to be 0 as well.
        EXPECT_EQ(c.csv_per_path_output, 1);
        EXPECT_EQ(c.csv, 0);
        EXPECT_EQ(c.copy_all_streams, k.all);
        EXPECT_EQ(c.copy_named_streams, k.named);
        EXPECT_EQ(c.copy_unnamed_stream, k.unnamed);
        // Rows per path that come from the copy action use ',' and scrub it to a blank. Asking for
        // -csvperpath by name changes this to '|' and ';'.
        EXPECT_EQ(c.delimiter_w, k.delimiter);
        EXPECT_EQ(c.scrub_char, k.scrub);
        EXPECT_EQ(c.scrub_replacement, k.replacement);
        EXPECT_EQ(p.left, k.left);
    }
}

// The copy folder and the folder of "-out" are made by no parse: a copy
// folder is recorded as given (the guard and the copying judge it), a
// results file whose folder is missing is refused, and a blank copy folder
// names none.
TEST(WalkerOptions, ParsingMakesNoFolder)
{
    vok_test::temp_dir dir;
    {
        // The parent "new" does not exist either, so a parser that made folders would have to
        // create two levels here.
        mft_entries_ctx c;
        const parsed p = parse(c, {"w", "-mftfile", "m", "-action_copy_files", dir.file("new/copies")});
        EXPECT_EQ(p.rc, 0) << p.err;
        EXPECT_EQ(c.copy_dir, uni::to_wide(dir.file("new/copies")));
    }
    {
        mft_entries_ctx c;
        const parsed p = parse(c, {"w", "-mftfile", "m", "-action_copy_files", "  "});
        EXPECT_EQ(p.rc, -1);
        // The blanks are trimmed first, so nothing is left to print after the comma.
        EXPECT_EQ(p.err, "prob creating results directory, \n");
    }
    {
        mft_entries_ctx c;
        const std::string out = dir.file("deep/er/results.txt");
        const parsed p = parse(c, {"w", "-mftfile", "m", "-out", out});
        // A results file that cannot be opened gives -2, not the -1 of a bad option value, so the
        // code alone does not identify an empty command line.
        EXPECT_EQ(p.rc, -2);
        EXPECT_EQ(p.err, "prob opening file " + out + " for output: No such file or directory, aborting\n");
    }
    // The topmost new folder of each path is looked for, so a path made only in part would be
    // noticed too. "test -e" ends with a status other than 0 when the name is absent.
    EXPECT_NE(vok_test::run_process("test", {"-e", dir.file("new")}).status, 0);
    EXPECT_NE(vok_test::run_process("test", {"-e", dir.file("deep")}).status, 0);
}

TEST(WalkerOptions, ImagesAndPartitionsOnAVolume)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = volume_image(dir, &why);
    // Without the unpacked volume nothing below can run, so the test is skipped with the reason
    // and not failed.
    if (image.empty()) VOK_SKIP() << why;

    {
        // A volume image: the path moves to the volume image.
        mft_entries_ctx c;
        const parsed p = parse(c, {"w", "-image", image});
        ASSERT_EQ(p.rc, 0) << p.err;
        EXPECT_EQ(c.volume_image_path, uni::to_wide(image));
        EXPECT_EQ(c.image_path, L"");
        EXPECT_EQ(c.volume_offset, 0u);
        EXPECT_EQ(c.drive_number, -1);
        EXPECT_EQ(p.left, (args_t{"w"}));
    }
    {
        // A drive beside the image would be dropped: both are refused.
        mft_entries_ctx c;
        const parsed p = parse(c, {"w", "-image", image, "-drivenum", "3"});
        EXPECT_EQ(p.rc, -1);
        // The drive number keeps its -1, the value for no drive, because the clash is found before
        // it is stored.
        EXPECT_EQ(c.drive_number, -1);
        EXPECT_EQ(p.err, "prob using -drivenum: -image names the source already, give one, aborting...\n");
    }
    {
        // The same volume as the one partition of an MBR disk, at 64 KiB.
        const std::string disk = dir.file("disk.img");
        // Puts 0x10000 bytes in front of the volume, which leaves room for the boot record written
        // below.
        ASSERT_TRUE(vok_test::copy_behind_lead(image, disk, 0x10000, 0, &why)) << why;
        // Opening at the end makes tellg return the file size, which is divided into 512-byte
        // sectors for the partition entry.
        const uint64_t sectors = (std::ifstream(image, std::ios::ate | std::ios::binary).tellg()) / 512;
        std::string mbr(512, '\0');
        // The first partition entry begins at 0x1BE, and its byte 4 is the type; 0x07 is the one
        // used for NTFS.
        mbr[0x1BE + 4] = 0x07;
        // Start sector and sector count are stored low byte first, at bytes 8 and 12 of the entry.
        // The start is 0x10000 / 512 = 128, so its four bytes are 80 00 00 00.
        for (int i = 0; i < 4; ++i) {
            mbr[0x1BE + 8 + i] = char((128u >> (8 * i)) & 0xFF);
            mbr[0x1BE + 12 + i] = char((sectors >> (8 * i)) & 0xFF);
        }
        // An MBR is recognized by the bytes 55 AA at its end.
        mbr[510] = char(0x55);
        mbr[511] = char(0xAA);
        // Opening for both reading and writing keeps the existing contents, so only the first 512
        // bytes change. The file has to be closed before the parse, or the boot record might still
        // sit in the stream's buffer.
        std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
        f.write(mbr.data(), 512);
        f.close();

        mft_entries_ctx found;
        const parsed p = parse(found, {"w", "-offset", "0x10000", "-image", disk});
        ASSERT_EQ(p.rc, 0) << p.err;
        // With a partitioned disk the path stays in image_path and the offset locates the volume,
        // whereas a bare volume image is moved to volume_image_path.
        EXPECT_EQ(found.image_path, uni::to_wide(disk));
        EXPECT_EQ(found.volume_image_path, L"");
        EXPECT_EQ(found.volume_offset, 0x10000u);

        // Without an offset the locator lists the disk and proposes one.
        mft_entries_ctx asked;
        const parsed q = parse(asked, {"w", "-image", disk});
        // The proposal comes with a failing code: the offset is not applied, and the caller has to
        // run again with it.
        EXPECT_EQ(q.rc, -1);
        EXPECT_NE(q.err.find("use option [-offset 0x10000]"), std::string::npos) << q.err;
    }
    {
        // A host path names the partition as it is.
        mft_entries_ctx c;
        // The same file that -image accepts as a volume is accepted here too, but its path goes to
        // partition_path.
        const parsed p = parse(c, {"w", "-partition", image});
        ASSERT_EQ(p.rc, 0) << p.err;
        EXPECT_EQ(c.source_kind, uint32_t(mft_entries_ctx::source_partition));
        EXPECT_EQ(c.partition_path, uni::to_wide(image));
    }
}

TEST(WalkerOptions, FilterPresenceQueries)
{
    mft_entries_ctx c;
    EXPECT_FALSE(c.has_time_filter());
    EXPECT_FALSE(c.has_any_filter());
    EXPECT_FALSE(c.mark_deleted_or_inode_filter());
    // One end of the window is enough to count as a time filter.
    c.filter_stop_time = 1;
    EXPECT_TRUE(c.has_time_filter());
    c.filter_deleted = 1;
    // The mark functions do more than answer: they also store the answer in filter_active.
    EXPECT_TRUE(c.mark_deleted_or_inode_filter());
    EXPECT_EQ(c.filter_active, 1);
    // Neither the stop time nor the deleted flag set above counts for this query, so it answers
    // false and sets filter_active back to 0. The last mark call decides the flag, so their order
    // matters.
    EXPECT_FALSE(c.mark_any_filter());
    EXPECT_EQ(c.filter_active, 0);
    // An extension does count, and the same call now turns the flag on again.
    c.filter_exts.push_back(L"txt");
    EXPECT_TRUE(c.mark_any_filter());
    EXPECT_EQ(c.filter_active, 1);
}

TEST(WalkerDriver, ReportsWhatTheCommandLineSet)
{
    vok_test::temp_dir dir;
    const std::string script = dir.write("cmd.txt", "-mftstart 0x20\n-mftrange 3\n");
    // The record range comes from the script alone, and the rest from the command line. The
    // extension list is cut at ';' here.
    auto r = vok_test::run_process(VOK_WALKER_DRIVER, {"--parse-only", "-script", script, "-mftfile", "/e/$MFT", "-md5",
                                                       "-filter_ext", ".TXT;.doc", "-csvperpath", "-unknown"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole report is compared, so the order and wording of its lines are fixed. The script's
    // 0x20 appears as 32, the extensions are joined with '|', and an unset value leaves its label
    // in place with nothing behind it or a 0.
    EXPECT_EQ(r.out,
              "result: 0\n"
              "form: csvperpath\n"
              "mftfile: /e/$MFT\n"
              "image: \n"
              "volume image: \n"
              "partition: \n"
              "vmdk: \n"
              "indxfile: \n"
              "volume offset: 0\n"
              "mft start: 32\n"
              "mft range: 3\n"
              "digests: md5 \n"
              "copy dir: \n"
              "results: \n"
              "extensions: txt|doc\n"
              "name filters: 0\n"
              "filter start: 0\n"
              "filter stop: 0\n"
              "deleted only: 0\n"
              "not taken: -unknown\n");

    r = vok_test::run_process(VOK_WALKER_DRIVER, {"--parse-only", "-csv"});
    // A failed parse ends the driver with status 1. The parser's own code is printed on stdout,
    // without the other report lines, and the message goes to stderr.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "result: -3\n");
    EXPECT_EQ(r.err,
              "error: need to specify at least an input source [-mftfile, -image, -drivenum, -partition, -vmdk]\n");
}
