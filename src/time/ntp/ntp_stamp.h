#pragma once
// 64-bit NTP timestamps (seconds since 1900-01-01 00:00:00 UTC and a 32-bit
// binary fraction of a second), kept in their wire form: both words are
// stored big-endian, so the eight bytes of a stamp are what NTP sends.
#include <cstdint>
#include <vector>

#include "time/time_types.h"

struct ntp_stamp {
    uint32_t seconds = 0;   // network byte order
    uint32_t fraction = 0;  // network byte order, units of 2^-32 s

    ntp_stamp() = default;
    // Both words are taken as already in network order.
    ntp_stamp(uint32_t seconds_net, uint32_t fraction_net) : seconds(seconds_net), fraction(fraction_net) {}

    uint32_t host_seconds() const;
    uint32_t host_fraction() const;
    void set_host(uint32_t secs, uint32_t frac);
    bool is_zero() const { return seconds == 0 && fraction == 0; }
};

// A signed NTP value: (negative ? -1 : 1) x magnitude.
struct ntp_signed_stamp {
    ntp_stamp magnitude;
    uint8_t negative = 0;
};

inline constexpr uint64_t kNtpEpochFiletime = 94354848000000000ULL;   // 1900-01-01
inline constexpr uint64_t kFiletime1970 = 116444736000000000ULL;
inline constexpr uint32_t kNtpSeconds1900To1970 = 2208988800U;

// The clock behind the "now" functions: unix seconds. Tests install their own;
// nullptr restores the system clock.
using unix_seconds_source = int64_t (*)();
void set_unix_seconds_source(unix_seconds_source source);
int64_t current_unix_seconds();

// FILETIME to NTP. A negative FILETIME gives the zero stamp (and false).
bool ntp_from_filetime(int64_t filetime, ntp_stamp& out);
bool ntp_from_filetime(const uint32_t* low_high, ntp_stamp& out);
ntp_stamp ntp_from_filetime(int64_t filetime);
void ntp_from_filetime(ntp_stamp& out, const int64_t* filetime);

// NTP to FILETIME: whole = epoch + seconds x 10^7, ticks = fraction x 10^7 / 2^32.
bool ntp_to_filetime(const ntp_stamp& stamp, uint64_t& filetime, uint64_t& whole, double& ticks);
bool ntp_to_filetime(const ntp_stamp& stamp, uint64_t& filetime);

// The UTC calendar fields of the stamp's FILETIME.
bool ntp_to_systemtime_ex(const ntp_stamp* stamp, systemtime_ex& out);

// The current time in whole seconds (fraction 0); the zero stamp before 1601.
ntp_stamp ntp_now_seconds();

// Host-order value: seconds in the low 32 bits, fraction in the high 32 bits.
uint64_t ntp_to_u64(const ntp_stamp& stamp);
unsigned __int128 ntp_signed_to_u128(const ntp_signed_stamp& stamp);
bool ntp_less(const ntp_stamp& a, const ntp_stamp& b);
bool ntp_signed_less(const ntp_signed_stamp& a, const ntp_signed_stamp& b);
// |a - b| in seconds.
double ntp_diff_seconds(const ntp_stamp& a, const ntp_stamp& b);
ntp_signed_stamp ntp_signed_from(const ntp_stamp& stamp);

// seconds -= s, stopping at 0; the fraction stays.
ntp_stamp& ntp_sub_seconds(ntp_stamp& stamp, uint32_t s);
// Adds to the fraction modulo 2^32 without carry; returns the new fraction in
// host order. value is host order when host_order is set, else network order.
uint32_t ntp_add_fraction(ntp_stamp& stamp, uint32_t value, bool host_order);

ntp_signed_stamp ntp_signed_add(const ntp_signed_stamp& a, const ntp_signed_stamp& b);
ntp_signed_stamp ntp_signed_sub(const ntp_signed_stamp& a, const ntp_signed_stamp& b);
ntp_signed_stamp ntp_signed_sub_systemtime(const ntp_signed_stamp& a, const SYSTEMTIME& t);
ntp_signed_stamp ntp_signed_add_systemtime(const ntp_signed_stamp& a, const SYSTEMTIME& t);
ntp_signed_stamp ntp_signed_sub_filetime(const ntp_signed_stamp& a, int64_t filetime);
ntp_signed_stamp ntp_signed_add_filetime(const ntp_signed_stamp& a, int64_t filetime);

// Exact division of the 64-bit fixed-point value; the fraction carries the
// remainder of the seconds. A divisor of 0 gives the zero stamp.
ntp_stamp ntp_divide(const ntp_stamp& stamp, uint32_t divisor);
ntp_signed_stamp ntp_signed_divide(const ntp_signed_stamp& stamp, uint32_t divisor);

// Precision and filler bytes. Byte k of the fraction is its k-th stored byte
// (0 the most significant); byte k of a u32 value is its k-th least significant.
void ntp_set_fraction_ns(ntp_stamp& stamp, uint32_t ns, uint8_t filler);
void ntp_set_fraction_us(ntp_stamp& stamp, uint32_t us, uint32_t filler);
void ntp_set_fraction_ms(ntp_stamp& stamp, uint32_t ms, uint32_t filler);
void ntp_set_fraction_tail(ntp_stamp& stamp, uint32_t value, uint32_t n, bool swap);
void ntp_set_fraction_keep(ntp_stamp& stamp, uint32_t fraction, uint32_t filler, uint32_t n, bool swap);
uint8_t ntp_copy_to_fraction_tail(ntp_stamp& stamp, const uint8_t* bytes, uint32_t n);
uint8_t copy_to_word_tail(uint32_t& word, const uint8_t* bytes, uint32_t n);
uint32_t ntp_copy_from_bytes(ntp_stamp& stamp, const std::vector<uint8_t>& bytes, uint64_t offset, uint32_t n);
uint32_t copy_from_bytes_to_word_tail(uint32_t& word, const std::vector<uint8_t>& bytes, uint64_t offset, uint32_t n);
void ntp_split_fraction(const ntp_stamp& stamp, uint32_t& head, uint32_t& tail, uint32_t n);
uint32_t ntp_fraction_tail(const ntp_stamp& stamp, uint32_t n, bool swap);
// Random jitter (not for anything security-relevant).
uint32_t ntp_jitter_fraction(ntp_stamp& stamp);
void ntp_randomize(ntp_stamp& stamp);
