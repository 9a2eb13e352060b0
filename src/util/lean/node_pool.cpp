#include "util/lean/node_pool.h"

#include <algorithm>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOK_NODE_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VOK_NODE_POOL_ASAN)
#define VOK_NODE_POOL_ASAN 1
#endif

#ifdef VOK_NODE_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A block is poisoned while it is free or not yet cut, so that a container
// that reads a node it gave back is caught as with the heap.
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Chunks grow from 16 KiB to 1 MiB: a small run holds little, a large one
// asks the upstream resource rarely.
constexpr size_t first_chunk = 16 * 1024;
constexpr size_t last_chunk = 1024 * 1024;

}  // namespace

node_pool::node_pool(size_t largest, std::pmr::memory_resource* upstream)
    : upstream_(upstream),
      largest_((std::min(std::max(largest, step), largest_class_block) + step - 1) / step * step),
      free_(largest_ / step, nullptr) {}

void node_pool::use_upstream_only() {
    if (chunks_.empty()) upstream_only_ = true;
}

void* node_pool::do_allocate(size_t bytes, size_t alignment) {
    if (upstream_only_ || bytes > largest_ || alignment > step) return upstream_->allocate(bytes, alignment);
    const size_t k = bytes == 0 ? 0 : (bytes - 1) / step;
    if (free_block* block = free_[k]) {
        POOL_UNPOISON(block, (k + 1) * step);
        free_[k] = block->next;
        return block;
    }
    const size_t size = (k + 1) * step;
    if (size_t(end_ - next_) < size) return refill(size);
    void* block = next_;
    next_ += size;
    POOL_UNPOISON(block, size);
    return block;
}

void* node_pool::refill(size_t size) {
    // What is left of the chunk (less than a block of this class) stays
    // unused.
    const size_t bytes = chunks_.empty() ? first_chunk : std::min(last_chunk, 2 * chunks_.back().bytes);
    void* at = upstream_->allocate(bytes, step);
    chunks_.push_back({at, bytes});
    chunk_bytes_ += bytes;
    next_ = static_cast<char*>(at) + size;
    end_ = static_cast<char*>(at) + bytes;
    POOL_POISON(next_, bytes - size);
    return at;
}

void node_pool::do_deallocate(void* block, size_t bytes, size_t alignment) {
    if (upstream_only_ || bytes > largest_ || alignment > step) {
        upstream_->deallocate(block, bytes, alignment);
        return;
    }
    const size_t k = bytes == 0 ? 0 : (bytes - 1) / step;
    auto* freed = static_cast<free_block*>(block);
    freed->next = free_[k];
    free_[k] = freed;
    POOL_POISON(block, (k + 1) * step);
}

void node_pool::release() {
    for (const chunk& c : chunks_) {
        POOL_UNPOISON(c.at, c.bytes);
        upstream_->deallocate(c.at, c.bytes, step);
    }
    chunks_.clear();
    chunk_bytes_ = 0;
    for (free_block*& head : free_) head = nullptr;
    next_ = end_ = nullptr;
}
