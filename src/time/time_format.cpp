/*
 * Turns date and time patterns into text from a time's UTC fields, by two routes. In one,
 * parse_date_format packs a pattern into a descriptor's flag word and the put_ helpers render from
 * those flags into fixed buffers. In the other, format_custom_date_time reads the pattern text
 * again on each call. A flag word of 0 means that nothing is configured: the descriptor functions
 * then fall back on the default patterns, except render_filetime_texts, which hands the case back
 * to its caller. That function also keeps the last day and second in the caller's object, so its
 * steps must leave text and keys agreeing.
 */
#include "time/time_format.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "time/time_math.h"
#include "time/time_text.h"

namespace {

constexpr size_t npos = std::string::npos;

bool contains(const std::string& s, const char* what) { return s.find(what) != npos; }

// Digits of the fraction for a time pattern: from the first "xxx" to the last
// "x"; 0 without "xxx".
uint32_t pattern_fraction_digits(const std::string& time_pattern) {
    // In "hh:mm:ss.xxx" the first "xxx" is at 9 and the last "x" at 11, so the result is 11 - 9 +
    // 1 = 3.
    size_t first = time_pattern.find("xxx");
    if (first == npos) return 0;
    size_t last = time_pattern.rfind('x');
    return (uint32_t)(last - first + 1);
}

// The two characters of value k start at offset 2 * k, so 47 is read from offset 94.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last two decimal digits of v.
inline char* put_two(char* p, unsigned v) {
    std::memcpy(p, digit_pairs + 2 * (v % 100), 2);
    return p + 2;
}

// Writes v as exactly n decimal digits (zero-filled, higher digits dropped),
// two digits a step: every field of every time text comes through here.
char* put_digits(char* p, uint64_t v, unsigned n) {
    if (n > 9) {
        for (unsigned i = n; i > 0; --i) {
            p[i - 1] = (char)('0' + v % 10);
            v /= 10;
        }
        return p + n;
    }
    // Nine digits at most: their value fits 32 bits.
    uint32_t w = v <= UINT32_MAX ? (uint32_t)v : (uint32_t)(v % 1000000000);
    // Pairs are laid down from the right end. For 1234567 and n = 7 the loop writes 67, 45 and 23,
    // and the odd digit left over, 1, goes to p[0]. For 5 and n = 3 it writes 05, then 0, giving
    // "005".
    unsigned i = n;
    for (; i >= 2; i -= 2) {
        const uint32_t pair = w % 100;
        w /= 100;
        std::memcpy(p + i - 2, digit_pairs + 2 * pair, 2);
    }
    if (i) p[0] = (char)('0' + w % 10);
    return p + n;
}

// "." and n digits of the second's fraction (1-9) at p; nothing for other
// counts. Only the low n digits are written, so a stray sub-second field
// cannot widen the text.
char* put_fraction(char* p, const systemtime_ex& u, uint32_t n) {
    // The index is the number of digits to drop from the finer field: for n = 2, microseconds
    // 123456 / 10^4 gives 12, and for n = 7, nanoseconds 123456700 / 10^2 gives 1234567. The
    // division truncates, so a fraction is never rounded up into the next second.
    static const uint64_t pow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    uint64_t value;
    if (n == 9)
        value = u.nanoseconds;
    else if (n == 6)
        value = u.microseconds;
    else if (n == 3)
        value = u.wMilliseconds;
    else if (n >= 1 && n <= 5)
        value = u.microseconds / pow10[6 - n];
    else if (n == 7 || n == 8)
        value = u.nanoseconds / pow10[9 - n];
    else
        return p;
    *p++ = '.';
    return put_digits(p, value, n);
}

void append_fraction(std::string& out, const qe::time& t, uint32_t n) {
    // The longest fraction is the dot and nine digits, ten characters. A count that put_fraction
    // does not take returns the start of the buffer, so nothing is appended.
    char buf[16];
    out.append(buf, (size_t)(put_fraction(buf, t.utc, n) - buf));
}

// Zero-filled to `width` digits, more when the value needs them. Written by
// hand: report writers format millions of stamps and printf dominated them.
std::string zero_filled(unsigned v, unsigned width) {
    // Sixteen characters hold the ten digits of the largest 32-bit value. The width must not
    // exceed the buffer either; the callers here ask for 2 and 4. The digits are made from the
    // last one backwards, and the loop runs at least once so that 0 still gives a digit.
    char buf[16];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (unsigned(end - p) < width) *--p = '0';
    return std::string(p, end);
}

std::string two_digits(unsigned v) { return zero_filled(v, 2); }

std::string four_digits(unsigned v) { return zero_filled(v, 4); }

}  // namespace

