/*
 * Checks the context that lives for one run: configure takes over what it needs from the options,
 * and the destructor writes the elapsed time, wipes the status line or calls the exit callback.
 * Tests of that ending put the context in an inner block and look at stderr, the log or the
 * recorded signal after the block closes. Time comes from a fake clock in g_now, which the tests
 * move forward by hand.
 */
#include "frame/console/run_context.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>

#include "frame/console/std_capture.h"
#include "frame/options/cmd_params.h"
#include "support/test_support.h"

namespace {

int64_t g_now = 0;
int64_t fake_clock() { return g_now; }

const std::string kWipe = std::string("\x1b[2K\r") + std::string(27, ' ') + "\r";

class RunContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set again for each test, as the variable is global and tests move it.
        g_now = 1700000000;
        set_unix_seconds_source(fake_clock);
    }
    // Takes the fake clock out, so that later tests in the same process do not read g_now.
    void TearDown() override { set_unix_seconds_source(nullptr); }
};

// The callback is a plain function that gets only the text, so what it receives is gathered in a
// global.
std::string g_signalled;
void record_signal(const std::string& text) { g_signalled += "[" + text + "]"; }

TEST_F(RunContext, StartsCleared)
{
    cmdline_ctx ctx;
    EXPECT_EQ(ctx.wipe, 0);
    EXPECT_TRUE(ctx.start.is_zero());
    EXPECT_EQ(ctx.profile, 0);
    EXPECT_TRUE(ctx.debug_log_path.empty());
    EXPECT_TRUE(ctx.exit_arg.empty());
    EXPECT_EQ(ctx.callback, nullptr);
}

// The wipe is the terminal's; a log file gets the elapsed time alone.
TEST_F(RunContext, ProfileRunEndsWithWipeAndElapsedSeconds)
{
    for (const bool terminal : {true, false}) {
        cmd_params opts(0, false);
        opts.profile = 1;
        std::unique_ptr<vok_test::fd_capture> cap =
            terminal ? std::make_unique<vok_test::fd_capture>(stderr, vok_test::onto_terminal)
                     : std::make_unique<vok_test::fd_capture>(stderr);
        if (!cap->ok()) VOK_SKIP() << cap->why();
        {
            // Closing this block runs the destructor, which writes the last line; the capture has
            // to be read after it.
            cmdline_ctx ctx;
            ctx.configure(opts, nullptr);
            EXPECT_EQ(ctx.wipe, 1);
            // NTP counts seconds from 1900 and the clock from 1970, hence the added constant.
            EXPECT_EQ(ctx.start.host_seconds(), 1700000000u + kNtpSeconds1900To1970);
            g_now += 3;
        }
        EXPECT_EQ(cap->text(), (terminal ? kWipe : std::string()) + "->3 secs\n") << terminal;
        // The second pass expects the same start time, so the 3 seconds are taken back.
        g_now = 1700000000;
    }
}

TEST_F(RunContext, QuietRunWritesNoWipe)
{
    cmd_params opts(0, false);
    opts.progress = 0;
    vok_test::fd_capture cap(stderr);
    {
        cmdline_ctx ctx;
        ctx.configure(opts, nullptr);
        // With progress, profile and log all off there is nothing to time, and no start is
        // recorded.
        EXPECT_TRUE(ctx.start.is_zero());
    }
    EXPECT_EQ(cap.text(), "");
}

namespace {

// The context configured from an option object whose log is `log` (with
// one traced line), the option object gone afterwards as at a run's end.
void configure_with_log(cmdline_ctx& ctx, const std::string& log, const char* trace = nullptr)
{
    // Destroyed on return while ctx lives on, so the context must itself keep what it needs to
    // reach the log. A failed ASSERT here leaves only this helper, not the calling test.
    cmd_params opts(0, false);
    opts.command_line = "vok -diags x";
    opts.progress = 0;
    ASSERT_TRUE(opts.open_debug_log(log));
    ctx.configure(opts, nullptr);
    if (trace) opts.debug_trace("%s", trace);
}

}  // namespace

TEST_F(RunContext, DiagsAloneAppendsElapsedTimeToTheLogOnly)
{
    vok_test::temp_dir dir;
    std::string log = dir.file("diags.txt");
    vok_test::fd_capture cap(stderr);
    {
        cmdline_ctx ctx;
        // The option object closes its log before the context ends.
        configure_with_log(ctx, log, "info: last line");
        EXPECT_EQ(ctx.debug_log_path, log);
        g_now += 12;
    }
    EXPECT_EQ(cap.text(), "");
    // The elapsed line in the log has no line feed at its end, unlike the one on stderr.
    EXPECT_EQ(vok_test::read_file(log), "->vok -diags x\n->info: last line\n->12 secs");
}

