// Time values built from date text, from text with a format code and from
// hexadecimal text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "time/qe_time.h"
#include "time/time_convert.h"
#include "time/time_math.h"
#include "time/time_parse.h"
#include "util/text/qe_string.h"

namespace {

constexpr size_t npos = std::string::npos;

// A type code that has no form here is a caller's mistake, not bad data.
[[noreturn]] void precondition_failed(const char* function) {
    std::fprintf(stderr, "assertion failed in %s (qe_time)\n", function);
    std::abort();
}

bool no_text_form(uint32_t type) {
    switch (type) {
    case 16: case 32: case 64: case 128: case 256: case 512: case 1024: case 4096: case 8192: case 16384:
    case 32768: case 65536: case 0x20000: case 0x40000: case 0x80000: case 0xFFFFFFFFu:
        return true;
    default:
        return false;
    }
}

}  // namespace

uint64_t hex_text_to_u64(const std::string& text) {
    std::string high, low = text;
    if (text.size() >= 9) {
        high = text.substr(0, text.size() - 8);
        low = text.substr(text.size() - 8);
    }
    uint64_t h = high.empty() ? 0 : (uint64_t)std::strtoul(high.c_str(), nullptr, 16);
    uint64_t l = low.empty() ? 0 : (uint64_t)std::strtoul(low.c_str(), nullptr, 16);
    return (h << 32) + (l & 0xFFFFFFFFULL);
}

namespace qe {

time::time(const char* text, bool utc_flag) {
    reset();
    if (!text) return;
    std::string s(text);
    size_t blank = s.find(' ');
    std::string date = blank == npos ? s : s.substr(0, blank);
    std::string clock = blank == npos ? std::string("00:00:00") : s.substr(blank + 1);
    struct tm f;
    if (!parse_date_time_to_tm(date.c_str(), clock.c_str(), &f)) return;
    set_fields(f, 0, utc_flag);
}

time::time(const char* text, const std::string& format_code, char delimiter) {
    reset();
    if (!text) return;
    std::string s(text);
    std::string date = s, clock = "00:00:00";
    if (delimiter == ' ') {
        size_t last = s.rfind(' ');
        if (last != npos) {
            std::string word = s.substr(last + 1);
            trim(word);
            if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
                date = s.substr(0, last);
                clock = s.substr(last + 1);
            } else {
                // The last word (a zone name) is dropped; the word before it is the time.
                std::string rest = s.substr(0, last);
                size_t before = rest.rfind(' ');
                if (before == npos) return;
                clock = rest.substr(before + 1);
                date = rest.substr(0, before);
            }
        }
    } else {
        size_t cut = s.find(' ');
        if (cut == npos) cut = s.find('T');
        if (cut != npos) {
            date = s.substr(0, cut);
            clock = s.substr(cut + 1);
        }
    }
    std::string code = format_code;
    char delim = delimiter;
    if (format_code.find("Mon") != npos) {
        uint32_t d, m, y;
        if (!parse_named_date(date.c_str(), format_code, delimiter, &d, &m, &y)) return;
        date = std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d);
        code = "YMD";
        delim = '/';
    }
    SYSTEMTIME st;
    if (!parse_date_time_text(date.c_str(), clock.c_str(), code, delim, &st)) return;
    struct tm f;
    std::memset(&f, 0, sizeof(f));
    f.tm_sec = st.wSecond;
    f.tm_min = st.wMinute;
    f.tm_hour = st.wHour;
    f.tm_mday = st.wDay;
    f.tm_mon = (int)st.wMonth - 1;
    f.tm_year = (int)st.wYear - 1900;
    set_fields(f, st.wMilliseconds, true);
}

time::time(const std::string& hex_text, uint32_t type) {
    reset();
    if (no_text_form(type)) precondition_failed("time");
    uint64_t ft = 0;
    switch (type) {
    case time_type::filetime:
        ft = hex_text_to_u64(hex_text);
        break;
    case time_type::chrome:
        if (!checked_filetime(0, (int64_t)hex_text_to_u64(hex_text), 10, &ft)) return;
        break;
    case time_type::firefox3: {
        int64_t v = (int64_t)hex_text_to_u64(hex_text);
        __int128 r = (__int128)(v / 1000000) * 10000000 + (__int128)(v % 1000000) * 10 +
                     (__int128)epoch::unix_1970;
        if (r < 0 || r > (__int128)INT64_MAX) return;
        ft = (uint64_t)r;
        break;
    }
    case time_type::unix_seconds: {
        int64_t v = std::strtoll(hex_text.c_str(), nullptr, 10);
        if (v < 1) return;
        if (!checked_filetime((int64_t)epoch::unix_1970, v, (int64_t)ticks_per_second, &ft)) return;
        unix_seconds = (uint64_t)v;
        break;
    }
    case time_type::vhd:
        ft = (hex_text_to_u64(hex_text) & 0xFFFFFFFFULL) * ticks_per_second + epoch::vhd_2000;
        break;
    default:
        return;
    }
    set_filetime(ft);
}

}  // namespace qe

void _windows_systemtime(SYSTEMTIME* out, int64_t value, int type) {
    *out = SYSTEMTIME{};
    if (type == (int)qe::time_type::unix_seconds) {
        struct tm f;
        if (!unix_to_tm(value, &f, 0.0f)) return;
        out->wYear = (uint16_t)(f.tm_year + 1900);
        out->wMonth = (uint16_t)(f.tm_mon + 1);
        out->wDayOfWeek = (uint16_t)f.tm_wday;
        out->wDay = (uint16_t)f.tm_mday;
        out->wHour = (uint16_t)f.tm_hour;
        out->wMinute = (uint16_t)f.tm_min;
        out->wSecond = (uint16_t)f.tm_sec;
        out->wMilliseconds = 0;
        return;
    }
    if (type == (int)qe::time_type::filetime) {
        if (value < 0) precondition_failed("_windows_systemtime");
        systemtime_ex st;
        if (filetime_to_systemtime_ex(&st, (uint64_t)value)) *out = st;
        return;
    }
    precondition_failed("_windows_systemtime");
}
