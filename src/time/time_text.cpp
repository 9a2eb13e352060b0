/*
 * Renders times as text. Many paths lead to format_date_time, which builds separate date and time
 * strings from one qe::time; the stream writers join the pair with a blank, and the wide forms
 * build narrow text first and convert it. The field-dump lines hand such a text to debug_output as
 * a note. The other formats print their fields directly, through snprintf or stream manipulators.
 * Some writers put the stream's fill and flags back through a guard, while write_ntp_stamp and
 * write_time_underscored leave their settings on the caller's stream.
 */
#include "time/time_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

#include "time/time_convert.h"
#include "time/time_math.h"
#include "util/text/qe_string.h"

// The extern declarations in the header give these const arrays external linkage; without them
// they would be local to this source.
const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string month_abbrev(int month) {
    if (month < 1 || month > 12) return std::string();
    return month_names[month - 1];
}

namespace {

// Restores a stream's fill and format flags when it goes out of scope.
template <class Stream>
class stream_state_guard {
public:
    explicit stream_state_guard(Stream& s) : s_(s), flags_(s.flags()), fill_(s.fill()) {}
    // Field width needs no saving: the standard number and string inserters reset it to 0 after
    // each item.
    ~stream_state_guard() {
        s_.flags(flags_);
        s_.fill(fill_);
    }

private:
    Stream& s_;
    std::ios_base::fmtflags flags_;
    typename Stream::char_type fill_;
};

// Formats the date by the named locale's own 'x' pattern. The locale constructor throws for a name
// the system does not know, and exceptions become false here. out is assigned only after
// formatting, so the caller can fall back to the numeric date.
bool locale_date_text(std::string& out, const std::string& name, const qe::time& t) {
    try {
        std::locale loc(name.c_str());
        struct tm f;
        std::memset(&f, 0, sizeof(f));
        // struct tm counts years from 1900 and months from 0: 5 January 2024 becomes 124, 0, 5.
        f.tm_year = t.year() - 1900;
        f.tm_mon = t.month() - 1;
        f.tm_mday = t.day();
        f.tm_hour = t.hour();
        f.tm_min = t.minute();
        f.tm_sec = t.second();
        std::ostringstream os;
        os.imbue(loc);
        const auto& facet = std::use_facet<std::time_put<char>>(loc);
        facet.put(std::ostreambuf_iterator<char>(os), os, ' ', &f, 'x');
        out = os.str();
        return true;
    } catch (...) {
        return false;
    }
}

// Trial construction: std::locale reports an unsupported name only by throwing. The object is
// discarded, and the caller keeps just the name.
bool locale_constructs(const std::string& name) {
    try {
        std::locale loc(name.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool get_date_locale(std::string& name) {
    name.clear();
    if (locale_constructs(name)) return true;
    // LC_TIME comes before LANG, the general default, as in the POSIX order. name is set only once
    // its candidate has constructed.
    for (const char* ref : {"%LC_TIME%", "%LANG%"}) {
        std::string candidate = expand_env_vars(ref, false);
        if (locale_constructs(candidate)) {
            name = candidate;
            return true;
        }
    }
    name.clear();
    return false;
}

// A locale date that succeeds overrides two_digit_year, and the time stays numeric even with
// use_locale. nanoseconds has an effect only together with fraction.
void format_date_time(std::string& date, std::string& time, const qe::time& t, bool fraction,
                      bool two_digit_year, bool use_locale, bool nanoseconds) {
    date.clear();
    time.clear();
    if (!t.is_valid) return;
    char buf[30];
    std::string locale_name;
    bool locale_done = false;
    if (use_locale && get_date_locale(locale_name)) locale_done = locale_date_text(date, locale_name, t);
    if (!locale_done) {
        if (two_digit_year) {
            // 1999 gives 99 and 2024 gives 24; the format width is a minimum, so 2105 prints as
            // 105.
            int yy = t.year() < 2000 ? t.year() - 1900 : t.year() - 2000;
            std::snprintf(buf, sizeof(buf), "%02d-%02d-%02d", yy, t.month(), t.day());
        } else {
            std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d", t.year(), t.month(), t.day());
        }
        // Copied out here because buf is reused for the time.
        date = buf;
    }
    if (!fraction)
        std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    else if (nanoseconds)
        std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d.%09" PRIu64, t.hour(), t.minute(), t.second(),
                      t.nanosecond());
    else
        std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d.%03d", t.hour(), t.minute(), t.second(),
                      (int)t.utc.wMilliseconds);
    time = buf;
}

void format_date_time_ms(std::string& date, std::string& time, const qe::time& t, bool use_locale) {
    format_date_time(date, time, t, true, false, use_locale, false);
}

void format_date_time_s(std::string& date, std::string& time, const qe::time& t, bool use_locale) {
    format_date_time(date, time, t, false, false, use_locale, false);
}

void format_date_time_w(std::wstring& date, std::wstring& time, const qe::time& t, bool use_locale) {
    date.clear();
    time.clear();
    std::string d, tt;
    format_date_time_ms(d, tt, t, use_locale);
    date = uni::to_wide(d);
    time = uni::to_wide(tt);
}

void date_time_text(std::string& out, const qe::time& t) {
    std::string d, tt;
    format_date_time(d, tt, t, true, false, false, false);
    out = d + " " + tt;
}

namespace {

// Shared body of the stream writers below, which differ only in flags and invalid text. Validity
// is tested first because format_date_time would return two empty strings and only the blank would
// be written.
std::ostream& write_pair_or(std::ostream& os, const qe::time& t, bool fraction, bool two_digit_year,
                            const char* invalid_text) {
    if (!t.is_valid) return os << invalid_text;
    std::string d, tt;
    format_date_time(d, tt, t, fraction, two_digit_year, false, false);
    return os << d << ' ' << tt;
}

}  // namespace

std::ostream& write_date_time(std::ostream& os, const qe::time& t) { return write_pair_or(os, t, true, false, " "); }

std::ostream& write_date_time_yy_ms(std::ostream& os, const qe::time& t) {
    return write_pair_or(os, t, true, true, "0000-00-00 00:00:00");
}

std::ostream& write_date_time_yy(std::ostream& os, const qe::time& t) {
    return write_pair_or(os, t, false, true, "00/00/00 00:00:00");
}

std::ostream& write_date_time_ymd(std::ostream& os, const qe::time& t) {
    return write_pair_or(os, t, false, false, "00/00/00 00:00:00");
}

std::ostream& write_filetime_yy_ms(std::ostream& os, int64_t filetime) {
    return write_date_time_yy_ms(os, qe::time(filetime, qe::time_type::filetime));
}

std::wostream& write_date_time_yy_ms_w(std::wostream& os, const qe::time& t) {
    std::ostringstream narrow;
    write_date_time_yy_ms(narrow, t);
    return os << uni::to_wide(narrow.str());
}

// ---- field-dump lines -------------------------------------------------------------

namespace {

// Splits the packed value into the two-word array the qe::time constructor takes, low word first:
// 0x6C2558C5 gives 0x58C5, then 0x6C25.
std::string dos_pair_note(uint32_t dos_pair) {
    uint16_t pair[2] = {(uint16_t)(dos_pair & 0xFFFF), (uint16_t)(dos_pair >> 16)};
    qe::time t(pair, true);
    std::ostringstream os;
    write_date_time(os, t);
    return os.str();
}

std::string filetime_note(uint64_t filetime) {
    qe::time t(filetime, qe::time_type::filetime);
    std::ostringstream os;
    write_date_time(os, t);
    return os.str();
}

}  // namespace

uint32_t debug_output_dos_time(std::ostream& os, const char* label, uint32_t dos_pair, uint64_t offset,
                               int32_t width) {
    std::string note = dos_pair_note(dos_pair);
    return debug_output(os, label, dos_pair, offset, width, note.c_str(), 0);
}

uint32_t debug_output_dos_time(dump_target& ctx, const char* label, uint32_t dos_pair, uint64_t offset,
                               int32_t width) {
    // Tested before the note is built, so a disabled target costs no formatting and a null stream
    // is not dereferenced.
    if (!ctx.out || !ctx.enabled) return 0;
    return debug_output_dos_time(*ctx.out, label, dos_pair, offset, width);
}

uint32_t debug_output_filetime(std::ostream& os, const char* label, uint64_t filetime, uint64_t offset,
                               int32_t width) {
    std::string note = filetime_note(filetime);
    return debug_output(os, label, filetime, offset, width, note.c_str(), 0);
}

uint32_t debug_output_filetime(dump_target& ctx, const char* label, uint64_t filetime, uint64_t offset,
                               int32_t width) {
    if (!ctx.out || !ctx.enabled) return 0;
    return debug_output_filetime(*ctx.out, label, filetime, offset, width);
}

// ---- NTP stamp text ---------------------------------------------------------------

std::ostream& write_ntp_stamp(std::ostream& os, const uint64_t& stamp) {
    uint8_t b[8];
    // The copy keeps the bytes in memory order and the shifts read them as big-endian, the NTP
    // wire order, whatever the host's own order is. Bytes 00 00 00 01 80 00 00 00 give seconds 1
    // and fraction 0x80000000.
    std::memcpy(b, &stamp, 8);
    uint32_t seconds = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    uint32_t fraction = ((uint32_t)b[4] << 24) | ((uint32_t)b[5] << 16) | ((uint32_t)b[6] << 8) | b[7];
    os << std::hex << std::setfill('0') << std::setw(8) << seconds << "." << std::setw(8) << fraction;
    // The fraction counts units of 2^-32 second: 0x80000000 becomes 5000000 ticks, half a second.
    double ticks = (double)fraction * 1e7 / 4294967296.0;
    qe::time t(qe::epoch::ntp_1900 + (uint64_t)seconds * qe::ticks_per_second, ticks);
    std::string d, tt;
    format_date_time(d, tt, t, true, false, false, true);
    // An empty date means the time was invalid; the hexadecimal form then stands alone.
    if (!d.empty()) os << " : [" << d << " " << tt << " UTC]";
    return os;
}

// The wrapper type selects this overload; a bare uint64_t would print as an ordinary number.
std::ostream& operator<<(std::ostream& os, const ntp_stamp_text& s) { return write_ntp_stamp(os, s.stamp); }

// ---- fixed formats ----------------------------------------------------------------

bool systemtime_text(std::string& out, const SYSTEMTIME& st) {
    // Fields are printed without range checks. Seven five-digit values, the longest a uint16_t
    // allows, take 43 characters and still fit.
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%02d/%02d/%04d : %02d:%02d:%02d.%03d", st.wMonth, st.wDay, st.wYear, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    out = buf;
    return true;
}

bool mail_date_text(std::string& out, int64_t unix_time, int32_t bias_minutes) {
    if (unix_time == 0) unix_time = (int64_t)::time(nullptr);
    struct tm f;
    if (!unix_to_tm_utc0(unix_time, &f)) return false;
    // The bias is UTC minus local, so the printed sign is the opposite: -90 gives hours 1 and a
    // remainder of -30, made positive below, hence +0130; 300 gives -0500.
    int zone_hours = -(bias_minutes / 60);
    int zone_minutes = bias_minutes % 60;
    if (zone_minutes < 0) zone_minutes = -zone_minutes;
    char buf[96];
    // Precision pads the digits without counting the sign; a zero-padded width of 2 would print
    // hour 1 as +1.
    std::snprintf(buf, sizeof(buf), "%s; %02d %s %d %02d:%02d:%02d %+.2d%.2d", day_names[f.tm_wday % 7], f.tm_mday,
                  month_names[f.tm_mon % 12], f.tm_year + 1900, f.tm_hour, f.tm_min, f.tm_sec, zone_hours,
                  zone_minutes);
    out = buf;
    return true;
}

bool unix_to_iso8601_text(int64_t unix_time, std::string& out, float hours) {
    if (unix_time < 0) return false;
    int64_t offset, t;
    // The order matters: offset is read only after its conversion succeeded. The builtin returns
    // true when the sum leaves 64 bits, and out is then untouched.
    if (!qe::hours_to_offset_seconds(hours, &offset) || __builtin_add_overflow(unix_time, offset, &t)) return false;
    struct tm f;
    unix_to_tm_utc(&f, t);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02dZ", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                  f.tm_hour, f.tm_min, f.tm_sec);
    out = buf;
    return true;
}

bool gmt_date_now(std::string& out) {
    out.clear();
    // One reading of the clock supplies every field, so date and time cannot fall on different
    // sides of midnight.
    qe::time t = qe::time::now();
    std::ostringstream os;
    // The day goes out before any padding is set and keeps a single digit, while setw(2) turns
    // hour 8 into 08.
    os << day_names[t.utc.wDayOfWeek % 7] << ", " << t.day() << " " << month_abbrev(t.month()) << " " << t.year()
       << " " << std::setfill('0') << std::setw(2) << t.hour() << ":" << std::setw(2) << t.minute() << ":"
       << std::setw(2) << t.second() << " GMT";
    out = os.str();
    return true;
}

// ---- underscored stamps -----------------------------------------------------------

void write_time_underscored(std::ostream& os, uint64_t filetime, bool with_hm, bool with_seconds, bool with_ms) {
    // Clears what the stream may carry: with left adjustment, month 5 would come out as 50.
    os << std::setfill('0') << std::dec << std::right;
    qe::time t(filetime, qe::time_type::filetime);
    os << std::setw(4) << t.year() << "_" << std::setw(2) << t.month() << "_" << std::setw(2) << t.day();
    // Each part follows its own flag alone, so seconds can appear without hours and minutes.
    if (with_hm) os << "_" << std::setw(2) << t.hour() << std::setw(2) << t.minute();
    if (with_seconds) os << "_" << std::setw(2) << t.second();
    if (with_ms) os << "_" << std::setw(3) << t.utc.wMilliseconds;
}

void write_time_underscored_all(std::ostream& os, uint64_t filetime, bool all) {
    write_time_underscored(os, filetime, all, all, all);
}

void write_time_underscored_w(std::wostream& os, uint64_t filetime, bool all) {
    std::ostringstream narrow;
    write_time_underscored_all(narrow, filetime, all);
    os << uni::to_wide(narrow.str());
}

// ---- raw forms and dump writers ------------------------------------------------------

std::ostream& write_filetime_hex(std::ostream& os, const FILETIME& ft) {
    stream_state_guard<std::ostream> g(os);
    // High half first, with both halves padded to eight digits, so they read as one 64-bit number:
    // high 0x1DA3F and low 5 give 0x0001DA3F00000005.
    os << "0x" << std::hex << std::setfill('0') << std::setw(8) << ft.dwHighDateTime << std::setw(8)
       << ft.dwLowDateTime;
    return os;
}

std::ostream& write_date_ymd(std::ostream& os, const qe::time& t) {
    stream_state_guard<std::ostream> g(os);
    os << std::dec << std::setfill('0') << std::setw(4) << t.year() << "-" << std::setw(2) << t.month() << "-"
       << std::setw(2) << t.day();
    return os;
}

namespace {

// Works in its own stream, so the caller's fill and number base play no part, and the narrow and
// wide writers share one text.
std::string mdy_text(const qe::time& t, bool date_only) {
    std::ostringstream os;
    os << std::setfill('0') << std::setw(2) << t.month() << "/" << std::setw(2) << t.day() << "/" << std::setw(4)
       << t.year();
    if (!date_only)
        os << " : " << std::setw(2) << t.hour() << ":" << std::setw(2) << t.minute() << ":" << std::setw(2)
           << t.second() << " [ " << std::setw(3) << t.utc.wMilliseconds << " ms ]";
    return os.str();
}

}  // namespace

std::ostream& write_time_mdy(std::ostream& os, const qe::time& t, bool date_only) {
    return os << mdy_text(t, date_only);
}

std::wostream& write_time_mdy(std::wostream& os, const qe::time& t, bool date_only) {
    return os << uni::to_wide(mdy_text(t, date_only));
}

std::ostream& write_dos_pair(std::ostream& os, const uint16_t pair[2]) {
    stream_state_guard<std::ostream> g(os);
    os << std::dec << pair[0] << " : " << pair[1];
    return os;
}

std::ostream& write_fixed_16_16_seconds(std::ostream& os, const uint16_t pair[2]) {
    // The first word is whole seconds and the second counts 1/65536 second: {1, 32768} gives "1.5
    // secs" at default precision.
    os << ((double)pair[0] + (double)pair[1] / 65536.0) << " secs";
    return os;
}

void print_fixed_16_16_seconds(std::ostream& os, const uint16_t pair[2]) { write_fixed_16_16_seconds(os, pair); }

// A null text still produces an empty line, and std::endl flushes after it.
void dump_line(dump_target& ctx, const char* text) {
    if (!ctx.enabled || !ctx.out) return;
    *ctx.out << (text ? text : "") << std::endl;
}

void write_lines(std::ostream& os, const std::vector<std::string>& lines) {
    for (const auto& l : lines) os << l << std::endl;
}

void write_trace_prefix(std::ostream& os, const char* path) {
    if (!path) return;
    os << "[";
    write_date_time(os, qe::time::now());
    std::string dir, name;
    // When the path cannot be split, all of it serves as the name. No line end follows, so the
    // caller's message continues on the same line.
    if (!split_path(path, dir, name)) name = path;
    os << " UTC] : " << name << " ";
}