bool check_date_format(uint32_t* length, const std::string& pattern) {
    *length = 0;
    // Only the length is tested here; the letters and their order are judged by parse_date_format.
    // "dd/mm/yy" (8) and "yyyy-mm-dd" (10) pass, "dd-mmm-yyyy" (11) does not.
    if (pattern.size() != 8 && pattern.size() != 10) return false;
    *length = (uint32_t)pattern.size();
    return true;
}

bool check_date_format(const std::string& pattern) {
    uint32_t n;
    return check_date_format(&n, pattern);
}

bool check_time_format(uint32_t* length, const std::string& pattern) {
    *length = 0;
    size_t n = pattern.size();
    // "hh:mm:ss" has 8 characters and each fraction digit adds one after the dot, so ".xxx" gives
    // 12 and nine digits give 18. Lengths 9 to 11 would mean a fraction too short for the "xxx"
    // that the renderers look for, and the next test refuses them.
    if (n < 8 || n > 18 || !contains(pattern, ":")) return false;
    if (n != 8 && !(n >= 12 && contains(pattern, ".xxx"))) return false;
    *length = (uint32_t)n;
    return true;
}

bool check_time_format(const std::string& pattern) {
    uint32_t n;
    return check_time_format(&n, pattern);
}

// Records which parts the pattern has, their order and the separator; the positions themselves are
// not kept. The descriptor is reset first, so nothing of an earlier parse survives. A refused date
// pattern returns before the time pattern is read, which leaves the fraction digits at 0.
bool parse_date_format(time_format_descriptor* out, const std::string& date_pattern, const std::string& time_pattern,
                       bool pair) {
    *out = time_format_descriptor{};
    out->lowest_year = 1900;
    out->highest_year = 2600;
    out->reserved = 0;
    out->flags = pair ? tfd::pair : 0;
    if (!date_pattern.empty()) {
        const std::string& p = date_pattern;
        // The separator character itself becomes the low byte of the flags. When a pattern has
        // several, "/" wins over "-" and "-" over a blank.
        if (contains(p, "/"))
            out->flags |= '/';
        else if (contains(p, "-"))
            out->flags |= '-';
        else if (contains(p, " "))
            out->flags |= ' ';
        // "mmm" has to be tried before "mm", because a search for "mm" also succeeds inside "mmm".
        // The same holds for "yyyy" and "yy" below.
        size_t month_pos = p.find("mmm");
        if (month_pos != npos) {
            out->flags |= tfd::month_abbrev;
        } else {
            month_pos = p.find("mm");
            if (month_pos == npos) return false;
            out->flags |= tfd::month_number;
        }
        size_t year_pos = p.find("yyyy");
        if (year_pos != npos) {
            out->flags |= tfd::year4;
        } else {
            year_pos = p.find("yy");
            if (year_pos == npos) return false;
            out->flags |= tfd::year2;
        }
        if (contains(p, ",")) out->flags |= tfd::comma;
        size_t day_pos = p.find("dd");
        if (day_pos == npos) return false;
        // The order follows from the positions: "mm/dd/yyyy" has month 0, day 3 and year 6, so it
        // is month, day, year. Orders such as year, day, month match none of the three and are
        // refused.
        if (day_pos < month_pos && month_pos < year_pos)
            out->flags |= tfd::order_dmy;
        else if (month_pos < day_pos && day_pos < year_pos)
            out->flags |= tfd::order_mdy;
        else if (year_pos < month_pos && month_pos < day_pos)
            out->flags |= tfd::order_ymd;
        else
            return false;
    }
    if (!time_pattern.empty() && contains(time_pattern, "xxx")) {
        uint32_t n = pattern_fraction_digits(time_pattern);
        out->set_fraction_digits(n < 10 ? n : 9);
    }
    return true;
}

