#pragma once
// The one time value of the system: a FILETIME master value from which unix
// seconds, the DOS pair, the UTC calendar fields and the local fields derive.
// A time that cannot be built is invalid, never an error: test is_valid.
#include <cstdint>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "time/time_types.h"

struct time_format_descriptor;
class keyname_filter;

namespace qe {

class time {
public:
    uint64_t unix_seconds = 0;
    uint64_t filetime = 0;
    uint32_t filetime_low = 0;
    uint32_t filetime_high = 0;
    uint16_t dos_date = 0;  // set only for UTC years 1980-2037
    uint16_t dos_time = 0;
    struct tm local_tm {};  // local fields, offset of that date
    systemtime_ex utc{};    // UTC fields with sub-second parts
    uint8_t is_valid = 0;
    uint8_t local_failed = 0;

    // Empty and invalid.
    time();
    // Types 1, 2, 4, 8, 16, 2048, 32768, 0x20000, 0x40000, 0x80000.
    time(uint64_t value, uint32_t type);
    // Types 1, 2, 4, 8, 16, 256, 2048, 0x20000, 0x40000, 0x80000.
    time(int64_t value, uint32_t type);
    // Any other integer type (int, long long, unsigned, ...) goes to the
    // signed or the unsigned form by its signedness, so that literals and
    // platform-specific 64-bit types never make a call ambiguous.
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    time(T value, uint32_t type)
        : time(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(value), type) {}
    // Types 8, 16, 256, 0x40000.
    time(double value, uint32_t type);
    explicit time(const FILETIME& ft);
    // Unix seconds; 0 is invalid.
    explicit time(uint32_t unix_time);
    explicit time(const SYSTEMTIME& st);
    time(const struct tm& fields, bool utc);
    // DOS pair: pair[0] the date word, pair[1] the time word.
    time(const uint16_t pair[2], bool utc);
    // timeval with 32-bit fields: seconds, microseconds; type 8 only.
    time(const int32_t pair[2], uint32_t type);
    // A FILETIME with a fractional tick count (a floating-point second
    // argument; an integer one is a type code).
    template <class T, class F,
              std::enable_if_t<std::is_integral_v<T> && std::is_floating_point_v<F>, int> = 0>
    time(T ft, F ticks) {
        reset();
        set_filetime_fraction(static_cast<uint64_t>(ft), static_cast<double>(ticks));
    }

    // A date ("mm/dd/yyyy" or "dd-Mon-yyyy"), optionally a blank and a time;
    // utc false reads the fields as local time.
    time(const char* text, bool utc);
    // A date text read by format code ("YMD", "DMonY", ...) and delimiter,
    // optionally followed by a time.
    time(const char* text, const std::string& format_code, char delimiter);
    // Hexadecimal text of type 1, 2, 4 or 2048; decimal text of type 8.
    time(const std::string& hex_text, uint32_t type);
    // A performance-counter reading: type 4096 (frequency in counts per
    // second) or 8192 (counts per microsecond); any other type gives
    // base_filetime itself, a frequency of 0 an invalid time.
    time(uint64_t base_filetime, uint64_t counter_at_base, uint64_t counter, uint64_t frequency,
         uint32_t type);
    // The value of the given type at offset of a little-endian byte vector.
    time(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t type);
    time(const std::vector<uint8_t>& bytes, uint32_t type);
    // A raw value read by the time markers of a parsed key-name spec.
    time(uint64_t raw, const keyname_filter& spec, bool as_double);
    // A date text with an int would silently pick the utc-flag form above.
    time(const char* text, int) = delete;

    time(const time&) = default;
    time& operator=(const time&) = default;

