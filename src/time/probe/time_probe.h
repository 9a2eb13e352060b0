#pragma once
// Probes that read one raw value (an integer, a double or a 16-byte block) in
// several timestamp encodings and record each reading whose FILETIME lies in
// a window, both bounds included. The records go into a hit table keyed by
// the offset where the value was found; the raw-value decoder prints it.
#include <cstdint>
#include <map>
#include <vector>

// One hit: the value's bytes and how they read as a time.
struct time_stats {
    std::vector<uint8_t> bytes;  // width bytes, most significant first when big-endian
    uint64_t filetime = 0;
    uint64_t offset = 0;
    uint32_t time_type = 0;
    uint8_t little_endian = 1;
    uint32_t width = 0;

    time_stats() = default;
    // bytes = the width bytes at value, reversed when little_endian is false.
    // A failed allocation leaves the default record.
    time_stats(const uint8_t* value, uint64_t filetime, uint64_t offset, uint32_t time_type,
               bool little_endian, uint32_t width);
    void clear();
};

// Hits by ascending offset; at one offset in the order they were found.
using time_hit_table = std::multimap<uint64_t, time_stats>;

// Each probe empties hits first when clear_first is set and returns true when
// it added at least one record. highest and lowest are signed FILETIMEs.

// value is already assembled in whatever byte order the caller reads;
// little_endian only orders the recorded bytes. Values above 0xFFFFFFFF are
// tried as 8-byte encodings, the others as 4-byte ones; unix seconds and
// milliseconds are tried for both. Bits 128, 256, 512, 1024, 2048 and 4096
// of the mask are not tried here.
bool probe_integer_time(time_hit_table& hits, uint64_t value, int64_t highest, int64_t lowest,
                        uint64_t offset, bool little_endian, bool clear_first, uint32_t type_mask);
// 16 bytes: a version-1 UUID, else a FILETIME in bytes 8-15.
bool probe_guid_time(time_hit_table& hits, const uint8_t* block, int64_t highest, int64_t lowest,
                     uint64_t offset, bool clear_first);
// 8 bytes: milliseconds since 2015 in bits 63-22.
bool probe_snowflake_time(time_hit_table& hits, const uint8_t* block, int64_t highest, int64_t lowest,
                          uint64_t offset, bool clear_first);
// Days since 1899-12-30.
bool probe_ole_time(double value, time_hit_table& hits, int64_t highest, int64_t lowest, uint64_t offset,
                    bool clear_first);
// 16 bytes as a SYSTEMTIME, then the same 16 bytes reversed.
bool probe_system_time(time_hit_table& hits, const uint8_t* block, int64_t highest, int64_t lowest,
                       uint64_t offset, bool clear_first);

// The first encoding (FILETIME, Chrome, firefox3, NTP, safari, unix seconds,
// HFS+) that makes value a time from 1 January of lower_year to 1 January of
// upper_year (local dates), trying the value byte-reversed second. Values
// below 0x1000000 are refused.
bool find_time_in_year_range(uint64_t& filetime, uint32_t& time_type, uint64_t value, int32_t upper_year,
                             int32_t lower_year);
bool find_filetime_in_year_range(uint64_t& filetime, uint64_t value, int32_t upper_year, int32_t lower_year);