bool build_format_descriptor(time_format_descriptor* out, std::string& date_pattern, std::string& time_pattern,
                             bool pair, std::string* message) {
    if (message) message->clear();
    if (parse_date_format(out, date_pattern, time_pattern, pair)) return true;
    // The message is built before the next line replaces date_pattern; afterwards it would name
    // the default instead of the refused text. The caller's time pattern is kept, and the second
    // parse resets the descriptor, so no flags of the refused pattern remain.
    if (message) *message = "invalid " + date_pattern + ", using default format";
    date_pattern = default_date_format;
    parse_date_format(out, date_pattern, time_pattern, pair);
    return false;
}

namespace {

// The date text of the UTC fields by a configured descriptor (flags not 0),
// written at p; the end of it. Every time cell of a report comes through
// here, so the texts are assembled in fixed buffers.
char* put_descriptor_date(char* p, const systemtime_ex& u, uint32_t f) {
    // A pattern without a separator character joins its parts with "/", as
    // the pattern renderer does; no NUL ever reaches the text.
    char sep_char = (char)(f & tfd::separator_mask);
    char sep = sep_char ? sep_char : '/';
    // Each part is copied as four bytes and the end moved by its length: a
    // fixed copy, not a call (the buffers have room past the text).
    char day[4] = {}, month[4] = {}, year[4] = {};
    put_two(day, u.wDay);
    unsigned month_len = 2;
    if (f & tfd::month_abbrev) {
        // The abbreviation is copied at its own length into a four-byte part, so it must not be
        // longer than four bytes.
        std::string abbrev = month_abbrev(u.wMonth);
        month_len = (unsigned)abbrev.size();
        std::memcpy(month, abbrev.data(), month_len);
    } else {
        put_two(month, u.wMonth);
    }
    unsigned year_len = 0;
    if (f & tfd::year4) {
        // The year is written as two pairs: 2024 / 100 gives "20", then put_two takes 2024 % 100
        // and gives "24".
        put_two(put_two(year, u.wYear / 100u), u.wYear);
        year_len = 4;
    } else if (f & tfd::year2) {
        put_two(year, u.wYear);
        year_len = 2;
    }
    // The bytes copied past n are overwritten by the next part, but those of the last part stay
    // behind the returned end. Callers must take the length from the returned pointer and write
    // whatever follows the date after this call.
    auto put = [&p](const char* s, unsigned n) {
        std::memcpy(p, s, 4);
        p += n;
    };
    if (f & tfd::order_dmy) {
        put(day, 2), *p++ = sep, put(month, month_len), *p++ = sep, put(year, year_len);
    } else if (f & tfd::order_mdy) {
        put(month, month_len), *p++ = sep, put(day, 2);
        // The comma appears only when the pattern's own separator is a blank: "mm dd, yyyy" gives
        // "03 05, 2024". It tests sep_char, not the substituted separator.
        if ((f & tfd::comma) && sep_char == ' ') *p++ = ',';
        *p++ = sep, put(year, year_len);
    } else if (f & tfd::order_ymd) {
        put(year, year_len), *p++ = sep, put(month, month_len), *p++ = sep, put(day, 2);
    }
    return p;
}

// The time text ("hh:mm:ss" and the descriptor's fraction) at p; its end.
char* put_descriptor_time(char* p, const systemtime_ex& u, const time_format_descriptor& d) {
    // Hours, minutes and seconds always take exactly eight characters. render_filetime_texts
    // relies on this when it rewrites a fraction at offset 8 of the time text.
    p = put_two(p, u.wHour);
    *p++ = ':';
    p = put_two(p, u.wMinute);
    *p++ = ':';
    p = put_two(p, u.wSecond);
    return put_fraction(p, u, d.fraction_digits() > 9 ? 9 : d.fraction_digits());
}

void render_by_descriptor(std::string& date, std::string& time, const qe::time& t, const time_format_descriptor& d) {
    // One buffer serves both texts because the date is copied out before the time is written. The
    // longest time text is 18 characters.
    char buf[32];
    date.assign(buf, (size_t)(put_descriptor_date(buf, t.utc, d.flags) - buf));
    time.assign(buf, (size_t)(put_descriptor_time(buf, t.utc, d) - buf));
}

}  // namespace

