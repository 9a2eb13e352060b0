#pragma once
// Plain time records shared by the time value, its conversions and its texts:
// the Windows FILETIME and SYSTEMTIME layouts, the extended SYSTEMTIME with
// sub-second parts, and the time type codes (one bit per encoding).
#include <cstdint>

// 100-ns ticks since 1601-01-01 00:00:00 UTC as two halves, low half first.
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// The Windows SYSTEMTIME: eight u16 fields; month 1-12, day of week 0 = Sunday.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// A SYSTEMTIME followed by the whole sub-second part of the FILETIME in three
// more units: for t ticks into the second, microseconds = t / 10,
// nanoseconds = t * 100, picoseconds = t * 100000 (wMilliseconds = t / 10000).
struct systemtime_ex : SYSTEMTIME {
    uint64_t microseconds = 0;
    uint64_t nanoseconds = 0;
    uint64_t picoseconds = 0;
};

namespace qe {

// Time type codes: one bit per timestamp encoding.
namespace time_type {
inline constexpr uint32_t filetime = 1;           // 100 ns since 1601
inline constexpr uint32_t chrome = 2;             // microseconds since 1601
inline constexpr uint32_t firefox3 = 4;           // PRTime, microseconds since 1970
inline constexpr uint32_t unix_seconds = 8;       // seconds since 1970
inline constexpr uint32_t unix_ms = 16;           // milliseconds since 1970
inline constexpr uint32_t dos = 32;               // MS-DOS date and time pair
inline constexpr uint32_t ntp = 64;               // NTP 64-bit stamp
inline constexpr uint32_t guid = 128;             // version-1 UUID time
inline constexpr uint32_t ole = 256;              // OLE automation date, days since 1899-12-30
inline constexpr uint32_t systemtime = 512;       // SYSTEMTIME structure
inline constexpr uint32_t systemtime2 = 1024;     // SYSTEMTIME structure
inline constexpr uint32_t vhd = 2048;             // seconds since 2000, 32-bit
inline constexpr uint32_t qpc = 4096;             // performance counter, counts per second
inline constexpr uint32_t perf_counter_us = 8192; // performance counter, counts per microsecond
inline constexpr uint32_t dotnet_ticks = 32768;   // 100 ns since 0001-01-01
inline constexpr uint32_t snowflake = 0x20000;    // bits 63-22: ms since 2015
inline constexpr uint32_t safari = 0x40000;       // seconds since 2001 (nanoseconds from 2^32 on)
inline constexpr uint32_t hfs_plus = 0x80000;     // seconds since 1904
}  // namespace time_type

// FILETIMEs of the epochs the encodings count from.
namespace epoch {
inline constexpr uint64_t unix_1970 = 116444736000000000ULL;
inline constexpr uint64_t mac_2001 = 126227808000000000ULL;
inline constexpr uint64_t vhd_2000 = 125911584000000000ULL;
inline constexpr uint64_t snowflake_2015 = 130645440000000000ULL;
inline constexpr uint64_t hfs_1904 = 95616288000000000ULL;
inline constexpr uint64_t ole_1899 = 94353120000000000ULL;
inline constexpr uint64_t ntp_1900 = 94354848000000000ULL;
inline constexpr uint64_t dotnet_0001 = 504911232000000000ULL;  // ticks from 0001 to 1601
}  // namespace epoch

inline constexpr uint64_t ticks_per_ms = 10000ULL;
inline constexpr uint64_t ticks_per_second = 10000000ULL;
inline constexpr uint64_t ticks_per_day = 864000000000ULL;

}  // namespace qe
