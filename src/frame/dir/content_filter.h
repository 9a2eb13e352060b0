#pragma once
// Narrows a list of file paths to the files that satisfy every content rule:
// an extension, a size range, a time threshold and byte patterns searched in
// a header range, at the start of every 512-byte block and in the tail.
#include <cstdint>
#include <string>
#include <vector>

namespace qeportdir {

struct file_content_rule {
    uint64_t changed_since = 0;  // unix seconds; 0 accepts every time
    uint64_t min_size = 0;
    uint64_t max_size = 0;       // 0 admits only empty files
    std::wstring extension;      // exact, case counts; empty accepts any
    uint32_t header_start = 0;
    uint32_t header_end = 0;     // exclusive
    std::vector<uint8_t> header_pattern;
    uint32_t tail_length = 0;    // 1 to 16383
    std::vector<uint8_t> tail_pattern;
    uint32_t block_length = 0;   // 1 to 511 bytes read at each 512-byte boundary
    std::vector<uint8_t> block_pattern;
};

// A rule passes when the extension and size fit, the created (status
// change) or altered time is at or after changed_since, and every non-empty
// pattern of it is found (a pattern whose range cannot be searched is not
// found). A file stays when every rule passes; files that cannot be stat'ed,
// opened or read drop out. False for an empty path list, true for an empty
// rule list (both leave the list alone); otherwise the list holds the files
// that stayed, in their order, and the result says whether any did.
bool filter_files_by_content(std::vector<std::string>& paths, const std::vector<file_content_rule>& rules);

}  // namespace qeportdir