bool format_time_with_descriptor(std::string& date, std::string& time, const qe::time& t,
                                 const time_format_descriptor& d) {
    date.clear();
    time.clear();
    if (!t.is_valid) return false;
    if (d.flags == 0) {
        format_date_time_or_default(date, time, t, default_date_format, default_time_format);
        return false;
    }
    render_by_descriptor(date, time, t, d);
    return true;
}

bool format_filetime_with_descriptor(std::string& date, std::string& time, uint64_t filetime,
                                     const time_format_descriptor& d) {
    // A descriptor renders the UTC fields alone: the local ones, a zone
    // lookup for every time written, are not worked out.
    if (d.flags == 0) return format_time_with_descriptor(date, time, qe::time(filetime, qe::time_type::filetime), d);
    qe::time t;
    t.set_filetime(filetime, false);
    return format_time_with_descriptor(date, time, t, d);
}

// Gives -1 for an unconfigured descriptor, 0 when the stamp fails the checks or its year lies
// outside 1900-3000, and 1 when both texts stand in out. The work depends on what out already
// holds: the same second needs only a new fraction, the same day a new time text, and another day
// or other flags both texts. Sizes are zeroed first, so a result other than 1 leaves empty views.
int render_filetime_texts(filetime_texts& out, uint64_t filetime, const time_format_descriptor& d) {
    out.date_size = out.time_size = 0;
    if (d.flags == 0) return -1;
    // The checks of qe::time::set_filetime: no time, bit 63, and the first
    // second of 1970 (an unsigned difference: earlier stamps pass).
    if (filetime == 0 || (filetime >> 63) != 0 || filetime - qe::epoch::unix_1970 < qe::ticks_per_second) return 0;
    const uint64_t second = filetime / qe::ticks_per_second;
    const uint64_t ticks = filetime % qe::ticks_per_second;
    systemtime_ex u;
    // The remainder counts 100 ns ticks: 1234567 ticks give 123 milliseconds, 123456 microseconds
    // and 123456700 nanoseconds.
    u.wMilliseconds = (uint16_t)(ticks / 10000);
    u.microseconds = ticks / 10;
    u.nanoseconds = ticks * 100;
    const uint32_t digits = d.fraction_digits() > 9 ? 9 : d.fraction_digits();
    // The flags also hold the number of fraction digits, so equal flags mean the same date layout
    // and the same fraction length. The initial UINT64_MAX cannot match, since a FILETIME divided
    // into seconds never gets that large.
    if (second == out.second && d.flags == out.day_flags) {
        // Its day is the one of the date text (the day's own checks passed)
        // and the hours, minutes and seconds stand: only the fraction.
        out.date_size = out.day_size;
        char* time = out.text + out.date_size + 1;
        // Eight characters skip the "hh:mm:ss" already in place. With no fraction digits
        // put_fraction returns its start, and the size is 8.
        out.time_size = (uint8_t)(put_fraction(time + 8, u, digits) - time);
        return 1;
    }
    const uint64_t day = filetime / qe::ticks_per_day;
    if (day != out.day || d.flags != out.day_flags) {
        // The kept second is dropped before the date text changes. A date of another length moves
        // the time text, and the four-byte copies can run over its first characters, so the
        // fraction-only path must not be taken until the time is written again.
        out.second = UINT64_MAX;
        // 1601-01-01 is day -134774 of 1970.
        constexpr int64_t days_1601_to_1970 = 134774;
        int64_t year;
        unsigned month, mday;
        qe::civil_from_days((int64_t)day - days_1601_to_1970, year, month, mday);
        out.day = day;
        out.day_flags = d.flags;
        // The year is kept even when it is out of range, with 3001 standing for any later one, so
        // that further stamps of the same day are refused without another calendar calculation.
        out.day_year = year > 3000 ? 3001 : (int32_t)year;
        out.day_size = 0;
        if (year >= 1900 && year <= 3000) {
            // Only year, month and day are filled in, as put_descriptor_date reads no other
            // fields.
            systemtime_ex date;
            date.wYear = (uint16_t)year;
            date.wMonth = (uint16_t)month;
            date.wDay = (uint16_t)mday;
            out.day_size = (uint8_t)(put_descriptor_date(out.text, date, d.flags) - out.text);
        }
    }
    // This check stands outside the block above because a day found already stored may be one
    // whose year was out of range and which has no date text.
    if (out.day_year > 3000 || out.day_year < 1900) return 0;
    // Seconds since midnight, at most 86399: 45296 gives 12 hours, 34 minutes and 56 seconds.
    const uint64_t seconds = filetime % qe::ticks_per_day / qe::ticks_per_second;
    u.wHour = (uint16_t)(seconds / 3600);
    u.wMinute = (uint16_t)(seconds % 3600 / 60);
    u.wSecond = (uint16_t)(seconds % 60);
    out.date_size = out.day_size;
    char* time = out.text + out.date_size;
    *time++ = ' ';
    out.time_size = (uint8_t)(put_descriptor_time(time, u, d) - time);
    // Set last, once the time text is complete, so that a stored second always has its text behind
    // it.
    out.second = second;
    return 1;
}

