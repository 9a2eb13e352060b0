#pragma once
// Conversions between time encodings, calendar fields and units, without a
// time value. All are pure functions except the local-time group, which reads
// the process's time zone and clock.
#include <cstdint>
#include <ctime>
#include <vector>

#include "time/time_types.h"

// ---- calendar conversions --------------------------------------------------

// Gregorian UTC fields of a FILETIME; out cleared first; false when bit 63 is set.
bool filetime_to_systemtime_ex(systemtime_ex* out, uint64_t ft);
bool filetime_to_systemtime_ex(uint64_t ft, systemtime_ex* out);
bool filetime_to_systemtime_ex(const uint64_t* ft, systemtime_ex* out);
// As above, then the sub-second fields come from the fractional tick count.
bool filetime_to_systemtime_ex_fraction(uint64_t ft, systemtime_ex* out, double ticks);

// The first eight fields; out untouched on failure.
bool filetime_to_systemtime(uint64_t ft, SYSTEMTIME* out);
bool filetime_to_systemtime(const uint64_t* ft, SYSTEMTIME* out);
// Clears out first; no result.
void filetime_to_systemtime(SYSTEMTIME* out, uint64_t ft);

// DOS date and time words (out[0] date, out[1] time); years 1980-2037 only.
bool filetime_to_dos_time(uint64_t ft, uint16_t out[2]);

// FILETIME of broken-down fields read as UTC; a month outside 0-11 is carried
// into the year; other fields count linearly without range checks. Values so
// large or early that no FILETIME holds them give 0.
uint64_t fields_to_filetime(const struct tm& fields, int64_t ms);
// The same from SYSTEMTIME fields (month 1-12, day of week ignored).
void systemtime_to_filetime(uint64_t* out, const SYSTEMTIME* st);

void tm_to_systemtime(SYSTEMTIME* out, struct tm fields);
void clear_systemtime(SYSTEMTIME* st);
// Whether the fields name a time the calendar has: month 1 to 12, a day the
// month holds in that year, hours below 24, minutes and seconds below 60.
// The date-text readers take "2/30/2020" and "25:61:61" and carry the excess
// on; a time window given by the user is checked with this instead.
bool systemtime_is_calendar_time(const SYSTEMTIME& st);
bool systemtime_to_unix(SYSTEMTIME st, uint64_t* out);

// Fields of unix + hours * 3600; false for a negative unix value or past 3000.
bool unix_to_tm(int64_t unix_time, struct tm* out, float hours);
bool unix_to_tm_utc0(int64_t unix_time, struct tm* out);
bool filetime_to_tm_utc(uint64_t ft, struct tm* out);
// UTC fields of any signed unix value, no year bound; returns out.
struct tm* unix_to_tm_utc(struct tm* out, int64_t unix_time);
// Normalises the fields and gives seconds since 1970 read as UTC; false and
// -1 for years before 1970 or on overflow.
bool fields_to_unix_normalized(const struct tm* fields, int64_t* out);

// ---- NTP forms ---------------------------------------------------------------

// Seconds since 1900 and fraction (2^-32 s), both big-endian, in memory order.
uint64_t systemtime_to_ntp(const SYSTEMTIME* st);
bool systemtime_to_ntp(const SYSTEMTIME* st, uint64_t* out);
void systemtime_to_ntp(uint64_t* out, const SYSTEMTIME* st);

// ---- local time ----------------------------------------------------------------

int32_t current_local_year();
// Seconds by which local time is ahead of UTC now.
int32_t current_utc_offset();
// Seconds by which local time is ahead of UTC at the given unix second; this
// is the offset the local-time fields of a date use, so that a summer date
// carries its daylight-saving offset whatever the current season.
int32_t utc_offset_at(int64_t unix_time, bool* daylight = nullptr);
bool tm_to_unix_local(const struct tm* fields, int64_t* out);
// Local fields of a unix second with the offset in force on that date; the
// daylight flag and offset fields of out are filled; false for negative
// values and past local year 3000.
bool local_tm_from_unix(int64_t unix_time, struct tm* out);
bool filetime_to_local_tm(uint64_t ft, struct tm* out);

// ---- epoch converters ------------------------------------------------------------

uint64_t dotnet_ticks_to_filetime(uint64_t v);
bool safari_double_to_unix(double v, uint64_t* out);
bool safari_to_unix(uint64_t v, uint64_t* out);
bool safari_double_to_filetime(double v, uint64_t* out);
bool safari_to_filetime(uint64_t v, uint64_t* out);
bool unix_to_filetime(int64_t v, uint64_t* out);
bool unix_to_filetime_halves(int64_t v, FILETIME* out);
bool vhd_to_filetime(uint64_t v, uint64_t* out);
uint32_t filetime_to_vhd(uint64_t ft);
uint32_t filetime_to_snowflake_ms(uint64_t ft);
bool snowflake_to_filetime(uint64_t v, uint64_t* out);
bool firefox_to_filetime(int64_t v, uint64_t* out);
int64_t filetime_to_firefox(uint64_t ft);
bool firefox_to_unix(int64_t v, int64_t* out);
bool chrome_to_filetime(uint64_t v, uint64_t* out);
uint64_t filetime_to_chrome(uint64_t ft);
bool chrome_to_unix(int64_t v, int64_t* out);
bool filetime_to_unix(uint64_t ft, uint64_t* out);
bool filetime_copy(uint64_t ft, uint64_t* out);
void to_filetime_by_type(uint64_t* out, uint64_t v, uint32_t type);

// ---- units and differences (ticks are 100 ns) --------------------------------------

uint64_t ticks_to_ms(uint64_t v);
uint64_t ms_to_ticks(uint64_t v);
uint64_t ticks_to_seconds(uint64_t v);
uint64_t seconds_to_ticks(uint64_t v);
uint64_t ticks_to_minutes(uint64_t v);
uint64_t minutes_to_ticks(uint64_t v);
uint64_t ms_and_ticks_to_ticks(uint64_t ticks, uint64_t ms);
// Absolute difference; false when either value is negative.
bool filetime_diff(int64_t a, int64_t b, int64_t* out);
bool filetime_diff_us(int64_t a, int64_t b, int64_t* out);
bool filetime_diff_ms(int64_t a, int64_t b, int64_t* out);
bool filetime_diff_seconds(int64_t a, int64_t b, int64_t* out);
// Whole seconds of the difference stored into both u32 fields.
struct seconds_pair {
    uint32_t first = 0;
    uint32_t second = 0;
};
bool filetime_diff_seconds_pair(int64_t a, int64_t b, seconds_pair* out);
uint64_t next_power_of_two(uint64_t v);

// ---- packed time set -------------------------------------------------------------

// Appends a 9-byte header and the deltas of up to eight times to out; returns
// the bytes appended, 0 on failure.
uint16_t pack_time_set(const std::vector<uint64_t>& times, std::vector<uint8_t>& out, bool in_ms);
// Reads back a set written by pack_time_set into times; returns the bytes it
// occupies, 0 with times empty when data is null, shorter than 9 bytes or
// shorter than the set it announces.
uint32_t unpack_time_set(const uint8_t* data, uint32_t length, std::vector<uint64_t>& times);
// The count low-order bytes of a big-endian u32 at four (all four for a
// count outside 1-4), and of the low half of a big-endian u64 at eight.
bool append_low_bytes_be32(const uint8_t* four, std::vector<uint8_t>& out, uint32_t count);
bool append_low_bytes_be64(const uint8_t* eight, std::vector<uint8_t>& out, uint32_t count);
