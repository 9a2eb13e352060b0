#pragma once
// Readers of dates and times typed by a user or carried by text formats. None
// changes the caller's text; failure is reported only through the result, and
// the outputs are written only after the texts have parsed.
#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "time/time_types.h"

// Fills an empty map with "jan".."dec" -> 1..12; a non-empty map is kept.
void month_name_map(std::map<std::string, uint32_t>& m);
// 1..12 for the first month whose abbreviation equals the first three
// characters of the text without regard to case; -1 when none does.
int32_t month_from_name(const std::string& text);

// "m/d/yyyy", "mm-dd-yy" or "d-Mon-yyyy".
bool parse_date_text(const char* text, uint32_t* day, uint32_t* month, uint32_t* year);
// "h:mm[:ss[.fff]] [am|pm]". "12:xx pm" is hour 12 and "12:xx am" hour 0.
bool parse_time_text(const char* text, uint32_t* hour, uint32_t* minute, double* seconds);
bool parse_time_hms(const char* text, uint32_t* hour, uint32_t* minute, uint32_t* second);
// Milliseconds since midnight of the same form.
bool parse_time_of_day_ms(const char* text, uint32_t* ms);
// Date fields in the order of the format code ("YMD", "DMonY", "MonDY", ...)
// split at the delimiter.
bool parse_named_date(const char* text, const std::string& format_code, char delimiter, uint32_t* day,
                      uint32_t* month, uint32_t* year);

bool parse_date_time_text(const char* date, const char* time, const std::string& format_code,
                          char delimiter, SYSTEMTIME* out);
bool parse_iso_date_time_text(const char* text, const std::string& format_code, char delimiter,
                              SYSTEMTIME* out);
bool parse_mdy_date_time_text(const char* date, const char* time, SYSTEMTIME* out);
bool parse_date_time_text_w(const wchar_t* date, const wchar_t* time, SYSTEMTIME* out);
bool parse_date_time_to_tm(const char* date, const char* time, struct tm* out);

// Seconds that UTC is ahead of the local date and time of the text
// ("mm/dd/yyyy[ hh:mm[:ss]]"), at that date; 0 when it does not parse.
int32_t local_time_bias_of_text(uint8_t* daylight, const char* text);

// FILETIME of "yyyy-mm-dd[Thh:mm:ss[.f]][Z]" read as UTC; 0 when it does not parse.
uint64_t parse_iso8601_time(const std::string& text);
// FILETIME of "Tue, 15 Nov 1994 08:12:31 GMT" (zone not applied); 0 on failure.
uint64_t parse_rfc_date_time(const std::string& text);
