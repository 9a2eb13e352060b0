#pragma once
// Scratch bytes of a size a thread needs again and again: the read-ahead
// window of every opened volume, the piece buffer of every free-cluster walk.
// A large block comes as fresh pages from the system at each allocation and
// costs a page fault per page at first touch; the thread keeps a few released
// blocks and hands them to the next taker instead. The bytes are left
// unfilled: a taker reads only what it wrote.
#include <cstddef>
#include <cstdint>
#include <memory>

class kept_bytes {
public:
    kept_bytes() = default;
    ~kept_bytes() { release(); }
    kept_bytes(kept_bytes&& other) noexcept;
    kept_bytes& operator=(kept_bytes&& other) noexcept;
    kept_bytes(const kept_bytes&) = delete;
    kept_bytes& operator=(const kept_bytes&) = delete;

    // At least n bytes, their contents lost; false (and no block) when they
    // cannot be had.
    bool reserve(size_t n);
    uint8_t* data() const { return block_.get(); }
    size_t capacity() const { return capacity_; }
    // The block goes back to the thread's keeping.
    void release();

private:
    std::unique_ptr<uint8_t[]> block_;
    size_t capacity_ = 0;
};
