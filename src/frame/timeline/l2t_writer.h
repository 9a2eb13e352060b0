#pragma once
// log2timeline CSV: one line per distinct timestamp of an item, each with
// the MACB flags of the stamps on it, followed by the item's own columns.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "time/macb/macb.h"
#include "time/time_format.h"

class cmd_params;

class log2timeline_context {
public:
    log2timeline_context();
    // Copies are member-wise; the option object and row sink stay borrowed.
    log2timeline_context(const log2timeline_context& other) = default;
    log2timeline_context& operator=(const log2timeline_context& other) = default;
    void copy(const log2timeline_context& other) { *this = other; }

    void reset();
    // Copies the run's output settings; column texts other than sourcetype,
    // user, host and format stay as they are. Null does nothing.
    void set_from_options(cmd_params* options);
    // A parent inode of 0xFFFFFFFFFFFF (no parent) is kept as inode 5, sequence 0.
    void set_extended_columns(uint32_t ref_count, uint64_t parent_inode, uint32_t parent_seq, uint32_t own_seq,
                              uint64_t data_size, const char* extension, const char* clusters);

    macb_input macb;
    std::string timezone;
    std::string source, sourcetype, type, user, host, short_text, desc;
    uint32_t version = 2;
    std::string filename, inode, notes;
    std::string format;
    std::string extra;
    std::string date_format, time_format;
    time_format_descriptor descriptor{};
    std::string delimiter;
    char scrub_char = ',';         // 0 turns scrubbing off
    char scrub_replacement = ' ';  // 0 turns scrubbing off

    uint8_t lower_case_macb = 0;
    uint8_t blank_before_time = 0;
    uint8_t no_whitespace = 0;
    uint8_t hex_numbers = 0;
    uint8_t compact_columns = 0;
    uint8_t cluster_info = 0;
    uint8_t header_bytes_on = 0;
    uint8_t extracted_file_on = 0;
    uint8_t pair_datetime = 0;
    uint8_t has_md5 = 0, has_sha1 = 0, has_sha256 = 0;
    std::string md5, sha1, sha256;

    uint8_t extended = 0;
    uint32_t ref_count = 0;
    std::string extension;
    uint64_t data_size = 0;
    uint32_t own_seq = 0;
    uint64_t parent_inode = 0;
    uint32_t parent_seq = 0;
    std::string clusters;
    std::vector<uint8_t> header_bytes;
    uint8_t strings_on = 0;
    std::string extracted_file;

    uint64_t window_start = 0;  // 0: no window
    uint64_t window_stop = 0;
    void* row_sink = nullptr;        // borrowed, unused here
    cmd_params* options = nullptr;   // borrowed, may be null
};

// A timeline context with a map of lines made elsewhere.
struct l2t_map_holder {
    log2timeline_context context;
    macb_output_map lines;
};

// The inode column: "0x" + at least 8 lower-case hex digits, or decimal.
void format_inode_text(log2timeline_context& ctx, uint64_t inode);
// The header line, without its line end.
void write_l2t_header(std::ostream& out, const std::string& delimiter, bool extended, bool paired);
// Writes the header when pending (and clears the flag), then the item's lines.
int write_l2t_rows(bool& header_pending, std::ostream& out, log2timeline_context& ctx);
int write_l2t_rows(uint8_t& header_pending, std::ostream& out, log2timeline_context& ctx);
int write_l2t_map_rows(bool& header_pending, std::ostream& out, l2t_map_holder& holder);
int write_l2t_map_rows(uint8_t& header_pending, std::ostream& out, l2t_map_holder& holder);
