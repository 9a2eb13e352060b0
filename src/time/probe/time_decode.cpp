/*
 * Searches a buffer for timestamps by running a family of probes at successive offsets and
 * printing what they record. decode_time_value is the core: each pass covers one value size, the
 * probes fill a multimap local to the call, and the printer walks it afterwards, so lines come out
 * by offset and not by pass. The other entry points adapt their input to it: a vector, a block
 * handed over with a context, or a variable-length integer widened to 8 bytes. The total in the
 * caller's context carries over from block to block.
 */
#include "time/probe/time_decode.h"

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

#include "time/qe_time.h"
#include "time/time_format.h"
#include "util/bytes/le_read.h"
#include "util/streams/byte_vectors.h"

// The codes are single bits of the type mask, so a combination such as 3 falls through to the
// empty string.
const char* time_type_name(uint32_t time_type) {
    switch (time_type) {
    case 1: return "filetime";
    case 2: return "chrome";
    case 4: return "firefox3";
    case 8: return "unix time";
    case 16: return "unix millisec time";
    case 32: return "dos time";
    case 64: return "ntp";
    case 128: return "guid";
    case 256: return "ole";
    case 512:
    case 1024: return "system time";
    case 2048: return "VHD time";
    case 4096: return "QPC time";
    case 32768: return "c# time";
    case 0x20000: return "snowflake time";
    case 0x40000: return "safari time";
    case 0x80000: return "hfs+ time";
    default: return "";
    }
}

void show_time_decodings(const time_stats& hit, std::ostream& out) {
    std::string date, clock;
    format_custom_date_time(date, clock, qe::time(hit.filetime, qe::time_type::filetime), "yyyy-mm-dd",
                            "hh:mm:ss.xxxxxxxxx");
    // setw lasts for one field, while hex, fill and alignment stick; hence the switching between
    // zero fill for numbers and blanks for the name.
    out << std::hex << std::right << std::setfill('0') << std::setw(6) << hit.offset;
    out << ", " << (hit.little_endian == 1 ? "LE" : "BE") << ", ";
    out << std::left << std::setfill(' ') << std::setw(10) << time_type_name(hit.time_type) << std::right;
    // DOS words carry wall-clock time without a zone, and the probe takes their fields as they
    // stand, hence LOC.
    out << ", " << date << " " << clock << (hit.time_type == qe::time_type::dos ? " LOC" : " UTC") << ", ";
    out << std::setfill('0');
    // Without the cast a uint8_t would print as a character.
    for (uint32_t i = 0; i < hit.width && i < hit.bytes.size(); ++i) out << std::setw(2) << (unsigned)hit.bytes[i] << " ";
    out << std::endl;
}

int32_t decode_time_value(std::ostream& out, const uint8_t* buffer, int32_t length, int64_t highest, int64_t lowest,
                          uint64_t base, uint32_t type_mask) {
    if (length <= 0 || !buffer) return 0;
    time_hit_table hits;
    int32_t count = 0;
    // 64-bit positions keep sums such as p + 15 from overflowing when length is near the int32_t
    // maximum. A buffer shorter than the value size runs no iteration.
    const int64_t n = length;

    if (type_mask & (32 | 8 | 0x80000 | 0x40000)) {
        // The same four bits as in the test above, so the other requested encodings stay out of
        // this pass.
        const uint32_t m4 = type_mask & 0xC0028;
        for (int64_t p = 0; p + 3 < n; ++p)
            count += probe_integer_time(hits, le::u32(buffer + p), highest, lowest, base + p, true, false, m4);
        for (int64_t p = 0; p + 3 < n; ++p)
            count += probe_integer_time(hits, __builtin_bswap32(le::u32(buffer + p)), highest, lowest, base + p, false,
                                        false, m4);
    }
    if (type_mask & (1 | 2 | 4 | 256 | 64 | 0x40000 | 0x80000 | 32768)) {
        // 256 is left out, as doubles go to probe_ole_time below. When the upper four bytes of a
        // value are zero, probe_integer_time switches to its 4-byte readings, so 0x40000 and
        // 0x80000 can hit here as well as in the pass above.
        const uint32_t m8 = type_mask & 0xC8047;
        for (int64_t p = 0; p + 7 < n; ++p) {
            const uint64_t v = le::u64(buffer + p);
            count += probe_integer_time(hits, v, highest, lowest, base + p, true, false, m8);
            double d;
            // Copied because buffer + p need not be aligned for a double.
            std::memcpy(&d, buffer + p, 8);
            count += probe_ole_time(d, hits, highest, lowest, base + p, false);
        }
        for (int64_t p = 0; p + 7 < n; ++p)
            count += probe_integer_time(hits, __builtin_bswap64(le::u64(buffer + p)), highest, lowest, base + p, false,
                                        false, m8);
    }
    if (type_mask & 128) {
        for (int64_t p = 0; p + 15 < n; ++p) count += probe_guid_time(hits, buffer + p, highest, lowest, base + p, false);
    }
    if (type_mask & (512 | 1024)) {
        for (int64_t p = 0; p + 15 < n; ++p)
            count += probe_system_time(hits, buffer + p, highest, lowest, base + p, false);
    }
    if (type_mask & 0x20000) {
        for (int64_t p = 0; p + 7 < n; ++p)
            count += probe_snowflake_time(hits, buffer + p, highest, lowest, base + p, false);
    }
    if (count != 0 && !hits.empty()) {
        for (const auto& entry : hits) show_time_decodings(entry.second, out);
    }
    return count;
}

