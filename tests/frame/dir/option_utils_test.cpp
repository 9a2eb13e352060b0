// Virtual-disk option, wide expansion, path normaliser, argument lookups and
// command scripts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dir_test_tree.h"
#include "frame/dir/option_utils.h"
#include "frame/options/cmd_params.h"
#include "util/text/uni.h"

using namespace dir_test;

// Rows are input and expected text. A "." piece goes, and ".." removes the piece before it: in
// x/../../y the first ".." cancels x and the second finds nothing to remove, so it stays as ../y.
// A doubled slash survives in /x//y, which has no dot piece, but collapses in /x//./y. In the same
// way the spaces around b go in a row that has a dot piece. Backslashes become forward slashes
// with or without one.
TEST(NormalizePath, DotPiecesAndPairs) {
    struct row {
        const char* in;
        const char* out;
    } rows[] = {
        {"a/./b/../c", "a/c"},
        {"/x//./y", "/x/y"},
        {"a/b/..", "a/"},
        {"../a", "../a"},
        {"../../a", "../../a"},
        {"x/../../y", "../y"},
        {"/x//y", "/x//y"},
        {"a\\b\\.\\c", "a/b/c"},
        {"C:\\dir\\file", "C:/dir/file"},
        {"a/ b /./c", "a/b/c"},
    };
    for (const auto& r : rows) {
        std::string p = r.in;
        EXPECT_TRUE(normalize_path(p, false)) << r.in;
        EXPECT_EQ(p, r.out) << r.in;
    }
    // An empty path is the one input here that is reported as a failure.
    std::string empty;
    EXPECT_FALSE(normalize_path(empty, false));

    ::setenv("VOK_NORM_TEST", "/base/.", 1);
    // Expansion comes before the dot pieces are resolved: the text becomes /base/./f first, and
    // the "." that came from the variable is then removed.
    std::string expanded = "%VOK_NORM_TEST%/f";
    EXPECT_TRUE(normalize_path(expanded, true));
    EXPECT_EQ(expanded, "/base/f");
    // Without expansion the percent signs are ordinary characters, and the call still succeeds.
    std::string kept = "%VOK_NORM_TEST%/f";
    EXPECT_TRUE(normalize_path(kept, false));
    EXPECT_EQ(kept, "%VOK_NORM_TEST%/f");
    ::unsetenv("VOK_NORM_TEST");
}

// The variable holds the two UTF-8 bytes c3 a9, which must arrive as the single wide character
// U+00E9. The result is checked twice because the function both changes its argument and returns
// the text.
TEST(ExpandEnvVarsWide, ExpandsInPlaceAndReturnsACopy) {
    ::setenv("VOK_WIDE_TEST", "/w\xc3\xa9", 1);
    std::wstring p = L"%VOK_WIDE_TEST%/x";
    EXPECT_EQ(expand_env_vars_wide(p), L"/w\u00e9/x");
    EXPECT_EQ(p, L"/w\u00e9/x");
    std::wstring vss = L"%vss%1";
    EXPECT_EQ(expand_env_vars_wide(vss), L"%vss%1");  // no shadow-copy name here
    std::wstring empty;
    EXPECT_EQ(expand_env_vars_wide(empty), L"");
    ::unsetenv("VOK_WIDE_TEST");
}

TEST(TakePrefixedEntryWide, FirstArgumentThatBeginsWithThePrefix) {
    // x-f contains the prefix but does not begin with it, so it is passed over. -FILE=x matches -f
    // because case is ignored, and it comes before -fast, which therefore stays in the list.
    std::vector<std::wstring> args = {L"prog", L"x-f", L"-FILE=x", L"-fast"};
    std::wstring out = L"untouched";
    ASSERT_TRUE(take_prefixed_entry_wide("-f", out, args));
    EXPECT_EQ(out, L"-FILE=x");
    EXPECT_EQ(args, (std::vector<std::wstring>{L"prog", L"x-f", L"-fast"}));
    // On a miss neither the output text nor the argument list may change, so a caller can keep a
    // default in the output.
    out = L"untouched";
    EXPECT_FALSE(take_prefixed_entry_wide("-zz", out, args));
    EXPECT_EQ(out, L"untouched");
    EXPECT_EQ(args.size(), 3u);
}

