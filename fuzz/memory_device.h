#pragma once
// Fuzz input presented as a device: the bytes go into an anonymous memory
// file that RAW_DISK_IO opens by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "disk/raw_disk_io.h"

class memory_device {
public:
    memory_device(const uint8_t* data, size_t size) {
        fd_ = memfd_create("fuzz_volume", 0);
        if (fd_ < 0) return;
        for (size_t done = 0; done < size;) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) return;
            done += size_t(n);
        }
        dev_ = std::make_unique<RAW_DISK_IO>("/proc/self/fd/" + std::to_string(fd_));
    }
    ~memory_device() {
        dev_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    memory_device(const memory_device&) = delete;
    memory_device& operator=(const memory_device&) = delete;
    RAW_DISK_IO* get() const { return dev_ && dev_->opened ? dev_.get() : nullptr; }

private:
    int fd_ = -1;
    std::unique_ptr<RAW_DISK_IO> dev_;
};

// Fuzz input as a file that code opening its source by path can open: an
// anonymous memory file named by its /proc path (empty when it could not be
// made).
class memory_file {
public:
    memory_file(const uint8_t* data, size_t size) {
        fd_ = memfd_create("fuzz_file", 0);
        if (fd_ < 0) return;
        for (size_t done = 0; done < size;) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) return;
            done += size_t(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~memory_file() {
        if (fd_ >= 0) ::close(fd_);
    }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};
