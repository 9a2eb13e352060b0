// A pool of container nodes: blocks of a class come back for the next node
// of that class, larger ones pass to the upstream resource, every chunk goes
// back to it, and the containers built on it hold what they would on the heap.
#include "util/lean/node_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory_resource>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Upstream that counts what passes through it.
class counting_resource final : public std::pmr::memory_resource {
public:
    size_t held = 0;
    size_t calls = 0;
    std::set<const void*> blocks;

private:
    void* do_allocate(size_t bytes, size_t alignment) override {
        void* p = std::pmr::new_delete_resource()->allocate(bytes, alignment);
        held += bytes;
        ++calls;
        blocks.insert(p);
        return p;
    }
    void do_deallocate(void* p, size_t bytes, size_t alignment) override {
        EXPECT_EQ(blocks.erase(p), 1u);
        held -= bytes;
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

TEST(NodePool, ABlockGivenBackServesTheNextOfItsClassOnly) {
    struct row {
        size_t freed, asked;
        bool same;
    };
    // Classes are 16 bytes apart: 1..16, 17..32, ... 113..128.
    const row rows[] = {
        {48, 48, true}, {48, 33, true}, {48, 47, true}, {16, 1, true},  {1, 16, true},   {128, 113, true},
        {48, 49, false}, {48, 32, false}, {16, 17, false}, {128, 112, false}, {0, 1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.freed) + " then " + std::to_string(r.asked));
        node_pool pool;
        void* first = pool.allocate(r.freed, 8);
        void* keep = pool.allocate(r.freed, 8);  // the chunk's next block is not the freed one
        pool.deallocate(first, r.freed, 8);
        void* again = pool.allocate(r.asked, 8);
        EXPECT_EQ(again == first, r.same);
        EXPECT_NE(again, keep);
        pool.deallocate(again, r.asked, 8);
        pool.deallocate(keep, r.freed, 8);
    }
}

TEST(NodePool, BlocksAreAlignedAndApart) {
    node_pool pool;
    std::set<uintptr_t> seen;
    for (size_t bytes = 1; bytes <= node_pool::largest_block; ++bytes) {
        for (int i = 0; i < 40; ++i) {
            auto* p = static_cast<unsigned char*>(pool.allocate(bytes, alignof(std::max_align_t)));
            const uintptr_t at = reinterpret_cast<uintptr_t>(p);
            EXPECT_EQ(at % 16, 0u);
            // Whole blocks, none overlapping another.
            const auto next = seen.lower_bound(at);
            if (next != seen.end()) {
                EXPECT_GE(*next, at + bytes);
            }
            if (next != seen.begin()) {
                EXPECT_LT(*std::prev(next), at);
            }
            seen.insert(at);
            for (size_t k = 0; k < bytes; ++k) p[k] = static_cast<unsigned char>(k);
        }
    }
}

TEST(NodePool, LargeAndOverAlignedBlocksPassToUpstream) {
    counting_resource upstream;
    node_pool pool(&upstream);
    void* large = pool.allocate(node_pool::largest_block + 1, 8);
    EXPECT_EQ(upstream.calls, 1u);
    EXPECT_EQ(upstream.held, node_pool::largest_block + 1);
    void* aligned = pool.allocate(32, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    EXPECT_EQ(upstream.calls, 2u);
    pool.deallocate(large, node_pool::largest_block + 1, 8);
    pool.deallocate(aligned, 32, 64);
    EXPECT_EQ(upstream.held, 0u);
    EXPECT_EQ(pool.chunk_bytes(), 0u);
}

TEST(NodePool, APoolMadeForLargerNodesCutsThemFromItsChunks) {
    struct row {
        size_t made_for, cut_up_to;
    };
    // Rounded up to a whole class, and never past the most a pool takes.
    const row rows[] = {
        {1200, 1200}, {1201, 1216}, {1, 16}, {0, 16}, {node_pool::largest_class_block, node_pool::largest_class_block},
        {node_pool::largest_class_block + 1, node_pool::largest_class_block}, {~size_t(0), node_pool::largest_class_block},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.made_for);
        counting_resource upstream;
        {
            node_pool pool(r.made_for, &upstream);
            EXPECT_EQ(pool.largest(), r.cut_up_to);
            std::vector<void*> blocks;
            for (int i = 0; i < 50; ++i) blocks.push_back(pool.allocate(r.cut_up_to, 8));
            const size_t chunk_calls = upstream.calls;
            EXPECT_EQ(upstream.held, pool.chunk_bytes());
            // Blocks apart, each whole, and one given back serves the next.
            std::sort(blocks.begin(), blocks.end());
            for (size_t i = 1; i < blocks.size(); ++i)
                EXPECT_GE(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), ptrdiff_t(r.cut_up_to));
            pool.deallocate(blocks[7], r.cut_up_to, 8);
            EXPECT_EQ(pool.allocate(r.cut_up_to, 8), blocks[7]);
            // One byte more is the upstream's.
            void* over = pool.allocate(r.cut_up_to + 1, 8);
            EXPECT_EQ(upstream.calls, chunk_calls + 1);
            pool.deallocate(over, r.cut_up_to + 1, 8);
            for (void* p : blocks) pool.deallocate(p, r.cut_up_to, 8);
        }
        EXPECT_EQ(upstream.held, 0u);
    }
}

