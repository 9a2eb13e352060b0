#pragma once
// The volume the whole-volume fuzz targets share (fuzz/seed/volume.img.xz,
// made by scripts/make_volume_fuzz_seed.sh): a 1 MiB NTFS with folders, a
// recycle folder of each kind and an attribute list. It is unpacked once per
// process into a memory file; each input is laid over it as sectors (u32
// sector number, then 512 bytes, repeated; sectors past the volume are passed
// over) that restore() puts back. So the boot sector, records and index
// blocks come from the input while nothing else is rebuilt between runs, and
// a run costs what the small volume costs, not what the input's size would.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// A run allocates and frees many record and index buffers; with the default
// quarantine of 256 MiB none is reused, and every run pays for the page
// faults of fresh memory. 8 MiB still holds a freed buffer well past the end
// of the run that freed it.
// Only a libFuzzer binary sets it: the replay program links every target,
// where one definition per including target would clash.
#ifndef LLVMFuzzerTestOneInput
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }
#endif

class seed_volume {
public:
    static constexpr size_t k_sector = 512;

    static seed_volume& get() {
        static seed_volume seed;
        return seed;
    }
    bool ready() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The volume's bytes as they are now, overlay included.
    bool read(uint64_t offset, uint8_t* out, size_t n) const {
        return pread(fd_, out, n, off_t(offset)) == ssize_t(n);
    }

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
        const std::string cmd = std::string("xz -dc '") + VOK_SOURCE_DIR + "/fuzz/seed/volume.img.xz' 2>/dev/null";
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
        if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> touched_;
    std::string path_;
    int fd_ = -1;
};

// One input laid over the seed volume for the length of a scope.
class seed_overlay {
public:
    seed_overlay(const uint8_t* data, size_t size) : seed_(seed_volume::get()) {
        if (seed_.ready()) seed_.overlay(data, size);
    }
    ~seed_overlay() {
        if (seed_.ready()) seed_.restore();
    }
    seed_overlay(const seed_overlay&) = delete;
    seed_overlay& operator=(const seed_overlay&) = delete;
    bool ready() const { return seed_.ready(); }
    const std::string& path() const { return seed_.path(); }

private:
    seed_volume& seed_;
};
