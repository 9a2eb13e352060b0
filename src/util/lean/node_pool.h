#pragma once
// A memory resource for the nodes of node-based containers (std::pmr maps
// and sets) that file hundreds of thousands of small items: blocks of up to
// 128 bytes (or the largest the pool is made for), in classes 16 bytes apart,
// are cut from chunks one after another and kept on a list of their class
// when given back, for the next node of that size. A block costs a few
// instructions where the heap spends a hundred or more, and no bytes of its
// own. Larger blocks (a hash table's buckets) come from the upstream
// resource. The chunks go back when the pool ends, or at release() once no
// container holds a block of it.
#include <cstddef>
#include <memory_resource>
#include <vector>

class node_pool final : public std::pmr::memory_resource {
public:
    static constexpr size_t largest_block = 128;
    // The most a pool takes on itself: a chunk holds several such blocks.
    static constexpr size_t largest_class_block = 4096;

    explicit node_pool(std::pmr::memory_resource* upstream = std::pmr::new_delete_resource())
        : node_pool(largest_block, upstream) {}
    // A pool for nodes larger than a map's of numbers (a report row's): blocks
    // up to `largest` bytes (at most largest_class_block) come from its chunks.
    explicit node_pool(size_t largest, std::pmr::memory_resource* upstream = std::pmr::new_delete_resource());
    node_pool(const node_pool&) = delete;
    node_pool& operator=(const node_pool&) = delete;
    ~node_pool() override { release(); }

    void release();
    // Every block from now on comes from the upstream resource, as one
    // larger than the pool's: for a container whose nodes are better placed
    // one by one (in the room freed blocks of another kind leave). Only
    // before the pool hands out its first block.
    void use_upstream_only();
    // Bytes of the chunks held (for the tests and the memory's account).
    size_t chunk_bytes() const { return chunk_bytes_; }
    // The largest block cut from the chunks.
    size_t largest() const { return largest_; }

private:
    static constexpr size_t step = 16;
    struct free_block {
        free_block* next;
    };
    struct chunk {
        void* at;
        size_t bytes;
    };

    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* block, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    // A block of `size` bytes from a new chunk.
    void* refill(size_t size);

    std::pmr::memory_resource* upstream_;
    size_t largest_;
    std::vector<free_block*> free_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::vector<chunk> chunks_;
    size_t chunk_bytes_ = 0;
    bool upstream_only_ = false;
};
