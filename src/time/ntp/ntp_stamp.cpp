/*
 * Converts between FILETIME, calendar time and 64-bit NTP stamps, and does arithmetic on them.
 * Stamps keep both words in network order, so calculations first go to host order, mostly as one
 * 32.32 fixed-point integer, and are stored back through set_host. Signed values are a magnitude
 * with a separate sign byte, and the subtractions are additions with the sign flipped. A second
 * group of functions edits single bytes of the fraction, counted in stored order. Apart from the
 * replaceable clock behind current_unix_seconds, the code here keeps no state of its own.
 */
#include "time/ntp/ntp_stamp.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "time/time_convert.h"
#include "util/kv/random_values.h"

namespace {

// Null means the system clock. The pointer has no lock, so install a source while no other thread
// reads the clock.
unix_seconds_source g_clock = nullptr;

// Seconds sit in the high half, so plain integer comparison, addition and division work across
// both words. ntp_to_u64 has the halves the other way round and does not sort by time.
uint64_t magnitude64(const ntp_stamp& s)
{
    return (static_cast<uint64_t>(s.host_seconds()) << 32) | s.host_fraction();
}

ntp_stamp from_magnitude64(uint64_t m)
{
    ntp_stamp s;
    s.set_host(static_cast<uint32_t>(m >> 32), static_cast<uint32_t>(m));
    return s;
}

// The stored bytes of the fraction, most significant first.
void fraction_bytes(const ntp_stamp& s, uint8_t out[4])
{
    std::memcpy(out, &s.fraction, 4);
}

void set_fraction_bytes(ntp_stamp& s, const uint8_t in[4])
{
    std::memcpy(&s.fraction, in, 4);
}

uint8_t value_byte(uint32_t v, unsigned k)
{
    return static_cast<uint8_t>(v >> (8 * k));
}

// Not a clamp to the nearest bound: a count outside 1 to 4 becomes `outside`, so 9 turns into 1
// where the caller passes 1.
uint32_t clamp_count(uint32_t n, uint32_t outside)
{
    return (n >= 1 && n <= 4) ? n : outside;
}

}  // namespace

uint32_t ntp_stamp::host_seconds() const { return ntohl(seconds); }
uint32_t ntp_stamp::host_fraction() const { return ntohl(fraction); }
void ntp_stamp::set_host(uint32_t secs, uint32_t frac)
{
    seconds = htonl(secs);
    fraction = htonl(frac);
}

void set_unix_seconds_source(unix_seconds_source source) { g_clock = source; }

int64_t current_unix_seconds()
{
    if (g_clock) return g_clock();
    return static_cast<int64_t>(::time(nullptr));
}

bool ntp_from_filetime(int64_t filetime, ntp_stamp& out)
{
    out = ntp_stamp();
    if (filetime < 0) return false;
    // Unsigned on purpose: FILETIMEs before 1900 wrap as the wire form does.
    uint64_t d = static_cast<uint64_t>(filetime) - kNtpEpochFiletime;
    // The cast keeps the low 32 bits, so the seconds start again at 0 in 2036, 2^32 seconds after
    // 1900.
    uint32_t secs = static_cast<uint32_t>(d / 10000000ULL);
    uint64_t sub = d % 10000000ULL;
    // The fraction is computed to 28 bits and its low four bits stay 0. Half a second, 5000000
    // ticks, gives 2^27 and then 0x80000000.
    uint32_t frac = static_cast<uint32_t>(((sub << 28) / 10000000ULL) << 4);
    out.set_host(secs, frac);
    return true;
}

bool ntp_from_filetime(const uint32_t* low_high, ntp_stamp& out)
{
    if (!low_high) {
        out = ntp_stamp();
        return false;
    }
    // The low word comes first in the array, the high word second.
    uint64_t ft = (static_cast<uint64_t>(low_high[1]) << 32) | low_high[0];
    return ntp_from_filetime(static_cast<int64_t>(ft), out);
}

