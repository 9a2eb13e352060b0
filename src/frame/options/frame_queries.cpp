/*
 * Answers yes-or-no questions about stat modes and filters, and stores the year bounds of a format
 * as given, without checking their order.
 */
#include "frame/options/frame_queries.h"

bool is_fifo_file(const file_stats& stats) { return (stats.mode & 0xF000) == 0x1000; }

bool is_socket_file(const file_stats& stats) { return (stats.mode & 0xF000) == 0xC000; }

bool filters_with_signature(std::vector<uint32_t>& indexes, const std::vector<filename_filter>& filters) {
    // Cleared before the early return, so no old indexes outlive a call that finds nothing.
    indexes.clear();
    if (filters.empty()) return false;
    for (size_t i = 0; i < filters.size(); ++i)
        if (!filters[i].signature.empty()) indexes.push_back(uint32_t(i));
    return !indexes.empty();
}

void set_lowest_year(time_format_descriptor& format, uint16_t year) { format.lowest_year = year; }

void set_highest_year(time_format_descriptor& format, uint16_t year) { format.highest_year = year; }
