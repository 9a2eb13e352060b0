// Trace lines of the option object's debug log ("-diags").
#include <cstdio>
#include <iomanip>
#include <vector>

#include "frame/console/format_text.h"
#include "frame/options/cmd_params.h"
#include "util/text/split_join.h"

namespace {

// A null format, or one the C library cannot render, yields an empty string, so the callers still
// write a line that holds just the arrow and any prefix or suffix.
std::string format_whole(const char* format, va_list args)
{
    std::string text;
    vformat_text(text, format, args);
    return text;
}

// Prefix "P", text "T" and suffix "S" give "->P : T: S"; a null prefix or suffix drops out
// together with its separator. The flush pushes each line out at once, so it does not wait in the
// stream's buffer if the run ends abruptly.
void write_line(std::ofstream& out, const char* prefix, const std::string& text, const char* suffix)
{
    out << "->";
    if (prefix) out << prefix << " : ";
    out << text;
    if (suffix) out << ": " << suffix;
    out << std::endl;
    out.flush();
}

// Both sides are widened to 64 bits because a direct comparison would convert a negative level to
// a huge unsigned one. With have 0 and want -1 the result is true; unwidened, -1 would count as
// 4294967295 and the test would fail.
bool level_reached(uint32_t have, int32_t want)
{
    return static_cast<int64_t>(have) >= static_cast<int64_t>(want);
}

}  // namespace

void cmd_params::debug_vlog(const char* prefix, const char* suffix, const char* format, va_list args)
{
    if (!debug_log_is_on()) return;
    write_line(*debug_stream, prefix, format_whole(format, args), suffix);
}

void cmd_params::debug_trace(const char* format, ...)
{
    if (!debug_log_is_on()) return;
    va_list ap;
    va_start(ap, format);
    write_line(*debug_stream, nullptr, format_whole(format, ap), nullptr);
    va_end(ap);
}

void cmd_params::debug_printf(cmd_params* options, const char* format, ...)
{
    if (!options || !options->debug_log_is_on()) return;
    va_list ap;
    va_start(ap, format);
    write_line(*options->debug_stream, nullptr, format_whole(format, ap), nullptr);
    va_end(ap);
}

void cmd_params::debug_level_printf(int32_t level, const char* format, ...)
{
    if (!debug_log_is_on() || !level_reached(debug_level, level)) return;
    va_list ap;
    va_start(ap, format);
    write_line(*debug_stream, nullptr, format_whole(format, ap), nullptr);
    va_end(ap);
}

void cmd_params::debug_printf_ex(const char* prefix, const char* suffix, const char* format, ...)
{
    if (!debug_log_is_on()) return;
    va_list ap;
    va_start(ap, format);
    write_line(*debug_stream, prefix, format_whole(format, ap), suffix);
    va_end(ap);
}

void cmd_params::debug_printf_list(const std::vector<std::string>& list, const char* format, ...)
{
    if (!debug_log_is_on()) return;
    va_list ap;
    va_start(ap, format);
    std::string text = format_whole(format, ap);
    va_end(ap);
    std::string joined;
    join_strings(joined, list, ";", false);
    write_line(*debug_stream, nullptr, text + ": " + joined, nullptr);
}

void cmd_params::debug_log(const std::ostringstream& text)
{
    if (!debug_log_is_on()) return;
    write_line(*debug_stream, nullptr, text.str(), nullptr);
}

void cmd_params::debug_log(const std::string& text)
{
    if (!debug_log_is_on()) return;
    write_line(*debug_stream, nullptr, text, nullptr);
}

void cmd_params::debug_log_safe(cmd_params* options, const std::ostringstream& text)
{
    if (options) options->debug_log(text);
}

// Empty text is dropped here, while the stream overload passes it on and so logs a bare arrow.
void cmd_params::debug_log_safe(cmd_params* options, const std::string& text)
{
    if (options && !text.empty()) options->debug_log(text);
}

void cmd_params::debug_level_log(int32_t level, const std::ostringstream& text)
{
    if (level_reached(debug_level, level)) debug_log(text);
}

void cmd_params::debug_log_level(int32_t level, const std::string& text)
{
    if (level_reached(debug_level, level)) debug_log(text);
}

void cmd_params::debug_log_list(const std::vector<std::string>& list)
{
    if (!debug_log_is_on()) return;
    std::string joined;
    join_strings(joined, list, "; ", false);
    write_line(*debug_stream, nullptr, joined, nullptr);
}

void cmd_params::debug_hex_dump(const uint8_t* buffer, uint32_t length, uint64_t start_offset)
{
    if (!debug_log_is_on() || !buffer || length == 0) return;
    std::ostringstream os;
    // The hex base and the zero fill stay set on the stream, but setw lasts for one insertion and
    // has to be repeated before each padded value. The length is hex too: 20 bytes are headed
    // "[0x14]".
    os << std::hex << std::setfill('0');
    os << "[0x" << length << "]" << '\n';
    os << "0x" << std::setw(8) << start_offset << " : ";
    std::string column;
    uint64_t lines = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = buffer[i];
        // Without the cast a uint8_t would be inserted as a character, not as a number.
        os << std::setw(2) << static_cast<unsigned>(b) << ' ';
        column += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
        if ((i + 1) % 16 == 0) {
            ++lines;
            os << "  " << column << '\n';
            // Each full row opens the next one with its offset: with start_offset 0x100 the second
            // row begins "0x00000110".
            os << "0x" << std::setw(8) << (start_offset + 16 * lines) << " : ";
            column.clear();
        }
    }
    if (length % 16 != 0) {
        // A short last row is padded by three blanks for each absent byte, so its text column
        // lines up with the rows above. For 20 bytes the last row holds 4, and 12 absent bytes
        // give 36 blanks.
        os << std::string(3 * (16 - length % 16), ' ') << "  " << column << '\n';
    }
    write_line(*debug_stream, nullptr, os.str(), nullptr);
}

void cmd_params::debug_level_hex_dump(int32_t level, const uint8_t* buffer, uint32_t length, uint64_t start_offset)
{
    if (level_reached(debug_level, level)) debug_hex_dump(buffer, length, start_offset);
}
