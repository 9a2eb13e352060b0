/*
 * Decodes one counted string from the front of a buffer, the reverse of append_counted_string; the
 * vector overload forwards to the pointer one.
 */
#include "util/streams/counted_string.h"

uint32_t read_counted_string(std::string& out, const uint8_t* bytes, uint32_t available) {
    out.clear();
    if (!bytes || available == 0) return 0;
    uint32_t prefix = 1;
    uint32_t length = bytes[0];
    if (bytes[0] & 0x80) {
        if (available < 2) return 0;
        prefix = 2;
        // 0x81 0x2C gives (1 << 8) | 0x2C = 300.
        length = (static_cast<uint32_t>(bytes[0] & 0x7F) << 8) | bytes[1];
    }
    const uint32_t left = available - prefix;
    // A zero length and a cut-off text both return just the prefix size with out empty.
    if (left == 0 || length > left) return prefix;
    out.assign(reinterpret_cast<const char*>(bytes + prefix), length);
    return prefix + length;
}

uint32_t read_counted_string(std::string& out, const std::vector<uint8_t>& bytes) {
    out.clear();
    if (bytes.empty()) return 0;
    const uint32_t n = bytes.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes.size());
    return read_counted_string(out, bytes.data(), n);
}
