/*
 * Turns one raw value into candidate times and keeps the plausible ones. Each probe builds a
 * qe::time per encoding and hands it to record, which checks validity and the FILETIME window
 * before it adds a time_stats to the caller's multimap. Encodings are tried in a fixed order and
 * equal keys keep insertion order, so the year-range search can file its readings at offset 0 and
 * take the first entry as the answer.
 */
#include "time/probe/time_probe.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "time/qe_time.h"
#include "time/uuid_time.h"
#include "util/bytes/le_read.h"

// The caller must supply width_value readable bytes. For a big-endian integer they arrive least
// significant first and are reversed to show them as they lay in memory: 0x54A48E00 comes in as 00
// 8E A4 54 and is kept as 54 A4 8E 00.
time_stats::time_stats(const uint8_t* value, uint64_t filetime_value, uint64_t offset_value, uint32_t type,
                       bool little, uint32_t width_value) {
    try {
        bytes.assign(value, value + width_value);
        if (!little) std::reverse(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        clear();
        return;
    }
    filetime = filetime_value;
    offset = offset_value;
    time_type = type;
    little_endian = little ? 1 : 0;
    width = width_value;
}

void time_stats::clear() {
    bytes.clear();
    filetime = 0;
    offset = 0;
    time_type = 0;
    little_endian = 1;
    width = 0;
}

namespace {

bool in_window(const qe::time& t, int64_t highest, int64_t lowest) {
    // Tested first because an invalid time may still carry a FILETIME. The signed cast below loses
    // nothing, since a valid time has bit 63 clear.
    if (!t.valid()) return false;
    int64_t ft = (int64_t)t.filetime;
    return lowest <= ft && ft <= highest;
}

// Adds a record when t is in the window; true when it did.
bool record(time_hit_table& hits, const qe::time& t, int64_t highest, int64_t lowest, const uint8_t* value,
            uint64_t offset, uint32_t type, bool little_endian, uint32_t width) {
    if (!in_window(t, highest, lowest)) return false;
    hits.emplace(offset, time_stats(value, t.filetime, offset, type, little_endian, width));
    return true;
}

// The NTP stamp whose big-endian bytes lie in memory as the little-endian
// value: seconds since 1900 in the first four bytes, fraction in the next.
qe::time ntp_reading(uint64_t value) {
    // The low half of value holds the first four memory bytes, so each half is swapped on its own.
    // A stamp in network order is thus found by the little-endian pass and recorded as
    // little-endian.
    uint64_t seconds = __builtin_bswap32((uint32_t)value);
    uint64_t fraction = __builtin_bswap32((uint32_t)(value >> 32));
    // The fraction counts units of 2^-32 second: 0x80000000 * 10,000,000 >> 32 gives 5,000,000
    // ticks, half a second. The product stays below 2^56.
    uint64_t ft = qe::epoch::ntp_1900 + seconds * qe::ticks_per_second + ((fraction * qe::ticks_per_second) >> 32);
    return qe::time(ft, qe::time_type::filetime);
}

int64_t year_start_filetime(int32_t year) {
    std::string text = "01/01/" + std::to_string(year);
    return (int64_t)qe::time(text.c_str(), false).filetime;
}

bool first_hit(const time_hit_table& hits, uint64_t& filetime, uint32_t& time_type) {
    // On an empty table the outputs keep what the caller put there.
    if (hits.empty()) return false;
    filetime = hits.begin()->second.filetime;
    time_type = hits.begin()->second.time_type;
    return true;
}

}  // namespace

bool probe_integer_time(time_hit_table& hits, uint64_t value, int64_t highest, int64_t lowest, uint64_t offset,
                        bool little_endian, bool clear_first, uint32_t type_mask) {
    namespace tt = qe::time_type;
    if (clear_first) hits.clear();
    // Width follows the number, not the count of bytes read: an 8-byte value whose upper half is
    // zero is tried and recorded as a 4-byte one.
    const bool wide = value > 0xFFFFFFFFULL;
    const uint32_t width = wide ? 8 : 4;
    uint8_t low_bytes[8];
    // Shifting gives least-significant-first bytes whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i) low_bytes[i] = (uint8_t)(value >> (8 * i));
    bool added = false;
    auto try_reading = [&](uint32_t bit, const qe::time& t) {
        // |= does not short-circuit, so a reading is still recorded after an earlier one has hit.
        added |= record(hits, t, highest, lowest, low_bytes, offset, bit, little_endian, width);
    };
    auto wanted = [&](uint32_t bit) { return (type_mask & bit) != 0; };

    if (wide) {
        // The order here and in the blocks below decides which encoding first_hit reports when
        // several fit the same value.
        for (uint32_t bit : {tt::filetime, tt::chrome, tt::firefox3}) {
            if (wanted(bit)) try_reading(bit, qe::time(value, bit));
        }
        if (wanted(tt::ntp)) try_reading(tt::ntp, ntp_reading(value));
        for (uint32_t bit : {tt::dotnet_ticks, tt::safari, tt::snowflake}) {
            if (wanted(bit)) try_reading(bit, qe::time(value, bit));
        }
    }
    for (uint32_t bit : {tt::unix_seconds, tt::unix_ms}) {
        if (wanted(bit)) try_reading(bit, qe::time(value, bit));
    }
    if (!wide) {
        if (wanted(tt::dos)) {
            // The date is the upper word and qe::time expects it first: 0x46210000 splits into
            // 0x4621, 2015-01-01, and 0x0000, midnight.
            const uint16_t pair[2] = {(uint16_t)(value >> 16), (uint16_t)value};
            try_reading(tt::dos, qe::time(pair, true));
        }
        for (uint32_t bit : {tt::hfs_plus, tt::safari}) {
            if (wanted(bit)) try_reading(bit, qe::time(value, bit));
        }
    }
    return added;
}

bool probe_guid_time(time_hit_table& hits, const uint8_t* block, int64_t highest, int64_t lowest, uint64_t offset,
                     bool clear_first) {
    if (clear_first) hits.clear();
    uint64_t candidate = 0;
    uint16_t clock_sequence = 0;
    std::vector<uint8_t> node;
    if (!uuid_v1_fields(candidate, clock_sequence, node, block)) {
        candidate = le::u64(block + 8);
        if (!qe::time(candidate, qe::time_type::filetime).valid()) return false;
    }
    qe::time t(candidate, qe::time_type::filetime);
    // All 16 bytes are recorded, even when the time came from the last eight.
    return record(hits, t, highest, lowest, block, offset, qe::time_type::guid, true, 16);
}

bool probe_snowflake_time(time_hit_table& hits, const uint8_t* block, int64_t highest, int64_t lowest,
                          uint64_t offset, bool clear_first) {
    if (clear_first) hits.clear();
    int64_t v = (int64_t)le::u64(block);
    // The signed shift drops the low 22 bits and keeps the sign, so a value with its top bit set
    // means a time before 2015. The product is at most 2^41 * 10,000 in size and fits.
    int64_t ft = (int64_t)qe::epoch::snowflake_2015 + (v >> 22) * (int64_t)qe::ticks_per_ms;
    qe::time t(ft, qe::time_type::filetime);
    return record(hits, t, highest, lowest, block, offset, qe::time_type::snowflake, true, 8);
}

bool probe_ole_time(double value, time_hit_table& hits, int64_t highest, int64_t lowest, uint64_t offset,
                    bool clear_first) {
    if (clear_first) hits.clear();
    // A NaN or infinity comes back invalid from the constructor, and record drops it.
    qe::time t(value, qe::time_type::ole);
    uint8_t raw[8];
    std::memcpy(raw, &value, 8);
    return record(hits, t, highest, lowest, raw, offset, qe::time_type::ole, true, 8);
}

bool probe_system_time(time_hit_table& hits, const uint8_t* block, int64_t highest, int64_t lowest,
                       uint64_t offset, bool clear_first) {
    if (clear_first) hits.clear();
    std::vector<uint8_t> copy(block, block + 16);
    // Width 8 keeps the year, month, weekday and day words; the later words show in the decoded
    // time alone.
    bool added = record(hits, qe::time(copy, qe::time_type::systemtime), highest, lowest, copy.data(), offset,
                        qe::time_type::systemtime, true, 8);
    std::reverse(copy.begin(), copy.end());
    added |= record(hits, qe::time(copy, qe::time_type::systemtime), highest, lowest, copy.data(), offset,
                    qe::time_type::systemtime, true, 8);
    return added;
}

bool find_time_in_year_range(uint64_t& filetime, uint32_t& time_type, uint64_t value, int32_t upper_year,
                             int32_t lower_year) {
    filetime = 0;
    time_type = 0;
    // As unix seconds this limit, 16,777,216, falls in July 1970.
    if (value < 0x1000000) return false;
    const int64_t highest = year_start_filetime(upper_year);
    const int64_t lowest = year_start_filetime(lower_year);
    const uint32_t mask = 0xC004F;
    time_hit_table hits;
    if (probe_integer_time(hits, value, highest, lowest, 0, true, true, mask)) return first_hit(hits, filetime, time_type);
    // The swap covers all 64 bits, so a value that fits in four bytes turns into a wide one:
    // 0x54A48E00 becomes 0x008EA45400000000 and gets the 8-byte readings.
    if (probe_integer_time(hits, __builtin_bswap64(value), highest, lowest, 0, false, true, mask))
        return first_hit(hits, filetime, time_type);
    return false;
}

bool find_filetime_in_year_range(uint64_t& filetime, uint64_t value, int32_t upper_year, int32_t lower_year) {
    uint32_t type = 0;
    return find_time_in_year_range(filetime, type, value, upper_year, lower_year);
}
