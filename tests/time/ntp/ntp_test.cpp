/*
 * Checks NTP stamps, which hold 32-bit seconds since 1900 and a 32-bit binary fraction, against
 * hand-worked values. Two helpers build the inputs: host() from host-order words and sgn() from a
 * double, as a sign plus a magnitude. The cases run from storage order through conversions,
 * ordering and arithmetic to byte-level edits of the fraction. Several cases reuse one stamp from
 * step to step, so their lines depend on order. The last case swaps a process-wide clock and must
 * put it back.
 */
#include "time/ntp/ntp_stamp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

ntp_stamp host(uint32_t s, uint32_t f)
{
    ntp_stamp x;
    x.set_host(s, f);
    return x;
}

// The sign is kept apart from the magnitude, so -1 becomes 1 second with negative set to 1. The
// absolute value must stay below 2^32 for the cast to hold it.
ntp_signed_stamp sgn(double v)
{
    ntp_signed_stamp s;
    double a = v < 0 ? -v : v;
    uint32_t secs = static_cast<uint32_t>(a);
    // The part after the point is scaled by 2^32: for 1.75 it is 0.75 * 4294967296 = 0xC0000000.
    // Binary fractions such as this one convert exactly, which lets the tests compare for
    // equality.
    s.magnitude = host(secs, static_cast<uint32_t>((a - secs) * 4294967296.0));
    s.negative = v < 0 ? 1 : 0;
    return s;
}

TEST(Ntp, StoredInNetworkOrder)
{
    ntp_stamp s = host(0x01020304, 0x05060708);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(b[4], 5);
    EXPECT_EQ(b[7], 8);
    // The two-argument constructor takes words already in network order, unlike set_host, hence
    // the htonl calls.
    ntp_stamp raw(htonl(7), htonl(9));
    EXPECT_EQ(raw.host_seconds(), 7u);
    EXPECT_EQ(raw.host_fraction(), 9u);
}

TEST(Ntp, FromFiletime)
{
    ntp_stamp s;
    // 116444736000000000 ticks of 100 ns lead from 1601 to 1970, and 2208988800 seconds lead from
    // 1900 to 1970.
    EXPECT_TRUE(ntp_from_filetime(116444736000000000LL, s));
    EXPECT_EQ(s.host_seconds(), 2208988800u);
    EXPECT_EQ(s.host_fraction(), 0u);
    EXPECT_EQ(ntp_from_filetime(116444736005000000LL).host_fraction(), 0x80000000u);
    // One tick is about 429.5 units of 2^-32 s, yet the expected value is 416. Changing the
    // rounding of the conversion would show up here.
    EXPECT_EQ(ntp_from_filetime(116444736000000001LL).host_fraction(), 0x1A0u);
    // s still holds the 1970 stamp, so the next check proves that a refused value also clears the
    // output.
    EXPECT_FALSE(ntp_from_filetime(-1, s));
    EXPECT_TRUE(s.is_zero());

    // The array form takes the low half first, then the high half.
    const uint32_t halves[2] = {static_cast<uint32_t>(116444736005000000ULL),
                                static_cast<uint32_t>(116444736005000000ULL >> 32)};
    EXPECT_TRUE(ntp_from_filetime(halves, s));
    EXPECT_EQ(s.host_fraction(), 0x80000000u);
    int64_t ft = 116444736000000000LL;
    ntp_from_filetime(s, &ft);
    EXPECT_EQ(s.host_seconds(), 2208988800u);
}

TEST(Ntp, ToFiletime)
{
    uint64_t ft = 0, whole = 0;
    double ticks = 0;
    // The result comes whole and in parts: ft equals the whole-second ticks plus the 5000000 ticks
    // that half a second makes.
    EXPECT_TRUE(ntp_to_filetime(host(2208988800u, 0x80000000u), ft, whole, ticks));
    EXPECT_EQ(ft, 116444736005000000ULL);
    EXPECT_EQ(whole, 116444736000000000ULL);
    EXPECT_DOUBLE_EQ(ticks, 5000000.0);
}