ntp_stamp ntp_from_filetime(int64_t filetime)
{
    ntp_stamp s;
    ntp_from_filetime(filetime, s);
    return s;
}

void ntp_from_filetime(ntp_stamp& out, const int64_t* filetime)
{
    if (!filetime) {
        out = ntp_stamp();
        return;
    }
    ntp_from_filetime(*filetime, out);
}

bool ntp_to_filetime(const ntp_stamp& stamp, uint64_t& filetime, uint64_t& whole, double& ticks)
{
    // The seconds are always counted from 1900; no later era is assumed, so a stamp with seconds 0
    // is 1900-01-01.
    whole = kNtpEpochFiletime + static_cast<uint64_t>(stamp.host_seconds()) * 10000000ULL;
    ticks = static_cast<double>(stamp.host_fraction()) * 1e7 / 4294967296.0;
    // The cast drops part ticks, so a round trip can come back one tick lower: 1 tick becomes
    // fraction 416, which is 0.97 ticks and reads as 0. Even the largest fraction stays at
    // 9999999, short of the next second.
    filetime = whole + static_cast<uint64_t>(ticks);
    return true;
}

bool ntp_to_filetime(const ntp_stamp& stamp, uint64_t& filetime)
{
    uint64_t whole = 0;
    double ticks = 0;
    return ntp_to_filetime(stamp, filetime, whole, ticks);
}

bool ntp_to_systemtime_ex(const ntp_stamp* stamp, systemtime_ex& out)
{
    if (!stamp) {
        out = systemtime_ex();
        return false;
    }
    uint64_t ft = 0;
    ntp_to_filetime(*stamp, ft);
    return filetime_to_systemtime_ex(&out, ft);
}

ntp_stamp ntp_now_seconds()
{
    int64_t unix = current_unix_seconds();
    // Far outside the FILETIME range the conversion below would overflow.
    if (unix < -11644473600LL || unix > 900000000000LL) return ntp_stamp();
    // The limits above keep this product within int64_t, and the lowest accepted second gives
    // FILETIME 0. Unix second 0 ends as NTP second 2208988800.
    int64_t ft = unix * 10000000LL + static_cast<int64_t>(kFiletime1970);
    return ntp_from_filetime(ft);
}

uint64_t ntp_to_u64(const ntp_stamp& stamp)
{
    return (static_cast<uint64_t>(stamp.host_fraction()) << 32) | stamp.host_seconds();
}

unsigned __int128 ntp_signed_to_u128(const ntp_signed_stamp& stamp)
{
    return (static_cast<unsigned __int128>(stamp.negative) << 64) | ntp_to_u64(stamp.magnitude);
}

bool ntp_less(const ntp_stamp& a, const ntp_stamp& b)
{
    return magnitude64(a) < magnitude64(b);
}

bool ntp_signed_less(const ntp_signed_stamp& a, const ntp_signed_stamp& b)
{
    // Only the sign decides here, so a negative zero sorts before a positive zero.
    if (a.negative != b.negative) return a.negative != 0;
    // Between two negative values the larger magnitude is the smaller value, hence the swapped
    // arguments.
    if (a.negative) return ntp_less(b.magnitude, a.magnitude);
    return ntp_less(a.magnitude, b.magnitude);
}

double ntp_diff_seconds(const ntp_stamp& a, const ntp_stamp& b)
{
    // A double has 53 significant bits, so with seconds above 2^31 the steps are 2^-21 s, and
    // differences below about half a microsecond can vanish.
    double x = a.host_seconds() + a.host_fraction() / 4294967296.0;
    double y = b.host_seconds() + b.host_fraction() / 4294967296.0;
    return x > y ? x - y : y - x;
}

ntp_signed_stamp ntp_signed_from(const ntp_stamp& stamp)
{
    ntp_signed_stamp s;
    s.magnitude = stamp;
    s.negative = 0;
    return s;
}

