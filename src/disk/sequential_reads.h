#pragma once
// A stretch of a device read once from front to back, a block at a time, for
// walks over a whole image. Each block is copied into one of a few buffers
// reused from block to block: the system's cached pages are copied in large
// pieces, where touching them through a mapping costs a fault per page (and
// far more inside a virtual machine). Where the device allows reads from two
// threads at once (an image file or a device read by position), a second
// thread reads the next blocks while the caller walks the present one; it
// ends when the reader is destroyed.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "disk/raw_disk_io.h"

class sequential_reader {
public:
    // One block: `length` bytes at device offset `at`; `whole` when all of
    // them read. The bytes stay the caller's until the next call to next().
    struct block {
        uint8_t* bytes = nullptr;
        uint64_t at = 0;
        uint32_t length = 0;
        bool whole = false;
    };

    // Blocks of `block_bytes` from device offset `first` on, each `overlap`
    // bytes longer (the start of the next block, for records that reach
    // into it), none beyond `end`. `ahead` false reads every block in the
    // caller's thread.
    sequential_reader(RAW_DISK_IO* device, uint64_t first, uint64_t end, uint32_t block_bytes, uint32_t overlap,
                      bool ahead = true);
    ~sequential_reader();
    sequential_reader(const sequential_reader&) = delete;
    sequential_reader& operator=(const sequential_reader&) = delete;

    // The next block in order; false after the last.
    bool next(block& out);
    // True while a second thread reads ahead.
    bool reads_ahead() const { return worker_.joinable(); }

private:
    static constexpr uint32_t depth = 3;  // the block walked and two read ahead

    uint64_t blocks() const;
    uint32_t length_of(uint64_t k) const;
    bool read_block(uint64_t k, uint8_t* into) const;
    void run();

    RAW_DISK_IO* device_;
    uint64_t first_;
    uint64_t end_;
    uint32_t block_;
    uint32_t overlap_;
    // Left unfilled: every byte handed out is read first, and a walk over a
    // small volume would otherwise clear its whole buffer for each walk.
    // They come from and go back to a few spares kept for the process, so
    // that walk after walk (a scan per volume, a fuzz run per input) reuses
    // pages already in place instead of mapping and faulting in fresh ones.
    std::unique_ptr<uint8_t[]> buffers_[depth];
    size_t sizes_[depth] = {};
    bool whole_[depth] = {};
    uint64_t taken_ = 0;     // blocks handed to the caller
    uint64_t produced_ = 0;  // blocks read by the second thread
    uint64_t released_ = 0;  // blocks the caller is done with
    bool stop_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread worker_;
};
