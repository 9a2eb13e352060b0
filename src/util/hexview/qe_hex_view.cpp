/*
 * Keeps a block of bytes, either as an own copy or as a view of the caller's memory, and prints it
 * as raw bytes, hex pairs, hex lines or text lines. Readers go through bytes(), which picks the
 * right storage, while the editing methods work only on an owning buffer and must keep m_num_data
 * equal to the size of m_copy. Most printers first cut the requested range with clamp_count. The
 * display flags choose the printer, and save_file uses the same choice, so a saved file holds the
 * rendered form while load_file reads plain bytes.
 */
#include "util/hexview/qe_hex_view.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <new>
#include <sstream>

#include "platform/platform.h"

namespace {

// Ends the process instead of throwing, and does so in every build, since it does not depend on
// the assert macro.
[[noreturn]] void index_out_of_range() {
    std::fprintf(stderr, "Assertion failed: (index < m_num_data), function operator(), file qe_hex_view.cpp.\n");
    std::abort();
}

// The bytes from start that lie inside the buffer, at most count.
uint32_t clamp_count(const qe::binary_data& data, uint32_t start, uint64_t count) {
    // Returning early keeps the subtraction from wrapping. For 20 bytes, start 16 and count 16
    // give 4.
    if (start >= data.size()) return 0;
    uint64_t left = data.size() - start;
    return uint32_t(count < left ? count : left);
}

char shown(uint8_t b) { return b >= 0x20 && b <= 0x7E ? char(b) : '.'; }

// Saves the format flags and restores them at scope end; the fill stays.
struct saved_flags {
    std::ostream& os;
    std::ios::fmtflags flags;
    explicit saved_flags(std::ostream& s) : os(s), flags(s.flags()) {}
    ~saved_flags() { os.flags(flags); }
};

// Does not clamp or save the stream flags; callers pass a count already inside the buffer and hold
// a saved_flags around the call.
void hex_lines(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count, uint64_t base,
               bool show_offset) {
    // Computed in 64 bits so that start + count cannot wrap near the 32-bit limit.
    uint64_t end = uint64_t(start) + count;
    uint64_t offset = base;
    for (uint64_t pos = start; pos < end; pos += 16, offset += 16) {
        uint64_t left = end - pos;
        write_hex_line(os, data, uint32_t(pos), uint32_t(left < 16 ? left : 16), offset, show_offset);
        os << '\n';
    }
}

}  // namespace

namespace qe {

binary_data::binary_data(const void* data, uint32_t count, bool copy) {
    // The member defaults stay in force, so the result is an owning, editable buffer even when a
    // view was asked for.
    if (!data || count == 0) return;
    m_num_data = count;
    m_owns = copy ? 1 : 0;
    auto p = static_cast<const uint8_t*>(data);
    if (copy) {
        try {
            m_copy.assign(p, p + count);
        } catch (const std::bad_alloc&) {
            // A failed allocation is not reported: the object becomes an empty owning buffer, so
            // callers who need the copy must compare size() with what they passed.
            m_num_data = 0;
            m_owns = 1;
        }
    } else {
        m_view = p;
    }
}

// An empty vector is passed as null and so gives the empty owning buffer; one too long for the
// 32-bit count is cut to 0xFFFFFFFF bytes.
binary_data::binary_data(const std::vector<uint8_t>& bytes, bool copy)
    : binary_data(bytes.empty() ? nullptr : bytes.data(),
                  bytes.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes.size()), copy) {}

binary_data::binary_data(uint32_t count, uint8_t fill) {
    try {
        m_copy.assign(count, fill);
        // Set only after the allocation succeeded, so a failure leaves size 0 and no bytes.
        m_num_data = count;
    } catch (const std::bad_alloc&) {
        m_copy.clear();
    }
}

binary_data::binary_data(uint32_t count) : binary_data(count, uint8_t(0)) {}

binary_data::~binary_data() {
    if (m_owns) {
        m_num_data = 0;
        m_copy.clear();
    }
}

uint8_t binary_data::operator()(uint32_t index) const {
    // Also stops any access to an empty buffer, where there is no byte to return.
    if (index >= m_num_data) index_out_of_range();
    return bytes()[index];
}

uint8_t& binary_data::operator()(uint32_t index) {
    if (index >= m_num_data) index_out_of_range();
    return m_owns ? m_copy[index] : const_cast<uint8_t&>(m_view[index]);
}

// Drops the bytes but keeps the display flags. A view is refused, as its bytes belong to the
// caller.
bool binary_data::clear() {
    if (!m_owns) return false;
    m_num_data = 0;
    m_copy.clear();
    return true;
}