bool write_time_with_descriptor(std::ostream& os, const qe::time& t, time_format_descriptor& d) {
    if (!t.is_valid) return false;
    // The defaults are written into the caller's descriptor, so later calls with the same object
    // skip this step and render by its flags.
    if (d.flags == 0) parse_date_format(&d, default_date_format, default_time_format, true);
    std::string date, time;
    format_time_with_descriptor(date, time, t, d);
    // The fill character, alignment and number base set here remain in force on the stream after
    // the call.
    os << std::setfill('0') << std::right << std::dec << date << ' ' << time;
    return true;
}

std::string& filetime_text_with_descriptor(std::string& out, uint64_t filetime, time_format_descriptor& d) {
    out.clear();
    std::ostringstream os;
    if (write_time_with_descriptor(os, qe::time(filetime, qe::time_type::filetime), d)) out = os.str();
    return out;
}

// The pattern only selects parts, order and separator; its other characters are not copied. It
// accepts more than parse_date_format: "yyyy-dd-mm" is rendered here as year, day, month, and a
// date pattern lacking a part still gives a text.
bool format_custom_date_time(std::string& date, std::string& time, const qe::time& t, const std::string& date_pattern,
                             const std::string& time_pattern) {
    date.clear();
    time.clear();
    if (!t.is_valid) return false;
    if (!date_pattern.empty()) {
        const std::string& p = date_pattern;
        std::string sep = "/";
        bool blank_sep = false;
        if (contains(p, "/"))
            sep = "/";
        else if (contains(p, "-"))
            sep = "-";
        else if (contains(p, " ")) {
            sep = " ";
            blank_sep = true;
        }
        // "mm" is also found inside "mmm", and "yy" inside "yyyy", so mm and yy give the positions
        // of month and year in either spelling.
        size_t mmm = p.find("mmm"), mm = p.find("mm"), dd = p.find("dd"), yy = p.find("yy");
        std::string month = mmm == npos ? two_digits(t.month()) : month_abbrev(t.month());
        bool comma = blank_sep && mm != npos && dd != npos && mm < dd && p.find(',', dd) != npos;
        std::string day = two_digits(t.day());
        std::string year = four_digits(t.year());
        // four_digits gives at least four characters, so taking the last two is always possible:
        // "2024" becomes "24".
        if (!contains(p, "yyyy") && yy != npos) year = year.substr(year.size() - 2);
        // When day, month or year has no place in the pattern, the date falls back to
        // month/day/year with "/", whatever separator was found.
        if (yy == npos || mm == npos || dd == npos) {
            date = month + "/" + day + "/" + year;
        } else {
            // Month and day are ordered between themselves first, then the year goes in front only
            // if the pattern starts with it. For "yyyy-mm-dd" the pair is "03-05" and the date
            // "2024-03-05".
            std::string pair = mm < dd ? month + sep + day + (comma ? "," : "") : day + sep + month;
            date = yy == 0 ? year + sep + pair : pair + sep + year;
        }
    }
    if (!time_pattern.empty()) {
        const std::string& p = time_pattern;
        if (contains(p, "hh:mm")) time = two_digits(t.hour()) + ":" + two_digits(t.minute());
        if (contains(p, "ss")) {
            time += ':';
            time += two_digits(t.second());
        }
        // The fraction carries its own dot. More than nine digits add nothing here, whereas a
        // descriptor is capped at nine.
        if (contains(p, "xxx")) append_fraction(time, t, pattern_fraction_digits(p));
    }
    return true;
}

