/*
 * Turns byte ranges into lines of offset, hex pairs and characters, and can also list the text
 * runs found in a buffer. Three routes share one layout: stream views send each line through
 * write_hex_line, string views build it with append_line, and the UTF-16 views build a narrow line
 * and widen it in put_utf16. Their loops clamp the end to the buffer, then advance position and
 * printed offset together by 16. Entry points taking a pointer or vector wrap it in a non-owning
 * view, so the caller's bytes must stay valid for the whole call.
 */
#include "util/hexview/hex_view.h"

#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <vector>

#include "util/bytes/byte_search.h"
#include "util/text/number_text.h"

namespace {

// The bytes from start up to min(end, size); 0 when start is past them.
uint64_t view_end(const qe::binary_data& data, uint64_t end) { return end < data.size() ? end : data.size(); }

const char* const hex_digits = "0123456789abcdef";

// `digits` lower-case hex digits of v.
void put_hex(std::string& out, uint32_t v, int digits) {
    // Starts at the highest wanted digit: 0x1a2 with 4 digits uses shifts 12, 8, 4 and 0 and gives
    // "01a2". Bits above the requested digits are dropped.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(hex_digits[(v >> shift) & 15]);
}

// Does no bounds checks: callers must already have limited count to 16 and to the bytes available
// from start.
void append_line(std::string& out, const uint8_t* data, uint64_t start, uint32_t count, uint64_t offset,
                 bool show_offset) {
    if (show_offset) {
        uint32_t g3 = uint32_t(offset >> 48) & 0xFFFF, g2 = uint32_t(offset >> 32) & 0xFFFF;
        // Once bits 48..63 are set, the next group is written in full even when it is zero,
        // because dropping it would make the offset read as a smaller number.
        if (g3) {
            put_hex(out, g3, 4);
            out.push_back(' ');
            put_hex(out, g2, 4);
            out.push_back(' ');
        } else if (g2) {
            // One or two digits are printed as they are, but three are padded to four: offset
            // 0x12300000000 shows "0123 0000 0000:  ".
            put_hex(out, g2, g2 <= 0xF ? 1 : g2 <= 0xFF ? 2 : 4);
            out.push_back(' ');
        }
        put_hex(out, uint32_t(offset >> 16) & 0xFFFF, 4);
        out.push_back(' ');
        put_hex(out, uint32_t(offset) & 0xFFFF, 4);
        out.append(":  ");
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && i % 8 == 0) out.push_back(' ');
        uint8_t b = data[start + i];
        out.push_back(hex_digits[b >> 4]);
        out.push_back(hex_digits[b & 15]);
        out.push_back(' ');
    }
    // Pads a short line so that the character column stays aligned: three columns per missing
    // byte, plus one when the gap before the ninth byte was never written. Five bytes take 15
    // columns and get 33 + 1 blanks, making the 49 of a full line.
    if (count < 16) out.append(3 * (16 - count) + (count <= 8 ? 1 : 0), ' ');
    out.push_back(' ');
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = data[start + i];
        out.push_back(b >= 0x20 && b <= 0x7E ? char(b) : '.');
    }
}

// Puts the format flags back at scope end, on every way out. The fill character is not part of the
// flags, so a fill set meanwhile stays on the stream.
struct saved_flags {
    std::ostream& os;
    std::ios::fmtflags flags;
    explicit saved_flags(std::ostream& s) : os(s), flags(s.flags()) {}
    ~saved_flags() { os.flags(flags); }
};

// Widens by adding a zero byte after each character, which is correct UTF-16LE only for ASCII. The
// line builder guarantees that by replacing bytes outside 0x20..0x7E with dots.
void put_utf16(std::ostream& os, const std::string& narrow) {
    std::string wide;
    wide.reserve(narrow.size() * 2);
    for (char c : narrow) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    os.write(wide.data(), std::streamsize(wide.size()));
}

}  // namespace

void hex_view_lines(std::ostream& os, const qe::binary_data& data, uint64_t start, uint64_t end, uint64_t base,
                    bool show_offset, hex_line_callback callback, uint64_t context) {
    saved_flags keep(os);
    // Hex and the '0' fill are set here because write_hex_line sets them itself only when it
    // prints an offset; without them a view lacking offsets would depend on the caller's stream
    // state.
    os.setf(std::ios::hex, std::ios::basefield);
    os.fill('0');
    end = view_end(data, end);
    uint64_t offset = base;
    for (uint64_t pos = start; pos < end; pos += 16, offset += 16) {
        uint64_t left = end - pos;
        // Narrowing pos loses nothing, since it lies below end, which was clamped to a 32-bit
        // size.
        write_hex_line(os, data, uint32_t(pos), uint32_t(left < 16 ? left : 16), offset, show_offset);
        os << '\n';
        // The callback receives the index into the data, not the printed offset, and the clamped
        // end rather than the one asked for.
        if (callback) callback(context, pos, end);
    }
}

