#pragma once
// A stretch of a device read once from front to back, a block at a time, for
// walks over a whole image. Each block is copied into one of a few buffers
// reused from block to block: the system's cached pages are copied in large
// pieces, where touching them through a mapping costs a fault per page (and
// far more inside a virtual machine). Where the device allows reads from
// several threads at once (an image file or a device read by position), one
// or more other threads read the next blocks while the caller walks the
// present one; they end when the reader is destroyed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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
        uint32_t buffer = 0;  // which of the reader's buffers holds it
    };
    // Called in the thread that read a block, right after the read, while
    // its bytes are still in that processor's cache: a caller that looks at
    // a few bytes of every block finds them there, not in another
    // processor's cache. With several reading threads it is called for
    // different buffers at once, and not in block order.
    using read_hook = std::function<void(const block&)>;

    // Most blocks held at once: the one walked and the ones read ahead.
    static constexpr uint32_t max_depth = 16;
    // Most threads reading ahead.
    static constexpr uint32_t max_readers = 4;

    // Blocks of `block_bytes` from device offset `first` on, each `overlap`
    // bytes longer (the start of the next block, for records that reach
    // into it), none beyond `end`. `ahead` false reads every block in the
    // caller's thread; otherwise up to `depth` blocks (2 to max_depth) are
    // held at once, read by `readers` threads (1 to max_readers, fewer than
    // `depth`), each taking every readers-th block. `on_read`, when given, is
    // called once per block, before the caller gets it; in block order when
    // one thread reads.
    sequential_reader(RAW_DISK_IO* device, uint64_t first, uint64_t end, uint32_t block_bytes, uint32_t overlap,
                      bool ahead = true, uint32_t depth = 3, read_hook on_read = {}, uint32_t readers = 1);
    ~sequential_reader();
    sequential_reader(const sequential_reader&) = delete;
    sequential_reader& operator=(const sequential_reader&) = delete;

    // The next block in order; false after the last.
    bool next(block& out);
    // Blocks that lie whole in [from, to) are known not to read (a dead
    // stretch of the device): from now on they are handed out unread, not
    // whole, without a read that a failing disk would spend its retries on.
    void pass_over(uint64_t from, uint64_t to);
    // True when the stretch had blocks to read but not even one buffer
    // could be had for them: next() gives none.
    bool starved() const { return starved_; }
    // True while other threads read ahead.
    bool reads_ahead() const { return readers_ > 0; }
    // How many threads read ahead (0 when the caller's thread reads).
    uint32_t readers() const { return readers_; }
    // How many buffers the blocks go round (block.buffer is below it).
    uint32_t buffers() const { return depth_; }

private:
    uint64_t blocks() const;
    uint32_t length_of(uint64_t k) const;
    uint8_t* buffer_of(uint64_t k) const { return buffers_.get() + (k % depth_) * stride_; }
    // Reads block k into its buffer and hands it to the hook.
    bool read_block(uint64_t k);
    // The blocks a reading thread takes: from `k` on, every step_-th.
    void run(uint64_t k);
    void stop_readers();

    RAW_DISK_IO* device_;
    uint64_t first_;
    uint64_t end_;
    uint32_t block_;
    uint32_t overlap_;
    uint32_t depth_ = 1;
    size_t stride_ = 0;
public:
    // The buffers start on page boundaries: the system copies its cached
    // pages into a buffer that does not several times slower.
    static constexpr size_t buffer_alignment = 4096;
    struct buffer_release {
        void operator()(uint8_t* bytes) const;
    };
    using buffer_ptr = std::unique_ptr<uint8_t[], buffer_release>;

private:
    // One allocation for every buffer, left uninitialised: each block is
    // read into before it is handed out. It comes from and goes back to a
    // few spares kept for the process.
    buffer_ptr buffers_;
    size_t buffer_size_ = 0;
    bool starved_ = false;
    read_hook on_read_;
    bool whole_[max_depth] = {};
    uint64_t taken_ = 0;  // blocks handed to the caller
    // The threads hand blocks over through these counters alone; a side
    // sleeps only when the other is a whole ring behind or ahead, and is
    // woken only when it sleeps.
    std::atomic<uint64_t> ready_[max_depth] = {};  // 1 + the block a buffer holds, once read
    std::atomic<uint64_t> released_{0};             // blocks the caller is done with
    std::atomic<bool> stop_{false};
    // The stretch pass_over names; read apart, so a block read while it
    // changes may be read or passed over, either of which is sound.
    std::atomic<uint64_t> pass_from_{0};
    std::atomic<uint64_t> pass_to_{0};
    uint32_t readers_ = 0;
    uint32_t step_ = 1;  // reading threads asked for; each takes every step_-th block
    std::thread workers_[max_readers];
};
