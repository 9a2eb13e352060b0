#pragma once
// Configured date and time formats ("-dateformat", "-timeformat"): pattern
// checks, the compact descriptor the report writers render by, and renderers
// by descriptor or directly by the pattern texts. All texts use UTC fields.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "time/qe_time.h"

// Flag bits of time_format_descriptor::flags.
namespace tfd {
inline constexpr uint32_t separator_mask = 0xFF;    // '/', '-', ' ' or 0
inline constexpr uint32_t month_abbrev = 0x100;     // "mmm"
inline constexpr uint32_t month_number = 0x200;     // "mm"
inline constexpr uint32_t year4 = 0x400;            // "yyyy"
inline constexpr uint32_t year2 = 0x800;            // "yy"
inline constexpr uint32_t comma = 0x1000;           // "," in the date pattern
inline constexpr uint32_t order_dmy = 0x2000;
inline constexpr uint32_t order_mdy = 0x4000;
inline constexpr uint32_t order_ymd = 0x8000;
inline constexpr uint32_t pair = 0x10000;           // date and time in one column
inline constexpr uint32_t fraction_shift = 17;      // bits 17-20: fraction digits 0-9
inline constexpr uint32_t fraction_mask = 0xFu << fraction_shift;
}  // namespace tfd

struct time_format_descriptor {
    uint32_t flags = 0;           // 0: not configured, default patterns apply
    uint16_t lowest_year = 1900;
    uint16_t highest_year = 2600;
    uint32_t reserved = 0;

    uint32_t fraction_digits() const { return (flags & tfd::fraction_mask) >> tfd::fraction_shift; }
    void set_fraction_digits(uint32_t n) {
        flags = (flags & ~tfd::fraction_mask) | ((n > 9 ? 9u : n) << tfd::fraction_shift);
    }
};

inline constexpr const char* default_date_format = "yyyy-mm-dd";
inline constexpr const char* default_time_format = "hh:mm:ss.xxx";

// 8 or 10 characters.
bool check_date_format(uint32_t* length, const std::string& pattern);
bool check_date_format(const std::string& pattern);
// 8 to 18 characters with ":", and 8 exactly or 12-18 with ".xxx".
bool check_time_format(uint32_t* length, const std::string& pattern);
bool check_time_format(const std::string& pattern);

// Parses a date and a time pattern; false for a date pattern without a day,
// month or year or in no recognised order (out then holds the flags so far).
bool parse_date_format(time_format_descriptor* out, const std::string& date_pattern,
                       const std::string& time_pattern, bool pair);

// The run's descriptor from the two option texts. When parse_date_format
// refuses the date pattern, the date pattern is set back to the default, the
// descriptor is built from the defaults, message receives the line to show
// ("invalid <pattern>, using default format") and the result is false; a
// refused pattern never leaves a descriptor that renders dates empty.
bool build_format_descriptor(time_format_descriptor* out, std::string& date_pattern,
                             std::string& time_pattern, bool pair, std::string* message);

// Both texts cleared; false for an invalid time. A descriptor with flags 0
// gives "yyyy-mm-dd" and "hh:mm:ss.xxx" and false; otherwise the texts by the
// descriptor and true. Callers use the texts whenever the time is valid.
bool format_time_with_descriptor(std::string& date, std::string& time, const qe::time& t,
                                 const time_format_descriptor& d);
bool format_filetime_with_descriptor(std::string& date, std::string& time, uint64_t filetime,
                                     const time_format_descriptor& d);

// A FILETIME's two texts as format_filetime_with_descriptor gives them, in
// a fixed buffer: row writers render millions of stamps. The date text, a
// blank and the time text stand one after the other, so that a one-column
// cell takes them at once. An object kept from one stamp to the next makes
// the date text of a day once.
struct filetime_texts {
    char text[48];
    uint8_t date_size = 0;
    uint8_t time_size = 0;

    std::string_view date_text() const { return std::string_view(text, date_size); }
    std::string_view time_text() const { return std::string_view(text + date_size + 1, time_size); }
    std::string_view joined() const { return std::string_view(text, date_size + 1u + time_size); }

    // The day (FILETIME / one day) whose date text stands first, and the
    // descriptor flags it was made by.
    uint64_t day = UINT64_MAX;
    uint32_t day_flags = 0;
    int32_t day_year = 0;
    uint8_t day_size = 0;
    // The second whose time text (up to its fraction) stands after the date
    // text: the next stamp of that second renders its fraction alone.
    uint64_t second = UINT64_MAX;
};
int render_filetime_texts(filetime_texts& out, uint64_t filetime, const time_format_descriptor& d);
// date, a blank, time; a zero descriptor is first filled with the defaults.
bool write_time_with_descriptor(std::ostream& os, const qe::time& t, time_format_descriptor& d);
std::string& filetime_text_with_descriptor(std::string& out, uint64_t filetime, time_format_descriptor& d);

// Renders by the pattern texts themselves; an empty pattern leaves its text empty.
bool format_custom_date_time(std::string& date, std::string& time, const qe::time& t,
                             const std::string& date_pattern, const std::string& time_pattern);
// As above with the fraction (and its dot) cut off the time text.
bool format_custom_date_time_whole_seconds(std::string& date, std::string& time, const qe::time& t,
                                           const std::string& date_pattern,
                                           const std::string& time_pattern);
// format_date_time with milliseconds when either pattern is null, else by patterns.
bool format_date_time_or_default(std::string& date, std::string& time, const qe::time& t,
                                 const char* date_pattern, const char* time_pattern);
// One pattern "date time", or a date or a time pattern alone.
bool format_by_combined_pattern(std::string& date, std::string& time, const qe::time& t,
                                const std::string& pattern, bool fraction, bool two_digit_year,
                                bool use_locale, bool nanoseconds);
// "yyyy-mm-dd hh:mm:ss.xxxxxxxxx"; false for 0.
bool filetime_text_full(std::string& out, int64_t filetime);
std::string& filetime_custom_text(std::string& out, uint64_t filetime, const std::string& date_pattern,
                                  const std::string& time_pattern);
