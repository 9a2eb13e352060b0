/*
 * Maps a byte range of a regular file read-only and lets a walk move through it in pieces. map()
 * sets up the one mapping an object holds; populate() and release() then take positions relative
 * to the view and turn them into page-aligned madvise calls on it. Outside Linux map() refuses, so
 * no view ever exists.
 */
#include "platform/file_view.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(__linux__)

namespace {

// Older headers lack it; older kernels answer EINVAL and the view is refused.
#ifndef MADV_POPULATE_READ
constexpr int populate_read = 22;
#else
constexpr int populate_read = MADV_POPULATE_READ;
#endif

}  // namespace

file_view::~file_view() {
    if (base_) munmap(base_, mapped_);
}

bool file_view::map(int fd, uint64_t offset, uint64_t length) {
    if (base_ || fd < 0 || length == 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    const uint64_t size = uint64_t(st.st_size);
    // Subtracting instead of adding offset and length keeps a huge length from wrapping past the
    // check.
    if (offset > size || length > size - offset) return false;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    page_ = uint64_t(page);
    // mmap takes only page-aligned offsets: with 4096-byte pages, offset 5000 maps from 4096 and
    // data_ starts 904 bytes in.
    const uint64_t lead = offset % uint64_t(page);
    if (lead + length > uint64_t(SIZE_MAX)) return false;
    void* base = mmap(nullptr, size_t(lead + length), PROT_READ, MAP_PRIVATE, fd, off_t(offset - lead));
    if (base == MAP_FAILED) return false;
    base_ = base;
    mapped_ = size_t(lead + length);
    data_ = static_cast<const uint8_t*>(base) + lead;
    length_ = length;
    madvise(base_, mapped_, MADV_SEQUENTIAL);
    // The first page tells whether the kernel can populate with an answer.
    if (!populate(0, 1)) {
        // Clearing base_ keeps the destructor from unmapping twice and lets map() be called again.
        munmap(base_, mapped_);
        base_ = nullptr;
        data_ = nullptr;
        mapped_ = 0;
        length_ = 0;
        return false;
    }
    return true;
}

bool file_view::populate(uint64_t at, uint64_t count) const {
    if (!base_ || at > length_ || count > length_ - at) return false;
    if (count == 0) return true;
    // The start rounds down to its page, as madvise demands; the kernel rounds the length up.
    const uintptr_t from = reinterpret_cast<uintptr_t>(data_ + at) & ~uintptr_t(page_ - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(data_ + at + count);
    return madvise(reinterpret_cast<void*>(from), size_t(to - from), populate_read) == 0;
}

void file_view::release(uint64_t at, uint64_t count) const {
    if (!base_ || at > length_ || count > length_ - at) return;
    const uintptr_t mask = uintptr_t(page_ - 1);
    // Rounds inward, so pages shared with neighbouring pieces stay: with a lead of 904, release(0,
    // 10000) drops only mapping bytes 4096 to 8191.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data_ + at) + mask) & ~mask;
    const uintptr_t to = reinterpret_cast<uintptr_t>(data_ + at + count) & ~mask;
    if (to > from) madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_DONTNEED);
}

#else

file_view::~file_view() = default;
void file_view::release(uint64_t, uint64_t) const {}
bool file_view::map(int, uint64_t, uint64_t) { return false; }
bool file_view::populate(uint64_t, uint64_t) const { return false; }

#endif

}  // namespace platform
