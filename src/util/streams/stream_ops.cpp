/*
 * Writes padding and hex to output streams and moves or reads their put position. Formatting set
 * here outlives the call.
 */
#include "util/streams/stream_ops.h"

#include <iomanip>

void write_spaces(std::ostream& out, uint32_t n) {
    out.fill(' ');
    // Needed because setw(0) would still print the one blank below. For n = 4, three fill
    // characters and that blank are written.
    if (n == 0) return;
    out << std::setw(static_cast<int>(n)) << ' ';
}

std::ostream& write_hex16(const uint8_t* bytes, std::ostream& out) {
    out << std::hex << std::right << std::setfill('0');
    if (!bytes) return out;
    for (int i = 0; i < 16; ++i) {
        if (i) out << ' ';
        // The cast prints a number, not a character; setw lasts for one output only, so it is
        // repeated.
        out << std::setw(2) << static_cast<unsigned>(bytes[i]);
    }
    return out;
}

std::ostream& write_hex16_line(const uint8_t* bytes, std::ostream& out) {
    return write_hex16(bytes, out) << std::endl;
}

namespace {

template <class Stream>
bool rewind_by(Stream& out, int32_t n) {
    if (out.fail()) return false;
    const auto pos = out.tellp();
    if (pos == decltype(pos)(-1)) return false;
    const int64_t here = static_cast<int64_t>(pos);
    const int64_t back = n < 0 ? 0 : n;
    // From position 10, n = 4 seeks to 6 and n = 25 to 0; a negative n stays at 10.
    out.seekp(back > here ? 0 : here - back);
    return true;
}

}  // namespace

bool rewind_put_position(std::ostream& out, int32_t n) { return rewind_by(out, n); }

bool rewind_put_position_wide(std::wostream& out, int32_t n) { return rewind_by(out, n); }

uint64_t put_position(std::ostream& out) {
    if (out.fail()) return 0;
    const auto pos = out.tellp();
    if (pos == decltype(pos)(-1)) return 0;
    return static_cast<uint64_t>(static_cast<int64_t>(pos));
}