namespace {

// The decoder over the 8 bytes of one variable-length-integer reading,
// printed under its label only when it found something.
int32_t decode_varint_reading(std::ostream& out, bool ok, uint64_t value, const char* label, int64_t highest,
                              int64_t lowest, uint64_t base, uint32_t type_mask) {
    if (!ok) return 0;
    uint8_t raw[8];
    // Stored in host byte order. Eight bytes leave five starts for 4-byte values, one for 8-byte
    // values and none for the 16-byte probes.
    std::memcpy(raw, &value, 8);
    std::ostringstream captured;
    // Offsets in these lines count within the widened value, not within the encoded bytes of the
    // buffer. Capturing holds the lines back until the count is known, so the label can go first.
    int32_t found = decode_time_value(captured, raw, 8, highest, lowest, base, type_mask);
    if (found > 0) out << label << std::endl << captured.str();
    return found;
}

}  // namespace

int32_t decode_time_value_and_varints(std::ostream& out, const uint8_t* buffer, int32_t length, int64_t highest,
                                      int64_t lowest, uint64_t base, uint32_t type_mask) {
    int32_t n = decode_time_value(out, buffer, length, highest, lowest, base, type_mask);
    uint64_t value = 0;
    bool ok = decode_varint_be(value, buffer, length);
    n += decode_varint_reading(out, ok, value, "Variable int BE", highest, lowest, base, type_mask);
    ok = decode_varint_le(value, buffer, length);
    n += decode_varint_reading(out, ok, value, "Variable int LE", highest, lowest, base, type_mask);
    return n;
}

int32_t decode_time_bytes(std::ostream& out, const std::vector<uint8_t>& bytes, int64_t highest, int64_t lowest,
                          uint64_t base, uint32_t type_mask) {
    if (bytes.empty()) return 0;
    return decode_time_value(out, bytes.data(), (int32_t)(uint32_t)bytes.size(), highest, lowest, base, type_mask);
}

int32_t decode_time_bytes_and_varints(std::ostream& out, const std::vector<uint8_t>& bytes, int64_t highest,
                                      int64_t lowest, uint64_t base, uint32_t type_mask) {
    if (bytes.empty()) return 0;
    return decode_time_value_and_varints(out, bytes.data(), (int32_t)(uint32_t)bytes.size(), highest, lowest, base,
                                         type_mask);
}

int32_t decode_time_callback(void*, time_decode_context* context, const uint8_t* block, uint32_t length, uint64_t,
                             uint64_t base) {
    if (!block || !context || length == 0 || !context->out) return -1;
    // Each block is scanned by itself, so a timestamp split between two blocks is found only if
    // the caller's blocks overlap. The 0 returned below means the block was handled, not that it
    // held no hit.
    context->hits += decode_time_value(*context->out, block, (int32_t)length, context->highest, context->lowest, base,
                                       context->type_mask);
    return 0;
}
