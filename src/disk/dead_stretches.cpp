#include "disk/dead_stretches.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disk/raw_disk_io.h"

namespace {

constexpr uint32_t sector = dead_stretch_sector;

// One read of `n` bytes at `at`; `error` is set when it fails. A read cut
// short without an error is the source ending early.
bool read_whole(RAW_DISK_IO& device, uint8_t* out, uint64_t n, uint64_t at, int& error) {
    uint32_t got = static_cast<uint32_t>(n);
    errno = 0;
    if (device.read(out, got, at, false) && got == n) return true;
    error = errno != 0 ? errno : EIO;
    return false;
}

// The middle of (low, high) on a sector from `low`, at least a sector on.
uint64_t halfway(uint64_t low, uint64_t high) {
    return low + std::max<uint64_t>(sector, (high - low) / 2 / sector * sector);
}

// Where the dead stretch whose first sector is at `first` ends: sectors
// read 1, 2, 4 ... sectors on until one reads or `limit` is reached, then
// the last that failed and the first that read brought together by halving.
uint64_t dead_end(RAW_DISK_IO& device, uint64_t first, uint64_t limit) {
    uint8_t scratch[sector];
    int error = 0;
    uint64_t bad = first;
    uint64_t good = limit;
    for (uint64_t step = sector;; step *= 2) {
        uint64_t probe = 0;
        if (__builtin_add_overflow(first, step, &probe) || probe >= limit) break;
        if (read_whole(device, scratch, std::min<uint64_t>(sector, limit - probe), probe, error)) {
            good = probe;
            break;
        }
        bad = probe;
        if (step > (~0ull >> 2)) break;
    }
    while (good - bad > sector) {
        const uint64_t mid = halfway(bad, good);
        if (read_whole(device, scratch, std::min<uint64_t>(sector, limit - mid), mid, error)) {
            good = mid;
        } else {
            bad = mid;
        }
    }
    return std::max(good, std::min(limit, first + sector));
}

// Files [at, at + length) at index k of `dead`, joined to a neighbour that
// it touches with the same error.
void note_dead(std::vector<dead_stretch>& dead, size_t k, uint64_t at, uint64_t length, int error) {
    if (k > 0 && dead[k - 1].error == error && dead[k - 1].at + dead[k - 1].length >= at) {
        dead_stretch& before = dead[k - 1];
        before.length = std::max(before.length, at + length - before.at);
        if (k < dead.size() && dead[k].error == error && dead[k].at <= before.at + before.length) {
            before.length = std::max(before.length, dead[k].at + dead[k].length - before.at);
            dead.erase(dead.begin() + static_cast<std::ptrdiff_t>(k));
        }
        return;
    }
    if (k < dead.size() && dead[k].error == error && dead[k].at <= at + length) {
        dead[k].length = std::max(dead[k].at + dead[k].length, at + length) - at;
        dead[k].at = at;
        return;
    }
    dead.insert(dead.begin() + static_cast<std::ptrdiff_t>(k), dead_stretch{at, length, error});
}

}  // namespace

size_t first_dead_reaching(const std::vector<dead_stretch>& dead, uint64_t at) {
    const auto found = std::partition_point(dead.begin(), dead.end(),
                                            [at](const dead_stretch& s) { return s.at + s.length <= at; });
    return static_cast<size_t>(found - dead.begin());
}

bool meets_dead(const std::vector<dead_stretch>& dead, size_t first, uint64_t at, uint64_t length) {
    for (size_t k = first; k < dead.size(); ++k) {
        if (dead[k].at < at + length && at < dead[k].at + dead[k].length) return true;
    }
    return false;
}

bool read_around_dead(RAW_DISK_IO& device, uint8_t* out, uint32_t length, uint64_t at, uint64_t end,
                      std::vector<dead_stretch>& dead) {
    bool any = false;
    const uint64_t stop = at + length;
    end = std::max(end, stop);
    uint64_t pos = at;
    size_t k = first_dead_reaching(dead, at);
    while (pos < stop) {
        while (k < dead.size() && dead[k].at + dead[k].length <= pos) ++k;
        if (k < dead.size() && dead[k].at <= pos) {
            const uint64_t to = std::min(stop, dead[k].at + dead[k].length);
            std::memset(out + (pos - at), 0, size_t(to - pos));
            pos = to;
            continue;
        }
        // Up to the next stretch known, or the end of the read.
        const uint64_t upto = k < dead.size() ? std::min(stop, dead[k].at) : stop;
        int error = 0;
        if (read_whole(device, out + (pos - at), upto - pos, pos, error)) {
            any = true;
            pos = upto;
            continue;
        }
        // The first sector that fails, by halving what failed: the bytes
        // before it are read into place on the way.
        uint64_t good = pos;
        uint64_t bad = upto;
        while (bad - good > sector) {
            const uint64_t mid = halfway(good, bad);
            int failed = 0;
            if (read_whole(device, out + (good - at), mid - good, good, failed)) {
                any = true;
                good = mid;
            } else {
                bad = mid;
                error = failed;
            }
        }
        const uint64_t limit = k < dead.size() ? dead[k].at : end;
        const uint64_t last = dead_end(device, good, limit);
        note_dead(dead, k, good, last - good, error);
        // The stretch is zeroed on the next turn.
        k = first_dead_reaching(dead, good);
        pos = good;
    }
    return any;
}
