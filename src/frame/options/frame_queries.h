#pragma once
// Small queries on the frame's records: file types from a stat mode, the
// filters that carry a byte signature, and the year bounds of a date format.
#include <cstdint>
#include <vector>

#include "frame/options/file_stats.h"
#include "time/time_format.h"

bool is_fifo_file(const file_stats& stats);    // mode & 0xF000 == 0x1000
bool is_socket_file(const file_stats& stats);  // mode & 0xF000 == 0xC000
// Indexes of the filters whose signature is not empty; false for no filters
// or none found.
bool filters_with_signature(std::vector<uint32_t>& indexes, const std::vector<filename_filter>& filters);
void set_lowest_year(time_format_descriptor& format, uint16_t year);
void set_highest_year(time_format_descriptor& format, uint16_t year);