ntp_stamp& ntp_sub_seconds(ntp_stamp& stamp, uint32_t s)
{
    uint32_t secs = stamp.host_seconds();
    // Only the seconds stop at 0: 10.5 s minus 20 leaves 0.5 s, not 0.
    stamp.set_host(secs < s ? 0 : secs - s, stamp.host_fraction());
    return stamp;
}

uint32_t ntp_add_fraction(ntp_stamp& stamp, uint32_t value, bool host_order)
{
    uint32_t add = host_order ? value : ntohl(value);
    uint32_t frac = stamp.host_fraction() + add;
    stamp.set_host(stamp.host_seconds(), frac);
    return frac;
}

ntp_signed_stamp ntp_signed_add(const ntp_signed_stamp& a, const ntp_signed_stamp& b)
{
    uint64_t ma = magnitude64(a.magnitude), mb = magnitude64(b.magnitude);
    ntp_signed_stamp r;
    // The signs are compared as truth values, so any non-zero sign byte counts as minus. Equal
    // signs add the magnitudes, modulo 2^64; otherwise the smaller is taken from the larger, whose
    // sign wins: -3 and +5 give +2.
    if ((a.negative != 0) == (b.negative != 0)) {
        r.magnitude = from_magnitude64(ma + mb);
        r.negative = a.negative ? 1 : 0;
    } else if (ma == mb) {
        r.magnitude = ntp_stamp();
        // A zero result keeps the sign of a, so -5 plus 5 is a negative zero, which
        // ntp_signed_less puts below a positive one.
        r.negative = a.negative;
    } else if (ma > mb) {
        r.magnitude = from_magnitude64(ma - mb);
        r.negative = a.negative ? 1 : 0;
    } else {
        r.magnitude = from_magnitude64(mb - ma);
        r.negative = b.negative ? 1 : 0;
    }
    return r;
}

ntp_signed_stamp ntp_signed_sub(const ntp_signed_stamp& a, const ntp_signed_stamp& b)
{
    ntp_signed_stamp nb = b;
    nb.negative = b.negative ? 0 : 1;
    return ntp_signed_add(a, nb);
}

namespace {

ntp_stamp stamp_of(const SYSTEMTIME& t)
{
    // The first four bytes in memory become the seconds and the next four the fraction, with no
    // swap, so the value must already hold its bytes in wire order.
    uint64_t wire = systemtime_to_ntp(&t);
    ntp_stamp s;
    std::memcpy(&s.seconds, &wire, 4);
    std::memcpy(&s.fraction, reinterpret_cast<const uint8_t*>(&wire) + 4, 4);
    return s;
}

}  // namespace

ntp_signed_stamp ntp_signed_sub_systemtime(const ntp_signed_stamp& a, const SYSTEMTIME& t)
{
    return ntp_signed_sub(a, ntp_signed_from(stamp_of(t)));
}

ntp_signed_stamp ntp_signed_add_systemtime(const ntp_signed_stamp& a, const SYSTEMTIME& t)
{
    // The calendar stamp goes first, so a sum of zero takes its positive sign.
    return ntp_signed_add(ntp_signed_from(stamp_of(t)), a);
}

ntp_signed_stamp ntp_signed_sub_filetime(const ntp_signed_stamp& a, int64_t filetime)
{
    // Without this check the zero stamp from ntp_from_filetime would return a unchanged; a
    // negative FILETIME is to give zero instead.
    if (filetime < 0) return ntp_signed_stamp();
    return ntp_signed_sub(a, ntp_signed_from(ntp_from_filetime(filetime)));
}

ntp_signed_stamp ntp_signed_add_filetime(const ntp_signed_stamp& a, int64_t filetime)
{
    if (filetime < 0) return ntp_signed_stamp();
    return ntp_signed_add(ntp_signed_from(ntp_from_filetime(filetime)), a);
}

