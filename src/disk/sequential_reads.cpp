#include "disk/sequential_reads.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

sequential_reader::sequential_reader(RAW_DISK_IO* device, uint64_t first, uint64_t end, uint32_t block_bytes,
                                     uint32_t overlap, bool ahead, uint32_t depth, read_hook on_read)
    : device_(device),
      first_(first),
      end_(std::max(first, end)),
      block_(block_bytes),
      overlap_(overlap),
      on_read_(std::move(on_read)) {
    if (!device_ || !device_->opened || block_ == 0 || blocks() == 0) {
        end_ = first_;
        return;
    }
    stride_ = size_t(std::min<uint64_t>(uint64_t(block_) + overlap_, end_ - first_));
    // Positioned reads of a file share no state between two threads; other
    // kinds (a sparse-disk chain with its caches) are read in one thread.
    const bool shareable = device_->kind == RAW_DISK_IO::kind_file && device_->fd >= 0;
    const bool threaded = ahead && shareable && blocks() > 1;
    depth_ = threaded ? std::clamp<uint32_t>(depth, 2, max_depth) : 1;
    buffers_.reset(new (std::nothrow) uint8_t[stride_ * depth_]);
    if (!buffers_ && depth_ > 1) {
        depth_ = 1;
        buffers_.reset(new (std::nothrow) uint8_t[stride_]);
    }
    if (!buffers_) {
        end_ = first_;
        return;
    }
    if (depth_ == 1) return;
    try {
        worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without a second thread every block is read when it is asked for.
        depth_ = 1;
    }
}

sequential_reader::~sequential_reader() {
    if (!worker_.joinable()) return;
    stop_.store(true);
    // Moves the counter the second thread may sleep on, so that it wakes.
    released_.store(~0ull / 2);
    released_.notify_one();
    worker_.join();
}

uint64_t sequential_reader::blocks() const {
    return block_ == 0 ? 0 : (end_ - first_ + block_ - 1) / block_;
}

uint32_t sequential_reader::length_of(uint64_t k) const {
    const uint64_t at = first_ + k * block_;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(block_) + overlap_, end_ - at));
}

bool sequential_reader::read_block(uint64_t k) {
    block b;
    b.bytes = buffer_of(k);
    b.at = first_ + k * block_;
    b.length = length_of(k);
    b.buffer = static_cast<uint32_t>(k % depth_);
    uint32_t got = b.length;
    b.whole = device_->read(b.bytes, got, b.at, false) && got == b.length;
    if (on_read_) on_read_(b);
    return b.whole;
}

void sequential_reader::run() {
    const uint64_t n = blocks();
    for (uint64_t k = 0; k < n; ++k) {
        // The slot of block k is free once the caller gave back block k - depth.
        for (uint64_t released = released_.load(std::memory_order_acquire); k >= released + depth_;
             released = released_.load(std::memory_order_acquire)) {
            released_.wait(released, std::memory_order_acquire);
        }
        if (stop_.load(std::memory_order_relaxed)) return;
        whole_[k % depth_] = read_block(k);
        produced_.store(k + 1, std::memory_order_release);
        produced_.notify_one();
    }
}

bool sequential_reader::next(block& out) {
    if (taken_ >= blocks()) return false;
    const uint64_t k = taken_;
    out.at = first_ + k * block_;
    out.length = length_of(k);
    out.bytes = buffer_of(k);
    out.buffer = static_cast<uint32_t>(k % depth_);
    if (!worker_.joinable()) {
        out.whole = read_block(k);
        ++taken_;
        return true;
    }
    // The block handed out before this one is done with.
    released_.store(k, std::memory_order_release);
    released_.notify_one();
    for (uint64_t produced = produced_.load(std::memory_order_acquire); produced <= k;
         produced = produced_.load(std::memory_order_acquire)) {
        produced_.wait(produced, std::memory_order_acquire);
    }
    out.whole = whole_[k % depth_];
    ++taken_;
    return true;
}
