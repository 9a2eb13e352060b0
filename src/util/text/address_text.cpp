/*
 * Formats binary addresses, doubles and counts of seconds as text. The address forms go through
 * snprintf into stack buffers large enough for their longest result, while fractions and durations
 * go through a fresh string stream, so no formatting flags carry over between calls. The functions
 * share no state, and the wide IPv4 form is the narrow one converted afterwards.
 */
#include "util/text/address_text.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "util/cell/text_escapes.h"
#include "util/text/uni.h"

bool net_address_to_text(const uint8_t* b, int32_t length, std::string& out) {
    out.clear();
    if (!b) return false;
    char buf[32];
    if (length == 4)
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    else if (length == 6)
        std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    else if (length == 8)
        std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5],
                      b[6], b[7]);
    else
        return false;
    out = buf;
    return true;
}

bool ipv4_to_text(uint32_t a, std::string& out) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", int(a >> 24), int((a >> 16) & 0xFF), int((a >> 8) & 0xFF),
                  int(a & 0xFF));
    out = buf;
    return true;
}

bool ipv4_to_text_wide(uint32_t address, std::wstring& out) {
    out.clear();
    std::string narrow;
    ipv4_to_text(address, narrow);
    out = uni::to_wide(narrow);
    return true;
}

bool ipv6_to_text(const uint8_t* groups, int32_t byte_length, std::string& out) {
    if (!groups || byte_length <= 0) return false;
    // Integer division drops an odd trailing byte.
    const int32_t n = byte_length / 2;
    std::string text;
    // 0 before the first zero run, 1 inside it, 2 after it.
    int state = 0;
    bool need_colon = false;
    char buf[8];
    for (int32_t i = 0; i < n; ++i) {
        uint32_t g = uint32_t(groups[2 * i]) << 8 | groups[2 * i + 1];
        // Only the first zero run is shortened; a zero met in state 2 falls through and is
        // printed. Groups 1,0,0,2,0,3 give "1::2:0:3".
        if (g == 0 && state < 2) {
            if (state == 0) text += "::";
            state = 1;
            // The "::" already separates, so the next group must not add a third colon.
            need_colon = false;
            continue;
        }
        if (state == 1) state = 2;
        if (need_colon) text.push_back(':');
        std::snprintf(buf, sizeof buf, "%x", g);
        text += buf;
        need_colon = true;
    }
    out = text;
    return true;
}

std::string double_to_text_fixed2(double value) {
    std::ostringstream os;
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(2);
    os << value;
    return os.str();
}

double round_to_hundredths(double value) {
    float v = float(value);
    // Adding 0.5 before floor rounds to the nearest step, halves going up: -0.125 becomes -12.5,
    // then -12, and returns as -0.12.
    float scaled = std::floor(v * 100.0f + 0.5f);
    return double(scaled) / 100.0;
}

std::string& double_to_text(std::string& out, uint32_t precision, double value) {
    out.clear();
    // The negated test also catches NaN, which fails the comparison. The upper limit is 2^64,
    // because converting a double that large to uint64_t is undefined.
    if (!(value >= 0.0) || value >= 18446744073709551616.0) {
        // Outside the domain: the plain stream text.
        std::ostringstream os;
        os << value;
        out = os.str();
        return out;
    }
    double whole = std::floor(value);
    out = std::to_string(uint64_t(whole));
    double fraction = value - whole;
    if (fraction != 0.0) {
        std::ostringstream os;
        os.precision(int(precision));
        os << fraction;
        std::string f = os.str();
        size_t at = f.find("0.");
        // Erases the '0' but keeps the point: 3.25 leaves 0.25, which becomes ".25" and follows
        // "3".
        if (at != std::string::npos) f.erase(at, 1);
        out += f;
    }
    return out;
}

std::string duration_text(uint32_t seconds) {
    if (seconds == 0 || seconds == 0xFFFFFFFFu) return std::string();
    const struct {
        uint32_t value;
        const char* unit;
    } parts[] = {{seconds / 86400, " day"}, {(seconds / 3600) % 24, " hour"}, {(seconds / 60) % 60, " min"},
                 {seconds % 60, " sec"}};
    std::ostringstream os;
    // Zero parts are skipped and values from 2 up take an "s": 7325 splits into 0, 2, 2 and 5 and
    // gives "2 hours 2 mins 5 secs ", with a blank still at the end.
    for (const auto& p : parts) {
        if (!p.value) continue;
        os << p.value << p.unit << (p.value >= 2 ? "s" : "") << ' ';
    }
    erase_stream_tail(os, 1, true);
    return os.str();
}

std::string dash_line(uint32_t count) { return std::string(count, '-'); }