ntp_stamp ntp_divide(const ntp_stamp& stamp, uint32_t divisor)
{
    if (divisor == 0) return ntp_stamp();
    // Dividing both words as one number carries the odd seconds into the fraction: 3 s by 2 gives
    // 1 s and 0x80000000.
    return from_magnitude64(magnitude64(stamp) / divisor);
}

ntp_signed_stamp ntp_signed_divide(const ntp_signed_stamp& stamp, uint32_t divisor)
{
    ntp_signed_stamp r;
    if (divisor == 0) return r;
    r.magnitude = ntp_divide(stamp.magnitude, divisor);
    r.negative = stamp.negative;
    return r;
}

void ntp_set_fraction_ns(ntp_stamp& stamp, uint32_t ns, uint8_t filler)
{
    // The factor is 2^32 / 10^9. Going through uint64_t matters for ns of a full second or more:
    // converting a double too large for uint32_t directly is undefined, while narrowing the
    // integer just wraps.
    uint32_t frac = static_cast<uint32_t>(static_cast<uint64_t>(std::floor(ns * 4.294967296)));
    stamp.set_host(stamp.host_seconds(), frac);
    uint8_t b[4];
    fraction_bytes(stamp, b);
    b[3] = filler;
    set_fraction_bytes(stamp, b);
}

void ntp_set_fraction_us(ntp_stamp& stamp, uint32_t us, uint32_t filler)
{
    uint32_t frac = static_cast<uint32_t>(static_cast<uint64_t>(std::floor(us * 4294.967296)));
    stamp.set_host(stamp.host_seconds(), frac);
    uint8_t b[4];
    fraction_bytes(stamp, b);
    // Two computed bytes stay, steps of about 15 microseconds. 100 us gives 429496, stored as 00
    // 06 8D B8; filler 0x2211 makes it 00 06 11 22.
    b[2] = value_byte(filler, 0);
    b[3] = value_byte(filler, 1);
    set_fraction_bytes(stamp, b);
}

void ntp_set_fraction_ms(ntp_stamp& stamp, uint32_t ms, uint32_t filler)
{
    uint32_t frac = static_cast<uint32_t>(static_cast<uint64_t>(std::floor(ms * 4294967.296)));
    stamp.set_host(stamp.host_seconds(), frac);
    uint8_t b[4];
    fraction_bytes(stamp, b);
    // Only the top byte stays, steps of about 4 ms: 100 ms keeps 0x19.
    b[1] = value_byte(filler, 0);
    b[2] = value_byte(filler, 1);
    b[3] = value_byte(filler, 2);
    set_fraction_bytes(stamp, b);
}

void ntp_set_fraction_tail(ntp_stamp& stamp, uint32_t value, uint32_t n, bool swap)
{
    n = clamp_count(n, 1);
    // A full word is stored as given or swapped; for shorter counts swap has no effect.
    if (n == 4) {
        stamp.fraction = swap ? htonl(value) : value;
        return;
    }
    uint8_t b[4];
    fraction_bytes(stamp, b);
    // The low bytes of value go in least significant first: 0x11223344 with n = 2 ends the
    // fraction in 44 33.
    for (uint32_t k = 0; k < n; ++k) b[4 - n + k] = value_byte(value, k);
    set_fraction_bytes(stamp, b);
}

void ntp_set_fraction_keep(ntp_stamp& stamp, uint32_t fraction, uint32_t filler, uint32_t n, bool swap)
{
    stamp.fraction = swap ? htonl(fraction) : fraction;
    if (n < 1 || n > 3) return;
    uint8_t b[4];
    fraction_bytes(stamp, b);
    // The first n stored bytes stay and filler takes the rest. Bytes AA BB CC DD with n = 2 and
    // filler 0x2211 become AA BB 11 22; an n outside 1 to 3 keeps the whole fraction.
    for (uint32_t k = 0; k < 4 - n; ++k) b[n + k] = value_byte(filler, k);
    set_fraction_bytes(stamp, b);
}