TEST(NodePool, ChunksGrowAndAllGoBack) {
    counting_resource upstream;
    {
        node_pool pool(&upstream);
        std::vector<void*> blocks;
        for (int i = 0; i < 100000; ++i) blocks.push_back(pool.allocate(48, 8));
        // 4.8 MB of blocks from few chunks, each at most 1 MiB.
        EXPECT_GE(pool.chunk_bytes(), 100000u * 48);
        EXPECT_LT(upstream.calls, 12u);
        EXPECT_EQ(upstream.held, pool.chunk_bytes());
        for (void* p : blocks) pool.deallocate(p, 48, 8);
        // Blocks given back stay with the pool for the next nodes.
        const size_t calls = upstream.calls;
        for (int i = 0; i < 100000; ++i) blocks[size_t(i)] = pool.allocate(40, 8);
        EXPECT_EQ(upstream.calls, calls);
        pool.release();
        EXPECT_EQ(upstream.held, 0u);
        EXPECT_EQ(pool.chunk_bytes(), 0u);
        // A released pool serves anew.
        pool.deallocate(pool.allocate(24, 8), 24, 8);
        EXPECT_GT(upstream.held, 0u);
    }
    EXPECT_EQ(upstream.held, 0u);
}

TEST(NodePool, ContainersOnItHoldWhatTheyHoldOnTheHeap) {
    node_pool pool;
    std::pmr::multimap<uint64_t, uint64_t> on_pool(&pool);
    std::multimap<uint64_t, uint64_t> on_heap;
    std::pmr::unordered_map<std::string, std::vector<uint64_t>> names_on_pool(&pool);
    std::unordered_map<std::string, std::vector<uint64_t>> names_on_heap;
    uint64_t x = 88172645463325252ull;
    for (uint64_t i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const uint64_t key = x % 5000;  // with repeats: their order of insertion kept
        on_pool.emplace(key, i);
        on_heap.emplace(key, i);
        // Names long enough to live outside the string's own bytes too.
        const std::string name = (i % 2 ? "a payload name of some length " : "$r") + std::to_string(key);
        names_on_pool[name].push_back(i);
        names_on_heap[name].push_back(i);
        if (i % 3 == 0) {
            on_pool.erase(on_pool.begin());
            on_heap.erase(on_heap.begin());
        }
        if (i % 7 == 0) {
            const std::string gone = "$r" + std::to_string(x % 4999);
            names_on_pool.erase(gone);
            names_on_heap.erase(gone);
        }
    }
    EXPECT_TRUE(std::equal(on_pool.begin(), on_pool.end(), on_heap.begin(), on_heap.end()));
    const std::map<std::string, std::vector<uint64_t>> pool_sorted(names_on_pool.begin(), names_on_pool.end());
    const std::map<std::string, std::vector<uint64_t>> heap_sorted(names_on_heap.begin(), names_on_heap.end());
    EXPECT_EQ(pool_sorted, heap_sorted);
    EXPECT_GT(pool.chunk_bytes(), 0u);
}

// A pool set to pass every block upstream cuts no chunk: each node is the
// upstream's own block, given back there one by one. The setting is refused
// once the pool has handed out a block of its own, which must still come
// back to its class.
TEST(NodePool, APoolSetToPassEveryBlockUpstreamCutsNoChunk) {
    counting_resource upstream;
    {
        node_pool pool(512, &upstream);
        pool.use_upstream_only();
        std::pmr::multimap<std::string, std::string> rows(&pool);
        for (int i = 0; i < 100; ++i) rows.emplace("key " + std::to_string(i % 7), std::string(40, char('a' + i % 26)));
        EXPECT_EQ(pool.chunk_bytes(), 0u);
        EXPECT_EQ(upstream.blocks.size(), 100u);
        rows.erase("key 3");
        EXPECT_EQ(upstream.blocks.size(), 100u - 14u);
    }
    EXPECT_EQ(upstream.held, 0u);

    node_pool used(128, &upstream);
    void* block = used.allocate(48, 8);
    const size_t chunks = used.chunk_bytes();
    EXPECT_GT(chunks, 0u);
    used.use_upstream_only();
    void* next = used.allocate(48, 8);
    EXPECT_EQ(used.chunk_bytes(), chunks);
    EXPECT_EQ(upstream.blocks.count(next), 0u);
    used.deallocate(next, 48, 8);
    used.deallocate(block, 48, 8);
}
