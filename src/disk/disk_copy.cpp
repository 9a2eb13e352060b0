/*
 * Copies byte ranges between files and raw devices, and gathers scattered sectors into one buffer.
 * The copy loops clamp the range to what the source holds, and the two that write to a device also
 * to what the target holds, then move it in chunks. There `done` is the position in the range and
 * `moved` the bytes the target took, and success needs `moved` to reach the total. Error handling
 * differs: the device writers put zeros where the source cannot be read, while the copy to a file
 * stops at the first failure.
 */
#include "disk/disk_copy.h"

#include <cstdio>
#include <new>

#include "disk/raw_disk_io.h"
#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"

namespace {

constexpr uint32_t k_device_chunk = 0x8000;
constexpr uint64_t k_file_chunk = 0x80000;

uint64_t min_u64(uint64_t a, uint64_t b) { return a < b ? a : b; }

// An empty range counts as complete, which also avoids dividing zero by zero.
double percent(uint64_t done, uint64_t total) { return total ? 100.0 * double(done) / double(total) : 100.0; }

// Overwrites a chunk's area of the target with zero sectors; false (after the
// message) when one of the writes fails.
bool write_zero_sectors(RAW_DISK_IO& target, uint32_t chunk, uint64_t position, uint64_t& moved) {
    static const uint8_t zeros[512] = {};
    // A full device chunk of 0x8000 bytes takes 64 writes, and the sectors before a failing one
    // are still written and counted. A chunk of 0 writes nothing and returns true.
    for (uint32_t i = 0; i < chunk / 512; ++i) {
        uint32_t n = 512;
        if (!target.write(zeros, n, position + uint64_t(i) * 512) || n == 0) {
            std::fprintf(stderr, "prob writing data out to disk, aborting\n");
            return false;
        }
        moved += n;
    }
    return true;
}

}  // namespace

bool write_file_to_disk(RAW_DISK_IO& target, uni::fileio* source, uint64_t source_offset, uint64_t target_offset,
                        uint64_t length, cmd_params* options) {
    if (!target.opened || !options || !source || !source->is_open()) return false;
    const uint64_t source_size = source->size(), target_size = target.disk_size();
    // Must precede the subtractions below, which would otherwise wrap in unsigned arithmetic. An
    // offset equal to the size passes and gives a total of 0.
    if (source_offset > source_size || target_offset > target_size) return false;
    const uint64_t total = min_u64(min_u64(length, source_size - source_offset), target_size - target_offset);
    std::vector<uint8_t> buffer(k_device_chunk);
    uint64_t done = 0, moved = 0;
    bool stopped = false;
    for (uint64_t index = 0;; ++index) {
        const uint32_t chunk = uint32_t(min_u64(total - done, k_device_chunk));
        if (options->progress && index % 57 == 0) show_status("percent done %4.1f", percent(done, total));
        uint32_t n = chunk;
        bool written = false;
        if (source->read_at(buffer.data(), n, source_offset + done)) {
            uint32_t w = n;
            if (target.write(buffer.data(), w, target_offset + done) && w != 0) {
                written = true;
                moved += w;
            }
        }
        // Reached after a failed read and a failed write alike; the copy stops only when writing
        // zeros fails too. With a total of 0 nothing is written here and the loop ends in success.
        if (!written && !write_zero_sectors(target, chunk, target_offset + done, moved)) {
            stopped = true;
            break;
        }
        // Moves on by the whole chunk even after a short transfer, keeping source and target
        // offsets in step. The shortfall stays in `moved` and makes the result false.
        done += chunk;
        if (done >= total) break;
    }
    clear_status_line_if_enabled(options);
    return !stopped && moved >= total;
}