TEST(TakeOptionList, CountedValues) {
    // The count says how many of the following arguments belong to the option. With 2, the option,
    // its count, x and y leave the list and z stays. The stale value shows that the output is
    // replaced, not appended to.
    std::vector<std::string> args = {"prog", "-LIST", "2", "x", "y", "z"};
    std::string count;
    std::vector<std::string> values = {"stale"};
    ASSERT_TRUE(take_option_list("-list", count, values, args));
    EXPECT_EQ(count, "2");
    EXPECT_EQ(values, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(args, (std::vector<std::string>{"prog", "z"}));

    // Five values are announced and one is there. The call fails and leaves all four arguments in
    // place, yet the count text is still handed out and the old values are cleared.
    std::vector<std::string> short_args = {"prog", "-list", "5", "a"};
    EXPECT_FALSE(take_option_list("-list", count, values, short_args));
    EXPECT_EQ(count, "5");
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(short_args.size(), 4u);

    // The option stands last, so there is no count to read. The "5" left by the case before must
    // be cleared.
    std::vector<std::string> last = {"prog", "-list"};
    EXPECT_FALSE(take_option_list("-list", count, values, last));
    EXPECT_TRUE(count.empty());

    // A count of zero is a success without values: the option and its count are still removed, and
    // the argument after them stays.
    std::vector<std::string> zero = {"prog", "-list", "0", "a"};
    ASSERT_TRUE(take_option_list("-list", count, values, zero));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(zero, (std::vector<std::string>{"prog", "a"}));

    // A negative count acts like zero, so -3 is consumed as the count and a is left alone.
    std::vector<std::string> negative = {"prog", "-list", "-3", "a"};
    ASSERT_TRUE(take_option_list("-list", count, values, negative));
    EXPECT_EQ(negative, (std::vector<std::string>{"prog", "a"}));

    // The option name must match as a whole here, unlike the prefix lookup above: -lists is not
    // -list.
    std::vector<std::string> none = {"prog", "-lists", "1", "a"};
    EXPECT_FALSE(take_option_list("-list", count, values, none));
}

TEST(ReadCmdScript, BlocksArgumentsAndWords) {
    vok_test::temp_dir t;
    // The text holds three blocks: one with an argument element between plain words, one of blanks
    // only, and one with a line break inside. The word junk stands outside any block and must not
    // appear in the result.
    const std::string script = t.write(
        "s.txt",
        "junk <!cmd>-file \"a b.txt\" <!arg=\"-out\">o.csv</!arg> -csv</!cmd>\r\n"
        "<!cmd>  \t </!cmd> <!cmd>one\ntwo</!cmd>");
    std::vector<std::vector<std::string>> commands;
    ASSERT_TRUE(read_cmd_script(commands, script, false));
    ASSERT_EQ(commands.size(), 3u);
    // Entry 0 is the text of the block as written. The name and value of the argument element
    // follow, ahead of the plain words even though -file stands before them in the text. The
    // quotes keep "a b.txt" together as one word and are then removed.
    const std::vector<std::string> first = {
        "-file \"a b.txt\" <!arg=\"-out\">o.csv</!arg> -csv", "-out", "o.csv", "-file", "a b.txt", "-csv"};
    EXPECT_EQ(commands[0], first);
    // A blank block keeps its place as an empty command, which is why three commands are counted
    // and the last one is at index 2.
    EXPECT_TRUE(commands[1].empty());
    EXPECT_EQ(commands[2], (std::vector<std::string>{"one two", "one", "two"}));

    // With the last argument true the line break is kept and no longer separates words, so one and
    // two stay a single word. Index 2 holds the new form only because the second read replaced the
    // first list.
    ASSERT_TRUE(read_cmd_script(commands, script, true));
    EXPECT_EQ(commands[2], (std::vector<std::string>{"one\ntwo", "one\ntwo"}));
}

TEST(ReadCmdScript, UnterminatedPiecesAndMissingFiles) {
    vok_test::temp_dir t;
    // The stale entry shows that a failed read also empties the list.
    std::vector<std::vector<std::string>> commands = {{"stale"}};
    EXPECT_FALSE(read_cmd_script(commands, t.file("missing"), false));
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(read_cmd_script(commands, "", false));

    const std::string open_block = t.write("o.txt", "<!cmd>a</!cmd><!cmd>b");
    ASSERT_TRUE(read_cmd_script(commands, open_block, false));
    // The second block has no end and is dropped without failing the read. The text a appears
    // twice, first as the block's text and then as its only word.
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{{"a", "a"}}));

    // An argument element without its end drops the last word gathered.
    const std::string open_arg = t.write("a.txt", "<!cmd><!arg=-x>1</!arg> <!arg=-y>2</!cmd>");
    ASSERT_TRUE(read_cmd_script(commands, open_arg, false));
    ASSERT_EQ(commands.size(), 1u);
    // The closed element gathers -x and 1. The open -y element then costs the list that 1, and its
    // own raw text remains as a plain word.
    EXPECT_EQ(commands[0], (std::vector<std::string>{"<!arg=-x>1</!arg> <!arg=-y>2", "-x", "<!arg=-y>2"}));
}

