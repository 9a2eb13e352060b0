#include "time/time_parse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "time/qe_time.h"
#include "time/time_convert.h"
#include "util/text/qe_string.h"

namespace {

constexpr size_t npos = std::string::npos;

// atoi of at most the given characters, without atoi's overflow hazard: the
// callers pass at most four characters.
int bounded_atoi(const std::string& s) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    return (int)v;
}

bool starts_with_digit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// atof of a part, refused when it is not finite or too large to become a
// 32-bit field.
bool part_value(const std::string& part, double* out) {
    double v = std::atof(part.c_str());
    if (!std::isfinite(v) || v <= -2147483648.0 || v >= 4294967296.0) return false;
    *out = v;
    return true;
}

uint32_t truncated_u32(double v) { return (uint32_t)(int64_t)std::trunc(v); }

// Years since 1900 of a parsed year; far-off years stay far off without
// overflowing the int field.
int tm_year_of(uint32_t year) { return (int)((int64_t)(year > 100000000u ? 100000000u : year) - 1900); }

enum class meridiem { none, am, pm };

// The parts of "h:mm[:ss] [am|pm]" after trimming and lower-casing.
struct time_parts {
    std::string hours, minutes, seconds;
    bool has_seconds = false;
    meridiem marker = meridiem::none;
};

bool split_time_text(const char* text, time_parts& out, bool hour_required) {
    if (!text) return false;
    std::string s(text);
    trim(s);
    to_lower(s);
    size_t colon1 = s.find(':');
    if (colon1 == npos) return false;
    size_t colon2 = s.find(':', colon1 + 1);
    // The marker is the first "m" after the first colon; the part that ends at
    // it stops before the letter in front of the "m" and one blank before that.
    size_t m = s.find('m', colon1 + 1);
    size_t marker_end = npos;
    if (m != npos) {
        if (m > colon1 + 1) {
            char before = s[m - 1];
            if (before == 'p') out.marker = meridiem::pm;
            if (before == 'a') out.marker = meridiem::am;
            marker_end = m - 1;
            if (marker_end > colon1 + 1 && s[marker_end - 1] == ' ') --marker_end;
        } else {
            marker_end = m;
        }
    }
    out.hours = s.substr(0, colon1);
    if (out.hours.size() > 31) return false;
    if (hour_required && out.hours.empty()) return false;
    size_t min_begin = colon1 + 1;
    size_t min_end = colon2 != npos ? colon2 : (marker_end != npos ? marker_end : s.size());
    if (min_end < min_begin) min_end = min_begin;
    out.minutes = s.substr(min_begin, min_end - min_begin);
    if (out.minutes.empty() || out.minutes.size() > 31) return false;
    if (colon2 != npos) {
        out.has_seconds = true;
        size_t sec_begin = colon2 + 1;
        size_t sec_end = (marker_end != npos && marker_end >= sec_begin) ? marker_end : s.size();
        out.seconds = s.substr(sec_begin, sec_end - sec_begin);
        if (out.seconds.size() > 31) return false;
    }
    return true;
}

// "12:xx pm" is noon and "12:xx am" the hour after midnight.
double apply_meridiem_hours(double hours, meridiem marker) {
    bool twelve = std::trunc(hours) == 12.0;
    if (marker == meridiem::pm && !twelve) return hours + 12.0;
    if (marker == meridiem::am && twelve) return hours - 12.0;
    return hours;
}

std::map<std::string, uint32_t>& month_map() {
    static std::map<std::string, uint32_t> m;
    month_name_map(m);
    return m;
}

// One field of a named date: a month name (when lookup is set) or a number.
bool read_date_field(const std::string& field, char letter, bool name_lookup, uint32_t* day, uint32_t* month,
                     uint32_t* year) {
    if (name_lookup) {
        std::string key = field;
        to_lower(key);
        auto& m = month_map();
        auto it = m.find(key);
        if (it == m.end()) return false;
        *month = it->second;
        return true;
    }
    uint32_t v = 0;
    if (letter != 'D' && letter != 'Y' && letter != 'M') return false;
    if (!parse_uint(field, v)) return false;
    if (letter == 'D') *day = v;
    if (letter == 'Y') *year = v;
    if (letter == 'M') *month = v;
    return true;
}

