#pragma once
// Reads over a device with stretches that cannot be read. A failing disk
// spends seconds of its own retries on each failed read, so a dead stretch
// is not read sector by sector: the sector where it begins is found by
// halving the failed read, and where it ends by reading single sectors
// twice as far on each time until one reads, then halving back. The failed
// reads of a stretch number about twice the logarithm of its sectors; a
// stretch is taken to be dead between its two edges.
#include <cstddef>
#include <cstdint>
#include <vector>

class RAW_DISK_IO;

// Bytes of a device that could not be read: device offset, length and the
// system's error.
struct dead_stretch {
    uint64_t at = 0;
    uint64_t length = 0;
    int error = 0;
};

// The unit stretches are found in.
inline constexpr uint32_t dead_stretch_sector = 512;

// Reads `length` bytes at device offset `at` into `out`. The bytes of every
// dead stretch it meets, those already in `dead` and those it finds, are
// zeroed; a stretch found is appended to `dead` (joined to the last one when
// it follows it with the same error), and may reach past the read up to
// `end`. `dead` stays in order of offset as long as the reads go forward.
// True when any byte read.
bool read_around_dead(RAW_DISK_IO& device, uint8_t* out, uint32_t length, uint64_t at, uint64_t end,
                      std::vector<dead_stretch>& dead);

// Whether [at, at + length) meets a stretch of `dead` from index `first` on.
bool meets_dead(const std::vector<dead_stretch>& dead, size_t first, uint64_t at, uint64_t length);

// The first index of `dead` whose stretch may reach `at` or past it, for
// stretches in order of offset.
size_t first_dead_reaching(const std::vector<dead_stretch>& dead, uint64_t at);
