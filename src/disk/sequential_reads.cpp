#include "disk/sequential_reads.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// Buffers of finished readers, the largest kept; at most a few blocks' worth.
struct spare_buffers {
    static constexpr size_t slots = 3;
    std::mutex lock;
    std::unique_ptr<uint8_t[]> bytes[slots];
    size_t sizes[slots] = {};
};

spare_buffers& spares() {
    static spare_buffers held;
    return held;
}

std::unique_ptr<uint8_t[]> take_buffer(size_t want, size_t& size) {
    spare_buffers& s = spares();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The smallest spare that holds the block, so that the large ones stay for large walks.
        size_t best = spare_buffers::slots;
        for (size_t i = 0; i < spare_buffers::slots; ++i)
            if (s.bytes[i] && s.sizes[i] >= want && (best == spare_buffers::slots || s.sizes[i] < s.sizes[best]))
                best = i;
        if (best < spare_buffers::slots) {
            size = s.sizes[best];
            s.sizes[best] = 0;
            return std::move(s.bytes[best]);
        }
    }
    size = want;
    return std::unique_ptr<uint8_t[]>(new uint8_t[want]);
}

void give_back(std::unique_ptr<uint8_t[]> bytes, size_t size) {
    if (!bytes) return;
    spare_buffers& s = spares();
    std::lock_guard<std::mutex> hold(s.lock);
    size_t smallest = 0;
    for (size_t i = 1; i < spare_buffers::slots; ++i)
        if (s.sizes[i] < s.sizes[smallest]) smallest = i;
    if (s.sizes[smallest] >= size) return;  // the spares are larger: this one goes
    s.bytes[smallest] = std::move(bytes);
    s.sizes[smallest] = size;
}

}  // namespace

sequential_reader::sequential_reader(RAW_DISK_IO* device, uint64_t first, uint64_t end, uint32_t block_bytes,
                                     uint32_t overlap, bool ahead)
    : device_(device), first_(first), end_(std::max(first, end)), block_(block_bytes), overlap_(overlap) {
    if (!device_ || !device_->opened || block_ == 0 || blocks() == 0) {
        end_ = first_;
        return;
    }
    const uint64_t widest = std::min<uint64_t>(uint64_t(block_) + overlap_, end_ - first_);
    // Positioned reads of a file share no state between two threads; other
    // kinds (a sparse-disk chain with its caches) are read in one thread.
    const bool shareable = device_->kind == RAW_DISK_IO::kind_file && device_->fd >= 0;
    const bool threaded = ahead && shareable && blocks() > 1;
    for (uint32_t i = 0; i < (threaded ? depth : 1u); ++i) buffers_[i] = take_buffer(size_t(widest), sizes_[i]);
    if (!threaded) return;
    try {
        worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without a second thread every block is read when it is asked for.
    }
}

sequential_reader::~sequential_reader() {
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    for (uint32_t i = 0; i < depth; ++i) give_back(std::move(buffers_[i]), sizes_[i]);
}

uint64_t sequential_reader::blocks() const {
    return block_ == 0 ? 0 : (end_ - first_ + block_ - 1) / block_;
}

uint32_t sequential_reader::length_of(uint64_t k) const {
    const uint64_t at = first_ + k * block_;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(block_) + overlap_, end_ - at));
}

bool sequential_reader::read_block(uint64_t k, uint8_t* into) const {
    const uint32_t want = length_of(k);
    uint32_t got = want;
    return device_->read(into, got, first_ + k * block_, false) && got == want;
}

void sequential_reader::run() {
    const uint64_t n = blocks();
    for (uint64_t k = 0; k < n; ++k) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stop_ || k < released_ + depth; });
            if (stop_) return;
        }
        // The slot of block k is free: the caller gave back block k - depth.
        const bool whole = read_block(k, buffers_[k % depth].get());
        {
            std::lock_guard<std::mutex> hold(lock_);
            whole_[k % depth] = whole;
            produced_ = k + 1;
        }
        changed_.notify_all();
    }
}

bool sequential_reader::next(block& out) {
    if (taken_ >= blocks()) return false;
    const uint64_t k = taken_;
    out.at = first_ + k * block_;
    out.length = length_of(k);
    if (!worker_.joinable()) {
        out.bytes = buffers_[0].get();
        out.whole = read_block(k, out.bytes);
        ++taken_;
        return true;
    }
    {
        std::unique_lock<std::mutex> hold(lock_);
        released_ = k;  // the block handed out before this one is done with
        changed_.notify_all();
        changed_.wait(hold, [&] { return produced_ > k; });
        out.whole = whole_[k % depth];
    }
    out.bytes = buffers_[k % depth].get();
    ++taken_;
    return true;
}