// The source must not lie inside this buffer, because vector::insert does not allow a range taken
// from the vector itself.
bool binary_data::append(const void* data, uint32_t count) {
    if (!m_owns || !data) return false;
    // Added in 64 bits; a 32-bit sum could wrap and pass the test.
    if (uint64_t(m_num_data) + count > 0xFFFFFFFFu) return false;
    auto p = static_cast<const uint8_t*>(data);
    try {
        m_copy.insert(m_copy.end(), p, p + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Raised only after the insert worked, so a failed append leaves size and bytes in step.
    m_num_data += count;
    return true;
}

bool binary_data::push_back(uint8_t byte) { return append(&byte, 1); }

// A count reaching past the end is cut, not refused: with 10 bytes, index 8 and count 5 remove the
// last 2 and return true.
bool binary_data::erase(uint32_t index, uint32_t count) {
    if (!m_owns || index >= m_num_data) return false;
    uint32_t n = clamp_count(*this, index, count);
    m_copy.erase(m_copy.begin() + index, m_copy.begin() + index + n);
    m_num_data -= n;
    return true;
}

bool binary_data::load_file(const char* path, uint32_t offset, uint32_t count) {
    if (!m_owns || !path) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    if (end < 0) return false;
    uint64_t length = uint64_t(end);
    // An offset equal to the file length fails too, so an empty file cannot be loaded.
    if (length <= offset) return false;
    // For a 100-byte file, offset 90 and count 50 reach 140, so only 10 bytes are read. A count of
    // 0 succeeds and leaves the buffer empty.
    uint64_t n = uint64_t(offset) + count <= length ? count : length - offset;
    std::vector<uint8_t> block;
    try {
        block.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    in.seekg(std::streamoff(offset));
    if (n && !in.read(reinterpret_cast<char*>(block.data()), std::streamsize(n))) return false;
    // The new bytes replace the old ones only after a complete read; every earlier return leaves
    // the buffer as it was.
    m_copy.swap(block);
    m_num_data = uint32_t(n);
    return true;
}

bool binary_data::save_file(const char* path) {
    if (!path) return false;
    std::ostringstream text;
    // Rendered according to the display flags: with the default of 2, the bytes 41 42 are saved as
    // the text "41 42 " and a line end, not as two bytes.
    write_binary_data(text, *this);
    const std::string s = text.str();
    return platform::write_new_file(path, s.data(), s.size());
}

}  // namespace qe

void write_hex_line(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count,
                    uint64_t offset, bool show_offset) {
    if (count > 16) count = 16;
    // A start past the end gives 0 bytes, yet the offset and the blank columns are still printed.
    count = clamp_count(data, start, count);
    // Stream settings are made only on this path. Without an offset the caller must already have
    // set hex and fill '0', or the byte pairs come out in its own format.
    if (show_offset) {
        os.fill('0');
        os.setf(std::ios::right, std::ios::adjustfield);
        os.setf(std::ios::hex, std::ios::basefield);
        uint32_t g3 = uint32_t(offset >> 48) & 0xFFFF, g2 = uint32_t(offset >> 32) & 0xFFFF;
        if (g3 || g2) {
            if (g3) os << std::setw(4) << g3 << ' ';
            // Always four digits, so offset 0x100000000 shows "0001 0000 0000:  ", where the
            // compact lines show "1 0000 0000:  ".
            os << std::setw(4) << g2 << ' ';
        }
        os << std::setw(4) << ((offset >> 16) & 0xFFFF) << ' ' << std::setw(4) << (offset & 0xFFFF) << ":  ";
    }
    const uint8_t* b = data.bytes() + start;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && i % 8 == 0) os << ' ';
        // The width applies to one item only and so is set for each byte; the cast makes the
        // stream print a number, not a character.
        os << std::setw(2) << unsigned(b[i]) << ' ';
    }
    // Eight bytes get 24 + 1 blanks: the gap before the ninth byte is written only when that byte
    // exists.
    if (count < 16) os << std::string(3 * (16 - count) + (count <= 8 ? 1 : 0), ' ');
    std::string chars(1, ' ');
    for (uint32_t i = 0; i < count; ++i) chars.push_back(shown(b[i]));
    os << chars;
}

