#pragma once
// The periphery test volume as a fuzz seed: unpacked once per process into a
// memory file, then per input overlaid with sectors the input lists (u32
// sector number, then 512 bytes, repeated; sectors past the volume are
// passed over) and put back afterwards, so that records and index blocks
// come from the input while the rest of the volume stays sound.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class seed_volume {
public:
    static constexpr size_t k_sector = 512;

    static seed_volume& get() {
        static seed_volume seed;
        return seed;
    }
    bool ready() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

    // Writes the listed sectors; the originals come back with restore().
    void overlay(const uint8_t* data, size_t size) {
        for (size_t at = 0; at + 4 + k_sector <= size; at += 4 + k_sector) {
            uint32_t n = 0;
            std::memcpy(&n, data + at, 4);
            if (uint64_t(n) * k_sector + k_sector > bytes_.size()) continue;
            touched_.push_back(n);
            (void)!pwrite(fd_, data + at + 4, k_sector, off_t(uint64_t(n) * k_sector));
        }
    }
    void restore() {
        for (uint32_t n : touched_)
            (void)!pwrite(fd_, bytes_.data() + uint64_t(n) * k_sector, k_sector, off_t(uint64_t(n) * k_sector));
        touched_.clear();
    }

private:
    seed_volume() {
        const std::string cmd = std::string("xz -dc '") + VOK_SOURCE_DIR +
                                "/tests/data/lister_periphery/periphery.img.xz' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return;
        char buf[1 << 16];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) bytes_.insert(bytes_.end(), buf, buf + n);
        if (pclose(p) != 0 || bytes_.empty()) return;
        fd_ = memfd_create("seed_volume", 0);
        if (fd_ >= 0 && pwrite(fd_, bytes_.data(), bytes_.size(), 0) != ssize_t(bytes_.size())) {
            close(fd_);
            fd_ = -1;
        }
    }
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> touched_;
    int fd_ = -1;
};
