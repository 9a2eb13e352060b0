/*
 * Both functions pass their system call as a lambda to one loop, which hands it the bytes already
 * done and the size of the next chunk, at most 1 GiB.
 */
#include "disk/positioned_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

template <typename Op>
int64_t transfer_full(uint64_t length, Op op) {
    uint64_t done = 0;
    while (done < length) {
        uint64_t chunk = length - done;
        if (chunk > (1u << 30)) chunk = 1u << 30;
        ssize_t n = op(done, size_t(chunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some progress is reported as a short count, so callers must compare
            // the result with the length.
            return done ? int64_t(done) : -1;
        }
        if (n == 0) break;
        done += uint64_t(n);
    }
    return int64_t(done);
}

}  // namespace

int64_t pread_full(int fd, uint8_t* buffer, uint64_t length, uint64_t offset) {
    return transfer_full(length, [&](uint64_t done, size_t n) {
        return ::pread(fd, buffer + done, n, off_t(offset + done));
    });
}

int64_t pwrite_full(int fd, const uint8_t* buffer, uint64_t length, uint64_t offset) {
    return transfer_full(length, [&](uint64_t done, size_t n) {
        return ::pwrite(fd, buffer + done, n, off_t(offset + done));
    });
}
