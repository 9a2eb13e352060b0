#include "disk/sequential_reads.h"

#include <fcntl.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "platform/process_ends.h"

namespace {

// Buffers of finished readers, the largest kept; at most a few blocks' worth.
// Walk after walk (a scan per volume, a fuzz run per input) reuses pages
// already in place instead of mapping and faulting in fresh ones.
struct spare_buffers {
    static constexpr size_t slots = 3;
    std::mutex lock;
    sequential_reader::buffer_ptr bytes[slots];
    size_t sizes[slots] = {};
};

spare_buffers& spares() {
    static spare_buffers held;
    return held;
}

// A buffer of at least `want` bytes, null when none can be had; `size` is
// what it holds.
sequential_reader::buffer_ptr take_buffer(size_t want, size_t& size) {
    spare_buffers& s = spares();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The smallest spare that holds the blocks, so that the large ones stay for large walks.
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
    return sequential_reader::buffer_ptr(static_cast<uint8_t*>(
        ::operator new[](want, std::align_val_t(sequential_reader::buffer_alignment), std::nothrow)));
}

void give_back(sequential_reader::buffer_ptr bytes, size_t size) {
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

void sequential_reader::buffer_release::operator()(uint8_t* bytes) const {
    ::operator delete[](bytes, std::align_val_t(buffer_alignment));
}

sequential_reader::sequential_reader(RAW_DISK_IO* device, uint64_t first, uint64_t end, uint32_t block_bytes,
                                     uint32_t overlap, bool ahead, uint32_t depth, read_hook on_read,
                                     uint32_t readers)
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
    // Every buffer of the ring starts on a page as the first does.
    stride_ = size_t(std::min<uint64_t>(uint64_t(block_) + overlap_, end_ - first_));
    stride_ = (stride_ + buffer_alignment - 1) / buffer_alignment * buffer_alignment;
    // Positioned reads of a file share no state between threads; other
    // kinds (a sparse-disk chain with its caches) are read in one thread.
    const bool shareable = device_->kind == RAW_DISK_IO::kind_file && device_->fd >= 0;
    const bool threaded = ahead && shareable && blocks() > 1;
    depth_ = threaded ? std::clamp<uint32_t>(depth, 2, max_depth) : 1;
    buffers_ = take_buffer(stride_ * depth_, buffer_size_);
    if (!buffers_ && depth_ > 1) {
        depth_ = 1;
        buffers_ = take_buffer(stride_, buffer_size_);
    }
    if (!buffers_) {
        end_ = first_;
        return;
    }
    // The stretch is read front to back, as cat reads a file: the system
    // reads ahead of it further where it is not in its cache yet.
    if (shareable) posix_fadvise(device_->fd, off_t(first_), off_t(end_ - first_), POSIX_FADV_SEQUENTIAL);
    if (depth_ == 1) return;
    // Each reading thread needs a buffer of its own besides the caller's.
    step_ = static_cast<uint32_t>(
        std::min<uint64_t>({std::clamp<uint32_t>(readers, 1, max_readers), depth_ - 1, blocks()}));
    // Started with the ending signals held, which they keep: such a signal
    // comes to the caller's thread, which holds it back while it makes a
    // temporary file.
    {
        const platform::ending_signals_held held;
        for (uint32_t i = 0; i < step_; ++i) {
            try {
                workers_[i] = std::thread([this, i] { run(i); });
            } catch (const std::system_error&) {
                break;
            }
            readers_ = i + 1;
        }
    }
    if (readers_ == 0) {
        // Without another thread every block is read when it is asked for.
        depth_ = 1;
    } else if (readers_ < step_) {
        // The threads that started take every step_-th block: the ones a
        // thread that could not start would have read are never read.
        stop_readers();
        depth_ = 1;
    }
}

sequential_reader::~sequential_reader() {
    stop_readers();
    give_back(std::move(buffers_), buffer_size_);
}

void sequential_reader::stop_readers() {
    if (readers_ == 0) return;
    stop_.store(true);
    // Moves the counter the reading threads may sleep on, so that they wake.
    released_.store(~0ull / 2);
    released_.notify_all();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    readers_ = 0;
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

void sequential_reader::run(uint64_t k) {
    const uint64_t n = blocks();
    for (; k < n; k += step_) {
        // The buffer of block k is free once the caller gave back block k - depth.
        for (uint64_t released = released_.load(std::memory_order_acquire); k >= released + depth_;
             released = released_.load(std::memory_order_acquire)) {
            released_.wait(released, std::memory_order_acquire);
        }
        if (stop_.load(std::memory_order_relaxed)) return;
        const uint32_t slot = static_cast<uint32_t>(k % depth_);
        whole_[slot] = read_block(k);
        ready_[slot].store(k + 1, std::memory_order_release);
        ready_[slot].notify_one();
    }
}

bool sequential_reader::next(block& out) {
    if (taken_ >= blocks()) return false;
    const uint64_t k = taken_;
    out.at = first_ + k * block_;
    out.length = length_of(k);
    out.bytes = buffer_of(k);
    out.buffer = static_cast<uint32_t>(k % depth_);
    if (readers_ == 0) {
        out.whole = read_block(k);
        ++taken_;
        return true;
    }
    // The block handed out before this one is done with.
    released_.store(k, std::memory_order_release);
    released_.notify_all();
    std::atomic<uint64_t>& ready = ready_[out.buffer];
    for (uint64_t held = ready.load(std::memory_order_acquire); held != k + 1;
         held = ready.load(std::memory_order_acquire)) {
        ready.wait(held, std::memory_order_acquire);
    }
    out.whole = whole_[out.buffer];
    ++taken_;
    return true;
}