std::string strip_trailing_z(std::string time) {
    size_t z = time.find('Z');
    if (!time.empty() && z == time.size() - 1) time.pop_back();
    return time;
}

// The parsed date with the time text (none: midnight) into a SYSTEMTIME; the
// milliseconds are rounded without carry into the second.
bool date_and_time_to_systemtime(uint32_t d, uint32_t m, uint32_t y, const char* time, SYSTEMTIME* out) {
    uint32_t hour = 0, minute = 0;
    double seconds = 0;
    if (time && *time && !parse_time_text(time, &hour, &minute, &seconds)) return false;
    // The fields hold 16 bits: a larger (or negative) value would be taken
    // modulo 65536 and pass as some other, plausible date.
    if (y > 0xFFFF || hour > 0xFFFF || minute > 0xFFFF || !(seconds >= 0.0 && seconds < 65536.0)) return false;
    SYSTEMTIME st;
    st.wYear = (uint16_t)y;
    st.wMonth = (uint16_t)m;
    st.wDay = (uint16_t)d;
    st.wHour = (uint16_t)hour;
    st.wMinute = (uint16_t)minute;
    st.wDayOfWeek = 0;
    double whole = std::trunc(seconds);
    st.wSecond = (uint16_t)(int64_t)whole;
    st.wMilliseconds = (uint16_t)(int64_t)((seconds - whole) * 1000.0 + 0.5);
    *out = st;
    return true;
}

}  // namespace

void month_name_map(std::map<std::string, uint32_t>& m) {
    if (!m.empty()) return;
    static const char* const names[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    for (uint32_t i = 0; i < 12; ++i) m[names[i]] = i + 1;
}

int32_t month_from_name(const std::string& text) {
    static const char* const names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() < 3) return -1;
    for (int32_t i = 0; i < 12; ++i) {
        std::string a = text, b = names[i];
        if (prefix_equals_nocase(a, b, 3)) return i + 1;
    }
    return -1;
}

