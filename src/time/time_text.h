#pragma once
// Date and time texts in fixed formats: the default "yyyy-mm-dd" and
// "hh:mm:ss[.mmm]" texts (optionally the date through the user's locale), the
// stream forms with their texts for an invalid time, and a few fixed formats.
// Every text is made from the UTC fields of the time.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "time/qe_time.h"
#include "util/dump/field_dump.h"

// "Jan".."Dec" by month - 1 and "Sun".."Sat" by day of week (0 = Sunday).
extern const char* const month_names[12];
extern const char* const day_names[7];

// "Jan".."Dec" for 1..12, "" otherwise.
std::string month_abbrev(int month);

// Both texts emptied, left empty for an invalid time; otherwise the date as
// "%04d-%02d-%02d" ("%02d-%02d-%02d" with a two-digit year: year - 1900
// before 2000, year - 2000 from then on) or the locale's date, and the time
// as "%02d:%02d:%02d" with ".%03d" milliseconds or ".%09d" nanoseconds.
void format_date_time(std::string& date, std::string& time, const qe::time& t, bool fraction,
                      bool two_digit_year, bool use_locale, bool nanoseconds);
// The environment's default locale (empty name), else the value of LC_TIME,
// else of LANG, whichever constructs first.
bool get_date_locale(std::string& name);

void format_date_time_ms(std::string& date, std::string& time, const qe::time& t, bool use_locale);
void format_date_time_s(std::string& date, std::string& time, const qe::time& t, bool use_locale);
void format_date_time_w(std::wstring& date, std::wstring& time, const qe::time& t, bool use_locale);
// date + " " + time with milliseconds; a single blank for an invalid time.
void date_time_text(std::string& out, const qe::time& t);

// Stream forms: date, a blank, time.
std::ostream& write_date_time(std::ostream& os, const qe::time& t);        // invalid: " "
std::ostream& write_date_time_yy_ms(std::ostream& os, const qe::time& t);  // invalid: "0000-00-00 00:00:00"
std::ostream& write_date_time_yy(std::ostream& os, const qe::time& t);     // invalid: "00/00/00 00:00:00"
std::ostream& write_date_time_ymd(std::ostream& os, const qe::time& t);    // invalid: "00/00/00 00:00:00"
std::ostream& write_filetime_yy_ms(std::ostream& os, int64_t filetime);
std::wostream& write_date_time_yy_ms_w(std::wostream& os, const qe::time& t);

// Field-dump lines (the target forms write only when the target is enabled
// and has a stream) of a DOS pair (date low 16 bits, time high 16 bits) and of
// a FILETIME, the rendered time as the note.
uint32_t debug_output_dos_time(std::ostream& os, const char* label, uint32_t dos_pair, uint64_t offset,
                               int32_t width);
uint32_t debug_output_dos_time(dump_target& ctx, const char* label, uint32_t dos_pair, uint64_t offset,
                               int32_t width);
uint32_t debug_output_filetime(std::ostream& os, const char* label, uint64_t filetime, uint64_t offset,
                               int32_t width);
uint32_t debug_output_filetime(dump_target& ctx, const char* label, uint64_t filetime, uint64_t offset,
                               int32_t width);

// "ssssssss.ffffffff" in hexadecimal, then " : [date time UTC]" when the
// stamp gives a date. The stream keeps hexadecimal output and fill "0".
std::ostream& write_ntp_stamp(std::ostream& os, const uint64_t& stamp);
struct ntp_stamp_text {
    uint64_t stamp = 0;
};
std::ostream& operator<<(std::ostream& os, const ntp_stamp_text& s);

// "%02d/%02d/%04d : %02d:%02d:%02d.%03d": month, day, year, time.
bool systemtime_text(std::string& out, const SYSTEMTIME& st);
// "Sun; 06 Nov 1994 08:49:37 +0130"; unix 0 means now; the bias is UTC
// minus local in minutes and is printed, not applied.
bool mail_date_text(std::string& out, int64_t unix_time, int32_t bias_minutes);
// "%04d-%02d-%02dT%02d:%02d:%02dZ" of unix + hours; false for negative values.
bool unix_to_iso8601_text(int64_t unix_time, std::string& out, float hours);
// "Sun, 6 Nov 1994 08:49:37 GMT" of the current time.
bool gmt_date_now(std::string& out);

// "2024_01_05_1430_22_123": date, then optional "_hhmm", "_ss", "_mmm".
void write_time_underscored(std::ostream& os, uint64_t filetime, bool with_hm, bool with_seconds,
                            bool with_ms);
void write_time_underscored_all(std::ostream& os, uint64_t filetime, bool all);
void write_time_underscored_w(std::wostream& os, uint64_t filetime, bool all);

// Raw forms and dump writers; each restores the stream's fill and flags.
std::ostream& write_filetime_hex(std::ostream& os, const FILETIME& ft);
std::ostream& write_date_ymd(std::ostream& os, const qe::time& t);
std::ostream& write_time_mdy(std::ostream& os, const qe::time& t, bool date_only);
std::wostream& write_time_mdy(std::wostream& os, const qe::time& t, bool date_only);
std::ostream& write_dos_pair(std::ostream& os, const uint16_t pair[2]);
std::ostream& write_fixed_16_16_seconds(std::ostream& os, const uint16_t pair[2]);
void print_fixed_16_16_seconds(std::ostream& os, const uint16_t pair[2]);
void dump_line(dump_target& ctx, const char* text);
void write_lines(std::ostream& os, const std::vector<std::string>& lines);

// "[yyyy-mm-dd hh:mm:ss.mmm UTC] : name " with the last component of path.
void write_trace_prefix(std::ostream& os, const char* path);
