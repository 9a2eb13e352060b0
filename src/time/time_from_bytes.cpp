// qe::time from less prepared material: byte vectors, performance-counter
// readings, doubles under a type mask and raw values read by key-name specs.
#include <cmath>
#include <cstring>

#include "time/qe_time.h"
#include "time/uuid_time.h"
#include "util/keyname/keyname_filter.h"
#include "util/bytes/le_read.h"

namespace qe {

namespace {

// A double truncated to int64, or false when it is NaN, infinite or out of range.
bool trunc_to_i64(double d, int64_t* out) {
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return false;
    *out = (int64_t)d;
    return true;
}

}  // namespace

time::time(uint64_t base_filetime, uint64_t counter_at_base, uint64_t counter, uint64_t frequency,
           uint32_t type) {
    reset();
    double f = 0.0;
    if (type == time_type::qpc || type == time_type::perf_counter_us) {
        if (frequency == 0) return;
        f = (type == time_type::qpc ? 1e7 : 10.0) / (double)frequency;
    }
    int64_t now = 0, then = 0;
    if (!trunc_to_i64((double)counter * f, &now) || !trunc_to_i64((double)counter_at_base * f, &then)) return;
    set_filetime(base_filetime + (uint64_t)now - (uint64_t)then);
}

time::time(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t type) { set_from_bytes(bytes, offset, type); }

time::time(const std::vector<uint8_t>& bytes, uint32_t type) { set_from_bytes(bytes, 0, type); }

bool time::set_from_bytes(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t type) {
    reset();
    size_t avail = offset < bytes.size() ? bytes.size() - offset : 0;
    const uint8_t* p = avail ? bytes.data() + offset : nullptr;

    if (type == time_type::systemtime || type == time_type::systemtime2) {
        if (avail < 16) return false;
        struct tm f {};
        f.tm_year = (int)le::u16(p) - 1900;
        f.tm_mon = (int)le::u16(p + 2) - 1;
        f.tm_mday = le::u16(p + 6);
        f.tm_hour = le::u16(p + 8);
        f.tm_min = le::u16(p + 10);
        f.tm_sec = le::u16(p + 12);
        return set_fields(f, le::u16(p + 14), type == time_type::systemtime);
    }
    if (avail < 8) {
        if (avail < 4) return false;
        uint32_t v = le::u32(p);
        switch (type) {
        case time_type::vhd:
        case time_type::unix_ms:
        case time_type::unix_seconds:
            *this = time((uint64_t)v, type);
            return valid();
        default:
            return false;
        }
    }
    uint64_t v = le::u64(p);
    switch (type) {
    case time_type::filetime:
    case time_type::chrome:
    case time_type::firefox3:
    case time_type::unix_seconds:
    case time_type::unix_ms:
    case time_type::dotnet_ticks:
    case time_type::snowflake:
        *this = time(v, type);
        return valid();
    case 16384: {  // a FILETIME in the second half of a 16-byte block
        if (avail < 16) return false;
        uint64_t w = le::u64(p + 8);
        if (!time(w, time_type::filetime).valid()) return false;
        return set_filetime(w) && valid();
    }
    case time_type::ole: {
        double d;
        std::memcpy(&d, p, sizeof d);
        int64_t ft = 0;
        if (!trunc_to_i64((d * 86400.0 + 9435312000.0) * 1e7, &ft) || ft < 0) return false;
        set_filetime((uint64_t)ft);
        return valid();
    }
    case time_type::guid: {
        if (avail < 16) return false;
        uint64_t ft = 0;
        uint16_t clock_sequence = 0;
        std::vector<uint8_t> node;
        if (!uuid_v1_fields(ft, clock_sequence, node, p)) return false;
        set_filetime(ft);
        return valid();
    }
    default:
        return false;
    }
}

time::time(uint64_t raw, const keyname_filter& spec, bool as_double) {
    reset();
    if (!spec.m_parsed) return;
    const uint64_t m = spec.m_flags;
    if (m & (kn::TF | (1ull << 13))) {
        set_filetime(raw);
    } else if (m & kn::TS) {
        // A SYSTEMTIME needs 16 bytes; eight never make one.
        std::vector<uint8_t> eight(8);
        std::memcpy(eight.data(), &raw, 8);
        set_from_bytes(eight, 0, time_type::systemtime);
    } else if (m & kn::TAA) {
        if (as_double) {
            double d;
            std::memcpy(&d, &raw, sizeof d);
            *this = time(d, time_type::safari);
        } else {
            unsigned __int128 r = (unsigned __int128)epoch::mac_2001 + (unsigned __int128)raw * ticks_per_second;
            if (r <= (unsigned __int128)INT64_MAX) set_filetime((uint64_t)r);
        }
    } else if (m & kn::TH) {
        *this = time(raw, time_type::hfs_plus);
    } else if (m & kn::TU) {
        *this = time(raw, time_type::unix_seconds);
    } else if (m & kn::TC) {
        *this = time(raw, time_type::chrome);
    } else if (m & kn::TMZ) {
        *this = time((int64_t)raw, time_type::firefox3);
    }
}

}  // namespace qe

uint64_t filetime_from_spec(uint64_t raw, keyname_filter spec, bool as_double) {
    qe::time t(raw, spec, as_double);
    return t.valid() ? t.filetime : 0;
}
