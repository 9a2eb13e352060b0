#pragma once
// Whole-file reads and writes for the library's file filters. Files are read
// completely before anything is written, and a file that is rewritten is
// replaced through a new file in the same folder, so a failure at any step
// leaves the original as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace file_bytes {

// The filters take signed 32-bit sizes: 2 GiB or more is refused.
constexpr uint64_t k_filter_size_limit = 0x80000000ull;

// Reads a regular file whole; false when it cannot be opened, is not a regular
// file, is limit bytes or larger, or a read fails.
bool read_file(const std::string& path, std::vector<uint8_t>& out, uint64_t limit = k_filter_size_limit);

// Creates or truncates path (0644 when created) and writes size bytes.
bool write_file(const std::string& path, const void* data, size_t size);

// Writes size bytes to a new file (O_EXCL, 0644) beside path and renames it
// over path. False, with path untouched, when any step fails.
bool replace_file(const std::string& path, const void* data, size_t size);

// Writes every byte to a descriptor, retrying short writes and interrupts.
bool write_all(int fd, const void* data, size_t size);

}  // namespace file_bytes