TEST(Ntp, SystemTimeFields)
{
    systemtime_ex st;
    ntp_stamp s = host(2208988800u + 86400u + 3600u, 0x80000000u);
    EXPECT_TRUE(ntp_to_systemtime_ex(&s, st));
    EXPECT_EQ(st.wYear, 1970);
    EXPECT_EQ(st.wDay, 2);
    EXPECT_EQ(st.wHour, 1);
    EXPECT_EQ(st.wMilliseconds, 500);
}

TEST(Ntp, DifferenceAndOrder)
{
    ntp_stamp a = host(100, 0), b = host(101, 0x80000000u);
    EXPECT_DOUBLE_EQ(ntp_diff_seconds(a, b), 1.5);
    EXPECT_DOUBLE_EQ(ntp_diff_seconds(b, a), 1.5);
    EXPECT_TRUE(ntp_less(a, b));
    EXPECT_FALSE(ntp_less(b, a));
    EXPECT_TRUE(ntp_less(host(5, 1), host(5, 2)));
    // The fraction lands in the high half and the seconds in the low half, so these integers do
    // not sort by time.
    EXPECT_EQ(ntp_to_u64(host(1, 2)), 0x0000000200000001ULL);
    ntp_signed_stamp n = sgn(-1);
    // The sign sits just above the 64 magnitude bits, and shifting by 64 leaves it alone.
    EXPECT_EQ(static_cast<uint64_t>(ntp_signed_to_u128(n) >> 64), 1u);
}

TEST(Ntp, SignedOrder)
{
    EXPECT_TRUE(ntp_signed_less(sgn(-1), sgn(0.5)));
    // Between two negatives the larger magnitude is the smaller value.
    EXPECT_TRUE(ntp_signed_less(sgn(-3), sgn(-1)));
    EXPECT_FALSE(ntp_signed_less(sgn(-1), sgn(-3)));
    EXPECT_TRUE(ntp_signed_less(sgn(1), sgn(2)));
    EXPECT_FALSE(ntp_signed_less(sgn(2), sgn(-5)));
}

TEST(Ntp, SubSeconds)
{
    ntp_stamp s = host(10, 123);
    // Taking 20 from 10 stops at zero seconds instead of wrapping, and the fraction is left as it
    // was.
    ntp_sub_seconds(s, 20);
    EXPECT_EQ(s.host_seconds(), 0u);
    EXPECT_EQ(s.host_fraction(), 123u);
    s = host(10, 1);
    EXPECT_EQ(ntp_sub_seconds(s, 3).host_seconds(), 7u);
}

