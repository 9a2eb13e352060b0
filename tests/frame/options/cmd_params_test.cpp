// The option object: defaults, reset, copy, the separator setter, the alias
// lookup, the event calls and the debug-log members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/options/cmd_params.h"
#include "support/test_support.h"

namespace {

// The first constructor argument becomes start_time; the second decides whether output_buffer is
// made. The default scrub pair fits the default delimiter: it holds '|', and ';' is what replaces
// that character.
TEST(CmdParams, NewObjectDefaults) {
    cmd_params o(1234, true);
    EXPECT_EQ(o.start_time, 1234u);
    EXPECT_EQ(o.date_format, "yyyy-mm-dd");
    EXPECT_EQ(o.time_format, "hh:mm:ss.xxx");
    EXPECT_EQ(o.format_descriptor.flags, 0u);
    EXPECT_EQ(o.format_descriptor.lowest_year, 1900);
    EXPECT_EQ(o.format_descriptor.highest_year, 2600);
    EXPECT_EQ(o.scrub_char, '|');
    EXPECT_EQ(o.scrub_replacement, ';');
    EXPECT_EQ(o.delimiter, " | ");
    EXPECT_EQ(o.hexadecimal, 1);
    EXPECT_EQ(o.blank_before_time, 1);
    EXPECT_EQ(o.no_whitespace, 0);
    EXPECT_EQ(o.progress, 1);
    EXPECT_EQ(o.verbose, 1);
    EXPECT_EQ(o.row_end, 1);
    EXPECT_EQ(o.header_pending, 1);
    EXPECT_EQ(o.cpu_instance, -1);
    EXPECT_EQ(o.spare_flag, 1);
    EXPECT_EQ(o.spare_count, 16u);
    EXPECT_TRUE(o.filters.empty());
    EXPECT_TRUE(o.skip_filters.empty());
    EXPECT_EQ(o.start_set, 0);
    EXPECT_EQ(o.stop_set, 0);
    EXPECT_EQ(o.debug_log_on, 0);
    EXPECT_EQ(o.debug_stream, nullptr);
    EXPECT_NE(o.output_buffer, nullptr);
}

TEST(CmdParams, WithoutOutputBufferTheNullStreamIsUsed) {
    cmd_params o(0, false);
    EXPECT_EQ(o.output_buffer, nullptr);
    std::ostream& out = o.output_stream();
    out << std::string(100000, 'x');
    EXPECT_TRUE(out.good());
    std::ostream& scratch = o.scratch_stream();
    scratch << "abc";
    // static_cast does no check, so this needs scratch_stream to hand out a std::ostringstream.
    // Asking again gives an empty stream, so a caller must take its text before the next request.
    EXPECT_EQ(static_cast<std::ostringstream&>(scratch).str(), "abc");
    EXPECT_EQ(static_cast<std::ostringstream&>(o.scratch_stream()).str(), "");
}

TEST(CmdParams, OutputBufferIsHandedOutAndEmptiedPerItem) {
    cmd_params o(0, true);
    o.output_stream() << "row";
    EXPECT_EQ(o.output_buffer->str(), "row");
    // With a buffer present, scratch text and row text share one object, so the two cannot be
    // built side by side.
    EXPECT_EQ(&o.scratch_stream(), o.output_buffer);
    o.item_id = 5;
    o.item_text1 = "a";
    o.item_value = 7;
    o.item_note1 = "n";
    o.log_rec.inode = 9;
    o.reset_item_state();
    EXPECT_EQ(o.output_buffer->str(), "");
    EXPECT_EQ(o.item_id, 0u);
    EXPECT_EQ(o.item_text1, "");
    EXPECT_EQ(o.item_value, 0u);
    EXPECT_EQ(o.item_note1, "");
    EXPECT_EQ(o.log_rec.inode, 0u);
}

TEST(CmdParams, ResetRestoresOptionsButKeepsStartTime) {
    cmd_params o(77, true);
    o.csv = 1;
    o.delimiter = ",";
    o.cpu_instance = 3;
    o.filters.resize(2);
    o.start_set = 1;
    o.item_id = 4;
    // Resetting the options is not enough between items: item_id survives, and clearing it takes
    // reset_item_state.
    o.reset();
    EXPECT_EQ(o.start_time, 77u);
    EXPECT_EQ(o.csv, 0);
    EXPECT_EQ(o.delimiter, " | ");
    EXPECT_EQ(o.cpu_instance, -1);
    EXPECT_TRUE(o.filters.empty());
    EXPECT_EQ(o.start_set, 0);
    EXPECT_EQ(o.item_id, 4u);  // per-item state is not an option
    EXPECT_NE(o.output_buffer, nullptr);
}

struct separator_case {
    const char* value;
    bool quoted;
    std::string delimiter;
    char scrub;
    char replacement;
};

TEST(CmdParams, SeparatorSetter) {
    // TAB and the two characters backslash and t both become one real tab. Unquoted, a comma is
    // scrubbed to a space, while a|b ends with '|' and ';'. A scrub and replacement of 0 mean that
    // no character is substituted.
    const separator_case cases[] = {
        {"TAB", false, "\t", 0, 0},
        {"\\t", false, "\t", 0, 0},
        {"a|b", false, "a|b", '|', ';'},
        {",", false, ",", ',', ' '},
        {";", false, ";", 0, 0},
        {"|", true, "|", 0, 0},
        {",", true, ",", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        cmd_params o(0, false);
        // Must come before the setter, which depends on it: a comma gives the pair ',' and space
        // when unquoted, but 0 and 0 when quoted.
        o.quoted_fields = c.quoted ? 1 : 0;
        o.set_csv_separator(c.value, false);
        EXPECT_EQ(o.delimiter, c.delimiter);
        EXPECT_EQ(o.scrub_char, c.scrub);
        EXPECT_EQ(o.scrub_replacement, c.replacement);
    }
    cmd_params o(0, false);
    o.set_csv_separator(",", true);
    EXPECT_EQ(o.scrub_replacement, ';');
}

TEST(CmdParams, AliasLookup) {
    cmd_params o(0, false);
    std::string out;
    const std::string plain = "/x/y";
    // Comparing addresses shows that a miss hands back the argument itself, not a copy. The result
    // refers to either the path or out, so both must outlive its use.
    EXPECT_EQ(&o.lookup_alias(out, plain), &plain);

    o.alias_path_map["c:"] = "/mnt/c";
    // The key c: is found inside the path whatever its case, and everything up to its end is
    // replaced: \\host\C: becomes /mnt/c, and \Users\a.txt follows unchanged.
    const std::string path = "\\\\host\\C:\\Users\\a.txt";
    const std::string& r = o.lookup_alias(out, path);
    EXPECT_EQ(&r, &out);
    EXPECT_EQ(out, "/mnt/c\\Users\\a.txt");

    const std::string exact = "C:";
    EXPECT_EQ(&o.lookup_alias(out, exact), &exact);  // the key must be shorter
    EXPECT_EQ(out, "");

    o.alias_map["/evidence/a"] = "/cases/1/a";
    const std::string whole = "/Evidence/A";
    EXPECT_EQ(o.lookup_alias(out, whole), "/cases/1/a");
}

TEST(CmdParams, AliasLookupPrefersTheGreatestKey) {
    cmd_params o(0, false);
    // Both keys begin the path. The greater one wins and gives B/c; taking /a first would give
    // A/b/c.
    o.alias_path_map["/a"] = "A";
    o.alias_path_map["/a/b"] = "B";
    std::string out;
    EXPECT_EQ(o.lookup_alias(out, "/a/b/c"), "B/c");
}

TEST(CmdParams, CopyCarriesOptionsButNotQuotedFieldsOrThreads) {
    cmd_params src(55, true);
    src.csv = 1;
    src.delimiter = ",";
    src.quoted_fields = 1;
    src.thread_count = 8;
    src.filters.resize(1);
    src.filters[0].item = L"x";
    src.alias_map["a"] = "b";
    src.item_id = 3;
    src.item_text1 = "t1";
    src.item_text2 = "t2";
    // No log is open on src, so the copy falls back to level 0; with an open log the level is
    // carried over.
    src.debug_level = 3;
    src.row_sink = &src;
    src.start_set = 1;
    src.start_filetime = 99;
    src.event_value = 12;
    // A copy is deliberately partial: item_text1 goes along but item_text2 does not, and the
    // thread count, row sink and event value start afresh. The copy also gets a buffer of its own,
    // so the two objects do not mix their output.
    cmd_params copy(src);
    EXPECT_EQ(copy.start_time, 55u);
    EXPECT_EQ(copy.csv, 1);
    EXPECT_EQ(copy.delimiter, ",");
    EXPECT_EQ(copy.quoted_fields, 0);
    EXPECT_EQ(copy.thread_count, 0u);
    ASSERT_EQ(copy.filters.size(), 1u);
    EXPECT_EQ(copy.filters[0].item, L"x");
    EXPECT_EQ(copy.alias_map.at("a"), "b");
    EXPECT_EQ(copy.item_id, 3u);
    EXPECT_EQ(copy.item_text1, "t1");
    EXPECT_EQ(copy.item_text2, "");
    EXPECT_EQ(copy.debug_level, 0u);
    EXPECT_EQ(copy.row_sink, nullptr);
    EXPECT_EQ(copy.event_value, 0u);
    EXPECT_EQ(copy.start_filetime, 99u);
    ASSERT_NE(copy.output_buffer, nullptr);
    EXPECT_NE(copy.output_buffer, src.output_buffer);
}

TEST(CmdParams, AssignToItselfChangesNothing) {
    cmd_params o(0, true);
    o.csv = 1;
    o.output_stream() << "kept";
    // A second name for o makes the next line a self-assignment. An operator that cleared its
    // target before copying would lose both csv and the buffered text.
    cmd_params& same = o;
    o = same;
    EXPECT_EQ(o.csv, 1);
    EXPECT_EQ(o.output_buffer->str(), "kept");
}

TEST(CmdParams, OpenDebugLogWritesTheCommandLine) {
    vok_test::temp_dir dir;
    const std::string log = dir.path() + "/d.log";
    {
        cmd_params o(0, false);
        o.command_line = "vok -file x";
        EXPECT_TRUE(o.open_debug_log(log));
        EXPECT_EQ(o.debug_log_on, 1);
        EXPECT_EQ(o.debug_log_path, log);
        // The second argument is replaced by the third, so /secret/a is logged as <s>/a. An empty
        // search text leaves the line as it is.
        o.debug_log_replacing("path /secret/a", "/secret", "<s>");
        o.debug_log_replacing("plain", "", "x");
        o.debug_log_args({"vok", "-file", "a b"});
        // The folder does not exist, so this open fails, and the log opened before is given up
        // too: flag, stream and path are all cleared.
        EXPECT_FALSE(o.open_debug_log(dir.path() + "/none/d.log"));
        EXPECT_EQ(o.debug_log_on, 0);
        EXPECT_EQ(o.debug_stream, nullptr);
        EXPECT_EQ(o.debug_log_path, "");
    }
    EXPECT_EQ(vok_test::read_file(log), "->vok -file x\n->path <s>/a\n->plain\n->vok -file \"a b\"\n");
}

TEST(CmdParams, CopyAddsToTheSourceLogWithoutLosingIt) {
    vok_test::temp_dir dir;
    const std::string log = dir.path() + "/d.log";
    cmd_params src(0, false);
    src.command_line = "cmd";
    ASSERT_TRUE(src.open_debug_log(log));
    src.debug_level = 2;
    src.debug_log_replacing("first", "", "");
    {
        // Copying an object with an open log opens the same file again and adds to it. The command
        // line is therefore written a second time, after "first", and nothing already there is cut
        // off.
        cmd_params copy(src);
        EXPECT_EQ(copy.debug_log_on, 1);
        EXPECT_EQ(copy.debug_level, 2u);
        copy.debug_log_replacing("second", "", "");
    }
    src.stop_debug_log();
    EXPECT_EQ(vok_test::read_file(log), "->cmd\n->first\n->cmd\n->second\n");
}

TEST(CmdParams, StopAndClearDebugLog) {
    cmd_params o(0, false);
    EXPECT_TRUE(o.stop_debug_log());  // nothing open
    o.clear_debug_log_state();
    o.debug_log_replacing("ignored", "", "");
    o.debug_log_args({"a"});
    vok_test::temp_dir dir;
    ASSERT_TRUE(o.open_debug_log(dir.path() + "/l"));
    // Puts the stream in the state a failed write leaves. Until that is cleared, the stream
    // ignores further output.
    o.debug_stream->setstate(std::ios::failbit);
    o.clear_debug_log_state();
    EXPECT_TRUE(o.debug_stream->good());
    EXPECT_TRUE(o.stop_debug_log());
    EXPECT_EQ(o.debug_log_on, 0);
    EXPECT_EQ(o.debug_stream, nullptr);
}

struct event_probe {
    int calls = 0;
    std::string message;
    uintptr_t arg = 0, arg2 = 0, arg3 = 0;
    int kind = 0;
    bool kind_null = false;
};

int record_event(void* ctx, const std::string* message, uintptr_t arg, uintptr_t arg2, uintptr_t arg3,
                 int* kind) {
    auto* p = static_cast<event_probe*>(ctx);
    ++p->calls;
    p->message = message ? *message : "<null>";
    p->arg = arg;
    p->arg2 = arg2;
    p->arg3 = arg3;
    p->kind_null = kind == nullptr;
    p->kind = kind ? *kind : 0;
    // A non-zero arg2 is read as the address of a uint64_t, because invoke_event_callback passes
    // its number that way: the 6 given there is found behind the pointer. A plain number passed
    // here would be taken for an address.
    if (arg2) p->arg2 = *reinterpret_cast<const uint64_t*>(arg2);
    // Differs from the -1 of a refused call, so seeing 42 proves that the callback ran and its
    // result was passed on.
    return 42;
}

TEST(CmdParams, EventCalls) {
    cmd_params o(0, false);
    event_probe probe;
    EXPECT_EQ(o.raise_event_1("m", 1), -1);  // switched off
    o.event_callback_on = 1;
    o.event_callback = record_event;
    o.event_callback_ctx = &probe;
    EXPECT_EQ(o.raise_event_1("", 1), -1);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(o.raise_event_1("one", 7), 42);
    EXPECT_EQ(probe.message, "one");
    EXPECT_EQ(probe.arg, 7u);
    EXPECT_EQ(probe.kind, 1);
    EXPECT_EQ(o.raise_event_2("two", 8), 42);
    EXPECT_EQ(probe.kind, 2);
    EXPECT_EQ(o.raise_event_4(), 42);
    EXPECT_EQ(probe.message, "<null>");
    EXPECT_EQ(probe.kind, 4);

    EXPECT_EQ(o.invoke_event_callback("", 1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(probe.calls, 3);
    EXPECT_EQ(o.invoke_event_callback("item", 5, 6), 42u);
    EXPECT_EQ(probe.arg, 5u);
    EXPECT_EQ(probe.arg2, 6u);
    EXPECT_EQ(probe.arg3, 0u);  // an empty record is not handed over
    EXPECT_TRUE(probe.kind_null);
    // A size alone makes the record count as filled; the callback then gets the address of
    // o.log_rec itself, not of a copy.
    o.log_rec.size = 10;
    o.invoke_event_callback("item", 5, 6);
    EXPECT_EQ(probe.arg3, reinterpret_cast<uintptr_t>(&o.log_rec));
}

}  // namespace

namespace {

TEST(CmdParams, DebugProgressLines) {
    vok_test::temp_dir dir;
    const std::string log = dir.path() + "/p.log";
    {
        cmd_params o(0, false);
        o.debug_progress("before", 1, 2, 3);  // log off: nothing
        o.command_line = "c";
        ASSERT_TRUE(o.open_debug_log(log));
        // The first two numbers are printed in hexadecimal and the third in decimal. When the last
        // two are 0 only the first appears, with at least two digits, so 5 becomes 0x05. A null
        // label writes no line.
        o.debug_progress("scan", 0x1f, 0x100, 12);
        o.debug_progress("read", 5, 0, 0);
        o.debug_progress(nullptr, 5, 0, 0);
    }
    EXPECT_EQ(vok_test::read_file(log), "->c\n->scan: 0x1f/0x100 [12]\n->read: 0x05\n");
}

}  // namespace
