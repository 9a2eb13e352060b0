#include "util/hexview/hex_view.h"

#include <cstdio>
#include <vector>

#include "util/bytes/byte_search.h"
#include <ostream>

namespace {

void append_line(std::string& out, const uint8_t* data, uint64_t start, uint32_t count, uint64_t offset,
                 bool show_offset) {
    char buf[16];
    if (show_offset) {
        uint32_t g3 = uint32_t(offset >> 48) & 0xFFFF, g2 = uint32_t(offset >> 32) & 0xFFFF;
        if (g3) {
            std::snprintf(buf, sizeof buf, "%04x %04x ", g3, g2);
            out += buf;
        } else if (g2) {
            std::snprintf(buf, sizeof buf, g2 <= 0xF ? "%01x " : g2 <= 0xFF ? "%02x " : "%04x ", g2);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, "%04x %04x:  ", uint32_t(offset >> 16) & 0xFFFF, uint32_t(offset) & 0xFFFF);
        out += buf;
    }
    static const char* digits = "0123456789abcdef";
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && i % 8 == 0) out.push_back(' ');
        uint8_t b = data[start + i];
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
        out.push_back(' ');
    }
    if (count < 16) out.append(3 * (16 - count) + (count <= 8 ? 1 : 0), ' ');
    out.push_back(' ');
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = data[start + i];
        out.push_back(b >= 0x20 && b <= 0x7E ? char(b) : '.');
    }
}

}  // namespace

void write_hex_line_compact(std::ostream& os, const uint8_t* data, uint64_t start, uint32_t count, uint64_t offset,
                            bool show_offset) {
    os.fill('0');
    os.setf(std::ios::right, std::ios::adjustfield);
    if (!data) return;
    std::string line;
    append_line(line, data, start, count > 16 ? 16 : count, offset, show_offset);
    os << line;
}

void hex_view_to_string(std::string& out, const uint8_t* data, uint64_t start, uint64_t end, uint64_t base,
                        bool show_offset, hex_line_callback callback, uint64_t context) {
    out.clear();
    if (!data) return;
    out.reserve(size_t(end) * 5);
    uint64_t offset = base;
    for (uint64_t pos = start; pos < end; pos += 16, offset += 16) {
        uint64_t left = end - pos;
        append_line(out, data, pos, uint32_t(left < 16 ? left : 16), offset, show_offset);
        out.push_back('\n');
        if (callback) callback(context, pos, end);
    }
}

void hex_view_buffer_text(const uint8_t* data, uint32_t size, std::string& out, uint64_t start, uint64_t base,
                          hex_line_callback callback, uint64_t context) {
    out.clear();
    if (!data || size == 0) return;
    hex_view_to_string(out, data, start, size, base, true, callback, context);
}

void hex_view_buffer(const uint8_t* data, uint32_t size, std::ostream& os, uint64_t start, uint64_t base,
                     hex_line_callback callback, uint64_t context) {
    if (size > k_hex_view_limit) {
        os << "size to big to output: size 0x" << std::hex << size << std::endl;
        return;
    }
    std::string text;
    hex_view_buffer_text(data, size, text, start, base, callback, context);
    os << text;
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
        os << text;
        return true;
    }
    if (length < min_length) return false;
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
        bool take_ascii = w == wide.size() || (a < ascii.size() && ascii_at[a] <= wide_at[w]);
        if (!first) os << separator;
        first = false;
        os << (take_ascii ? ascii[a++] : wide[w++]);
    }
    return true;
}