TEST(Ntp, AddFractionWrapsWithoutCarry)
{
    ntp_stamp s = host(4, 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 overflows to 0x10. The last argument says whether the addend is in host
    // order; the second call passes false with an htonl value and continues from 0x10.
    EXPECT_EQ(ntp_add_fraction(s, 0x20, true), 0x10u);
    EXPECT_EQ(s.host_seconds(), 4u);
    EXPECT_EQ(ntp_add_fraction(s, htonl(1), false), 0x11u);
}

TEST(Ntp, SignedArithmetic)
{
    ntp_signed_stamp r = ntp_signed_sub(sgn(-1), sgn(2));
    EXPECT_EQ(r.negative, 1);
    EXPECT_EQ(r.magnitude.host_seconds(), 3u);
    r = ntp_signed_sub(sgn(-1), sgn(-3));
    EXPECT_EQ(r.negative, 0);
    EXPECT_EQ(r.magnitude.host_seconds(), 2u);
    r = ntp_signed_sub(sgn(1), sgn(1.5));
    EXPECT_EQ(r.negative, 1);
    EXPECT_EQ(r.magnitude.host_seconds(), 0u);
    EXPECT_EQ(r.magnitude.fraction, htonl(0x80000000u));
    // The fractions 0xC0000000 and 0x80000000 add up to more than 2^32, so here a second is
    // carried, giving 2.25.
    r = ntp_signed_add(sgn(1.75), sgn(0.5));
    EXPECT_EQ(r.magnitude.host_seconds(), 2u);
    EXPECT_EQ(r.magnitude.host_fraction(), 0x40000000u);
    r = ntp_signed_add(sgn(-2), sgn(2));  // zero keeps the first operand's sign
    EXPECT_TRUE(r.magnitude.is_zero());
    EXPECT_EQ(r.negative, 1);
}

TEST(Ntp, SignedWithTimes)
{
    ntp_signed_stamp a = ntp_signed_from(host(2208988800u + 10, 0));
    ntp_signed_stamp r = ntp_signed_sub_filetime(a, 116444736000000000LL);
    EXPECT_EQ(r.negative, 0);
    EXPECT_EQ(r.magnitude.host_seconds(), 10u);
    r = ntp_signed_add_filetime(sgn(-1), 116444736000000000LL);
    EXPECT_EQ(r.magnitude.host_seconds(), 2208988799u);
    // An invalid FILETIME gives a zero result, not the unchanged first operand.
    r = ntp_signed_sub_filetime(a, -5);
    EXPECT_TRUE(r.magnitude.is_zero());
    SYSTEMTIME st;
    st.wYear = 1970;
    st.wMonth = 1;
    st.wDay = 1;
    st.wSecond = 4;
    r = ntp_signed_sub_systemtime(a, st);
    EXPECT_EQ(r.magnitude.host_seconds(), 6u);
    r = ntp_signed_add_systemtime(sgn(1), st);
    EXPECT_EQ(r.magnitude.host_seconds(), 2208988805u);
}

TEST(Ntp, Divide)
{
    // The second left over from 3 / 2 moves into the fraction as 0x80000000. A divisor of zero
    // yields a zero stamp.
    ntp_stamp q = ntp_divide(host(3, 0), 2);
    EXPECT_EQ(q.host_seconds(), 1u);
    EXPECT_EQ(q.host_fraction(), 0x80000000u);
    EXPECT_TRUE(ntp_divide(host(3, 0), 0).is_zero());
    ntp_signed_stamp s = ntp_signed_divide(sgn(-4), 4);
    EXPECT_EQ(s.negative, 1);
    EXPECT_EQ(s.magnitude.host_seconds(), 1u);
}

TEST(Ntp, FractionPrecision)
{
    ntp_stamp s = host(1, 0);
    ntp_set_fraction_ms(s, 500, 0);
    EXPECT_EQ(s.host_fraction(), 0x80000000u);
    // The filler replaces the low three bytes for milliseconds, two for microseconds and one for
    // nanoseconds. Its least significant byte goes first, so 0xCCBBAA appears as AA BB CC after
    // the 0x80 of half a second.
    ntp_set_fraction_ms(s, 500, 0x00CCBBAA);
    EXPECT_EQ(s.host_fraction(), 0x80AABBCCu);
    ntp_set_fraction_us(s, 500000, 0xBBAA);
    EXPECT_EQ(s.host_fraction(), 0x8000AABBu);
    ntp_set_fraction_ns(s, 500000000, 0x5A);
    EXPECT_EQ(s.host_fraction(), 0x8000005Au);
    EXPECT_EQ(s.host_seconds(), 1u);
}

TEST(Ntp, FractionTails)
{
    ntp_stamp s = host(0, 0x11223344u);
    // With false the tail's low byte is stored first; with true the tail reads as the plain
    // number.
    ntp_set_fraction_tail(s, 0x00BBAA, 2, false);
    EXPECT_EQ(s.host_fraction(), 0x1122AABBu);
    ntp_set_fraction_tail(s, 0x01020304, 4, true);
    EXPECT_EQ(s.host_fraction(), 0x01020304u);
    ntp_set_fraction_tail(s, 0xEE, 9, false);  // counts as 1
    EXPECT_EQ(s.host_fraction(), 0x010203EEu);

    // One leading byte, 0x11, is kept from the given fraction and the filler supplies the other
    // three. Keeping four leaves no room for filler.
    ntp_set_fraction_keep(s, 0x11223344u, 0x00CCBBAA, 1, true);
    EXPECT_EQ(s.host_fraction(), 0x11AABBCCu);
    ntp_set_fraction_keep(s, 0x11223344u, 0, 4, true);
    EXPECT_EQ(s.host_fraction(), 0x11223344u);

    const uint8_t bytes[] = {0xA1, 0xA2, 0xA3};
    EXPECT_EQ(ntp_copy_to_fraction_tail(s, bytes, 3), 0xA3);
    EXPECT_EQ(s.host_fraction(), 0x11A1A2A3u);

    uint32_t word = 0;
    std::vector<uint8_t> v = {9, 8, 7, 6};
    EXPECT_EQ(copy_from_bytes_to_word_tail(word, v, 1, 2), 2u);
    const uint8_t* wb = reinterpret_cast<const uint8_t*>(&word);
    EXPECT_EQ(wb[0], 0);
    EXPECT_EQ(wb[2], 8);
    EXPECT_EQ(wb[3], 7);
    EXPECT_EQ(copy_from_bytes_to_word_tail(word, v, 4, 2), 0u);
    EXPECT_EQ(copy_from_bytes_to_word_tail(word, {}, 0, 2), 0u);
    s = host(0, 0);
    // The requested count fixes where writing starts: three bytes from the end is byte 1. The
    // single byte 6 goes there and the two after it stay zero.
    EXPECT_EQ(ntp_copy_from_bytes(s, v, 3, 3), 1u);  // only one byte left
    EXPECT_EQ(s.host_fraction(), 0x00060000u);
    EXPECT_EQ(copy_to_word_tail(word, bytes, 1), 0xA1);
}

TEST(Ntp, SplitAndTail)
{
    ntp_stamp s = host(0, 0x11223344u);
    uint32_t head = 0, tail = 0;
    // The head comes back in host order, while the tail is a network-order word whose bytes have
    // moved to the front.
    ntp_split_fraction(s, head, tail, 1);
    EXPECT_EQ(head, 0x11000000u);
    EXPECT_EQ(tail, htonl(0x22334400u));
    ntp_split_fraction(s, head, tail, 7);  // counts as 4
    EXPECT_EQ(head, 0x11223344u);
    EXPECT_EQ(tail, 0u);
    EXPECT_EQ(ntp_fraction_tail(s, 2, false), 0x33440000u);
    EXPECT_EQ(ntp_fraction_tail(s, 2, true), 0x00004433u);
    EXPECT_EQ(ntp_fraction_tail(s, 0, false), 0x11223344u);
}

TEST(Ntp, JitterStaysInItsRange)
{
    for (int i = 0; i < 200; ++i) {
        ntp_stamp s = host(50, 0);
        uint32_t f = ntp_jitter_fraction(s);
        // Both low bytes are expected to be nonzero, the upper one at most 15, so the fraction
        // runs from 257 to 4095.
        EXPECT_GE(f, 1u * 256 + 1);
        EXPECT_LE(f, 15u * 256 + 255);
        EXPECT_EQ(s.host_seconds(), 50u);
        ntp_stamp r = host(1000, 0);
        ntp_randomize(r);
        uint32_t secs = r.host_seconds();
        // The seconds move forward by 2 to 127 or back by 128 to 255, which leaves a gap around
        // the start value.
        EXPECT_TRUE((secs >= 1002 && secs <= 1127) || (secs >= 1000 - 255 && secs <= 1000 - 128)) << secs;
    }
}

// The clock source is a plain function pointer that can carry no state, so the fake time lives in
// a global.
int64_t g_clock = 0;
int64_t test_clock() { return g_clock; }

TEST(Ntp, NowSecondsUsesTheInstalledClock)
{
    g_clock = 86400;
    set_unix_seconds_source(test_clock);
    EXPECT_EQ(current_unix_seconds(), 86400);
    ntp_stamp s = ntp_now_seconds();
    EXPECT_EQ(s.host_seconds(), 2208988800u + 86400u);
    EXPECT_EQ(s.host_fraction(), 0u);
    g_clock = -20000000000LL;  // before 1601
    EXPECT_TRUE(ntp_now_seconds().is_zero());
    // Passing null brings the real clock back. Without this, later users of the clock in the same
    // process would still read g_clock.
    set_unix_seconds_source(nullptr);
    EXPECT_GT(current_unix_seconds(), 1600000000);
}

}  // namespace