TEST_F(RunContext, AMissingLogFileIsNotCreatedAtExit)
{
    vok_test::temp_dir dir;
    std::string log = dir.file("gone.txt");
    {
        cmdline_ctx ctx;
        {
            cmd_params opts(0, false);
            opts.progress = 0;
            ASSERT_TRUE(opts.open_debug_log(log));
            ctx.configure(opts, nullptr);
        }
        // Removed after the option object is gone and before the context ends; the destructor must
        // not bring the file back.
        std::remove(log.c_str());
    }
    std::ifstream in(log);
    EXPECT_FALSE(in.good());
}

// The log moved away and another file (a file the run reads, say) put at
// its name before the end: the time goes to the log, the other file keeps
// its bytes.
TEST_F(RunContext, TheTimeGoesToTheLogNotToItsName)
{
    vok_test::temp_dir dir;
    const std::string log = dir.file("diags.txt");
    const std::string other = dir.write("evidence.img", std::string("evidence bytes"));
    {
        cmdline_ctx ctx;
        configure_with_log(ctx, log);
        // The rename has to come first, as link fails on a name that exists. The hard link then
        // gives the log's old name to the evidence file, so opening by name at the end would write
        // into it.
        ASSERT_EQ(std::rename(log.c_str(), dir.file("moved.txt").c_str()), 0);
        ASSERT_EQ(::link(other.c_str(), log.c_str()), 0);
        g_now += 3;
    }
    EXPECT_EQ(vok_test::read_file(dir.file("moved.txt")), "->vok -diags x\n->3 secs");
    EXPECT_EQ(vok_test::read_file(other), "evidence bytes");
}

TEST_F(RunContext, ExitCallbackGetsTheSignalText)
{
    g_signalled.clear();
    cmd_params opts(0, false);
    opts.progress = 0;
    {
        cmdline_ctx ctx;
        ctx.configure(opts, record_signal);  // no signal text: not kept
        EXPECT_EQ(ctx.callback, nullptr);
    }
    opts.signal_text = "done-event";
    {
        cmdline_ctx ctx;
        ctx.configure(opts, nullptr);  // no callback: nothing kept
        EXPECT_TRUE(ctx.exit_arg.empty());
    }
    {
        // Text and callback are both set, so the callback runs once, as the context ends.
        cmdline_ctx ctx;
        ctx.configure(opts, record_signal);
    }
    EXPECT_EQ(g_signalled, "[done-event]");
}

TEST_F(RunContext, NtpNowTakesWholeSecondsOfTheClock)
{
    ntp_stamp s = ntp_now();
    EXPECT_EQ(s.host_seconds(), 1700000000u + kNtpSeconds1900To1970);
    EXPECT_EQ(s.host_fraction(), 0u);
    ntp_stamp t;
    set_profile_start(t);
    EXPECT_EQ(ntp_to_u64(t), ntp_to_u64(s));
}

TEST_F(RunContext, ProfileLogLineAndElapsedWriter)
{
    vok_test::temp_dir dir;
    cmd_params opts(0, false);
    ASSERT_TRUE(opts.open_debug_log(dir.file("log.txt")));
    ntp_stamp start = ntp_now();
    g_now += 7;
    // A label goes in brackets before the text, and an empty one drops them. A zero start, like
    // null options, writes nothing.
    log_profile_time(start, &opts, "mft");
    log_profile_time(start, &opts, "");
    log_profile_time(ntp_stamp(), &opts, "never");
    log_profile_time(start, nullptr, "never");
    std::ostringstream os;
    write_elapsed_seconds(start, os);
    write_elapsed_seconds(ntp_stamp(), os);
    EXPECT_EQ(os.str(), "7 secs \n");
    EXPECT_EQ(elapsed_text(start), "->7 secs");
    // The log is still open, so buffered text is pushed out before the file is read. Its first
    // line is a bare arrow because no command line was set.
    opts.flush_debug_log();
    EXPECT_EQ(vok_test::read_file(dir.file("log.txt")), "->\n->[mft] Profile: 7 secs\n->Profile: 7 secs\n");
}

}  // namespace