namespace {

// Counts the runs of check_ok over the whole test program, so a test that reads it must set it to
// zero first.
int g_check_calls = 0;
std::vector<std::wstring> g_checked;

bool check_ok(std::vector<std::wstring>& paths, std::ostringstream&, std::vector<std::wstring>&) {
    ++g_check_calls;
    g_checked = paths;
    return true;
}

// Fails and proposes the two files in the opposite order, so a test can tell the suggestion apart
// from the order the user gave.
bool check_fails_with_suggestion(std::vector<std::wstring>& paths, std::ostringstream& messages,
                                 std::vector<std::wstring>& suggested) {
    messages << "chain out of order";
    suggested = {L"b.vmdk", L"a.vmdk"};
    return false;
}

// The ignore argument of the latest open_fails_unhandled call. The tests have no other view of
// what was passed to the open function.
bool g_ignore_seen = false;
// Leaves handled as it was, which leaves the printing of the message to the caller.
bool open_fails_unhandled(std::ostringstream& messages, std::vector<std::wstring>&, uint64_t&,
                          bool& handled, bool ignore) {
    g_ignore_seen = ignore;
    messages << "cannot open";
    return false;
}

// Sets handled, so the caller must keep the message to itself although the open failed.
bool open_fails_handled(std::ostringstream& messages, std::vector<std::wstring>&, uint64_t&,
                        bool& handled, bool) {
    messages << "not shown";
    handled = true;
    return false;
}

}  // namespace

TEST(ParseVmdkOption, SplitsTheFirstValueAndAppendsTheOthers) {
    cmd_params options(0, false);
    // The first value splits at the bar and its parts are trimmed. A comma does not split, so
    // "a.vmdk , b" stays one name with its inner spaces. The second -vmdk adds its value behind
    // these. The offset x100 is read as hexadecimal, which gives 256.
    std::vector<std::string> args = {"prog", "-vmdk", " a.vmdk , b|c.vmdk ", "-vmdk", "d,e.vmdk",
                                     "-offset", "x100", "-ignore_image_size", "-rest"};
    g_check_calls = 0;
    ASSERT_TRUE(parse_vmdk_option(options, args, check_ok, nullptr, true, "-vmdk"));
    EXPECT_EQ(options.vmdk_files, (std::vector<std::wstring>{L"a.vmdk , b", L"c.vmdk", L"d,e.vmdk"}));
    EXPECT_EQ(options.vmdk_offset, 0x100u);
    // The check runs once over the complete list of three names, not once for each value.
    EXPECT_EQ(g_check_calls, 1);
    // Without an open function the flag is not looked for.
    EXPECT_EQ(args, (std::vector<std::string>{"prog", "-ignore_image_size", "-rest"}));

    // A missing option is no error, whereas an argument list without even a program name is.
    std::vector<std::string> nothing = {"prog", "-other"};
    EXPECT_TRUE(parse_vmdk_option(options, nothing, check_ok, nullptr, true, "-vmdk"));
    std::vector<std::string> empty;
    EXPECT_FALSE(parse_vmdk_option(options, empty, check_ok, nullptr, true, "-vmdk"));
}

