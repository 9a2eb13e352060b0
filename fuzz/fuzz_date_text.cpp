// Date and time texts from users and text formats, through every parser, the
// time values built from text and the pattern renderers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "time/qe_time.h"
#include "time/time_format.h"
#include "time/time_parse.h"

namespace {

// Feeds one input to the text parsers, then treats the same bytes as output patterns for a fixed
// time. Parser results are dropped, so that half can fail only by a crash or a sanitizer report.
// The rendered date and time are also held to a rule: a NUL inside either one aborts the run.
void require_no_nul(const std::string& s) {
    if (s.find('\0') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();  // stops at the first NUL, as a C string does

    uint32_t d, m, y, h, mi, s, ms;
    double secs;
    parse_date_text(c, &d, &m, &y);
    parse_time_text(c, &h, &mi, &secs);
    parse_time_hms(c, &h, &mi, &s);
    parse_time_of_day_ms(c, &ms);
    month_from_name(text);
    // The fourth delimiter is the input's own first byte, so "3.4.2020" is also tried with '3'.
    // Empty input has no byte to read and takes '.'.
    const char delims[] = {'/', '-', ' ', size ? (char)data[0] : '.'};
    for (const char* code : {"YMD", "DMonY", "MonDY", "DYMon", "DMY", "Mon", "xyz"}) {
        for (char delim : delims) {
            parse_named_date(c, code, delim, &d, &m, &y);
            SYSTEMTIME st;
            parse_iso_date_time_text(c, code, delim, &st);
            qe::time t(c, std::string(code), delim);
            (void)t;
        }
    }
    SYSTEMTIME st;
    size_t blank = text.find(' ');
    // Only the first blank splits. Without one the whole text is the date, and the clock must be
    // set empty by hand: npos + 1 wraps to 0 and would copy the whole text again.
    std::string date = text.substr(0, blank), clock = blank == std::string::npos ? "" : text.substr(blank + 1);
    parse_date_time_text(date.c_str(), clock.c_str(), "YMD", '/', &st);
    parse_mdy_date_time_text(date.c_str(), clock.c_str(), &st);
    struct tm f;
    parse_date_time_to_tm(date.c_str(), clock.c_str(), &f);
    uint8_t daylight;
    local_time_bias_of_text(&daylight, c);
    parse_iso8601_time(text);
    parse_rfc_date_time(text);
    qe::time local(c, false), utc(c, true);
    (void)local;
    (void)utc;
    hex_text_to_u64(text);
    // Five single-bit values, then 3, which sets two bits at once.
    for (uint32_t type : {1u, 2u, 4u, 8u, 2048u, 3u}) {
        qe::time t(text, type);
        (void)t;
    }

    // The input as a date and a time pattern (split at the first line feed).
    size_t lf = text.find('\n');
    std::string date_pattern = text.substr(0, lf);
    std::string time_pattern = lf == std::string::npos ? std::string() : text.substr(lf + 1);
    // As a FILETIME this is 2024-01-05 12:34:56.1234567, with digits down to the last 100 ns.
    qe::time sample(133489316961234567ULL, qe::time_type::filetime);
    time_format_descriptor desc;
    std::string message, out_date, out_time;
    // Copies go to the builder, so the custom renderer below still gets the patterns as split.
    std::string dp = date_pattern, tp = time_pattern;
    build_format_descriptor(&desc, dp, tp, false, &message);
    format_time_with_descriptor(out_date, out_time, sample, desc);
    require_no_nul(out_date);
    require_no_nul(out_time);
    format_custom_date_time(out_date, out_time, sample, date_pattern, time_pattern);
    require_no_nul(out_date);
    require_no_nul(out_time);
    format_by_combined_pattern(out_date, out_time, sample, text, true, false, false, true);
    return 0;
}
