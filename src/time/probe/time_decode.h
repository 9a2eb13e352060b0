#pragma once
// The raw-value decoder: runs the time probes over every position of a
// buffer, in both byte orders where that makes sense, and prints one line per
// hit, for an examiner asking whether some bytes hold a date and in which
// encoding. Line form:
//   000010, LE, filetime  , 2015-01-01 00:00:00.000000000 UTC, 00 80 b9 e2 55 25 d0 01
#include <cstdint>
#include <ostream>
#include <vector>

#include "time/probe/time_probe.h"

// Context of the block-walker form; hits is a running total.
struct time_decode_context {
    std::ostream* out = nullptr;
    int64_t highest = 0;
    int64_t lowest = 0;
    uint32_t type_mask = 0;
    uint32_t hits = 0;
};

// The printed name of a time type code; empty for a code without one.
const char* time_type_name(uint32_t time_type);

// One line for one hit. Leaves the stream in hexadecimal output.
void show_time_decodings(const time_stats& hit, std::ostream& out);

// Probes every position of the buffer and prints the hits by offset. Returns
// the number of probe calls that hit (not the number of lines); 0 for a
// length of 0 or below. The OLE reading runs wherever the 64-bit pass runs:
// it is a probe, not a verdict.
int32_t decode_time_value(std::ostream& out, const uint8_t* buffer, int32_t length, int64_t highest, int64_t lowest,
                          uint64_t base, uint32_t type_mask);
// As above, then the same on the values of a variable-length integer at the
// buffer's start, read most and least significant group first.
int32_t decode_time_value_and_varints(std::ostream& out, const uint8_t* buffer, int32_t length, int64_t highest,
                                      int64_t lowest, uint64_t base, uint32_t type_mask);
int32_t decode_time_bytes(std::ostream& out, const std::vector<uint8_t>& bytes, int64_t highest, int64_t lowest,
                          uint64_t base, uint32_t type_mask);
int32_t decode_time_bytes_and_varints(std::ostream& out, const std::vector<uint8_t>& bytes, int64_t highest,
                                      int64_t lowest, uint64_t base, uint32_t type_mask);
// -1 for a null block or context or an empty block; otherwise adds the
// decoder's result to context->hits and returns 0. source and position are
// not read.
int32_t decode_time_callback(void* source, time_decode_context* context, const uint8_t* block, uint32_t length,
                             uint64_t position, uint64_t base);