void hex_view_vector(const std::vector<uint8_t>& bytes, std::ostream& os, uint64_t start, uint64_t base) {
    qe::binary_data view(bytes, false);
    hex_view_lines(os, view, start, view.size(), base, true);
}

// Compares every byte from start with the first one and switches to the full view at the first
// difference. A single remaining byte counts as a fill and gets the summary line; an empty rest
// writes nothing.
void hex_view_vector_or_fill(const std::vector<uint8_t>& bytes, std::ostream& os, uint64_t start, uint64_t base) {
    if (bytes.empty() || start >= bytes.size()) return;
    const uint8_t first = bytes[size_t(start)];
    for (size_t i = size_t(start); i < bytes.size(); ++i) {
        if (bytes[i] != first) {
            hex_view_vector(bytes, os, start, base);
            return;
        }
    }
    os << number_to_text(base, true, 6) << " : value " << number_to_text(first, true, 2) << " : "
       << number_to_text(bytes.size() - start, true, 2) << " bytes" << std::endl;
}

void hex_view_raw(const uint8_t* data, uint32_t size, std::ostream& os, uint64_t start, uint64_t base,
                  bool show_offset) {
    qe::binary_data view(data, size, false);
    hex_view_lines(os, view, start, view.size(), base, show_offset);
}

void write_hex_line_compact(std::ostream& os, const qe::binary_data& data, uint64_t start, uint32_t count,
                            uint64_t offset, bool show_offset) {
    // Stream settings come before the range check, so they are the same afterwards whether or not
    // a line was written. The digits do not depend on them, as append_line formats by itself.
    os.fill('0');
    os.setf(std::ios::right, std::ios::adjustfield);
    // Besides skipping an empty line, this keeps the subtraction below from wrapping.
    if (start >= data.size()) return;
    uint64_t left = data.size() - start;
    if (count > 16) count = 16;
    if (count > left) count = uint32_t(left);
    std::string line;
    append_line(line, data.bytes(), start, count, offset, show_offset);
    os << line;
}

void write_hex_line_compact(std::ostream& os, const uint8_t* data, uint64_t start, uint32_t count, uint64_t offset,
                            bool show_offset) {
    // A null pointer writes no text but still leaves the stream with the settings the other
    // overload would apply.
    if (!data) {
        os.fill('0');
        os.setf(std::ios::right, std::ios::adjustfield);
        return;
    }
    if (count > 16) count = 16;
    // The buffer's size is unknown here, so the caller must guarantee count readable bytes at data
    // + start. The view begins at that byte, which is why the call below passes index 0.
    qe::binary_data view(data + start, count, false);
    write_hex_line_compact(os, view, 0, count, offset, show_offset);
}

void hex_view_to_string(std::string& out, const qe::binary_data& data, uint64_t start, uint64_t end, uint64_t base,
                        bool show_offset, hex_line_callback callback, uint64_t context) {
    // Cleared before the range check, so an empty range yields an empty string and not the
    // previous text.
    out.clear();
    end = view_end(data, end);
    if (start >= end) return;
    // A full line with a short offset has 12 + 49 + 1 + 16 + 1 = 79 characters, just under 5 per
    // byte; the extra 80 covers a partial last line. Longer offsets only make the string grow.
    out.reserve(size_t(end - start) * 5 + 80);
    const uint8_t* bytes = data.bytes();
    uint64_t offset = base;
    for (uint64_t pos = start; pos < end; pos += 16, offset += 16) {
        uint64_t left = end - pos;
        append_line(out, bytes, pos, uint32_t(left < 16 ? left : 16), offset, show_offset);
        out.push_back('\n');
        if (callback) callback(context, pos, end);
    }
}

void hex_view_to_string(std::string& out, const uint8_t* data, uint64_t start, uint64_t end, uint64_t base,
                        bool show_offset, hex_line_callback callback, uint64_t context) {
    // The view starts at data and not at data + start, so start stays an index into it. Its length
    // is a 32-bit count, hence the cap on end.
    qe::binary_data view(data, end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end), false);
    hex_view_to_string(out, view, start, end, base, show_offset, callback, context);
}

void hex_view_buffer_text(const uint8_t* data, uint32_t size, std::string& out, uint64_t start, uint64_t base,
                          hex_line_callback callback, uint64_t context) {
    qe::binary_data view(data, size, false);
    hex_view_to_string(out, view, start, size, base, true, callback, context);
}

void hex_view_buffer(const uint8_t* data, uint32_t size, std::ostream& os, uint64_t start, uint64_t base,
                     hex_line_callback callback, uint64_t context) {
    // A buffer of exactly the limit is still shown.
    if (size > k_hex_view_limit) {
        os << "size to big to output: size 0x" << std::hex << size << std::endl;
        return;
    }
    std::string text;
    // The whole text is built first, so all callbacks have run before the first character reaches
    // the stream.
    hex_view_buffer_text(data, size, text, start, base, callback, context);
    os << text;
}