    void reset();
    // with_local false: the local fields are left empty, for callers that
    // show UTC alone. Validity never depends on them: the UTC year is judged.
    bool set_filetime(uint64_t ft, bool with_local = true);
    bool set_filetime_fraction(uint64_t ft, double ticks);
    bool set_fields(struct tm& fields, int32_t ms, bool utc);
    bool set_from_type_mask(uint32_t* type, uint16_t highest_year, uint16_t lowest_year,
                            uint64_t value, uint32_t mask);
    // The double form; a template so that integer arguments never make the
    // u64 form above ambiguous.
    template <class F, std::enable_if_t<std::is_floating_point_v<F>, int> = 0>
    bool set_from_type_mask(uint32_t* type, uint16_t highest_year, uint16_t lowest_year, F value,
                            uint32_t mask) {
        return set_from_type_mask_double(type, highest_year, lowest_year, static_cast<double>(value), mask);
    }
    // Never reads outside the vector; returns is_valid.
    bool set_from_bytes(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t type);

    bool valid() const { return is_valid != 0; }
    // Valid and its UTC year within the descriptor's lowest and highest year.
    bool in_year_range(const time_format_descriptor& d) const;

    uint16_t year() const { return utc.wYear; }
    uint16_t month() const { return utc.wMonth; }
    uint16_t day() const { return utc.wDay; }
    uint16_t hour() const { return utc.wHour; }
    uint16_t minute() const { return utc.wMinute; }
    uint16_t second() const { return utc.wSecond; }
    uint64_t nanosecond() const { return utc.nanoseconds; }
    uint64_t millisecond(bool to_nearest) const;
    uint64_t microsecond(bool to_nearest) const;

    static time now();

    // Each changes nothing on an invalid time; a result outside the FILETIME
    // range makes the time invalid.
    time& add_months(int32_t n);  // 30 days each
    time& add_weeks(int32_t n);
    time& add_days(int32_t n);
    time& add_hours(int32_t n);
    time& add_minutes(int32_t n);
    time& add_seconds(int32_t n);
    time& add_milliseconds(int32_t n);
    time& add_microseconds(int32_t n);
    time& subtract_days(int32_t n);
    time& add(const time& other);
    time& subtract(const time& other);

    // Compare the FILETIMEs as signed numbers; validity is not consulted.
    bool operator<(const time& o) const { return (int64_t)filetime < (int64_t)o.filetime; }
    bool operator<=(const time& o) const { return (int64_t)filetime <= (int64_t)o.filetime; }
    bool operator>(const time& o) const { return (int64_t)filetime > (int64_t)o.filetime; }
    bool operator>=(const time& o) const { return (int64_t)filetime >= (int64_t)o.filetime; }
    bool operator==(const time& o) const { return filetime == o.filetime; }
    bool operator!=(const time& o) const { return filetime != o.filetime; }

private:
    bool set_from_type_mask_double(uint32_t* type, uint16_t highest_year, uint16_t lowest_year, double value,
                                   uint32_t mask);
    time& add_ticks(int64_t ticks_per_unit, int64_t n);
};

}  // namespace qe

// Seconds that UTC is ahead of the given local fields (UTC - local), with the
// offset in force on that date; daylight receives whether DST applies then.
int32_t local_time_bias(const struct tm& local_fields, bool* daylight);
// A FILETIME holding local time, shifted to UTC by the offset of that date;
// 0 for an invalid value.
uint64_t local_filetime_to_utc(uint64_t filetime);

// Whether qe::time's set_filetime takes a FILETIME as a time, worked out
// without the calendar.
bool filetime_valid_utc(uint64_t filetime);

// Two u32 fields followed by a FILETIME.
struct time_record {
    uint32_t first = 0;
    uint32_t second = 0;
    uint64_t filetime = 0;
};
bool copy_valid_time_record(uint64_t* filetime, uint32_t* first, uint32_t* second,
                            const time_record* record);

// The FILETIME of time(raw, spec, as_double), 0 when that time is invalid.
uint64_t filetime_from_spec(uint64_t raw, keyname_filter spec, bool as_double);

// Hexadecimal text as u64: the last eight characters are the low half.
uint64_t hex_text_to_u64(const std::string& text);
// UTC SYSTEMTIME of a unix second (type 8) or a FILETIME (type 1).
void _windows_systemtime(SYSTEMTIME* out, int64_t value, int type);
