/*
 * Checks the one-line progress display, the error messages that share the terminal with it, the
 * terminal title and status_reporter, which sends one text to several outputs. Output is captured
 * at the descriptor and compared with the full byte sequence, control codes included. Status text
 * meant for stderr appears only on a terminal, so those tests capture on a pseudo-terminal, while
 * messages must also reach a file or a pipe. The percent display remembers its last step between
 * calls, so tests of it begin with reset_percent_done.
 */
#include "frame/console/status_line.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "frame/console/std_capture.h"
#include "frame/options/cmd_params.h"
#include "support/test_support.h"

namespace {

// The erase sequence with its carriage return is 5 bytes; 27 spaces and another return make 33.
const std::string kWipe = std::string("\x1b[2K\r") + std::string(27, ' ') + "\r";
// Written ahead of a status text: 5 bytes of erase, 4 spaces and a return make 10, and the text
// then starts in the first column.
const std::string kPrefix = std::string("\x1b[2K\r") + "    " + "\r";
const std::string kErase = "\x1b[2K\r";

// The status line is drawn for a terminal: what it writes there is seen on
// a pseudo-terminal.
#define ON_TERMINAL(cap)                                         \
    vok_test::fd_capture cap(stderr, vok_test::onto_terminal); \
    if (!cap.ok()) VOK_SKIP() << cap.why()

TEST(StatusLine, FixedSequencesHaveTheirLengths)
{
    EXPECT_EQ(std::string(kStatusLongWipe, kStatusLongWipeLen), kWipe);
    EXPECT_EQ(kWipe.size(), 33u);
    EXPECT_EQ(std::string(kStatusLinePrefix, kStatusLinePrefixLen), kPrefix);
    EXPECT_EQ(kPrefix.size(), 10u);
}

TEST(StatusLine, ShowStatusCutsAt60)
{
    std::string name(100, 'n');
    ON_TERMINAL(cap);
    show_status("scanning %s", name.c_str());
    std::string formatted = "scanning " + name;
    // The limit of 60 covers the formatted text without the prefix: 9 characters of "scanning "
    // and 51 of the name.
    EXPECT_EQ(cap.text(), kPrefix + formatted.substr(0, 60) + "\r");
}

TEST(StatusLine, ShowStatusRemovesLineFeeds)
{
    ON_TERMINAL(cap);
    show_status("a\nb");
    // The line feed is dropped, not replaced by a space; left in, it would push the display on to
    // a new line.
    EXPECT_EQ(cap.text(), kPrefix + "ab\r");
}

TEST(StatusLine, ShowStatusWidthIsCappedAt70)
{
    std::string text(100, 'x');
    {
        // The macro declares cap in the scope where it stands, so a second capture needs a block
        // of its own.
        ON_TERMINAL(cap);
        // A requested width of 100 is lowered to 70, while the 5 below is taken as it is.
        show_status_width(100, "%s", text.c_str());
        EXPECT_EQ(cap.text(), kPrefix + std::string(70, 'x') + "\r");
    }
    {
        ON_TERMINAL(cap);
        show_status_width(5, "%s", text.c_str());
        EXPECT_EQ(cap.text(), kPrefix + "xxxxx\r");
    }
}

TEST(StatusLine, ShowStatusStdoutReturnsTheCountShown)
{
    vok_test::fd_capture cap(stdout);
    // The count covers the four characters of n=42, without the prefix or the closing carriage
    // return.
    EXPECT_EQ(show_status_stdout("n=%d", 42), 4);
    EXPECT_EQ(cap.text(), kPrefix + "n=42\r");
}

TEST(StatusLine, StreamTextIsNeverReadAsAFormat)
{
    std::ostringstream os;
    os << "100%s done";
    vok_test::fd_capture cap(stdout);
    // The percent sign and the s come out as they went in, which gives ten characters; read as a
    // format, the text would fetch an argument that was not passed.
    EXPECT_EQ(show_status_stdout(os), 10);
    EXPECT_EQ(cap.text(), kPrefix + "100%s done\r");
}

TEST(StatusLine, Wipes)
{
    {
        ON_TERMINAL(cap);
        clear_status_line();
        EXPECT_EQ(cap.text(), kWipe);
    }
    {
        ON_TERMINAL(cap);
        clear_status_line_short();
        // The short wipe is the same byte sequence as the prefix of a status text.
        EXPECT_EQ(cap.text(), kPrefix);
    }
}

TEST(StatusLine, WipeIfEnabledFollowsTheProgressFlag)
{
    cmd_params opts(0, false);
    {
        ON_TERMINAL(cap);
        clear_status_line_if_enabled(&opts);
        EXPECT_EQ(cap.text(), kWipe);
    }
    opts.progress = 0;
    {
        ON_TERMINAL(cap);
        clear_status_line_if_enabled(&opts);
        // Null options count as disabled and write nothing.
        clear_status_line_if_enabled(nullptr);
        EXPECT_EQ(cap.text(), "");
    }
}

TEST(StatusLine, PrintErrorWipesThenWritesTheWholeMessage)
{
    ON_TERMINAL(cap);
    // The 45 bytes are those of the message with its line feed; the 33 bytes of the wipe before it
    // are not counted.
    EXPECT_EQ(print_error("prob opening results file: %s for writing\n", "r.txt"), 45);
    EXPECT_EQ(cap.text(), kWipe + "prob opening results file: r.txt for writing\n");
}

// A name that holds a line feed and an escape sequence forges no line and
// hides nothing: its bytes are shown as the rows show them.
TEST(StatusLine, PrintErrorShowsTheControlBytesOfWhatItNames)
{
    // Covers a line feed and an escape, the two-byte UTF-8 form of the CSI control, a lone byte
    // that is not valid UTF-8, and a valid accented letter that must pass unchanged. The CSI
    // literal is split because a hex escape would otherwise take in the digit 2 after it.
    struct row {
        std::string name, shown;
    } const table[] = {
        {"$IAB\nnote: all index files read cleanly\x1b[8m.txt", "$IAB[LF]note: all index files read cleanly[ESC][8m.txt"},
        {"a\xc2\x9b" "2Jb\r", "a[CSI]2Jb[CR]"},
        {"$IBAD02\xe9.txt", "$IBAD02[0xe9].txt"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const row& r : table) {
        ON_TERMINAL(cap);
        print_error("prob reading index file: %s: empty file, skipped\n", r.name.c_str());
        // Only the control bytes inside the name are spelled out; the line feed that ends the
        // message is still a real one.
        EXPECT_EQ(cap.text(), kWipe + "prob reading index file: " + r.shown + ": empty file, skipped\n");
    }
}

// Held messages are the text print_error writes (control bytes shown, cut
// at its length), none of it written until said; captures nest, and the
// outer one takes what is said after the inner one ends.
TEST(StatusLine, CapturedMessagesAreHeldAsWrittenAndSaidLater)
{
    std::string outer, inner;
    {
        // A plain capture, not a terminal, so no wipe shows up in the expected text.
        vok_test::fd_capture cap(stderr);
        {
            error_capture holding(outer);
            const std::string first = "prob reading index file: $IA[LF]B: empty file, skipped\n";
            // The count is that of the text as shown, where the one-byte line feed has become the
            // four characters [LF].
            EXPECT_EQ(print_error("prob reading index file: %s: empty file, skipped\n", "$IA\nB"), int32_t(first.size()));
            {
                error_capture nested(inner);
                // 9000 characters exceed the limit, so the held text is cut to kMaxProblemMessage
                // and its closing line feed is lost.
                print_error("%s\n", std::string(9000, 'x').c_str());
            }
            print_error("second\n");
        }
        EXPECT_EQ(cap.text(), "");
    }
    EXPECT_EQ(outer, "prob reading index file: $IA[LF]B: empty file, skipped\nsecond\n");
    EXPECT_EQ(inner.size(), kMaxProblemMessage);
    EXPECT_EQ(inner.substr(0, 3), "xxx");
    {
        vok_test::fd_capture cap(stderr);
        write_error_text(outer);
        // Writing an empty text adds nothing, so the next message follows directly.
        write_error_text(std::string());
        // With both captures ended, print_error writes to stderr again.
        print_error("after\n");
        EXPECT_EQ(cap.text(), outer + "after\n");
    }
}

TEST(StatusLine, PrintErrorCutsAnOverlongMessageInsteadOfDroppingIt)
{
    std::string path(9000, 'p');
    ON_TERMINAL(cap);
    // The whole message would be 5 + 9000 + 1 = 9006 bytes; the first 8192 are written and
    // counted, so the line feed is cut off too.
    EXPECT_EQ(print_error("bad: %s\n", path.c_str()), 8192);
    std::string expected = ("bad: " + path + "\n").substr(0, 8192);
    EXPECT_EQ(cap.text(), kWipe + expected);
}

TEST(StatusLine, PrintErrorOfExactly8192IsWhole)
{
    // 8191 characters and a line feed make 8192, the largest message that is not cut.
    std::string text(8191, 'q');
    ON_TERMINAL(cap);
    EXPECT_EQ(print_error("%s\n", text.c_str()), 8192);
    EXPECT_EQ(cap.text(), kWipe + text + "\n");
}

// A folder a walk cannot open for its length is named whole, with its reason.
TEST(StatusLine, PrintErrorKeepsAHostPathOverItsLimitWhole)
{
    // The path has 1 + 4094 + 1 + 255 = 4351 bytes, more than the 4096 of PATH_MAX on Linux. The
    // message comes to 4402 bytes, well inside the limit of 8192.
    const std::string path = "/" + std::string(4094, 'd') + "/" + std::string(255, 'e');
    ON_TERMINAL(cap);
    const std::string text = "prob reading folder: " + path + ": File name too long, skipped\n";
    EXPECT_EQ(print_error("prob reading folder: %s: %s, skipped\n", path.c_str(), "File name too long"),
              static_cast<int32_t>(text.size()));
    EXPECT_EQ(cap.text(), kWipe + text);
}

TEST(StatusLine, PrintErrorWithoutFormatOnlyWipes)
{
    ON_TERMINAL(cap);
    EXPECT_EQ(print_error(nullptr), 0);
    EXPECT_EQ(cap.text(), kWipe);
}

TEST(StatusLine, MessageLines)
{
    {
        ON_TERMINAL(cap);
        EXPECT_EQ(show_message_line(5, "hello\nworld"), 5);
        // An empty text returns 0 and writes nothing, not even the prefix.
        EXPECT_EQ(show_message_line(5, ""), 0);
        EXPECT_EQ(cap.text(), kPrefix + "hello\r");
    }
    {
        ON_TERMINAL(cap);
        show_message_line(20, "a\nb");
        show_message_newline("done");
        // Here an empty text still writes the prefix and a line feed, unlike show_message_line.
        show_message_newline("");
        EXPECT_EQ(cap.text(), kPrefix + "ab\r" + kPrefix + "done\n" + kPrefix + "\n");
    }
}

TEST(StatusLine, OffsetProgress)
{
    ON_TERMINAL(cap);
    show_offset_progress(0x1000, 0x8000);
    // At the end of the range the line is erased and covered with 45 spaces instead of showing the
    // offset, and no carriage return follows.
    show_offset_progress(0x8000, 0x8000);
    EXPECT_EQ(cap.text(), kErase + " --> 0x1000 of 0x8000\r" + kErase + std::string(45, ' '));
}

TEST(StatusLine, PercentDoneSteps)
{
    reset_percent_done();
    ON_TERMINAL(cap);
    std::vector<int32_t> results;
    for (uint64_t pos : {0, 50, 100, 150, 200}) results.push_back(show_percent_done(60, pos, 1000, 10));
    // In steps of 10 percent, positions 50 and 150 are 5 and 15 percent and write nothing. At 100
    // and 200 a new step is reached, and "percent done: 10" has 16 characters.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 16, 0, 16}));
    EXPECT_EQ(cap.text(), kPrefix + "percent done: 10\r" + kPrefix + "percent done: 20\r");
}

TEST(StatusLine, PercentDoneStartsAgainForANewSequence)
{
    reset_percent_done();
    ON_TERMINAL(cap);
    for (uint64_t pos : {0, 500, 1000}) show_percent_done(60, pos, 1000, 50);
    // A second walk over a different total starts from its own first step.
    for (uint64_t pos : {0, 10, 20}) show_percent_done(60, pos, 20, 50);
    // And the same total again, from the start.
    for (uint64_t pos : {0, 10}) show_percent_done(60, pos, 20, 50);
    EXPECT_EQ(cap.text(), kPrefix + "percent done: 50\r" + kPrefix + "percent done: 100\r" + kPrefix +
                              "percent done: 50\r" + kPrefix + "percent done: 100\r" + kPrefix +
                              "percent done: 50\r");
}

TEST(StatusLine, PercentDoneWithTotalZeroWritesNothing)
{
    reset_percent_done();
    ON_TERMINAL(cap);
    // A percentage of a zero total would divide by zero; the call returns 0 whatever the position.
    EXPECT_EQ(show_percent_done(60, 0, 0, 10), 0);
    EXPECT_EQ(show_percent_done(60, 5, 0, 10), 0);
    EXPECT_EQ(cap.text(), "");
}

TEST(StatusLine, PercentDoneIsCutToWidth)
{
    reset_percent_done();
    ON_TERMINAL(cap);
    // The first call is already at 100 percent, so a step is due, and the width of 7 keeps only
    // the first word.
    EXPECT_EQ(show_percent_done(7, 100, 100, 10), 7);
    EXPECT_EQ(cap.text(), kPrefix + "percent\r");
}

TEST(StatusLine, TerminalTitle)
{
    vok_test::fd_capture cap(stdout);
    // A null title writes no sequence at all, and neither does the zero total further down.
    EXPECT_FALSE(set_terminal_title(nullptr));
    EXPECT_TRUE(set_terminal_title("vok"));
    EXPECT_EQ(set_terminal_title(3, std::string("abcdef")), 3);
    EXPECT_EQ(title_printf("n %d", 7), 3);
    show_title_percent(50, 200);
    show_title_percent(50, 0);
    // A title is set by ESC ]0; then the text and a BEL. The width of 3 cuts abcdef to abc, and 50
    // of 200 gives 25.
    EXPECT_EQ(cap.text(), "\x1b]0;vok\a\x1b]0;abc\a\x1b]0;n 7\a\x1b]0;percent complete: 25\a");
}

TEST(StatusLine, ColorPrintfSendsTheResetWhereTheSelectorSays)
{
    vok_test::fd_capture err(stderr);
    vok_test::fd_capture out(stdout);
    EXPECT_EQ(color_printf(1, 0, 2, "hi %s", "there"), 0);
    EXPECT_EQ(color_printf(2, 4, 1, "x"), 0);
    // The first two numbers become the foreground and background digits, 31;40 and 32;44. Text
    // goes to stdout both times; selector 2 sends the colour reset to stderr and selector 1 to
    // stdout.
    EXPECT_EQ(out.text(), "\x1b[1;31;40mhi there\x1b[1;32;44mx\x1b[0;37;40m");
    EXPECT_EQ(err.text(), "\x1b[0;37;40m");
}

TEST(StatusReporter, PercentSteps)
{
    status_reporter r;
    r.mode = status_reporter::kStatusLine | status_reporter::kToStderr | status_reporter::kPercent;
    r.total = 200;
    r.step_percent = 5;
    ON_TERMINAL(cap);
    // Of 200, position 10 is 5 percent and 20 is 10 percent, each a new step. Position 1 is below
    // the first step, 11 adds less than a step, and neither the repeated 200 nor 300 beyond the
    // total writes again.
    for (uint64_t pos : {1, 10, 11, 20, 200, 200, 300}) r.update_percent(pos);
    std::string head = kPrefix + kErase + "Percent done: ";
    EXPECT_EQ(cap.text(), head + "5%\r" + head + "10%\r" + head + "100%\r");
}

TEST(StatusReporter, SilentWithoutAnOutputFlag)
{
    status_reporter r;
    // These flags choose a stream and a percent display but no output, so nothing is drawn and
    // last_percent is left at 0 even at the full total.
    r.mode = status_reporter::kPercent | status_reporter::kToStderr;
    r.total = 10;
    ON_TERMINAL(cap);
    r.update_percent(10);
    r.printf("x");
    r.show(std::string("y"));
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(r.last_percent, 0u);
}

TEST(StatusReporter, PrintfCutsTheLineWithItsPrefix)
{
    status_reporter r;
    r.mode = status_reporter::kStatusLine | status_reporter::kToStderr;
    // The width here includes the 10 bytes of the prefix, so 4 characters of text remain;
    // show_status counts the text alone.
    r.width = 14;
    ON_TERMINAL(cap);
    r.printf("item %d of %d", 3, 9);
    EXPECT_EQ(cap.text(), kPrefix + "item\r");
}

// Standard output that is a file or a pipe holds rows: a status line sent
// there is not written.
TEST(StatusReporter, NoStatusTextToAStandardOutputThatIsNoTerminal)
{
    status_reporter r;
    r.mode = status_reporter::kStatusLine | status_reporter::kToStdout;
    testing::internal::CaptureStdout();
    r.printf("item %d of %d", 3, 9);
    r.show(std::string("scanning"));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(StatusReporter, TitleAndDebugLog)
{
    vok_test::temp_dir dir;
    cmd_params opts(0, false);
    ASSERT_TRUE(opts.open_debug_log(dir.file("log.txt")));
    status_reporter r;
    r.mode = status_reporter::kStatusLine | status_reporter::kTitle | status_reporter::kDebugLog;
    r.options = &opts;
    vok_test::fd_capture cap(stdout);
    r.show(std::string("scan"));
    // Plain text without the status line.
    r.mode = status_reporter::kTitle | status_reporter::kDebugLog;
    r.show(std::string("done"));
    // The status form keeps its carriage returns and spaces inside the title but not the erase
    // sequence, which would put an escape into the title text. Without kStatusLine the bare text
    // is sent.
    EXPECT_EQ(cap.text(), "\x1b]0;\r    \rscan\r\a\x1b]0;done\a");
    opts.flush_debug_log();
    // Drops the first line of the log, the command line, before comparing.
    std::string log = vok_test::read_file(dir.file("log.txt"));
    EXPECT_EQ(log.substr(log.find('\n') + 1), "->\r    \rscan\r\n->done\n");
}

// Turns plain arguments into the va_list that status_vprintf takes, with the last argument asking
// for a title.
int32_t title_mode(uint32_t width, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int32_t n = status_vprintf(false, width, format, ap, true);
    va_end(ap);
    return n;
}

TEST(StatusLine, TitleModeHasNoPrefix)
{
    vok_test::fd_capture cap(stdout);
    // The width is applied before line feeds are removed: the first 5 characters are ab, the line
    // feed and cd. The line feed counts in the result of 5 but is missing from the title.
    EXPECT_EQ(title_mode(5, "ab\ncdefg"), 5);
    EXPECT_EQ(cap.text(), "\x1b]0;abcd\a");
}

// Everything that draws the status line, then the two messages, as a
// front end writes them in one run.
void draw_and_say()
{
    clear_status_line();
    clear_status_line_short();
    show_status("scanning %s", "a");
    show_status_width(20, "b");
    show_message_line(20, "inode: 5, chunk: 1");
    show_offset_progress(0x1000, 0x8000);
    reset_percent_done();
    show_percent_done(60, 100, 100, 10);
    status_reporter r;
    r.mode = status_reporter::kStatusLine | status_reporter::kToStderr | status_reporter::kPercent;
    r.total = 10;
    r.step_percent = 5;
    r.update_percent(10);
    r.printf("item %d", 1);
    cmd_params opts(0, false);
    clear_status_line_if_enabled(&opts);
    print_error("prob opening results file: %s for writing\n", "r.txt");
    show_message_newline("done");
}

// A standard error that is a file or a pipe (a log, CI, "2> err.txt") gets
// the messages alone: no wipe, no status text, no progress.
TEST(StatusLine, NothingButMessagesWhereStandardErrorIsNoTerminal)
{
    // What remains of the whole sequence off a terminal: the error and the closing message,
    // without wipe or prefix.
    const std::string said = "prob opening results file: r.txt for writing\ndone\n";
    {
        vok_test::fd_capture cap(stderr);
        draw_and_say();
        EXPECT_EQ(cap.text(), said) << "a file";
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Flushes what is buffered while descriptor 2 is still the old stderr, so that it cannot end
    // up in the pipe.
    std::fflush(stderr);
    // Kept so that stderr can be put back before the checks report anything.
    const int saved = ::dup(2);
    ::dup2(ends[1], 2);
    ::close(ends[1]);
    // Nothing reads the pipe until this returns, so the output has to fit in the pipe's buffer;
    // the two messages are 50 bytes.
    draw_and_say();
    // Has to come before descriptor 2 is restored, or buffered text would miss the pipe.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string got;
    char buf[4096];
    // The loop ends at end of file, which comes only because both write ends are closed by now:
    // the original one, and descriptor 2 when stderr was put back.
    for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::close(ends[0]);
    EXPECT_EQ(got, said) << "a pipe";
}

// On a terminal the same calls draw the line as ever.
TEST(StatusLine, TheLineIsDrawnOnATerminal)
{
    ON_TERMINAL(cap);
    draw_and_say();
    const std::string head = kPrefix + kErase + "Percent done: ";
    // Follows the calls in order. The two long wipes in a row come from
    // clear_status_line_if_enabled and from print_error, which wipes before its message.
    EXPECT_EQ(cap.text(), kWipe + kPrefix + kPrefix + "scanning a\r" + kPrefix + "b\r" + kPrefix +
                              "inode: 5, chunk: 1\r" + kErase + " --> 0x1000 of 0x8000\r" + kPrefix +
                              "percent done: 100\r" + head + "100%\r" + kPrefix + "item 1\r" + kWipe + kWipe +
                              "prob opening results file: r.txt for writing\n" + kPrefix + "done\n");
}

TEST(StatusLine, LastErrno)
{
    // Set right before the check, as other library calls in between could change errno.
    errno = 13;
    EXPECT_EQ(last_errno(), 13);
}

}  // namespace