bool format_custom_date_time_whole_seconds(std::string& date, std::string& time, const qe::time& t,
                                           const std::string& date_pattern, const std::string& time_pattern) {
    bool ok = format_custom_date_time(date, time, t, date_pattern, time_pattern);
    // The only dot in a time text is the one put_fraction writes, so cutting from it leaves
    // "12:34:56" of "12:34:56.789".
    size_t dot = time.find('.');
    if (dot != npos) time.erase(dot);
    return ok;
}

bool format_date_time_or_default(std::string& date, std::string& time, const qe::time& t, const char* date_pattern,
                                  const char* time_pattern) {
    if (!date_pattern || !time_pattern) {
        // The four switches are, in order, fraction, two-digit year, locale and nanoseconds, as
        // format_by_combined_pattern passes them. The result on this path is true whether or not t
        // is valid.
        format_date_time(date, time, t, true, false, false, false);
        return true;
    }
    return format_custom_date_time(date, time, t, date_pattern, time_pattern);
}

bool format_by_combined_pattern(std::string& date, std::string& time, const qe::time& t, const std::string& pattern,
                                bool fraction, bool two_digit_year, bool use_locale, bool nanoseconds) {
    // The four switches matter only for an empty pattern; with any other, the pattern alone
    // decides the texts.
    if (pattern.empty()) {
        date.clear();
        time.clear();
        if (!t.is_valid) return false;
        format_date_time(date, time, t, fraction, two_digit_year, use_locale, nanoseconds);
        return true;
    }
    std::string date_pattern, time_pattern;
    // The first blank ends the date part, so a date within a combined pattern must be separated by
    // "/" or "-". A pattern with no blank, "/", "-" or ":" leaves both parts empty, and a valid
    // time then gives two empty texts and true.
    size_t blank = pattern.find(' ');
    if (blank != npos) {
        date_pattern = pattern.substr(0, blank);
        time_pattern = pattern.substr(blank + 1);
    } else if (contains(pattern, "/") || contains(pattern, "-")) {
        date_pattern = pattern;
    } else if (contains(pattern, ":")) {
        time_pattern = pattern;
    }
    return format_custom_date_time(date, time, t, date_pattern, time_pattern);
}

bool filetime_text_full(std::string& out, int64_t filetime) {
    // Zero returns before out is cleared, so the caller's text stays as it was. A nonzero value
    // that is no valid time gives true with an empty text.
    if (filetime == 0) return false;
    out.clear();
    qe::time t(filetime, qe::time_type::filetime);
    if (!t.is_valid) return true;
    std::string date, time;
    format_custom_date_time(date, time, t, "yyyy-mm-dd", "hh:mm:ss.xxxxxxxxx");
    out = date + " " + time;
    return true;
}

std::string& filetime_custom_text(std::string& out, uint64_t filetime, const std::string& date_pattern,
                                  const std::string& time_pattern) {
    out.clear();
    qe::time t(filetime, qe::time_type::filetime);
    if (!t.is_valid) return out;
    std::string date, time;
    format_custom_date_time(date, time, t, date_pattern, time_pattern);
    // The blank is added even when one pattern is empty: a date pattern alone gives the date
    // followed by a blank. Only an invalid time leaves out empty.
    out = date + " " + time;
    return out;
}