uint8_t copy_to_word_tail(uint32_t& word, const uint8_t* bytes, uint32_t n)
{
    n = clamp_count(n, 1);
    if (!bytes) return 0;
    uint8_t b[4];
    std::memcpy(b, &word, 4);
    // The caller must provide n readable bytes, and at least one when n is 0, since the count then
    // becomes 1.
    for (uint32_t k = 0; k < n; ++k) b[4 - n + k] = bytes[k];
    std::memcpy(&word, b, 4);
    return bytes[n - 1];
}

uint8_t ntp_copy_to_fraction_tail(ntp_stamp& stamp, const uint8_t* bytes, uint32_t n)
{
    return copy_to_word_tail(stamp.fraction, bytes, n);
}

uint32_t copy_from_bytes_to_word_tail(uint32_t& word, const std::vector<uint8_t>& bytes, uint64_t offset, uint32_t n)
{
    n = clamp_count(n, 1);
    // This must come before the subtraction below, which would wrap for an offset past the end.
    if (bytes.empty() || offset >= bytes.size()) return 0;
    uint64_t left = bytes.size() - offset;
    uint32_t count = left < n ? static_cast<uint32_t>(left) : n;
    uint8_t b[4];
    std::memcpy(b, &word, 4);
    // The start depends on n, not on count: with n = 4 and two bytes left, stored bytes 0 and 1
    // change and 2 and 3 stay.
    for (uint32_t k = 0; k < count; ++k) b[4 - n + k] = bytes[offset + k];
    std::memcpy(&word, b, 4);
    return count;
}

uint32_t ntp_copy_from_bytes(ntp_stamp& stamp, const std::vector<uint8_t>& bytes, uint64_t offset, uint32_t n)
{
    return copy_from_bytes_to_word_tail(stamp.fraction, bytes, offset, n);
}

void ntp_split_fraction(const ntp_stamp& stamp, uint32_t& head, uint32_t& tail, uint32_t n)
{
    n = clamp_count(n, 4);
    uint32_t frac = stamp.host_fraction();
    // Handled apart because shifting a 32-bit value by 32 is undefined.
    if (n == 4) {
        head = frac;
        tail = 0;
        return;
    }
    head = frac & ~(0xFFFFFFFFu >> (8 * n));
    // Fraction 0xAABBCCDD with n = 1 gives head 0xAA000000 in host order, while tail is in network
    // order, with stored bytes BB CC DD 00.
    tail = htonl(frac << (8 * n));
}

uint32_t ntp_fraction_tail(const ntp_stamp& stamp, uint32_t n, bool swap)
{
    n = clamp_count(n, 4);
    uint32_t frac = stamp.host_fraction();
    // The last n bytes move to the top: 0xAABBCCDD with n = 2 gives 0xCCDD0000, and swap turns
    // that into 0x0000DDCC.
    uint32_t v = n == 4 ? frac : frac << (8 * (4 - n));
    return swap ? __builtin_bswap32(v) : v;
}

uint32_t ntp_jitter_fraction(ntp_stamp& stamp)
{
    uint32_t r1 = random_byte(1, 15);
    uint32_t r2 = random_byte(1, 255);
    // With draws inside their bounds at most 15 * 256 + 255 = 4095 units are added, under a
    // microsecond. The seconds never change, even when the fraction wraps.
    return ntp_add_fraction(stamp, r1 * 256 + r2, true);
}

void ntp_randomize(ntp_stamp& stamp)
{
    uint32_t r = random_byte(2, 255);
    uint32_t secs = stamp.host_seconds();
    // One draw sets both distance and direction: 100 moves the stamp 100 s later, 200 moves it 200
    // s earlier. The old fraction is replaced entirely.
    secs = r < 128 ? secs + r : secs - r;
    stamp.set_host(secs, random_u32());
}
