#pragma once
// Positioned transfers that retry until the whole length, the end of the file
// or an error: one request of the disk readers is one call here.
#include <cstdint>

// Bytes moved, or -1 when an error came before any byte.
int64_t pread_full(int fd, uint8_t* buffer, uint64_t length, uint64_t offset);
int64_t pwrite_full(int fd, const uint8_t* buffer, uint64_t length, uint64_t offset);
