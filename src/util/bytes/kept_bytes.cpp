#include "util/bytes/kept_bytes.h"

#include <new>
#include <utility>

namespace {

// Blocks kept per thread, and the largest kept: a walk's buffer or a window
// is at most a few hundred KiB, and nothing larger stays pinned.
constexpr size_t k_kept_blocks = 4;
constexpr size_t k_largest_kept = size_t(4) << 20;

struct block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// Set once the thread's keeping is destroyed at its exit: blocks released
// later (by objects that outlive it) are freed at once.
thread_local bool keeping_gone = false;

struct keeping {
    block blocks[k_kept_blocks];
    ~keeping() { keeping_gone = true; }
};

keeping* thread_keeping()
{
    if (keeping_gone) return nullptr;
    thread_local keeping kept;
    return &kept;
}

}  // namespace

kept_bytes::kept_bytes(kept_bytes&& other) noexcept
    : block_(std::move(other.block_)), capacity_(std::exchange(other.capacity_, 0))
{
}

kept_bytes& kept_bytes::operator=(kept_bytes&& other) noexcept
{
    if (this != &other) {
        release();
        block_ = std::move(other.block_);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

bool kept_bytes::reserve(size_t n)
{
    if (block_ && capacity_ >= n) return true;
    release();
    // The smallest kept block that holds n.
    block* best = nullptr;
    if (keeping* kept = thread_keeping())
        for (block& b : kept->blocks)
            if (b.bytes && b.size >= n && (!best || b.size < best->size)) best = &b;
    if (best) {
        block_ = std::move(best->bytes);
        capacity_ = std::exchange(best->size, 0);
        return true;
    }
    block_.reset(new (std::nothrow) uint8_t[n ? n : 1]);
    capacity_ = block_ ? n : 0;
    return block_ != nullptr;
}

void kept_bytes::release()
{
    if (!block_) return;
    keeping* kept = thread_keeping();
    if (kept && capacity_ <= k_largest_kept) {
        // An empty place, else the place of the smallest block kept when this
        // one is larger.
        block* place = nullptr;
        for (block& b : kept->blocks) {
            if (!b.bytes) {
                place = &b;
                break;
            }
            if (b.size < capacity_ && (!place || b.size < place->size)) place = &b;
        }
        if (place) {
            place->bytes = std::move(block_);
            place->size = capacity_;
        }
    }
    block_.reset();
    capacity_ = 0;
}
