/*
 * Builds short status texts, progress displays, terminal titles and error messages, and sends them
 * to the terminal or the debug log. Status texts for standard error are cut to a width, framed by
 * an erase sequence and a carriage return, and dropped when standard error is no terminal. Error
 * messages take another path: they wipe the status line, have control bytes made visible, and go
 * to standard error or to the string of the innermost capture in the thread. show_percent_done
 * keeps its progress in one state shared by its callers, while each status_reporter carries its
 * own in its fields.
 */
#include "frame/console/status_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "frame/console/format_text.h"
#include "frame/options/cmd_params.h"
#include "util/cell/line_ends.h"
#include "util/text/replace_cut.h"

namespace {

// The text travels between ESC "]0;" and BEL, the xterm sequence that sets the window title. The
// flush makes the title change now and not when stdout's buffer next fills.
void write_title(const std::string& text)
{
    std::fputs("\x1b]0;", stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\a', stdout);
    std::fflush(stdout);
}

// Percent-done state of the current progress sequence.
struct percent_state {
    // Zero marks a sequence whose step has not been worked out yet; show_percent_done then derives
    // both step and threshold from total.
    uint64_t threshold = 0;
    uint64_t step = 0;
    uint64_t total = 0;
    uint64_t last_position = 0;
    bool active = false;
};
percent_state g_percent;

}  // namespace

bool status_line_on_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void clear_status_line()
{
    if (!status_line_on_terminal()) return;
    std::fwrite(kStatusLongWipe, 1, kStatusLongWipeLen, stderr);
    std::fflush(stderr);
}

void clear_status_line_if_enabled(const cmd_params* options)
{
    if (options && options->progress) clear_status_line();
}

void clear_status_line_short()
{
    if (!status_line_on_terminal()) return;
    std::fwrite(kStatusLinePrefix, 1, kStatusLinePrefixLen, stderr);
    std::fflush(stderr);
}

int32_t status_vprintf(bool to_stderr, uint32_t width, const char* format, va_list args, bool title_mode)
{
    if (!format) return 0;
    size_t size = width > 256 ? static_cast<size_t>(width) + 1 : 256;
    std::vector<char> buf(size, 0);
    int r = std::vsnprintf(buf.data(), size - 1, format, args);
    if (r < 0) return 0;
    size_t len = static_cast<size_t>(r);
    // vsnprintf reports the length the whole text would have had, which can exceed what was
    // stored. It was given size - 1 bytes including the NUL, so at most size - 2 characters are
    // there: 254 for a width of 60.
    if (len > size - 2) len = size - 2;  // what the buffer holds
    size_t n = len < width ? len : width;

    std::string line;
    if (!title_mode) line.append(kStatusLinePrefix, kStatusLinePrefixLen);
    line.append(buf.data(), n);
    if (!title_mode) line += '\r';
    // A line feed would move the cursor to a new row, and the next erase could no longer reach
    // this text. The closing carriage return stays.
    remove_char(line, '\n');

    if (title_mode) {
        write_title(line);
    } else if (to_stderr) {
        // The count is the same whether or not the text was drawn, so a caller cannot tell from it
        // that standard error is no terminal.
        if (!status_line_on_terminal()) return static_cast<int32_t>(n);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    } else {
        std::printf("%s", line.c_str());
        std::fflush(stdout);
    }
    return static_cast<int32_t>(n);
}

void show_status(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    status_vprintf(true, 60, format, ap, false);
    va_end(ap);
}

void show_status_width(uint32_t width, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    status_vprintf(true, width > 70 ? 70 : width, format, ap, false);
    va_end(ap);
}

int32_t show_status_stdout(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int32_t n = status_vprintf(false, 60, format, ap, false);
    va_end(ap);
    return n;
}

int32_t show_status_stdout(const std::ostringstream& text)
{
    return show_status_stdout("%s", text.str().c_str());
}

int32_t show_message_line(uint32_t width, const std::string& text)
{
    if (text.empty()) return 0;
    size_t n = text.size() < width ? text.size() : width;
    if (!status_line_on_terminal()) return static_cast<int32_t>(n);
    std::string line(kStatusLinePrefix, kStatusLinePrefixLen);
    line.append(text, 0, n);
    line += '\r';
    remove_char(line, '\n');
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return static_cast<int32_t>(n);
}

void show_message_newline(const std::string& text)
{
    // The text is a line of its own; only the erase in front is the
    // terminal's.
    std::string line;
    // The prefix is left out for a file or a pipe, but the text and its line end are still written
    // there, unlike the texts that are rewritten in place.
    if (status_line_on_terminal()) line.assign(kStatusLinePrefix, kStatusLinePrefixLen);
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void show_offset_progress(uint64_t position, uint64_t total)
{
    if (!status_line_on_terminal()) return;
    std::fwrite(kStatusErasePrefix, 1, kStatusErasePrefixLen, stderr);
    if (position < total)
        std::fprintf(stderr, " --> 0x%llx of 0x%llx\r", static_cast<unsigned long long>(position),
                     static_cast<unsigned long long>(total));
    else
        std::fprintf(stderr, "%45s", "");
    std::fflush(stderr);
}

void reset_percent_done() { g_percent = percent_state(); }

int32_t show_percent_done(uint32_t width, uint64_t position, uint64_t total, uint32_t step_percent)
{
    if (total == 0) return 0;
    percent_state& st = g_percent;
    // A different total or a position that went back is another sequence.
    if (st.active && (total != st.total || position < st.last_position)) st = percent_state();
    st.active = true;
    st.total = total;
    st.last_position = position;

    if (st.threshold == 0) {
        // With total 1000 and step_percent 10 the step is 100: position 99 writes nothing,
        // position 100 writes "percent done: 10" and moves the threshold to 200.
        st.step = static_cast<uint64_t>(static_cast<double>(step_percent) / 100.0 * static_cast<double>(total));
        // A small total or a step_percent of 0 truncates to 0. At least 1 is needed, since a
        // threshold of 0 would read as a sequence not yet started.
        if (st.step == 0) st.step = 1;
        st.threshold = st.step;
    }
    if (position < st.threshold) return 0;
    st.threshold += st.step;

    char text[64];
    uint32_t pct = static_cast<uint32_t>(static_cast<double>(position) / static_cast<double>(total) * 100.0);
    int r = std::snprintf(text, sizeof text, "percent done: %u", pct);
    size_t n = r < 0 ? 0 : static_cast<size_t>(r);
    if (n > width) n = width;
    if (!status_line_on_terminal()) return static_cast<int32_t>(n);
    std::string line(kStatusLinePrefix, kStatusLinePrefixLen);
    line.append(text, n);
    line += '\r';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return static_cast<int32_t>(n);
}

namespace {
// Null means that print_error writes to standard error. Being thread_local, a capture in one
// thread leaves the messages of the others alone.
thread_local std::string* g_error_capture = nullptr;
}  // namespace

// The pointer that was active is kept and put back by the destructor, so captures nest when they
// end in reverse order of creation. `into` is borrowed and must outlive the object.
error_capture::error_capture(std::string& into) : previous_(g_error_capture) { g_error_capture = &into; }

error_capture::~error_capture() { g_error_capture = previous_; }

// The text goes out byte for byte: it is not read as a format, and captured text has already been
// through the token step and the cut in print_error.
void write_error_text(const std::string& text)
{
    if (text.empty()) return;
    clear_status_line();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int32_t print_error(const char* format, ...)
{
    clear_status_line();
    if (!format) return 0;
    va_list ap;
    va_start(ap, format);
    std::string text;
    const bool ok = vformat_text(text, format, ap);
    va_end(ap);
    if (!ok) return 0;
    // Messages name evidence: a control byte of a name (a line feed that
    // forges a line, an escape sequence that hides what follows) is shown as
    // a token, as on standard output; only the message's own line end stays.
    const bool line_end = !text.empty() && text.back() == '\n';
    // The final line feed is set aside while show_line_endings runs, so that it is not turned into
    // a token itself, and is then put back.
    if (line_end) text.pop_back();
    show_line_endings(text);
    if (line_end) text += '\n';
    // An overlong message is cut, never lost.
    const size_t n = text.size() > kMaxProblemMessage ? kMaxProblemMessage : text.size();
    // The capture comes after the tokens and the cut, so the string receives the same bytes
    // standard error would have.
    if (g_error_capture) {
        g_error_capture->append(text.data(), n);
        return static_cast<int32_t>(n);
    }
    std::fwrite(text.data(), 1, n, stderr);
    std::fflush(stderr);
    return static_cast<int32_t>(n);
}

bool set_terminal_title(const char* text)
{
    if (!text) return false;
    write_title(text);
    return true;
}

int32_t set_terminal_title(uint32_t width, const std::string& text)
{
    std::string t = text.substr(0, width);
    write_title(t);
    return static_cast<int32_t>(t.size());
}

int32_t set_terminal_title(uint32_t width, const std::ostringstream& text)
{
    return set_terminal_title(width, text.str());
}

int32_t title_printf(const char* format, ...)
{
    if (!format) return 0;
    char buf[256];
    va_list ap;
    va_start(ap, format);
    int r = std::vsnprintf(buf, 255, format, ap);
    va_end(ap);
    if (r < 0) return 0;
    write_title(buf);
    return r;
}

void show_title_percent(uint64_t position, uint64_t total)
{
    if (total == 0) return;
    // The 128-bit product keeps position * 100 from overflowing for positions above about 1.8e17.
    uint32_t pct = static_cast<uint32_t>(static_cast<unsigned __int128>(position) * 100 / total);
    char buf[64];
    std::snprintf(buf, sizeof buf, "percent complete: %u", pct);
    write_title(buf);
}

int color_printf(int foreground, int background, int selector, const char* format, ...)
{
    // Foreground and background are offsets into the ANSI colour codes: 1 and 4 give 31 and 44,
    // red on blue, with the leading 1 selecting bold.
    std::printf("%c[%d;%d;%dm", 0x1B, 1, 30 + foreground, 40 + background);
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vprintf(format, ap);
        va_end(ap);
    }
    std::fprintf(selector == 2 ? stderr : stdout, "%c[%d;%d;%dm", 0x1B, 0, 37, 40);
    return 0;
}

int last_errno() { return errno; }

void status_reporter::printf(const char* format, ...)
{
    if (!format || !(mode & (kTitle | kStatusLine | kDebugLog))) return;
    size_t size = static_cast<size_t>(width) + 256;
    std::vector<char> buf(size, 0);
    va_list ap;
    va_start(ap, format);
    int r = std::vsnprintf(buf.data(), size - 1, format, ap);
    va_end(ap);
    if (r < 0) return;
    // Built from the C string, so the text ends at its first NUL and not at the buffer's end.
    std::string text(buf.data());
    if (text.size() > width) text.resize(width);
    output(text);
}

void status_reporter::show(const std::ostringstream& text) { show(text.str()); }

void status_reporter::show(const std::string& text)
{
    if (!(mode & (kTitle | kStatusLine | kDebugLog))) return;
    output(text.size() > width ? text.substr(0, width) : text);
}

// The mode bits are independent, so one text can reach several targets. For the status line
// kToStderr wins over kToStdout, and with neither set nothing is drawn there.
void status_reporter::output(const std::string& text)
{
    std::string t;
    if (mode & kStatusLine) t.assign(kStatusLinePrefix, kStatusLinePrefixLen);
    t += text;
    // The prefix counts towards the width: with kStatusLine and a width of 60, 50 characters are
    // left for the text. The carriage return is added after the cut and so cannot be lost to it.
    if (t.size() > width) t.resize(width);
    if (mode & kStatusLine) {
        t += '\r';
        if (mode & kToStderr) {
            if (status_line_on_terminal()) std::fputs(t.c_str(), stderr);
        } else if (mode & kToStdout) {
            // A status line rewritten in place belongs on a terminal only: in
            // a results file or a pipe it would be text among the rows.
            if (::isatty(STDOUT_FILENO) == 1) std::printf("%s", t.c_str());
        }
    }
    if (mode & kTitle) write_title((mode & kStatusLine) ? t.substr(t.size() < 4 ? t.size() : 4) : t);
    if (mode & kDebugLog) {
        std::string log = t;
        size_t at = log.find("\x1b[2K");
        if (at != std::string::npos) log.erase(at, 4);
        if (options && !log.empty()) options->debug_log(log);
    }
}

void status_reporter::update_percent(uint64_t position)
{
    // Once 100 has been shown, last_percent blocks further calls until it is set back.
    if (!(mode & (kTitle | kStatusLine | kDebugLog)) || !(mode & kPercent) || last_percent == 100) return;
    std::string text;
    if (mode & kStatusLine) text.assign(kStatusErasePrefix, kStatusErasePrefixLen);
    text += "Percent done: ";
    // A total of 0 fails this test and goes straight to 100%, so the division below never sees a
    // zero divisor.
    if (position < total) {
        uint32_t p = static_cast<uint32_t>(static_cast<unsigned __int128>(position) * 100 / total);
        // With step_percent 5 and total 200, position 9 gives 4 and is skipped, while position 10
        // gives 5 and is shown; the next text waits for 10. p < last_percent is tested before the
        // subtraction, which would wrap if the position had gone back.
        if (p == 0 || p < step_percent || p < last_percent || p - last_percent < step_percent) return;
        last_percent = p;
        text += std::to_string(p) + "%";
    } else {
        last_percent = 100;
        text += "100%";
    }
    if (text.size() > width) text.resize(width);
    output(text);
}