bool copy_to_physical_drive(RAW_DISK_IO& source, uint32_t drive, uint64_t source_offset, uint64_t target_offset,
                            uint64_t length, cmd_params* options) {
    if (!source.opened || !options) return false;
    // Drive numbers of 20 and up are passed on as -1.
    RAW_DISK_IO target(drive < 20 ? int32_t(drive) : -1, true, false, 0, 0, RAW_DISK_IO::kind_physical);
    if (!target.opened) return false;
    const uint64_t source_size = source.disk_size(), target_size = target.disk_size();
    if (source_offset > source_size || target_offset > target_size) return false;
    const uint64_t total = min_u64(min_u64(length, source_size - source_offset), target_size - target_offset);
    std::vector<uint8_t> buffer(k_device_chunk);
    uint64_t done = 0, moved = 0;
    bool stopped = false;
    for (uint64_t index = 0;; ++index) {
        const uint32_t chunk = uint32_t(min_u64(total - done, k_device_chunk));
        if (options->progress && index % 17 == 0) show_status("percent done %4.2f", percent(done, total));
        uint32_t n = chunk;
        // An empty range has to skip the transfer, because a write of 0 bytes counts as a failure
        // below.
        if (chunk == 0) {
            // nothing to move
        } else if (!source.read(buffer.data(), n, source_offset + done, false)) {
            if (!write_zero_sectors(target, chunk, target_offset + done, moved)) {
                stopped = true;
                break;
            }
        } else {
            uint32_t w = n;
            // Unlike in write_file_to_disk, a failed write is not followed by zeros: the copy
            // stops at once.
            if (!target.write(buffer.data(), w, target_offset + done) || w == 0) {
                std::fprintf(stderr, "prob writing data out to disk, aborting [num bytes: 0x%08x bytes at offset 0x%llx]\n",
                             chunk, static_cast<unsigned long long>(target_offset + done));
                stopped = true;
                break;
            }
            moved += w;
        }
        done += chunk;
        if (done >= total) break;
    }
    clear_status_line_if_enabled(options);
    return !stopped && moved >= total;
}

bool copy_disk_to_file(RAW_DISK_IO& source, const std::wstring& path, uint64_t offset, uint64_t length,
                       cmd_params* options, bool append) {
    if (!source.opened || !options) return false;
    const uint64_t size = source.disk_size();
    // Stricter than the device writers: an offset equal to the size is refused. A length of 0 at a
    // valid offset still creates or opens the file and copies nothing.
    if (offset >= size) return false;
    uni::fileio out;
    const bool opened = append ? out.open_append(path, false) : out.open(path, true, false, true);
    const uint64_t total = min_u64(length, size - offset);
    const uint32_t chunk = uint32_t(min_u64(size - offset, k_file_chunk));
    std::vector<uint8_t> buffer(chunk);
    uint64_t done = 0, index = 0;
    bool stopped = false;
    while (done < total) {
        uint32_t n = uint32_t(min_u64(chunk, total - done));
        if (!source.opened || !source.read(buffer.data(), n, offset + done, false) || n == 0 ||
            !out.append(buffer.data(), n)) {
            stopped = true;
            break;
        }
        // Advances by the count left in `n`, not by the chunk, so after a short read the next one
        // continues where it ended and the file gets no gap.
        done += n;
        if (options->progress && index++ % 17 == 0) show_status("percent done %4.2f", percent(done, total));
    }
    clear_status_line_if_enabled(options);
    // The result of closing counts too, so a copy whose close fails is reported as failed.
    const bool closed = out.close_checked();
    return opened && closed && !stopped && done == total;
}

bool read_listed_sectors(RAW_DISK_IO& device, std::vector<uint8_t>& out, uint32_t& size, uint32_t first_index,
                         const std::vector<uint32_t>& sectors, uint32_t sector_size, uint64_t base_offset) {
    if ((device.system_handle == RAW_DISK_IO::k_no_handle && device.fd == -1 && !device.chain) || size == 0 ||
        sector_size == 0 || sector_size % 512 != 0)
        return false;
    uint64_t count = 0;
    uint64_t wanted = size;
    // Either of these two sizes asks for all listed sectors.
    if (size == 0xFFFFFFFFu || size == 0xFFFFFFFEu) {
        count = sectors.size();
        wanted = count * sector_size;
    } else {
        // Rounds up to whole sectors: 1000 bytes in 512-byte sectors need 2, so the buffer gets
        // 1024 bytes. The cap keeps the index below within the list.
        count = (uint64_t(size) + sector_size - 1) / sector_size;
        if (count > sectors.size()) count = sectors.size();
    }
    // Sized in 64 bits: a list whose byte total passes 4 GiB must not wrap
    // to a small buffer that the reads would overrun.
    try {
        out.resize(size_t(count * sector_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool all = true;
    // `count` is an end index into the list, not a number of reads: entries before `first_index`
    // are skipped and the rest land at the start of the buffer. A failed read does not end the
    // loop; it only makes the result false.
    for (uint64_t i = first_index; i < count; ++i) {
        uint32_t n = sector_size;
        const uint64_t at = uint64_t(sectors[i]) * sector_size + base_offset;
        if (!device.read(out.data() + (i - first_index) * sector_size, n, at, false)) all = false;
    }
    // `size` returns the bytes asked for, limited to the sectors gone through: 1000 bytes with
    // `first_index` 1 and 512-byte sectors give 512. Failed reads do not lower it, so the return
    // value must be checked as well.
    const uint64_t covered = first_index < count ? (count - first_index) * sector_size : 0;
    wanted = min_u64(wanted, covered);
    size = uint32_t(min_u64(wanted, 0xFFFFFFFFu));
    return all;
}
