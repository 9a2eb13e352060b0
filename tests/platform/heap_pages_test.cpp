// The heap's growth step under a limit on address space, and the advice
// for large pages over what the heap grows into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/heap_pages.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t mib = uint64_t(1) << 20;

}  // namespace

// 256 MiB without a limit; under one, a sixteenth of it in whole
// mebibytes, never below 1 MiB: a 256 MiB cap grows the heap 16 MiB at a time.
TEST(HeapPages, GrowthStepFitsTheLimit) {
    const struct {
        uint64_t limit;
        size_t step;
    } cases[] = {
        {~0ull, 256 * mib},       {uint64_t(8) << 30, 256 * mib}, {4096 * mib, 256 * mib}, {1024 * mib, 64 * mib},
        {256 * mib, 16 * mib},    {270 * mib, 16 * mib},          {100 * mib, 6 * mib},    {16 * mib, 1 * mib},
        {1 * mib, 1 * mib},       {0, 1 * mib},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::heap_growth_step(c.limit), c.step) << c.limit;
}

// Room made ahead of need: all of it without a limit; under one, no more
// than a quarter of it. The entries a raw scan of a gigabyte image makes
// room for (456 MiB) take 64 MiB under a 256 MiB cap.
TEST(HeapPages, RoomAheadFitsTheLimit) {
    const struct {
        uint64_t want;
        uint64_t limit;
        uint64_t room;
    } cases[] = {
        {456 * mib, ~0ull, 456 * mib},
        {456 * mib, 4096 * mib, 456 * mib},
        {456 * mib, 256 * mib, 64 * mib},
        {8 * mib, 256 * mib, 8 * mib},
        {8 * mib, 16 * mib, 4 * mib},
        {8 * mib, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::room_ahead(c.want, c.limit), c.room) << c.want << " " << c.limit;
}

#if !VOK_TEST_SANITIZED && defined(__linux__) && defined(__GLIBC__)
// The mapping that holds `at`, with its flags as /proc/self/smaps gives
// them (a space at each end).
struct mapping {
    uintptr_t from = 0, to = 0;
    std::string flags;
    bool large_pages() const { return flags.find(" hg ") != std::string::npos; }
};
mapping mapping_of(uintptr_t at) {
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    mapping m;
    bool found = false;
    while (std::getline(maps, line)) {
        char dash = 0;
        std::istringstream head(line);
        uintptr_t a = 0, b = 0;
        if (head >> std::hex >> a >> dash >> b && dash == '-') {
            found = a <= at && at < b;
            if (found) m = {a, b, std::string()};
        } else if (found && line.rfind("VmFlags:", 0) == 0) {
            m.flags = line.substr(8) + " ";
            return m;
        }
    }
    return mapping{};
}

bool kernel_has_large_pages() {
    return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").peek() != EOF;
}

// Asks for large pages, and gives a small block of the heap they cover
// (null when none could be had).
void* block_on_advised_heap() {
    platform::prefer_large_heap_pages();
    void* block = std::malloc(64);
    if (block && !mapping_of(reinterpret_cast<uintptr_t>(block)).large_pages()) {
        std::free(block);
        return nullptr;
    }
    return block;
}

// Right after the call the heap has grown by its step, and the whole step
// is advised for large pages: the first records of a run (a folder's index,
// read before any walk) land on large pages too, not 4 KiB ones faulted one
// by one. The sanitizers' allocator keeps no such heap.
TEST(HeapPages, TheFirstGrowthStepIsAdvised) {
    if (!kernel_has_large_pages()) VOK_SKIP() << "the kernel has no transparent large pages";
    platform::prefer_large_heap_pages();
    void* block = std::malloc(64);
    ASSERT_NE(block, nullptr);
    const mapping heap = mapping_of(reinterpret_cast<uintptr_t>(block));
    std::free(block);
    EXPECT_TRUE(heap.large_pages()) << heap.flags;
    EXPECT_GE(heap.to - heap.from, 128 * mib);
}

// A host road keeps large pages to the heap's first part: none in its
// first 2 MiB (a small run's), large ones past that as far as asked, small
// ones beyond however the heap grows. Its break follows what it holds, and
// the part advised stays mapped.
TEST(HeapPages, LargePagesStayWithinTheHeapsFirstPart) {
    if (!kernel_has_large_pages()) VOK_SKIP() << "the kernel has no transparent large pages";
    void* block = block_on_advised_heap();
    ASSERT_NE(block, nullptr);
    const auto at = reinterpret_cast<uintptr_t>(block);
    platform::limit_large_heap_pages(16 * mib);
    EXPECT_FALSE(mapping_of(at).large_pages()) << mapping_of(at).flags;
    const mapping advised = mapping_of(at + 8 * mib);
    EXPECT_TRUE(advised.large_pages()) << advised.flags;
    EXPECT_LE(advised.from, at + 4 * mib);
    EXPECT_GE(advised.to, at + 14 * mib);
    EXPECT_LE(advised.to, at + 18 * mib);
    EXPECT_LT(reinterpret_cast<uintptr_t>(sbrk(0)) - at, 24 * mib);
    void* more = std::malloc(80 * mib);
    ASSERT_NE(more, nullptr);
    platform::advise_heap_growth();
    EXPECT_FALSE(mapping_of(reinterpret_cast<uintptr_t>(more) + 60 * mib).large_pages());
    EXPECT_FALSE(mapping_of(at).large_pages());
    std::free(more);
    std::free(block);
}
#endif
