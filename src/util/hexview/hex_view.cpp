#include "util/hexview/hex_view.h"

#include <cstdio>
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
