/*
 * Checks what the debug log of cmd_params writes, by reading the log file back and comparing its
 * text. The fixture opens the log with a command line and level 2; the tests then call member
 * functions, and static ones that also accept a null object. The file is read while the log is
 * still open and without a flush, so text must have reached it by the time a call returns.
 */
#include <gtest/gtest.h>

#include "frame/options/cmd_params.h"
#include "support/test_support.h"

namespace {

// An option object whose debug log is open on a scratch file.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.file("diags.txt");
        // Set before the log is opened, so that it is there for the log's first line.
        opts_.command_line = "vok -diags diags.txt -l2 -file $IABC.txt";
        // Level 2 lets lines of level 1 and 2 through and holds back level 3.
        opts_.debug_level = 2;
        ASSERT_TRUE(opts_.open_debug_log(path_));
    }
    // The lines after the first one (the command line).
    std::string trace()
    {
        std::string all = vok_test::read_file(path_);
        size_t nl = all.find('\n');
        return nl == std::string::npos ? std::string() : all.substr(nl + 1);
    }
    vok_test::temp_dir dir_;
    std::string path_;
    // Declared last and so destroyed first, before the scratch directory object its log lies in.
    cmd_params opts_{0, false};
};

TEST_F(DebugLog, FirstLineIsTheCommandLineThenTraceLines)
{
    opts_.debug_trace("info: %s", "reading index file");
    opts_.debug_trace("err: open failed [%d]", 2);
    EXPECT_EQ(vok_test::read_file(path_),
              "->vok -diags diags.txt -l2 -file $IABC.txt\n"
              "->info: reading index file\n"
              "->err: open failed [2]\n");
}

TEST_F(DebugLog, PrefixAndSuffix)
{
    // A null prefix or suffix takes its separator along, so the second line is the plain text.
    opts_.debug_printf_ex("walk", "denied", "open %s", "x");
    opts_.debug_printf_ex(nullptr, nullptr, "plain");
    EXPECT_EQ(trace(), "->walk : open x: denied\n->plain\n");
}

TEST_F(DebugLog, LevelGatedLines)
{
    opts_.debug_level_printf(3, "three");
    opts_.debug_level_printf(2, "two");
    opts_.debug_log_level(1, "one");
    opts_.debug_log_level(3, "no");
    std::ostringstream os;
    os << "stream";
    opts_.debug_level_log(2, os);
    opts_.debug_level_log(3, os);
    EXPECT_EQ(trace(), "->two\n->one\n->stream\n");
    // The level is consulted at the time of the call: raising it lets the next line through and
    // does not bring back those already dropped.
    opts_.debug_level = 3;
    opts_.debug_level_printf(3, "three");
    EXPECT_EQ(trace(), "->two\n->one\n->stream\n->three\n");
}

TEST_F(DebugLog, LongLinesAreNeverCut)
{
    std::string long_path(300, 'p');
    opts_.debug_trace("path: %s", long_path.c_str());
    EXPECT_EQ(trace(), "->path: " + long_path + "\n");
}

TEST_F(DebugLog, StaticPrintfIsNullSafe)
{
    cmd_params::debug_printf(nullptr, "ignored %d", 1);
    cmd_params::debug_printf(&opts_, "kept %d", 2);
    EXPECT_EQ(trace(), "->kept 2\n");
}

TEST_F(DebugLog, Lists)
{
    // Both keep empty items. The plain list is joined with a semicolon and a space, the one with a
    // format by a bare semicolon after the formatted text and a colon.
    opts_.debug_log_list({"a", "", "b"});
    opts_.debug_printf_list({"x", "", "y"}, "n=%d", 3);
    EXPECT_EQ(trace(), "->a; ; b\n->n=3: x;;y\n");
}

TEST_F(DebugLog, TextLinesAndTheNullSafeTwin)
{
    opts_.debug_log(std::string());
    opts_.debug_log(std::string("text"));
    // The two differ on empty text: the member writes a bare arrow, the static function writes
    // nothing.
    cmd_params::debug_log_safe(&opts_, std::string());
    cmd_params::debug_log_safe(nullptr, std::string("x"));
    cmd_params::debug_log_safe(&opts_, std::string("safe"));
    std::ostringstream os;
    os << "os " << 5;
    opts_.debug_log(os);
    cmd_params::debug_log_safe(nullptr, os);
    cmd_params::debug_log_safe(&opts_, os);
    EXPECT_EQ(trace(), "->\n->text\n->safe\n->os 5\n->os 5\n");
}

TEST_F(DebugLog, HexDumpOfAShortBuffer)
{
    const uint8_t bytes[] = {0x41, 0x42, 0x0A};
    opts_.debug_hex_dump(bytes, 3, 0x10);
    // The label starts at the given base, 0x10. The 13 absent bytes are padded with three spaces
    // apiece to keep the text column in place, and the line feed shows as a dot.
    EXPECT_EQ(trace(), "->[0x3]\n0x00000010 : 41 42 0a " + std::string(13 * 3, ' ') + "  AB.\n\n");
}

TEST_F(DebugLog, HexDumpOfWholeLines)
{
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0x30 + i);
    opts_.debug_hex_dump(bytes, 16, 0);
    // A full line of sixteen bytes is followed by the next offset with no bytes after it.
    EXPECT_EQ(trace(),
              "->[0x10]\n"
              "0x00000000 : 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f   0123456789:;<=>?\n"
              "0x00000010 : \n");
}

TEST_F(DebugLog, HexDumpGates)
{
    const uint8_t b = 0x7F;
    // A null buffer or a zero length writes nothing, not even the length line, and level 3 is
    // above the current 2. Only the last call leaves text.
    opts_.debug_hex_dump(nullptr, 4, 0);
    opts_.debug_hex_dump(&b, 0, 0);
    opts_.debug_level_hex_dump(3, &b, 1, 0);
    opts_.debug_level_hex_dump(2, &b, 1, 0x100);
    EXPECT_EQ(trace(), "->[0x1]\n0x00000100 : 7f " + std::string(15 * 3, ' ') + "  .\n\n");
}

TEST(DebugLogOff, WritesNothingAndDoesNotFail)
{
    cmd_params opts(0, false);
    opts.debug_trace("x %d", 1);
    opts.debug_printf_ex("a", "b", "c");
    opts.debug_log(std::string("y"));
    opts.debug_log_list({"a"});
    const uint8_t b = 1;
    opts.debug_hex_dump(&b, 1, 0);
    EXPECT_FALSE(opts.debug_log_is_on());
    EXPECT_EQ(opts.debug_stream, nullptr);
}

}  // namespace