void hex_view_to_target(dump_target& target, const uint8_t* data, uint32_t size, uint64_t base) {
    if (!target.enabled || !target.out) return;
    hex_view_buffer(data, size, *target.out, 0, base);
}

// Always prints the offset, and pads the group for bits 32..47 to four digits, where append_line
// shortens it. The line goes out without a line end; hex_view_utf16 adds that.
void write_hex_line_utf16(std::ostream& os, const qe::binary_data& data, uint64_t start, uint32_t count,
                          uint64_t offset) {
    if (start >= data.size()) return;
    uint64_t left = data.size() - start;
    if (count > 16) count = 16;
    if (count > left) count = uint32_t(left);
    char buf[16];
    std::string line;
    uint32_t g3 = uint32_t(offset >> 48) & 0xFFFF, g2 = uint32_t(offset >> 32) & 0xFFFF;
    if (g3 || g2) {
        if (g3) {
            std::snprintf(buf, sizeof buf, "%04x ", g3);
            line += buf;
        }
        std::snprintf(buf, sizeof buf, "%04x ", g2);
        line += buf;
    }
    // The longest piece formatted into buf: ten characters and the terminator, within its 16
    // bytes.
    std::snprintf(buf, sizeof buf, "%04x %04x ", uint32_t(offset >> 16) & 0xFFFF, uint32_t(offset) & 0xFFFF);
    line += buf;
    const uint8_t* b = data.bytes() + start;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && i % 8 == 0) line.push_back(' ');
        std::snprintf(buf, sizeof buf, "%02x ", b[i]);
        line += buf;
    }
    if (count < 16) line.append(3 * (16 - count) + (count <= 8 ? 1 : 0), ' ');
    line.push_back(' ');
    for (uint32_t i = 0; i < count; ++i) line.push_back(b[i] >= 0x20 && b[i] <= 0x7E ? char(b[i]) : '.');
    put_utf16(os, line);
}

void hex_view_utf16(std::ostream& os, const qe::binary_data& data, uint64_t start, uint64_t end, uint64_t base) {
    end = view_end(data, end);
    uint64_t offset = base;
    for (uint64_t pos = start; pos < end; pos += 16, offset += 16) {
        uint64_t left = end - pos;
        write_hex_line_utf16(os, data, pos, uint32_t(left < 16 ? left : 16), offset);
        // The length is given explicitly because the literal contains zero bytes; the four bytes
        // are CR and LF as 16-bit units.
        os.write("\r\0\n\0", 4);
    }
}

void hex_view_buffer_utf16(const uint8_t* data, uint32_t size, std::ostream& os, uint64_t start, uint64_t base) {
    qe::binary_data view(data, size, false);
    hex_view_utf16(os, view, start, view.size(), base);
}

bool hex_dump(std::ostream& os, const uint8_t* data, uint32_t length, bool strings, uint32_t min_length,
              const std::string& separator) {
    if (!data || length == 0) return false;
    if (!strings) {
        os.setf(std::ios::right, std::ios::adjustfield);
        os.setf(std::ios::hex, std::ios::basefield);
        os.fill('0');
        static const char* digits = "0123456789abcdef";
        std::string text;
        text.reserve(size_t(length) * 3);
        for (uint32_t i = 0; i < length; ++i) {
            if (i) text.push_back(' ');
            text.push_back(digits[data[i] >> 4]);
            text.push_back(digits[data[i] & 15]);
        }
        // The digits come from the table, so the stream settings above do not affect this text;
        // they matter only to what the caller prints next.
        os << text;
        return true;
    }
    if (length < min_length) return false;
    // The length is passed on as a signed 32-bit value, so anything longer is scanned only up to
    // 0x7FFFFFFF bytes.
    int32_t scan = length > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(length);
    std::vector<std::string> ascii, wide;
    std::vector<uint64_t> ascii_at, wide_at;
    extract_ascii_strings(data, scan, min_length, ascii, ascii_at, 0, false, false);
    extract_utf16_strings(data, scan, min_length, wide, wide_at, 0, false, false);
    if (ascii.empty() && wide.empty()) return false;
    // Both lists are in offset order: merge them.
    size_t a = 0, w = 0;
    bool first = true;
    while (a < ascii.size() || w < wide.size()) {
        // With the wide list used up, the loop condition guarantees an ASCII run is left.
        // Otherwise the lower offset wins: ASCII runs at 0 and 40 and a wide run at 10 come out as
        // 0, 10, 40.
        bool take_ascii = w == wide.size() || (a < ascii.size() && ascii_at[a] <= wide_at[w]);
        if (!first) os << separator;
        first = false;
        os << (take_ascii ? ascii[a++] : wide[w++]);
    }
    return true;
}
