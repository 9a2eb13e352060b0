#pragma once
// The one status line of a run on standard error, rewritten in place: every
// status text starts with an erase sequence and ends with a carriage return,
// and every problem message wipes the line first. The line is drawn only
// for a terminal: a standard error that is a file or a pipe (a log, CI)
// gets the problem messages alone, with no wipe, status text or progress.
#include <cstdarg>
#include <cstdint>
#include <sstream>
#include <string>

class cmd_params;

// ESC "[2K" CR, 27 blanks, CR.
inline constexpr char kStatusLongWipe[] = "\x1b[2K\r                           \r";
inline constexpr size_t kStatusLongWipeLen = 33;
// ESC "[2K" CR, 4 blanks, CR: put in front of every status text.
inline constexpr char kStatusLinePrefix[] = "\x1b[2K\r    \r";
inline constexpr size_t kStatusLinePrefixLen = 10;
// ESC "[2K" CR.
inline constexpr char kStatusErasePrefix[] = "\x1b[2K\r";
inline constexpr size_t kStatusErasePrefixLen = 5;
// Problem messages longer than this are cut to it. A host path a walk names
// (a folder it cannot open for its length) runs to 4096 + 256 bytes, and its
// message must stay whole, reason and line end included.
inline constexpr size_t kMaxProblemMessage = 8192;

// True when standard error is a terminal, asked at each write: a test or a
// front end may point it elsewhere during a run.
bool status_line_on_terminal();

void clear_status_line();
void clear_status_line_if_enabled(const cmd_params* options);
void clear_status_line_short();

// Formats, cuts the text to width characters, removes every LF, and writes it
// (prefix in front and CR behind unless title_mode) to standard error or
// standard output (title_mode: as the terminal title). Returns the count of
// text characters shown, 0 when formatting fails.
int32_t status_vprintf(bool to_stderr, uint32_t width, const char* format, va_list args, bool title_mode);
void show_status(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Width at most 70.
void show_status_width(uint32_t width, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t show_status_stdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The stream's text is shown as it is, never read as a format.
int32_t show_status_stdout(const std::ostringstream& text);
int32_t show_message_line(uint32_t width, const std::string& text);
void show_message_newline(const std::string& text);
void show_offset_progress(uint64_t position, uint64_t total);

// "percent done: N" each time position passes the next step_percent of total.
// A new sequence (a different total, or a position below the previous one)
// starts from its first threshold again; a total of 0 writes nothing.
int32_t show_percent_done(uint32_t width, uint64_t position, uint64_t total, uint32_t step_percent);
// Forgets the threshold so that the next call starts a new sequence.
void reset_percent_done();

// Wipes the status line, then writes the formatted text to standard error;
// a text longer than 4096 characters is cut to 4096. Returns the count written.
int32_t print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While one lives, what print_error would write (as it would write it) is
// added to `into` instead, in this thread; write_error_text says it later.
class error_capture {
public:
    explicit error_capture(std::string& into);
    ~error_capture();
    error_capture(const error_capture&) = delete;
    error_capture& operator=(const error_capture&) = delete;

private:
    std::string* previous_;
};
// Text print_error made, written to standard error as print_error would.
void write_error_text(const std::string& text);

bool set_terminal_title(const char* text);
int32_t set_terminal_title(uint32_t width, const std::string& text);
int32_t set_terminal_title(uint32_t width, const std::ostringstream& text);
int32_t title_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void show_title_percent(uint64_t position, uint64_t total);

int color_printf(int foreground, int background, int selector, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int last_errno();

// Sends one status text to any of the status line, the terminal title and the
// debug log, with an optional percent-progress mode.
class status_reporter {
public:
    static constexpr uint64_t kTitle = 0x1;
    static constexpr uint64_t kStatusLine = 0x2;
    static constexpr uint64_t kDebugLog = 0x4;
    static constexpr uint64_t kPercent = 0x8;
    static constexpr uint64_t kToStderr = 0x10;
    static constexpr uint64_t kToStdout = 0x20;

    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void show(const std::ostringstream& text);
    void show(const std::string& text);
    void update_percent(uint64_t position);

    uint32_t width = 60;
    uint64_t mode = 0;
    uint64_t total = 0;
    uint32_t last_percent = 0;
    uint32_t step_percent = 0;
    cmd_params* options = nullptr;  // borrowed; may be null

private:
    void output(const std::string& text);
};