TEST(ParseVmdkOption, FailedCheckPrintsMessagesAndSuggestions) {
    cmd_params options(0, false);
    // A semicolon separates names just as the bar does.
    std::vector<std::string> args = {"prog", "-vmdk", "a.vmdk;b.vmdk"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_vmdk_option(options, args, check_fails_with_suggestion, nullptr, true, "-vmdk"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "chain out of order\nsuggested array: -vmdk \"b.vmdk | a.vmdk\"\n");
    // The suggestion is only printed. The options keep the files in the order they were given.
    EXPECT_EQ(options.vmdk_files, (std::vector<std::wstring>{L"a.vmdk", L"b.vmdk"}));
}

TEST(ParseVmdkOption, OpenFunctionAndTheIgnoreFlag) {
    cmd_params options(0, false);
    // No offset is given here, so the ignore flag has no effect: the open function sees false, and
    // the flag stays in the argument list.
    std::vector<std::string> zero = {"prog", "-vmdk", "a.vmdk", "-ignore_image_size"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_vmdk_option(options, zero, check_ok, open_fails_unhandled, true, "-vmdk"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open\n");
    EXPECT_FALSE(g_ignore_seen);
    EXPECT_EQ(zero, (std::vector<std::string>{"prog", "-ignore_image_size"}));

    cmd_params second(0, false);
    // With an offset the flag is consumed, leaving only the program name. The handled failure
    // prints nothing but still makes the call return false.
    std::vector<std::string> offset = {"prog", "-vmdk", "a.vmdk", "-offset", "512", "-ignore_image_size"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_vmdk_option(second, offset, check_ok, open_fails_handled, true, "-vmdk"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(offset, std::vector<std::string>{"prog"});

    // The same arguments again, now with the open function that records the flag. The first case
    // left the record at false, so true can only come from this call.
    cmd_params third(0, false);
    std::vector<std::string> ignored = {"prog", "-vmdk", "a.vmdk", "-offset", "512", "-ignore_image_size"};
    testing::internal::CaptureStderr();
    parse_vmdk_option(third, ignored, check_ok, open_fails_unhandled, true, "-vmdk");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_ignore_seen);
}

TEST(ParseVmdkOption, WideArgumentsStayWhole) {
    cmd_params options(0, false);
    // The wide form takes a constant list, so the options are read without being removed and all
    // three arguments remain.
    const std::vector<std::wstring> args = {L"prog", L"-vmdk", L"x.vmdk|y.vmdk"};
    ASSERT_TRUE(parse_vmdk_option(options, args, check_ok, nullptr, true));
    EXPECT_EQ(options.vmdk_files, (std::vector<std::wstring>{L"x.vmdk", L"y.vmdk"}));
    EXPECT_EQ(args.size(), 3u);
}

TEST(ParseVmdkOption, RunsTheCommonOptionsFirstWhenAsked) {
    cmd_params options(0, false);
    // With the fifth argument false, -csv is taken by the common options as well, and only the
    // program name is left.
    std::vector<std::string> args = {"prog", "-csv", "-vmdk", "a.vmdk"};
    ASSERT_TRUE(parse_vmdk_option(options, args, check_ok, nullptr, false, "-vmdk"));
    EXPECT_EQ(options.vmdk_files, std::vector<std::wstring>{L"a.vmdk"});
    EXPECT_EQ(args, std::vector<std::string>{"prog"});
}