void write_text_line(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count,
                     uint64_t base, bool group) {
    uint64_t printed = base + start;
    os.fill('0');
    os.setf(std::ios::right, std::ios::adjustfield);
    os.setf(std::ios::hex, std::ios::basefield);
    if ((printed >> 32) & 0xFFFF) os << std::setw(4) << ((printed >> 32) & 0xFFFF) << ' ';
    os << std::setw(4) << ((printed >> 16) & 0xFFFF) << ' ' << std::setw(4) << (printed & 0xFFFF) << ":  ";
    // The stream is left with blank fill, left adjustment and decimal; the offset code above sets
    // its own format again on each call.
    os.fill(' ');
    os.setf(std::ios::left, std::ios::adjustfield);
    os.setf(std::ios::dec, std::ios::basefield);
    uint32_t n = clamp_count(data, start, count);
    const uint8_t* b = data.bytes() + start;
    std::string text;
    for (uint32_t i = 0; i < n; ++i) {
        if (group && i > 0 && i % 4 == 0) text.push_back(' ');
        // At every sixteenth byte the test above is true as well, so its one blank and these two
        // make three.
        if (group && i > 0 && i % 16 == 0) text.append(2, ' ');
        text.push_back(shown(b[i]));
    }
    os << text;
}

void write_text_lines(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count,
                      uint64_t base, bool group) {
    saved_flags keep(os);
    os.setf(std::ios::dec, std::ios::basefield);
    os.fill('0');
    uint32_t n = clamp_count(data, start, count);
    // Grouped lines hold three blocks of 16. A grouped view of 100 bytes prints lines of 48, 48
    // and 4.
    const uint32_t line = group ? 48 : 64;
    uint64_t end = uint64_t(start) + n;
    for (uint64_t pos = start; pos < end; pos += line) {
        uint64_t left = end - pos;
        write_text_line(os, data, uint32_t(pos), uint32_t(left < line ? left : line), base, group);
        os << '\n';
    }
}

void write_plain_hex(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count) {
    saved_flags keep(os);
    os.setf(std::ios::hex, std::ios::basefield);
    os.fill('0');
    uint32_t n = clamp_count(data, start, count);
    const uint8_t* b = data.bytes();
    for (uint64_t i = start; i < uint64_t(start) + n; ++i) {
        os << std::setw(2) << unsigned(b[i]) << ' ';
        // Breaks follow the index in the buffer, not the count printed: from start 10 the first
        // line holds 6 bytes. The line end after the loop always comes, so a range ending on a
        // multiple of 16 is followed by an empty line.
        if ((i + 1) % 16 == 0) os << std::endl;
    }
    os << std::endl;
}

void write_raw_bytes(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count) {
    uint32_t n = clamp_count(data, start, count);
    if (n) os.write(reinterpret_cast<const char*>(data.bytes() + start), n);
}

std::ostream& write_binary_data(std::ostream& os, const qe::binary_data& data) {
    const uint32_t f = data.display_flags();
    const bool hex = f & 0x2, lines = f & 0x4;
    if (!hex && !lines) {
        write_raw_bytes(os, data, 0, data.size());
    } else if (!hex) {
        write_text_lines(os, data, 0, data.size(), 0, true);
    } else if (!lines) {
        write_plain_hex(os, data, 0, data.size());
    } else {
        // Needed because the hex line printer leaves the stream in hex.
        saved_flags keep(os);
        hex_lines(os, data, 0, data.size(), 0, true);
    }
    return os;
}

void write_binary_data_range(const qe::binary_data& data, std::ostream& os, uint32_t start, uint32_t count,
                             uint64_t base) {
    // A start equal to the size passes with n = 0, so plain hex then still writes its line end.
    if (start > data.size()) return;
    uint32_t n = clamp_count(data, start, count);
    const uint32_t f = data.display_flags();
    const bool hex = f & 0x2, lines = f & 0x4, one = f & 0x1, eight = f & 0x8;
    saved_flags keep(os);
    if (hex && lines) {
        hex_lines(os, data, start, n, base, true);
    } else if (hex) {
        if (one) {
            // With offsets off, write_hex_line relies on the stream already being in hex with fill
            // '0'.
            os.setf(std::ios::hex, std::ios::basefield);
            os.fill('0');
            hex_lines(os, data, start, n, base, false);
        } else {
            write_plain_hex(os, data, start, n);
        }
    } else if (lines) {
        // Text lines need 0x1 or 0x8 here, and 0x1 decides the grouping when both are set. With
        // neither, nothing is written, unlike in write_binary_data; the raw branch below has the
        // same condition.
        if (one || eight) write_text_lines(os, data, start, n, base, one);
    } else if (one || eight) {
        write_raw_bytes(os, data, start, n);
    }
}