bool parse_date_text(const char* text, uint32_t* day, uint32_t* month, uint32_t* year) {
    if (!text) return false;
    std::string s(text, strnlen(text, 511));
    char sep = '-';
    size_t s1 = s.find('-');
    if (s1 == npos) {
        sep = '/';
        s1 = s.find('/');
    }
    if (s1 == npos) return false;
    size_t s2 = s.find(sep, s1 + 1);
    if (s2 == npos) return false;
    std::string f1 = s.substr(0, s1), f2 = s.substr(s1 + 1, s2 - s1 - 1);
    if (f1.empty() || f1.size() > 2 || f2.empty() || f2.size() > 3 || s2 + 1 >= s.size()) return false;
    size_t year_end = s.find(' ', s2 + 1);
    std::string yf = s.substr(s2 + 1, year_end == npos ? npos : year_end - s2 - 1);
    if (!starts_with_digit(yf)) return false;
    int y = bounded_atoi(yf.substr(0, 4));
    if (yf.size() == 2) y = y < 31 ? 2000 + y : 1900 + y;
    int v1 = starts_with_digit(f1) ? bounded_atoi(f1) : month_from_name(f1);
    int v2 = starts_with_digit(f2) ? bounded_atoi(f2) : month_from_name(f2);
    int d, m;
    if (!starts_with_digit(f2)) {
        m = v2;
        d = v1;
    } else {
        m = v1;
        d = v2;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    *day = (uint32_t)d;
    *month = (uint32_t)m;
    *year = (uint32_t)y;
    return true;
}

bool parse_time_text(const char* text, uint32_t* hour, uint32_t* minute, double* seconds) {
    time_parts p;
    if (!split_time_text(text, p, false)) return false;
    double h = 0, mi = 0, se = 0;
    if (!part_value(p.hours, &h) || !part_value(p.minutes, &mi)) return false;
    if (p.has_seconds && !part_value(p.seconds, &se)) return false;
    h = apply_meridiem_hours(std::trunc(h), p.marker);
    *hour = truncated_u32(h);
    *minute = truncated_u32(mi);
    *seconds = se;
    return true;
}

bool parse_time_hms(const char* text, uint32_t* hour, uint32_t* minute, uint32_t* second) {
    uint32_t h, m;
    double s;
    if (!parse_time_text(text, &h, &m, &s)) return false;
    *hour = h;
    *minute = m;
    *second = truncated_u32(s);
    return true;
}

bool parse_time_of_day_ms(const char* text, uint32_t* ms) {
    time_parts p;
    if (!split_time_text(text, p, true)) return false;
    double h = 0, mi = 0, se = 0;
    if (!part_value(p.hours, &h) || !part_value(p.minutes, &mi)) return false;
    if (p.has_seconds && !part_value(p.seconds, &se)) return false;
    h = apply_meridiem_hours(h, p.marker);
    double total = std::trunc(h * 3600000.0) + std::trunc(mi * 60000.0) + std::trunc(se * 1000.0);
    if (!(total >= 0.0 && total < 4294967296.0)) return false;
    *ms = (uint32_t)total;
    return true;
}

bool parse_named_date(const char* text, const std::string& format_code, char delimiter, uint32_t* day,
                      uint32_t* month, uint32_t* year) {
    if (!text || format_code.size() < 3) return false;
    size_t mon_pos = format_code.find("Mon");
    std::string code = format_code;
    to_upper(code);
    size_t upper_mon = code.find("MON");
    if (upper_mon != npos) code.erase(upper_mon + 1, 2);  // "MON" -> "M"
    if (code.size() < 3) return false;
    // Letters before "Mon" are single characters, so its position in the code
    // is the number of the field it names.
    std::string s(text);
    size_t pos = 0;
    bool exhausted = false;
    auto next_field = [&](std::string& field) -> bool {
        if (exhausted) return false;
        size_t d = s.find(delimiter, pos);
        if (d == npos) {
            field = s.substr(pos);
            exhausted = true;
        } else {
            field = s.substr(pos, d - pos);
            pos = d + 1;
        }
        return true;
    };
    uint32_t d = 0, m = 0, y = 0;
    std::string field;
    if (!next_field(field)) return false;
    if (!read_date_field(field, code[0], mon_pos == 0, &d, &m, &y)) return false;
    for (int tries = 0; tries < 3; ++tries) {
        if (!next_field(field)) return false;
        if (!field.empty()) break;
    }
    if (!read_date_field(field, code[1], mon_pos == 1, &d, &m, &y)) return false;
    do {
        if (!next_field(field)) return false;
    } while (field.empty());
    if (!read_date_field(field, code[2], mon_pos == 2, &d, &m, &y)) return false;
    if (y < 100) y = y >= 31 ? 1900 + y : 2000 + y;
    if (m >= 13 || d >= 32) return false;
    *day = d;
    *month = m;
    *year = y;
    return true;
}

bool parse_date_time_text(const char* date, const char* time, const std::string& format_code, char delimiter,
                          SYSTEMTIME* out) {
    if (!date || !*date) return false;
    uint32_t d, m, y;
    if (!parse_named_date(date, format_code, delimiter, &d, &m, &y)) return false;
    return date_and_time_to_systemtime(d, m, y, time, out);
}

bool parse_iso_date_time_text(const char* text, const std::string& format_code, char delimiter, SYSTEMTIME* out) {
    if (!text) return false;
    std::string s(text);
    size_t t = s.find('T');
    if (t == npos) return false;
    std::string date = s.substr(0, t);
    std::string time = strip_trailing_z(s.substr(t + 1));
    return parse_date_time_text(date.c_str(), time.c_str(), format_code, delimiter, out);
}

bool parse_mdy_date_time_text(const char* date, const char* time, SYSTEMTIME* out) {
    if (!date || !*date) return false;
    uint32_t d, m, y;
    if (!parse_date_text(date, &d, &m, &y)) return false;
    return date_and_time_to_systemtime(d, m, y, time, out);
}

bool parse_date_time_text_w(const wchar_t* date, const wchar_t* time, SYSTEMTIME* out) {
    std::string d = date ? uni::to_utf8(std::wstring(date)) : std::string();
    std::string t = time ? uni::to_utf8(std::wstring(time)) : std::string();
    return parse_mdy_date_time_text(d.empty() ? nullptr : d.c_str(), t.empty() ? nullptr : t.c_str(), out);
}

bool parse_date_time_to_tm(const char* date, const char* time, struct tm* out) {
    if (!date && !time) return false;
    uint32_t d = 0, m = 0, y = 0, ms = 0;
    if (date && !parse_date_text(date, &d, &m, &y)) return false;
    if (time && !parse_time_of_day_ms(time, &ms)) return false;
    std::memset(out, 0, sizeof(*out));
    out->tm_year = tm_year_of(y);
    out->tm_mon = (int)m - 1;
    out->tm_mday = (int)d;
    int64_t hours = ms / 3600000;
    int64_t minutes = ms / 60000 - 60 * hours;
    int64_t seconds = ms / 1000 - 60 * minutes - 3600 * hours;
    out->tm_hour = (int)hours;
    out->tm_min = (int)minutes;
    out->tm_sec = (int)seconds;
    return true;
}

int32_t local_time_bias_of_text(uint8_t* daylight, const char* text) {
    if (daylight) *daylight = 0;
    if (!text) return 0;
    std::string s(text);
    size_t blank = s.find(' ');
    std::string date = blank == npos ? s : s.substr(0, blank);
    std::string time = blank == npos ? std::string("00:00:00") : s.substr(blank + 1);
    struct tm f;
    if (!parse_date_time_to_tm(date.c_str(), time.c_str(), &f)) return 0;
    bool dst = false;
    int32_t bias = local_time_bias(f, &dst);
    if (daylight) *daylight = dst ? 1 : 0;
    return bias;
}

uint64_t parse_iso8601_time(const std::string& text) {
    std::string date = text, time;
    size_t t = text.find('T');
    if (t != npos) {
        date = text.substr(0, t);
        time = strip_trailing_z(text.substr(t + 1));
    }
    uint32_t d = 0, m = 0, y = 0, hour = 0, minute = 0;
    double seconds = 0;
    if (!date.empty() && !parse_named_date(date.c_str(), "YMD", '-', &d, &m, &y)) return 0;
    if (!time.empty() && !parse_time_text(time.c_str(), &hour, &minute, &seconds)) return 0;
    struct tm f;
    std::memset(&f, 0, sizeof(f));
    f.tm_year = tm_year_of(y);
    f.tm_mon = (int)m - 1;
    f.tm_mday = (int)d;
    f.tm_hour = (int)hour;
    f.tm_min = (int)minute;
    double whole = std::trunc(seconds);
    f.tm_sec = (int)(uint16_t)(int64_t)whole;
    uint64_t ft = fields_to_filetime(f, 0);
    if (ft == 0) return 0;
    int64_t ns = (int64_t)((seconds - whole) * 1e9 + 0.5);
    int64_t total = (int64_t)ft + ns / 100;
    return total > 0 ? (uint64_t)total : 0;
}

uint64_t parse_rfc_date_time(const std::string& text) {
    if (text.size() < 20) return 0;
    std::string s = text;
    size_t comma = s.find(',');
    if (comma != npos) s = s.substr(comma + 1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    size_t zone = s.rfind(' ');
    if (zone == npos) return 0;
    s.erase(zone);
    trim_keep_spaces(s, false);
    size_t blank = s.rfind(' ');
    if (blank == npos) return 0;
    std::string date = s.substr(0, blank), time = s.substr(blank + 1);
    replace_chars(date, ' ', '-', false);
    uint32_t d, m, y, hour, minute, second;
    if (!parse_named_date(date.c_str(), "DMonY", '-', &d, &m, &y)) return 0;
    if (!parse_time_hms(time.c_str(), &hour, &minute, &second)) return 0;
    struct tm f;
    std::memset(&f, 0, sizeof(f));
    f.tm_year = tm_year_of(y);
    f.tm_mon = (int)m - 1;
    f.tm_mday = (int)d;
    f.tm_hour = (int)hour;
    f.tm_min = (int)minute;
    f.tm_sec = (int)second;
    return fields_to_filetime(f, 0);
}
